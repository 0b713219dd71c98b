// Firmware write (application program, 1 MiB) to 100 simulated terminals at
// the default wait value (100 ms) and at /wait=1, against the bound that the
// engine's own pacing sets; and the same 100 uploads by plain curl, ten at a
// time, for comparison. Terminals on 127.0.40.1-100.
#include <benchmark/benchmark.h>

#include <ctime>
#include <sstream>

#include "bench_engine_common.h"

namespace vx::bench {
namespace {

constexpr int kTerminals = 100;

std::string TerminalIp(int i) { return "127.0.40." + std::to_string(i + 1); }

double ProcessCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}


// What both upload benchmarks share. The constructor returns once the simulator has printed
// "ready", has closed its output or 60 seconds have passed, so callers check Ready() first.
struct Fleet {
  Fleet() : port(FreePort()) {
    folder.Write("Apli/app.s", FirmwareImage());
    firmware = folder.Path() + "Apli/app.s";
    std::ostringstream config;
    config << "{\"tool_address\":\"127.0.0.1\",\"tool_port\":" << port << ",\"udp_port\":" << port
           << ",\"terminals\":[";
    for (int i = 0; i < kTerminals; ++i)
      config << (i ? "," : "") << "{\"ip\":\"" << TerminalIp(i) << "\",\"id\":\"F" << 100 + i
             << "\",\"model\":\"VX-100\"}";
    config << "]}";
    simulator = std::make_unique<Simulator>(folder, config.str(), 1800);
    // The same login as the account BenchEngine writes to FTPauth.ini; the default entry applies
    // it to each terminal address.
    folder.Write("netrc", "default login vexuser password vexpass\n");
  }
  // Members are destroyed in reverse order, so the simulator is stopped before its folder is
  // removed.
  TempFolder folder;
  std::uint16_t port;
  std::string firmware;
  std::unique_ptr<Simulator> simulator;
};

// Built on the first call and kept until the program exits, so both upload benchmarks use one
// simulator and BM_PacingBound alone starts none.
Fleet& TheFleet() {
  static Fleet fleet;
  return fleet;
}

void BM_FirmwareWrite100(benchmark::State& st) {
  Fleet& fleet = TheFleet();
  if (!fleet.simulator->Ready()) {
    st.SkipWithError("the simulator did not start");
    return;
  }
  const int wait = static_cast<int>(st.range(0));
  for (auto _ : st) {
    BenchEngine engine(fleet.folder, fleet.port, wait);
    auto block = std::make_unique<RequestBlock>(engine.state.uiThreadId.load(), RequestKind::kWriteApp);
    block->targets = std::make_unique<TargetList>();
    for (int i = 0; i < kTerminals; ++i) {
      TargetRecord t;
      t.termId = std::to_string(100 + i).insert(0, 1, 'F');  // GCC 12 -O3 misreads "lit" + string as -Wrestrict
      t.machineName = "VX-100";
      t.ipAddress = Ipv4FromText(TerminalIp(i));
      t.udpPort = fleet.port;
      t.localPath = fleet.firmware;
      block->targets->Add(std::move(t));
    }
    const auto start = Clock::now();
    const double cpuStart = ProcessCpuMs();
    engine.Post(UM_REQUEST, std::move(block));
    auto answer = engine.Ui().TakeAnswer(RequestKind::kWriteAppDone, 15min);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double cpuMs = ProcessCpuMs() - cpuStart;
    if (!answer) {
      st.SkipWithError("no answer");
      return;
    }
    int failed = 0;
    for (const auto& t : answer->targets->targets) failed += t->status != 0;
    if (failed != 0) {
      st.SkipWithError((std::to_string(failed) + " terminals failed").c_str());
      return;
    }
    st.SetIterationTime(seconds);
    const double bound = PacingBoundMs(kTerminals, wait) / 1000.0;
    st.counters["bound_s"] = bound;
    st.counters["wall_s"] = seconds;
    st.counters["ratio"] = seconds / bound;
    // The bound is fixed pauses: what is left over in milliseconds, and the
    // CPU time the engine spent (this process; there is no window here).
    st.counters["over_floor_ms"] = (seconds - bound) * 1000.0;
    st.counters["engine_cpu_ms"] = cpuMs;
  }
}
BENCHMARK(BM_FirmwareWrite100)->Arg(100)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_CurlLoop100(benchmark::State& st) {
  Fleet& fleet = TheFleet();
  if (!fleet.simulator->Ready()) {
    st.SkipWithError("the simulator did not start");
    return;
  }
  // The same uploads with the curl tool, ten at a time.
  const std::string command = "for i in $(seq 1 " + std::to_string(kTerminals) +
                              "); do echo 127.0.40.$i; done | xargs -P 10 -I{} curl -s -S --netrc-file '" +
                              fleet.folder.Path() + "netrc' -T '" + fleet.firmware + "' ftp://{}/app_curl.s";
  for (auto _ : st) {
    const auto start = Clock::now();
    // The shell returns the status of xargs, which is non-zero when a curl fails, so one lost
    // upload fails the run.
    const int rc = std::system(command.c_str());
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (rc != 0) {
      st.SkipWithError("curl failed");
      return;
    }
    st.SetIterationTime(seconds);
    st.counters["wall_s"] = seconds;
  }
}
BENCHMARK(BM_CurlLoop100)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_PacingBound(benchmark::State& st) {
  // The bound itself, for the record (not a measurement of the engine).
  for (auto _ : st) benchmark::DoNotOptimize(PacingBoundMs(kTerminals, static_cast<int>(st.range(0))));
  // At a wait of 100 ms the datagrams decide: 100 + 2 * 100 * 100 + 100 = 20,200 ms, or 20.2 s. At
  // 1 ms the busiest worker does, with ten rounds: 100 + 10 * 502 + 90 + 100 = 5,310 ms, or 5.31
  // s.
  st.counters["bound_s"] = PacingBoundMs(kTerminals, static_cast<int>(st.range(0))) / 1000.0;
}
BENCHMARK(BM_PacingBound)->Arg(100)->Arg(1);

}  // namespace
}  // namespace vx::bench

BENCHMARK_MAIN();
