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
#include <thread>
#include <vector>

#include "bench_app_common.h"

namespace vx::bench {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kTerminals = 50;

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

}  // namespace
}  // namespace vx::bench

int main(int argc, char** argv) {
  using namespace vx::bench;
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
  while (Clock::now() < limit && !UdpPortBound(home.port)) {
    if (::waitpid(pid, nullptr, WNOHANG) == pid) {
      std::fprintf(stderr, "the program ended\n");
      return 1;
    }
    std::this_thread::sleep_for(5ms);
  }
  std::this_thread::sleep_for(2s);  // the first list is in
  const long idle = StatusKiB(pid, "VmRSS:");

  std::vector<int> sockets;
  for (int t = 0; t < kTerminals; ++t) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ::inet_pton(AF_INET, ("127.0.24." + std::to_string(t + 1)).c_str(), &a.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      std::perror("bind");
      return 1;
    }
    sockets.push_back(fd);
  }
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
