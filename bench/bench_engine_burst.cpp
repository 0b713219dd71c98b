// Terminal reports (0x8010) sent by 50 terminals on 127.0.41.1-50 through the
// real communication manager, each report merged into a register of 10,000
// terminals on the UI side (a thread standing in for the UI thread):
// - a burst of 5,000 reports sent as fast as the sockets take them, at
//   /wait=1: every report must be acknowledged (0x0010), reach the UI side
//   and be merged; the figure is the time from the first to the last
//   acknowledgement, bounded by 5,000 times the wait value;
// - a storm of 50,000 reports a second for 5 seconds (250,000 reports) with
//   the acknowledgements paced by a wait value of 0 (one per turn of the
//   manager's loop; at /wait=1 they would trail the storm by 250 s): nothing
//   may be lost, every report acknowledged and merged.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <fstream>

#include "bench_engine_common.h"

namespace vx::bench {
namespace {

constexpr int kTerminals = 50;

std::string TerminalIp(int i) { return "127.0.41." + std::to_string(i + 1); }

std::vector<std::uint8_t> Report(int terminal, const std::string& ip) {
  std::vector<std::uint8_t> d(326, 0);
  d[0] = 0x80;
  d[1] = 0x10;
  const std::string id = "B" + std::to_string(1000 + terminal);
  std::memcpy(&d[4], id.data(), id.size());
  in_addr a{};
  ::inet_pton(AF_INET, ip.c_str(), &a);
  std::memcpy(&d[68], &a, 4);
  d[73] = 1;
  char mac[24];
  std::snprintf(mac, sizeof mac, "00:11:22:33:44:%02X", terminal & 0xff);
  std::memcpy(&d[224], mac, std::strlen(mac));
  return d;
}

long PeakRssKiB() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

struct Outcome {
  long sent = 0;
  double sendSeconds = 0;
  long acked = 0;
  long toUi = 0;
  long merged = 0;
  double firstToLastAck = 0;
  double toLastMerge = 0;
  std::size_t peakQueue = 0;
};

// Sends `total` reports round robin from the 50 terminals, `rate` a second (0:
// as fast as the sockets take them), and waits for every acknowledgement and
// every merge (at most `limit`).
Outcome Send(benchmark::State& st, int wait, long total, long rate, std::chrono::seconds limit) {
  Outcome out;
  TempFolder folder;
  ReportMerger merger(10000);
  const std::uint16_t port = FreePort();
  BenchEngine engine(folder, port, wait);
  engine.Ui().SetMerger(&merger);
  std::array<int, kTerminals> sockets{};
  std::vector<std::vector<std::uint8_t>> reports;
  for (int i = 0; i < kTerminals; ++i) {
    reports.push_back(Report(i, TerminalIp(i)));
    sockets[i] = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    const int on = 1;
    ::setsockopt(sockets[i], SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // The terminals must not lose acknowledgements either.
    const int buffer = 8 * 1024 * 1024;
    ::setsockopt(sockets[i], SOL_SOCKET, SO_RCVBUFFORCE, &buffer, sizeof buffer);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    ::inet_pton(AF_INET, TerminalIp(i).c_str(), &local.sin_addr);
    if (::bind(sockets[i], reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
      st.SkipWithError("cannot bind a terminal socket");
      for (int fd : sockets) if (fd > 0) ::close(fd);
      return out;
    }
  }
  sockaddr_in tool{};
  tool.sin_family = AF_INET;
  tool.sin_port = htons(port);
  ::inet_pton(AF_INET, "127.0.0.1", &tool.sin_addr);

  // Acknowledgements are counted on their own thread while the reports go out.
  std::atomic<long> acks{0};
  Clock::time_point firstAck{}, lastAck{};
  std::atomic<bool> stop{false};
  std::thread receiver([&] {
    std::array<pollfd, kTerminals> fds{};
    for (int i = 0; i < kTerminals; ++i) fds[i] = {sockets[i], POLLIN, 0};
    const auto end = Clock::now() + limit;
    while (!stop && acks < total && Clock::now() < end) {
      if (::poll(fds.data(), fds.size(), 100) <= 0) continue;
      for (auto& p : fds) {
        if (!(p.revents & POLLIN)) continue;
        std::uint8_t buf[64];
        while (::recv(p.fd, buf, sizeof buf, 0) >= 2) {
          if (buf[0] != 0x00 || buf[1] != 0x10) continue;
          const auto now = Clock::now();
          if (acks++ == 0) firstAck = now;
          lastAck = now;
        }
      }
    }
  });

  const auto start = Clock::now();
  for (long k = 0; k < total; ++k) {
    if (rate > 0) {
      // Paced: report k leaves at k / rate seconds.
      const auto due = start + std::chrono::nanoseconds(k * 1000000000LL / rate);
      if (Clock::now() < due) std::this_thread::sleep_until(due);
    }
    const int i = static_cast<int>(k % kTerminals);
    for (int attempt = 0; attempt < 1000; ++attempt) {
      if (::sendto(sockets[i], reports[i].data(), reports[i].size(), 0, reinterpret_cast<sockaddr*>(&tool),
                   sizeof tool) == static_cast<ssize_t>(reports[i].size())) {
        ++out.sent;
        break;
      }
      std::this_thread::sleep_for(100us);
    }
  }
  out.sendSeconds = std::chrono::duration<double>(Clock::now() - start).count();
  out.toUi = engine.Ui().WaitReports(total, limit);
  out.merged = merger.WaitMerged(total, limit);
  out.toLastMerge = std::chrono::duration<double>(Clock::now() - start).count();
  receiver.join();
  stop = true;
  for (int fd : sockets) ::close(fd);
  out.acked = acks.load();
  out.firstToLastAck = std::chrono::duration<double>(lastAck - firstAck).count();
  out.peakQueue = merger.PeakQueue();
  engine.Ui().SetMerger(nullptr);
  return out;
}

void Record(benchmark::State& st, const Outcome& o, long total) {
  st.counters["sent"] = static_cast<double>(o.sent);
  st.counters["send_rate"] = o.sendSeconds > 0 ? static_cast<double>(o.sent) / o.sendSeconds : 0;
  st.counters["acked"] = static_cast<double>(o.acked);
  st.counters["to_ui"] = static_cast<double>(o.toUi);
  st.counters["merged"] = static_cast<double>(o.merged);
  st.counters["first_to_last_ack_s"] = o.firstToLastAck;
  st.counters["to_last_merge_s"] = o.toLastMerge;
  st.counters["peak_merge_queue"] = static_cast<double>(o.peakQueue);
  st.counters["peak_rss_mib"] = static_cast<double>(PeakRssKiB()) / 1024.0;
  if (o.sent != total) st.SkipWithError("the terminals could not send every report");
  else if (o.acked != total || o.toUi != total || o.merged != total) st.SkipWithError("reports were lost");
}

void BM_ReportBurst5000(benchmark::State& st) {
  const int wait = static_cast<int>(st.range(0));
  constexpr long kReports = 5000;
  for (auto _ : st) {
    const Outcome o = Send(st, wait, kReports, 0, 600s);
    st.SetIterationTime(o.firstToLastAck > 0 ? o.firstToLastAck : 1e-9);
    st.counters["bound_s"] = kReports * wait / 1000.0;
    Record(st, o, kReports);
  }
}
BENCHMARK(BM_ReportBurst5000)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_ReportStorm(benchmark::State& st) {
  const long rate = st.range(0);
  const long seconds = st.range(1);
  const long total = rate * seconds;
  for (auto _ : st) {
    const Outcome o = Send(st, 0, total, rate, 600s);
    st.SetIterationTime(o.toLastMerge > 0 ? o.toLastMerge : 1e-9);
    Record(st, o, total);
  }
}
BENCHMARK(BM_ReportStorm)->Args({50000, 5})->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
}  // namespace vx::bench

BENCHMARK_MAIN();
