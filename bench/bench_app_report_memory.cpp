// Resident memory of the whole program (`Vextor`, offscreen, /wait=1) with a
// register of 100,000 terminals while the fleet reports: 50 terminals on
// 127.0.24.1-50 send the reports (0x8010) of known terminals (their MAC
// addresses, IDs and addresses as registered, a new application version) at
// a steady rate, so every report is merged and the list reloads every ten
// seconds as in use. The resident size (VmRSS) is sampled every 50 ms and
// printed against the number of reports sent; the figures are the idle size
// before the first report, the size after 1,500 and 3,000 reports, at the end
// and the peak.
// Usage: bench_app_report_memory [reports [per second [rows]]]
// (VEXTOR_WRAPPER=heaptrack runs the program under the heap profiler).
//
// A storm: bench_app_report_memory storm [seconds [per second [rows [phones
// [per address]]]]] (defaults 15 s, 50,000 a second, 300,000 rows, 10,000
// phones, 100 rows per address). The register's rows share their addresses
// in groups (every row of a group alerted, as the merge would leave them);
// the phones, spread over the register, report round robin with their
// registered IDs, MAC addresses and addresses and the round in their
// application version, far faster than the window thread merges. Printed:
// idle and peak resident size, the window thread's CPU time from the first
// report until it stood still again, and, read from the register once the
// program has ended, the phones whose latest report is not stored.
// VEXTOR_BENCH_NO_ALERT_INDEXES=1 drops the alert-pass indexes from the
// register first (what a register made before them looks like to a program
// that does not add them).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_app_common.h"

namespace vx::bench {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kTerminals = 50;

// One socket per simulated terminal, bound to its own loopback address; empty
// when one cannot be bound.
std::vector<int> BindSenders() {
  std::vector<int> sockets;
  for (int t = 0; t < kTerminals; ++t) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ::inet_pton(AF_INET, ("127.0.24." + std::to_string(t + 1)).c_str(), &a.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      std::perror("bind");
      for (int open : sockets) ::close(open);
      ::close(fd);
      return {};
    }
    sockets.push_back(fd);
  }
  return sockets;
}

