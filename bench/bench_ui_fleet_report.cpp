// 「運用レポート」 opened over the list of a 100,000-phone register (the
// generated fleet of the fleet-report benchmark): from the call that opens the
// window until the report is on screen, while a Qt event posted to the UI
// thread every 5 ms (as input is) measures how long the UI thread keeps it
// waiting (p50, p99, max). The first report shown is checked against SQL
// once the list has closed the register.
// Runs on the offscreen platform unless a display is chosen.
#if __has_include(<QApplication>)

#include <QApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "bench_extras_fleet.h"
#include "bench_ui_main.h"
#include "bench_ui_probes.h"
#include "extras/extras_hub.h"
#include "ui/app/main_frame.h"
#include "ui/common/message_bridge.h"
#include "ui/extras/fleet_report_window.h"
#include "ui/list/terminal_table_model.h"
#include "ui/list/terminal_view.h"

namespace vx::bench {
namespace {

constexpr long kRows = 100000;

Fleet& TheFleet() {
  static Fleet fleet(kRows);
  return fleet;
}

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

void Open(benchmark::State& st) {
  Fleet& fleet = TheFleet();
  fleet.store.reset();  // the hub opens the store itself
  FleetQuietMessages messages;
  AppState state(fleet.Folder());
  MessageBridge bridge(state.router);
  auto frame = std::make_unique<CMainFrame>(state);
  auto* view = new CTerminalView(state, messages, bridge, frame.get());
  frame->setCentralWidget(view);
  view->SetFrame(frame.get());
  view->OnInitialUpdate();
  if (view->Model().rowCount() != kRows) {
    st.SkipWithError("wrong row count");
    return;
  }
  std::string error;
  auto hub = ExtrasHub::Start(fleet.Folder(), error, [] { return kNow; });
  if (!hub) {
    st.SkipWithError(error.c_str());
    return;
  }
  InputTarget input;
  std::atomic<bool> stop{false};
  std::thread probes([&] {
    for (int i = 0; i < 180000 && !stop.load(); ++i) {
      QCoreApplication::postEvent(&input, new InputProbe(std::chrono::steady_clock::now()));
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  std::shared_ptr<const FleetReportWindow::Built> first;  // checked once the list has let the register go
  for (auto _ : st) {
    const auto t0 = std::chrono::steady_clock::now();
    FleetReportWindow* window = OpenFleetReportWindow(*view, *hub);
    for (int i = 0; i < 60000 && !(window->Shown() && !window->Building()); ++i) {
      QApplication::processEvents();
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const auto t1 = std::chrono::steady_clock::now();
    st.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    if (!window->Shown()) st.SkipWithError("no report");
    if (!first) first = window->Shown();
    delete window;
    for (int i = 0; i < 20; ++i) {  // the probes that waited meanwhile come in
      QApplication::processEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  stop = true;
  probes.join();
  QApplication::processEvents();
  st.counters["probe_p50_ms"] = Percentile(input.delays, 0.5);
  st.counters["probe_p99_ms"] = Percentile(input.delays, 0.99);
  st.counters["probe_max_ms"] = Percentile(input.delays, 1.0);
  st.counters["probes"] = static_cast<double>(input.delays.size());
  hub.reset();
  frame.reset();
  if (first) {
    const std::string failure = fleet.CheckAgainstSql(first->report);
    if (!failure.empty()) st.SkipWithError(failure.c_str());
  }
}

}  // namespace
}  // namespace vx::bench

BENCHMARK(vx::bench::Open)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

int main(int argc, char** argv) { return vx::bench::RunWindowBenchmarks(argc, argv); }

#else
// Built without the GUI: nothing to measure here.
#include <cstdio>
int main() {
  std::puts("bench_ui_fleet_report needs the Qt program (VEXTOR_BUILD_GUI=ON)");
  return 0;
}
#endif
