// The window during a maintenance batch: a firmware write (1 MiB) to 100
// simulated terminals at /wait=1 through the real communication manager,
// with the list view of a 10,000- or 100,000-terminal register as the UI
// receiver and the maintenance commands installed, so that the batch ends
// with the command's own result store and list reload.
// Two probes run every 10 ms: a message posted to the UI thread id (the delay
// until the bridge hands it over) and a Qt event posted straight to an object
// on the UI thread, as input is (the delay until the event loop delivers it).
// The second run also has the fleet report every 100 ms, so the report timer
// reloads the list every ten seconds, and it lasts at least 25 s to see two
// such reloads. The reload with no batch running is timed first.
// Terminals on 127.0.4.1-100, the tool on 127.0.4.250.
#if __has_include(<QApplication>)

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_ui_main.h"
#include "bench_db_fixture.h"
#include "bench_engine_common.h"
#include "bench_ui_engine.h"
#include "bench_ui_probes.h"
#include "app/terminal_report.h"
#include "ui/app/main_frame.h"
#include "ui/maintenance/maintenance_commands.h"
#include "ui/common/message_bridge.h"
#include "ui/list/terminal_table_model.h"
#include "ui/list/terminal_view.h"

namespace vx::bench {
namespace {

constexpr int kTerminals = 100;
constexpr auto kProbeEvery = 10ms;
const char* const kToolIp = "127.0.4.250";

std::string TerminalIp(int i) { return "127.0.4." + std::to_string(i + 1); }

// The register, the list window on it as the UI receiver, the engine threads
// owned by the view, and the simulated fleet.
struct Setup {
  explicit Setup(long rowCount) : rows(rowCount), reg(rowCount), port(FreePort(kToolIp)) {
    AppState& state = reg.State();
    state.waitValue = 1;
    state.uiThreadId = state.router.NewThreadId();
    std::filesystem::create_directories(reg.Folder() + "Config");
    std::ofstream(reg.Folder() + "Config/FTPauth.ini", std::ios::binary)
        << "[System]\r\nCount=1\r\n[ModelSet1]\r\nMODEL=VX-100\r\nID=vexuser\r\nPW=vexpass\r\n";
    state.ftpAccounts.Load(state.programFolder);

    bridge = std::make_unique<MessageBridge>(state.router);
    frame = std::make_unique<CMainFrame>(state);
    view = new CTerminalView(state, reg.Messages(), *bridge, frame.get());
    frame->setCentralWidget(view);
    view->SetFrame(frame.get());
    view->OnInitialUpdate();
    new MaintenanceCommands(*view);  // owned by the view; its answer hook ends the batch
    // The view's own handler, with the probes and the batch's answer taken out first.
    bridge->InstallUiHandler(state.uiThreadId.load(), [this](Message& msg) {
      if (msg.number == kProbeMessage) {
        const auto* probe = static_cast<ProbeBlock*>(msg.block.get());
        delays.push_back(std::chrono::duration<double, std::milli>(Clock::now() - probe->sent).count());
        return;
      }
      if (auto* block = dynamic_cast<RequestBlock*>(msg.block.get());
          block != nullptr && block->kind == RequestKind::kWriteAppDone) {
        failed = 0;
        for (const auto& t : block->targets->targets) failed += t->status != 0;
        answered = true;
      }
      view->OnMessage(msg);
    });

    simFolder.Write("Apli/app.s", FirmwareImage());
    firmware = simFolder.Path() + "Apli/app.s";
    std::ostringstream config;
    config << "{\"tool_address\":\"" << kToolIp << "\",\"tool_port\":" << port << ",\"udp_port\":" << port
           << ",\"terminals\":[";
    for (int i = 0; i < kTerminals; ++i)
      config << (i ? "," : "") << "{\"ip\":\"" << TerminalIp(i) << "\",\"id\":\"F" << 100 + i
             << "\",\"model\":\"VX-100\"}";
    config << "]}";
    simulator = std::make_unique<Simulator>(simFolder, config.str(), 1800);

    CCommMgrThread* live = StartViewEngine(state, *view, kToolIp, port);
    listening = live != nullptr;
  }
  ~Setup() {
    frame->SetCloseGraceMs(0);
    bridge->RemoveUiHandler();
    frame.reset();  // the view and its engine threads go with the frame
    bridge.reset();
    simulator.reset();
  }

  std::unique_ptr<RequestBlock> Request() {
    auto block = std::make_unique<RequestBlock>(reg.State().uiThreadId.load(), RequestKind::kWriteApp);
    block->targets = std::make_unique<TargetList>();
    for (int i = 0; i < kTerminals; ++i) {
      TargetRecord t;
      char id[16];
      std::snprintf(id, sizeof id, "F%d", 100 + i);
      t.termId = id;
      t.machineName = "VX-100";
      t.ipAddress = Ipv4FromText(TerminalIp(i));
      t.udpPort = port;
      t.localPath = firmware;
      block->targets->Add(std::move(t));
    }
    return block;
  }

  long rows;
  BenchRegister reg;
  TempFolder simFolder;
  std::uint16_t port;
  std::string firmware;
  std::unique_ptr<MessageBridge> bridge;
  std::unique_ptr<CMainFrame> frame;
  CTerminalView* view = nullptr;
  std::unique_ptr<Simulator> simulator;
  bool listening = false;