// Waits until the started program listens on its UDP port; false when it ended.
bool WaitForListening(pid_t pid, std::uint16_t port, Clock::time_point limit) {
  while (Clock::now() < limit && !UdpPortBound(port)) {
    if (::waitpid(pid, nullptr, WNOHANG) == pid) {
      std::fprintf(stderr, "the program ended\n");
      return false;
    }
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// CPU time (user + system) of the process's main thread, the window thread.
double WindowThreadCpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string skip;
  for (int i = 0; i < 11; ++i) fields >> skip;
  long user = 0, system = 0;
  fields >> user >> system;
  return static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

void PutText(std::vector<std::uint8_t>& d, std::size_t at, const std::string& text) {
  std::memcpy(&d[at], text.data(), text.size());
}

// The report of the registered terminal `i` as the fixture made it.
std::vector<std::uint8_t> Report(long i, int round) {
  std::vector<std::uint8_t> d(326, 0);
  d[0] = 0x80;
  d[1] = 0x10;
  PutText(d, 4, FleetId(i));
  const std::uint32_t ip = FleetIp(i);
  std::memcpy(&d[68], &ip, 4);
  d[73] = 1;
  PutText(d, 74, "VENDOR-" + std::to_string(i % 3));
  PutText(d, 94, "SIP-" + std::to_string(100 * (i % 5)));
  PutText(d, 114, "DESK");
  PutText(d, 174, "1.0." + std::to_string(i % 7));
  PutText(d, 184, "3.0." + std::to_string(round));
  PutText(d, 224, FleetMac(i));
  PutText(d, 274, "user " + std::to_string(i));
  return d;
}

// The report of phone `phone` (row `row`, address of its group) in `round`.
std::vector<std::uint8_t> StormReport(long row, std::uint32_t ip, long round) {
  std::vector<std::uint8_t> d = Report(row, 0);
  std::memcpy(&d[68], &ip, 4);
  std::fill(d.begin() + 184, d.begin() + 194, 0);
  PutText(d, 184, "3." + std::to_string(round));
  return d;
}

int Storm(int argc, char** argv) {
  const long seconds = argc > 2 ? std::max(1L, std::atol(argv[2])) : 15;
  const long rate = argc > 3 ? std::max(1L, std::atol(argv[3])) : 50000;
  const long rows = argc > 4 ? std::max(1000L, std::atol(argv[4])) : 300000;
  const long phones = argc > 5 ? std::clamp(std::atol(argv[5]), 1L, rows) : 10000;
  const long share = argc > 6 ? std::max(1L, std::atol(argv[6])) : 100;
  const long total = seconds * rate;
  Home home(rows);
  auto groupIp = [share](long row) { return FleetIp(row / share); };
  {
    vx::DbConnection db;
    std::string error;
    if (!db.OpenExisting(home.reg.Path(), error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
    vx::DbTransaction t(db);
    vx::Statement st = db.Prepare("UPDATE TermInfo SET IPAddr=?, IPAddrAlert=? WHERE ID=?");
    for (long i = 0; i < rows; ++i) {
      st.Bind(1, std::string_view(vx::IpText(groupIp(i))));
      st.Bind(2, std::int64_t{share > 1 ? 1 : 0});
      st.Bind(3, std::int64_t{i + 1});
      st.Step();
      st.Reset();
    }
    st = vx::Statement();
    const char* dropped = std::getenv("VEXTOR_BENCH_NO_ALERT_INDEXES");
    if (dropped && *dropped == '1') {
      db.Exec("DROP INDEX IF EXISTS TermInfo_TermIDAlert");
      db.Exec("DROP INDEX IF EXISTS TermInfo_IPAddrAlert");
    }
    t.Commit();
    db.Close();
  }
  const pid_t pid = Launch(home.reg.Folder(), {"/wait=1"});
  const auto limit = Clock::now() + 120s;
  if (!WaitForListening(pid, home.port, limit)) return 1;
  // Idle: the first list is in when the window thread has stood still for a second.
  for (double last = -1; Clock::now() < limit;) {
    std::this_thread::sleep_for(1s);
    const double now = WindowThreadCpuSeconds(pid);
    if (now == last) break;
    last = now;
  }
  const long idle = StatusKiB(pid, "VmRSS:");
  const double cpuBefore = WindowThreadCpuSeconds(pid);

  const std::vector<int> sockets = BindSenders();
  if (sockets.empty()) return 1;
  sockaddr_in tool{};
  tool.sin_family = AF_INET;
  tool.sin_port = htons(home.port);
  tool.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const long stride = rows / phones;
  std::vector<long> lastRound(static_cast<std::size_t>(phones), 0);

  std::atomic<bool> sending{true};
  std::atomic<long> peakRss{0};
  std::thread sampler([&] {
    while (sending.load()) {
      peakRss = std::max(peakRss.load(), StatusKiB(pid, "VmRSS:"));
      std::this_thread::sleep_for(50ms);
    }
  });
  const auto start = Clock::now();
  long sent = 0;
  for (long k = 0; k < total;) {
    // Every millisecond the reports that are due.
    const long due = std::min(total, static_cast<long>((Clock::now() - start) / 1us) * rate / 1000000 + 1);
    for (; k < due; ++k) {
      const long phone = k % phones;
      const long round = k / phones + 1;
      const long row = phone * stride;
      const auto d = StormReport(row, groupIp(row), round);
      if (::sendto(sockets[static_cast<std::size_t>(k % kTerminals)], d.data(), d.size(), 0,
                   reinterpret_cast<sockaddr*>(&tool), sizeof tool) == static_cast<ssize_t>(d.size())) {
        ++sent;
        lastRound[static_cast<std::size_t>(phone)] = round;
      }
    }
    std::this_thread::sleep_for(1ms);
  }
  const double sendSeconds = std::chrono::duration<double>(Clock::now() - start).count();
  // The merges are done when the window thread has stood still for two seconds.
  double cpuAfter = WindowThreadCpuSeconds(pid);
  auto stillSince = Clock::now();
  const auto drainLimit = Clock::now() + 600s;
  while (Clock::now() < drainLimit && Clock::now() - stillSince < 2s) {
    std::this_thread::sleep_for(100ms);
    const double now = WindowThreadCpuSeconds(pid);
    if (now != cpuAfter) {
      cpuAfter = now;
      stillSince = Clock::now();
    }
  }
  const double toIdle = std::chrono::duration<double>(stillSince - start).count();
  sending.store(false);
  sampler.join();
  const long end = StatusKiB(pid, "VmRSS:");
  const long peak = std::max(peakRss.load(), StatusKiB(pid, "VmHWM:"));
  ::kill(pid, SIGTERM);
  for (int i = 0; i < 1000 && ::waitpid(pid, nullptr, WNOHANG) != pid; ++i) std::this_thread::sleep_for(10ms);
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  for (int fd : sockets) ::close(fd);

  long missing = 0;
  {
    vx::DbConnection db;
    std::string error;
    if (!db.OpenExisting(home.reg.Path(), error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
    vx::Statement st = db.Prepare("SELECT VerApli FROM TermInfo WHERE ID=?");
    for (long phone = 0; phone < phones; ++phone) {
      st.Bind(1, std::int64_t{phone * stride + 1});
      const std::string want = "3." + std::to_string(lastRound[static_cast<std::size_t>(phone)]);
      if (!st.Step() || st.Text(0) != want) ++missing;
      st.Reset();
    }
  }
  std::printf("storm: %ld rows, %ld per address, %ld phones; %ld reports sent in %.2f s (%.0f/s)\n", rows, share,
              phones, sent, sendSeconds, static_cast<double>(sent) / sendSeconds);
  std::printf("idle %.1f MiB, peak %.1f MiB (idle + %.1f MiB), end %.1f MiB\n", idle / 1024.0, peak / 1024.0,
              (peak - idle) / 1024.0, end / 1024.0);
  std::printf("window thread CPU %.2f s, last merge %.2f s after the first report\n", cpuAfter - cpuBefore, toIdle);
  std::printf("phones whose latest report is missing: %ld of %ld\n", missing, phones);
  return missing == 0 ? 0 : 2;
}

}  // namespace
}  // namespace vx::bench

int main(int argc, char** argv) {
  using namespace vx::bench;
  if (argc > 1 && std::string(argv[1]) == "storm") {
    if (::access(Program().c_str(), X_OK) != 0) {
      std::fprintf(stderr, "no program at %s (set VEXTOR_PROGRAM)\n", Program().c_str());
      return 1;
    }
    return Storm(argc, argv);
  }
  const long total = argc > 1 ? std::max(1L, std::atol(argv[1])) : 6000;
  const long rate = argc > 2 ? std::max(1L, std::atol(argv[2])) : 200;
  const long rows = argc > 3 ? std::max(1000L, std::atol(argv[3])) : 100000;
  if (::access(Program().c_str(), X_OK) != 0) {
    std::fprintf(stderr, "no program at %s (set VEXTOR_PROGRAM)\n", Program().c_str());
    return 1;
  }
  Home home(rows);
  const pid_t pid = Launch(home.reg.Folder(), {"/wait=1"});
  const auto limit = Clock::now() + 120s;
  if (!WaitForListening(pid, home.port, limit)) return 1;
  std::this_thread::sleep_for(2s);  // the first list is in
  const long idle = StatusKiB(pid, "VmRSS:");

  const std::vector<int> sockets = BindSenders();
  if (sockets.empty()) return 1;
  sockaddr_in tool{};
  tool.sin_family = AF_INET;
  tool.sin_port = htons(home.port);
  tool.sin_addr.s_addr = htonl(INADDR_LOOPBACK);

  std::atomic<long> sent{0};
  std::atomic<bool> sending{true};
  struct Sample {
    long sent;
    long rssKiB;
  };
  std::vector<Sample> samples;
  std::thread sampler([&] {
    while (sending.load()) {
      samples.push_back({sent.load(), StatusKiB(pid, "VmRSS:")});
      std::this_thread::sleep_for(50ms);
    }
  });
  const long stride = rows / 5000;
  const auto start = Clock::now();
  for (long k = 0; k < total; ++k) {
    std::this_thread::sleep_until(start + std::chrono::microseconds(k * 1000000 / rate));
    const long i = (k % 5000) * stride;
    const auto d = Report(i, static_cast<int>(k / 5000) + 1);
    ::sendto(sockets[k % kTerminals], d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&tool), sizeof tool);
    sent.store(k + 1);
  }
  std::this_thread::sleep_for(12s);  // the last merges and the reload after them
  sending.store(false);
  sampler.join();
  const long end = StatusKiB(pid, "VmRSS:");
  const long peak = StatusKiB(pid, "VmHWM:");
  ::kill(pid, SIGTERM);
  for (int i = 0; i < 1000 && ::waitpid(pid, nullptr, WNOHANG) != pid; ++i) std::this_thread::sleep_for(10ms);
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  for (int fd : sockets) ::close(fd);

  auto at = [&](long reports) {
    long rss = 0;
    for (const Sample& s : samples)
      if (s.sent <= reports) rss = s.rssKiB;
    return rss;
  };
  std::printf("%ld rows, %ld reports at %ld/s\n", rows, total, rate);
  long shown = -1;
  for (const Sample& s : samples) {
    const long step = s.sent / 250;
    if (step != shown) {
      std::printf("  after %6ld reports: %7.1f MiB\n", s.sent, s.rssKiB / 1024.0);
      shown = step;
    }
  }
  std::printf("idle %.1f MiB, after 1,500 %.1f MiB, after 3,000 %.1f MiB, end %.1f MiB, peak %.1f MiB\n",
              idle / 1024.0, at(1500) / 1024.0, at(3000) / 1024.0, end / 1024.0, peak / 1024.0);
  return 0;
}
