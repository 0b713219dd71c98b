// Start-up of the whole program (`Vextor`, offscreen) with registers of
// 100,000 and 300,000 terminals: the wall time from starting the process to
// its UDP socket listening (lock, FTP settings, frame, compaction and opening
// of the register, engine threads; the first list load runs beside them),
// the time until the process is idle with the first rows in (its CPU time
// stands still for 200 ms), and its resident memory: the peak (VmHWM)
// against the resident size once the window is idle.
// Each run starts a fresh process; runs of the sizes alternate. An empty
// register runs too: the start-up's CPU time at 100,000 rows is set against
// it (most of the wall time is fixed pauses, the CPU time is the work).
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_app_common.h"

namespace vx::bench {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Run {
  double listeningS = 0;
  double cpuS = 0;
  double idleS = 0;
  double idleCpuS = 0;  // CPU time until idle
  long peakKiB = 0;
  long idleKiB = 0;
  bool ok = false;
};

Run StartOnce(Home& home) {
  Run run;
  const auto start = Clock::now();
  const pid_t pid = Launch(home.reg.Folder(), {});
  const auto limit = start + 60s;
  while (Clock::now() < limit && !UdpPortBound(home.port)) {
    if (::waitpid(pid, nullptr, WNOHANG) == pid) return run;
    std::this_thread::sleep_for(1ms);
  }
  run.listeningS = std::chrono::duration<double>(Clock::now() - start).count();
  run.cpuS = CpuSeconds(pid);
  run.ok = UdpPortBound(home.port);
  // Idle: the window is filled and nothing arrives, so the CPU time stands
  // still (measured in 200 ms steps, the first after 200 ms).
  double cpu = run.cpuS;
  for (int i = 0; i < 300; ++i) {
    std::this_thread::sleep_for(200ms);
    const double now = CpuSeconds(pid);
    if (now - cpu < 0.005) break;
    cpu = now;
  }
  run.idleS = std::chrono::duration<double>(Clock::now() - start).count() - 0.2;
  run.idleCpuS = CpuSeconds(pid);
  run.peakKiB = StatusKiB(pid, "VmHWM:");
  run.idleKiB = StatusKiB(pid, "VmRSS:");
  ::kill(pid, SIGTERM);
  for (int i = 0; i < 500 && ::waitpid(pid, nullptr, WNOHANG) != pid; ++i) std::this_thread::sleep_for(10ms);
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  return run;
}

void Print(const char* what, std::vector<double> v, const char* unit) {
  std::sort(v.begin(), v.end());
  std::printf("  %-34s min %8.3f  median %8.3f  max %8.3f %s\n", what, v.front(), v[v.size() / 2], v.back(), unit);
}

}  // namespace
}  // namespace vx::bench

int main(int argc, char** argv) {
  using namespace vx::bench;
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  if (::access(Program().c_str(), X_OK) != 0) {
    std::fprintf(stderr, "no program at %s (set VEXTOR_PROGRAM)\n", Program().c_str());
    return 1;
  }
  std::map<long, std::unique_ptr<Home>> homes;
  const long sizes[] = {0, 100000, 300000};
  for (long rows : sizes) homes[rows] = std::make_unique<Home>(rows);
  std::map<long, std::vector<Run>> results;
  for (int i = 0; i < runs; ++i) {
    for (long rows : sizes) {
      Run r = StartOnce(*homes[rows]);
      if (!r.ok) {
        std::fprintf(stderr, "the program did not listen (%ld rows)\n", rows);
        return 1;
      }
      std::printf(
          "run %d, %ld rows: listening after %.3f s (CPU %.3f s), idle after %.1f s (CPU %.3f s), peak %ld KiB, idle %ld "
          "KiB\n",
          i + 1, rows, r.listeningS, r.cpuS, r.idleS, r.idleCpuS, r.peakKiB, r.idleKiB);
      std::fflush(stdout);
      results[rows].push_back(r);
    }
  }
  for (long rows : sizes) {
    std::vector<double> listening, cpu, untilIdle, idleCpu, peak, idle, ratio;
    for (const Run& r : results[rows]) {
      listening.push_back(r.listeningS);
      untilIdle.push_back(r.idleS);
      cpu.push_back(r.cpuS);
      idleCpu.push_back(r.idleCpuS);
      peak.push_back(r.peakKiB / 1024.0);
      idle.push_back(r.idleKiB / 1024.0);
      ratio.push_back(static_cast<double>(r.peakKiB) / static_cast<double>(r.idleKiB));
    }
    std::printf("%ld rows, %d runs:\n", rows, runs);
    Print("start to listening socket", listening, "s");
    Print("CPU time until then", cpu, "s");
    Print("start to idle, first rows in (±0.2)", untilIdle, "s");
    Print("CPU time until idle", idleCpu, "s");
    Print("peak resident (VmHWM)", peak, "MiB");
    Print("idle resident (VmRSS)", idle, "MiB");
    Print("peak / idle", ratio, "");
  }
  // The CPU time that 100,000 rows add to a start, run by run against the
  // empty start beside it.
  std::vector<double> toListening, toIdle;
  for (int i = 0; i < runs; ++i) {
    toListening.push_back(results[100000][i].cpuS - results[0][i].cpuS);
    toIdle.push_back(results[100000][i].idleCpuS - results[0][i].idleCpuS);
  }
  std::printf("100,000 rows against the empty start, CPU time added:\n");
  Print("until listening", toListening, "s");
  Print("until idle", toIdle, "s");
  return 0;
}