  // Filled on the UI thread only.
  std::vector<double> delays;
  bool answered = false;
  int failed = 0;
  QEventLoop* loop = nullptr;
};

// Made on first use for a register size; gone before the application object.
std::unique_ptr<Setup> g_setup;
Setup& TheSetup(long rows) {
  if (!g_setup || g_setup->rows != rows) {
    g_setup.reset();
    g_setup = std::make_unique<Setup>(rows);
  }
  return *g_setup;
}

// Args: register rows; 0 the batch alone, 1 with the fleet reporting.
void BM_WriteBatchUi(benchmark::State& st) {
  Setup& s = TheSetup(st.range(0));
  if (!s.simulator->Ready() || !s.listening) {
    st.SkipWithError("the simulator or the engine did not start");
    return;
  }
  const bool reports = st.range(1) != 0;
  AppState& state = s.reg.State();
  for (auto _ : st) {
    s.delays.clear();
    s.answered = false;
    InputTarget input;
    int fills = 0;
    const auto filled = QObject::connect(s.view, &CTerminalView::listFilled, [&] { ++fills; });
    QEventLoop loop;
    s.loop = &loop;

    std::atomic<bool> stop{false};
    std::thread prober = StartProbes(state, input, stop, kProbeEvery);
    std::thread reporter([&] {
      for (int i = 0; i < 9000 && reports && !stop.load(); ++i) {
        auto block = std::make_unique<RequestBlock>(kNoThread, RequestKind::kTerminalReport);
        auto report = std::make_unique<TerminalReport>();
        const long n = (i * 7919L) % s.rows;  // terminals of the register, spread over it
        report->TermID = FleetId(n);
        report->UserInfo1 = FleetMac(n);
        report->IPAddr = FleetIp(n);
        report->MachineName = "VX-100";
        block->extra = std::move(report);
        state.router.PostToThread(state.uiThreadId.load(), UM_REQUEST, 0, std::move(block));
        std::this_thread::sleep_for(100ms);
      }
    });
    const auto start = Clock::now();
    const auto minimum = reports ? 25s : 0s;
    double batchSeconds = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (s.answered && batchSeconds == 0) batchSeconds = std::chrono::duration<double>(Clock::now() - start).count();
      // Done when the batch has ended and its reload is in, and long enough.
      if (s.answered && !s.view->Loading() && Clock::now() - start >= minimum) loop.quit();
    });
    poll.start(10);
    QTimer::singleShot(15 * 60 * 1000, &loop, &QEventLoop::quit);

    state.router.PostThreadMessage(state.commMgrThreadId.load(), Message{UM_REQUEST, 0, 0, s.Request()});
    loop.exec();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    poll.stop();
    stop = true;
    prober.join();
    reporter.join();
    QCoreApplication::processEvents();  // the probes still queued
    s.view->WaitForLoad();
    QObject::disconnect(filled);
    s.loop = nullptr;

    if (!s.answered) {
      st.SkipWithError("no answer");
      return;
    }
    if (s.failed != 0) {
      st.SkipWithError((std::to_string(s.failed) + " terminals failed").c_str());
      return;
    }
    if (s.view->Model().rowCount() != s.rows) st.SkipWithError("wrong row count after reload");
    st.SetIterationTime(seconds);
    st.counters["batch_s"] = batchSeconds;
    st.counters["probes"] = static_cast<double>(s.delays.size());
    st.counters["p50_ms"] = Percentile(s.delays, 0.50);
    st.counters["p99_ms"] = Percentile(s.delays, 0.99);
    st.counters["max_ms"] = s.delays.empty() ? 0 : *std::max_element(s.delays.begin(), s.delays.end());
    st.counters["input_p50_ms"] = Percentile(input.delays, 0.50);
    st.counters["input_p99_ms"] = Percentile(input.delays, 0.99);
    st.counters["input_max_ms"] =
        input.delays.empty() ? 0 : *std::max_element(input.delays.begin(), input.delays.end());
    st.counters["reloads"] = fills;
  }
}
// The reload with no batch running, from its start to the new rows shown.
void BM_ReloadIdle(benchmark::State& st) {
  Setup& s = TheSetup(st.range(0));
  for (auto _ : st) {
    s.view->Reload(false);
    s.view->WaitForLoad();
  }
  if (s.view->Model().rowCount() != s.rows) st.SkipWithError("wrong row count after reload");
}
BENCHMARK(BM_ReloadIdle)->Arg(10000)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteBatchUi)
    ->Args({10000, 0})
    ->Args({10000, 1})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_ReloadIdle)->Arg(100000)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteBatchUi)
    ->Args({100000, 0})
    ->Args({100000, 1})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace
}  // namespace vx::bench

int main(int argc, char** argv) { return vx::bench::RunWindowBenchmarks(argc, argv, {}, [] { vx::bench::g_setup.reset(); }); }

#else
// Built without the GUI: nothing to measure here.
#include <cstdio>
int main() {
  std::puts("bench_ui_maintenance needs the Qt program (VEXTOR_BUILD_GUI=ON)");
  return 0;
}
#endif
