// A burst of 5,000 terminal reports (0x8010) sent as fast as the sockets take
// them by 50 terminals on 127.0.3.1-50: every report must be acknowledged
// (0x0010) and handed to the UI side. The figure is the time from the first to
// the last acknowledgement; each acknowledgement waits the wait value after the
// one before, so the bound is 5,000 times the wait value (run at /wait=1).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <benchmark/benchmark.h>

#include <array>
#include <cstring>

#include "bench_engine_common.h"

namespace vx::bench {
namespace {

constexpr int kTerminals = 50;
constexpr int kReportsEach = 100;
constexpr int kReports = kTerminals * kReportsEach;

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

void BM_ReportBurst5000(benchmark::State& st) {
  const int wait = static_cast<int>(st.range(0));
  TempFolder folder;
  const std::uint16_t port = FreePort();
  for (auto _ : st) {
    BenchEngine engine(folder, port, wait);
    std::array<int, kTerminals> sockets{};
    for (int i = 0; i < kTerminals; ++i) {
      const std::string ip = "127.0.3." + std::to_string(i + 1);
      sockets[i] = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
      const int on = 1;
      ::setsockopt(sockets[i], SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
      sockaddr_in local{};
      local.sin_family = AF_INET;
      local.sin_port = htons(port);
      ::inet_pton(AF_INET, ip.c_str(), &local.sin_addr);
      if (::bind(sockets[i], reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        st.SkipWithError("cannot bind a terminal socket");
        return;
      }
    }
    sockaddr_in tool{};
    tool.sin_family = AF_INET;
    tool.sin_port = htons(port);
    ::inet_pton(AF_INET, "127.0.0.1", &tool.sin_addr);

    // Acknowledgements are counted on their own thread while the burst goes out.
    std::atomic<long> acks{0};
    Clock::time_point firstAck{}, lastAck{};
    std::atomic<bool> stop{false};
    std::thread receiver([&] {
      std::array<pollfd, kTerminals> fds{};
      for (int i = 0; i < kTerminals; ++i) fds[i] = {sockets[i], POLLIN, 0};
      const auto limit = Clock::now() + 600s;
      while (!stop && acks < kReports && Clock::now() < limit) {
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

    long sent = 0;
    for (int round = 0; round < kReportsEach; ++round) {
      for (int i = 0; i < kTerminals; ++i) {
        const auto report = Report(i, "127.0.3." + std::to_string(i + 1));
        for (int attempt = 0; attempt < 1000; ++attempt) {
          if (::sendto(sockets[i], report.data(), report.size(), 0, reinterpret_cast<sockaddr*>(&tool),
                       sizeof tool) == static_cast<ssize_t>(report.size())) {
            ++sent;
            break;
          }
          std::this_thread::sleep_for(100us);
        }
      }
    }
    const long toUi = engine.Ui().WaitReports(kReports, 600s);
    receiver.join();
    stop = true;
    for (int fd : sockets) ::close(fd);

    const double seconds = std::chrono::duration<double>(lastAck - firstAck).count();
    st.SetIterationTime(seconds > 0 ? seconds : 1e-9);
    st.counters["sent"] = static_cast<double>(sent);
    st.counters["acked"] = static_cast<double>(acks.load());
    st.counters["to_ui"] = static_cast<double>(toUi);
    st.counters["first_to_last_ack_s"] = seconds;
    st.counters["bound_s"] = kReports * wait / 1000.0;
    if (acks.load() != kReports || toUi != kReports) st.SkipWithError("reports were lost");
  }
}
BENCHMARK(BM_ReportBurst5000)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
}  // namespace vx::bench

BENCHMARK_MAIN();
