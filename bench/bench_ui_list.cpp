// The terminal list at fleet size: a reload of a 100,000-terminal register
// (remember the selection, load, fill, restore a selection of 1,000 rows)
// against the bare LoadTerminalList, the memory the loaded list takes, and
// start-up to a filled window broken down into compaction, opening and the
// first fill. Runs on the offscreen platform unless a display is chosen.
#if __has_include(<QApplication>)

#include <arpa/inet.h>

#include <QApplication>
#include <QItemSelectionModel>

#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>

#include "bench_ui_main.h"
#include "bench_db_fixture.h"
#include "ui/app/main_frame.h"
#include "ui/common/message_bridge.h"
#include "ui/list/terminal_table_model.h"
#include "ui/list/terminal_view.h"
#include "ui/app/vextor_app.h"

namespace vx::bench {
namespace {

constexpr long kRows = 100000;
constexpr int kSelected = 1000;

BenchRegister& Register() {
  static BenchRegister reg(kRows);
  return reg;
}

// Resident memory of the process in MiB.
double ResidentMiB() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmRSS:") {
      double kib = 0;
      status >> kib;
      return kib / 1024.0;
    }
    status.ignore(1 << 12, '\n');
  }
  return 0;
}

// A frame with its list on the benchmark register, as the program builds it.
struct ListWindow {
  ListWindow() : bridge(Register().State().router) {
    Register().CloseDb();  // the list opens the register itself, exclusively
    frame = std::make_unique<CMainFrame>(Register().State());
    view = new CTerminalView(Register().State(), Register().Messages(), bridge, frame.get());
    frame->setCentralWidget(view);
    view->SetFrame(frame.get());
  }
  MessageBridge bridge;
  std::unique_ptr<CMainFrame> frame;
  CTerminalView* view = nullptr;
};

void Reload_Bare(benchmark::State& st) {
  TerminalDatabase& db = Register().Db();
  ListCondition condition;
  for (auto _ : st) {
    std::vector<TerminalEntry> entries;
    db.LoadTerminalList(condition, entries);
    benchmark::DoNotOptimize(entries.data());
    if (entries.size() != static_cast<std::size_t>(kRows)) st.SkipWithError("wrong row count");
  }
  Register().CloseDb();
}

void Reload_View(benchmark::State& st) {
  const double before = ResidentMiB();
  ListWindow w;
  w.view->OnInitialUpdate();
  if (w.view->Model().rowCount() != kRows) {
    st.SkipWithError("wrong row count");
    return;
  }
  // Every hundredth row selected, the focus on the middle one.
  QItemSelection selection;
  const int lastColumn = w.view->Model().columnCount() - 1;
  for (int i = 0; i < kSelected; ++i) {
    const int row = i * (kRows / kSelected);
    selection.select(w.view->Model().index(row, 0), w.view->Model().index(row, lastColumn));
  }
  w.view->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
  w.view->selectionModel()->setCurrentIndex(w.view->Model().index(kRows / 2, 0), QItemSelectionModel::NoUpdate);
  for (auto _ : st) {
    w.view->Reload(false);
    w.view->WaitForLoad();  // the load runs on a thread of its own
  }
  if (w.view->SelectedRows().size() != static_cast<std::size_t>(kSelected)) st.SkipWithError("selection lost");
  st.counters["rss_MiB"] = ResidentMiB();
  st.counters["list_MiB"] = ResidentMiB() - before;
}

// Start-up of the list, phase by phase, on a fresh view each time.
void Startup_Phases(benchmark::State& st) {
  using Clock = std::chrono::steady_clock;
  double compact = 0, open = 0, fill = 0;
  for (auto _ : st) {
    ListWindow w;  // construction compacts and opens; timed again below by phase
    w.view->Database().Close();
    const auto t0 = Clock::now();
    if (w.view->Database().Compact() != 1) st.SkipWithError("compaction failed");
    const auto t1 = Clock::now();
    if (w.view->Database().Open() != 1) st.SkipWithError("open failed");
    const auto t2 = Clock::now();
    w.view->OnInitialUpdate();
    const auto t3 = Clock::now();
    compact += std::chrono::duration<double, std::milli>(t1 - t0).count();
    open += std::chrono::duration<double, std::milli>(t2 - t1).count();
    fill += std::chrono::duration<double, std::milli>(t3 - t2).count();
    st.SetIterationTime(std::chrono::duration<double>(t3 - t0).count());
  }
  const double n = static_cast<double>(st.iterations());
  st.counters["compact_ms"] = compact / n;
  st.counters["open_ms"] = open / n;
  st.counters["first_fill_ms"] = fill / n;
}

// The whole program start: lock, settings, accounts, window, list, engine threads.
void Startup_Program(benchmark::State& st) {
  Register().CloseDb();
  {
    std::filesystem::create_directories(Register().Folder() + "Config");
    std::ofstream accounts(Register().Folder() + "Config/FTPauth.ini", std::ios::binary);
    accounts << "[System]\r\nCount=1\r\n[ModelSet1]\r\nMODEL=SIP-100\r\nID=u\r\nPW=p\r\n";
  }
  for (auto _ : st) {
    VextorApp app(&Register().Messages());
    StartupOptions o;
    o.programFolder = Register().Folder();
    o.lockFolder = Register().Folder();
    o.watchSignals = false;
    o.commOptions.bindAddress = inet_addr("127.0.6.250");
    const auto t0 = std::chrono::steady_clock::now();
    const bool ok = app.Start(o);
    QApplication::processEvents();
    const auto t1 = std::chrono::steady_clock::now();
    st.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    if (!ok || app.View()->Model().rowCount() != kRows) st.SkipWithError("start failed");
    app.Frame()->SetCloseGraceMs(0);
    app.Shutdown();
  }
}

}  // namespace
}  // namespace vx::bench

BENCHMARK(vx::bench::Reload_Bare)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(vx::bench::Reload_View)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(vx::bench::Startup_Phases)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(vx::bench::Startup_Program)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

int main(int argc, char** argv) { return vx::bench::RunWindowBenchmarks(argc, argv, vx::bench::Register); }

#else
// Built without the GUI: nothing to measure here.
#include <cstdio>
int main() {
  std::puts("bench_ui_list needs the Qt program (VEXTOR_BUILD_GUI=ON)");
  return 0;
}
#endif
