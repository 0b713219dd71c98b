// The fleet reports (「運用レポート」) on generated fleets of 25,000, 50,000 and
// 100,000 phones (20 models, 50 versions, some empty versions and MACs, phones
// never heard and phones silent for days) in a real register and a real
// extras store. Before timing, every count of the report is compared with a
// ground truth that SQL computes on the register file and the store; a
// mismatch ends the benchmark with an error.
// Timed: `Build` is the work of the window's build thread (the store's reads,
// the aggregation, the four tabs' texts and bars), `CopyRows` the copy of the
// list's rows that the UI thread makes before handing them over.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>

#include "bench_extras_fleet.h"
#include "extras/report_tables.h"

namespace vx::bench {
namespace {

Fleet& FleetOf(long rows) {
  static std::map<long, std::unique_ptr<Fleet>> fleets;
  auto& fleet = fleets[rows];
  if (!fleet) fleet = std::make_unique<Fleet>(rows);
  return *fleet;
}

void Build(benchmark::State& state) {
  Fleet& fleet = FleetOf(state.range(0));
  const FleetReport checked = BuildFleetReport(fleet.entries, *fleet.store, kNow, kLimit);
  const std::string failure = fleet.CheckAgainstSql(checked);
  if (!failure.empty()) {
    state.SkipWithError(failure.c_str());
    return;
  }
  for (auto _ : state) {
    FleetReport report = BuildFleetReport(fleet.entries, *fleet.store, kNow, kLimit);
    for (int t = 0; t < kReportTabCount; ++t) benchmark::DoNotOptimize(BuildReportPage(report, static_cast<ReportTab>(t)));
  }
  state.counters["phones"] = static_cast<double>(fleet.entries.size());
  state.counters["versionLines"] = static_cast<double>(checked.versions.size());
  state.counters["notSeen"] = static_cast<double>(checked.silent.size());
}

void CopyRows(benchmark::State& state) {
  Fleet& fleet = FleetOf(state.range(0));
  for (auto _ : state) {
    std::vector<TerminalEntry> copy = fleet.entries;
    benchmark::DoNotOptimize(copy.data());
  }
}

BENCHMARK(Build)->Arg(25'000)->Arg(50'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(CopyRows)->Arg(25'000)->Arg(50'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace vx::bench

BENCHMARK_MAIN();
