// Terminal-initiated updates as the window lives them: 500 registered
// terminals ask at once at /wait=1 for their system setting file, and the
// list view of a 1,000- and a 10,000-terminal register is the UI receiver
// (register lookups, result stores, the update dialog, reloads), with the
// update flow installed as the program installs it.
// Two probes run every 10 ms: a message posted to the UI thread id (the delay
// until the bridge hands it over) and a Qt event posted straight to an object
// on the UI thread, as input is. Every terminal must get exactly one answer,
// its file and one restart; the wall time is set against the floor of the
// engine alone (the paced datagrams, or the busiest of the five slots).
// Terminals on 127.0.44.1-125 … 127.0.47.1-125, the tool on 127.0.44.250.
#if __has_include(<QApplication>)

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_ui_main.h"
#include "bench_db_fixture.h"
#include "bench_engine_common.h"
#include "bench_ui_engine.h"
#include "bench_ui_probes.h"
#include "ui/app/main_frame.h"
#include "ui/maintenance/maintenance_commands.h"
#include "ui/common/message_bridge.h"
#include "ui/maintenance/remote_update_flow.h"
#include "ui/list/terminal_table_model.h"
#include "ui/list/terminal_view.h"

namespace vx::bench {
namespace {

constexpr int kTerminals = 500;
const char* const kToolIp = "127.0.44.250";
const char* const kOldStamp = "01012000000000";

std::string TerminalIp(int i) { return "127.0." + std::to_string(44 + i / 125) + "." + std::to_string(1 + i % 125); }

// The register, the window on it with the maintenance commands and the update
// flow, the engine threads owned by the view, and the simulated fleet.
struct Setup {
  explicit Setup(long rowCount) : rows(rowCount), reg(rowCount), port(FreePort(kToolIp)) {
    AppState& state = reg.State();
    state.waitValue = 1;
    state.uiThreadId = state.router.NewThreadId();
    const std::string& folder = reg.Folder();
    for (const char* sub : {"Config", "Data/Sys"}) std::filesystem::create_directories(folder + sub);
    std::ofstream(folder + "Config/FTPauth.ini", std::ios::binary)
        << "[System]\r\nCount=1\r\n[ModelSet1]\r\nMODEL=VX-100\r\nID=vexuser\r\nPW=vexpass\r\n";
    std::ofstream(folder + "Config/FirmFilePath.ini", std::ios::binary) << "";
    state.ftpAccounts.Load(state.programFolder);

    bridge = std::make_unique<MessageBridge>(state.router);
    frame = std::make_unique<CMainFrame>(state);
    view = new CTerminalView(state, reg.Messages(), *bridge, frame.get());
    frame->setCentralWidget(view);
    view->SetFrame(frame.get());
    view->OnInitialUpdate();
    auto* commands = new MaintenanceCommands(*view);  // owned by the view
    flow = new RemoteUpdateFlow(*view, *commands, *bridge);
    bridge->InstallUiHandler(state.uiThreadId.load(), [this](Message& msg) {
      if (msg.number == kProbeMessage) {
        const auto* probe = static_cast<ProbeBlock*>(msg.block.get());
        delays.push_back(std::chrono::duration<double, std::milli>(Clock::now() - probe->sent).count());
        return;
      }
      if (auto* block = dynamic_cast<RequestBlock*>(msg.block.get());
          block != nullptr && block->kind == RequestKind::kRemoteDone) {
        ++done;
        failed += block->targets->targets[0]->status != 0;
        lastDone = Clock::now();
      }
      view->OnMessage(msg);
    });

    std::ostringstream config;
    config << "{\"tool_address\":\"" << kToolIp << "\",\"tool_port\":" << port << ",\"udp_port\":" << port
           << ",\"terminals\":[";
    for (int i = 0; i < kTerminals; ++i) {
      config << (i ? "," : "") << "{\"ip\":\"" << TerminalIp(i) << "\",\"id\":\"" << FleetId(i) << "\",\"mac\":\""
             << FleetMac(i) << "\",\"model\":\"VX-100\"}";
      std::ofstream(folder + "Data/Sys/vex_sys" + FleetId(i) + ".ini", std::ios::binary)
          << "Version=1\r\n\r\n[SIP]\r\nSipAddress=" << FleetId(i) << "\r\n";
    }
    config << "]}";
    simulator = std::make_unique<Simulator>(simFolder, config.str(), 3600, true);

    CCommMgrThread* live = StartViewEngine(state, *view, kToolIp, port);
    listening = live != nullptr;
    if (live != nullptr)
      flow->SetPendingAccess({[live] { return live->PendingRemoteCount(); }, [live] { return live->TakePendingRemoteRequests(); }});
  }
  ~Setup() {
    frame->SetCloseGraceMs(0);
    bridge->RemoveUiHandler();
    frame.reset();  // the view, the flow and the engine threads go with the frame
    bridge.reset();
    simulator.reset();
  }

  long rows;
  BenchRegister reg;
  TempFolder simFolder;
  std::uint16_t port;
  std::unique_ptr<MessageBridge> bridge;
  std::unique_ptr<CMainFrame> frame;
  CTerminalView* view = nullptr;
  RemoteUpdateFlow* flow = nullptr;
  std::unique_ptr<Simulator> simulator;
  bool listening = false;

  // Filled on the UI thread only.
  std::vector<double> delays;
  int done = 0;
  int failed = 0;
  Clock::time_point lastDone;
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

// Arg: register rows.
void BM_RemoteUpdatesUi(benchmark::State& st) {
  Setup& s = TheSetup(st.range(0));
  if (!s.simulator->Ready() || !s.listening) {
    st.SkipWithError("the simulator or the engine did not start");
    return;
  }
  AppState& state = s.reg.State();
  for (auto _ : st) {
    s.delays.clear();
    s.done = 0;
    s.failed = 0;
    InputTarget input;
    int fills = 0;
    const auto filled = QObject::connect(s.view, &CTerminalView::listFilled, [&] { ++fills; });
    QEventLoop loop;

    std::atomic<bool> stop{false};
    std::thread prober = StartProbes(state, input, stop, 10ms);
    const std::size_t firstLine = s.simulator->Lines().size();
    const auto start = Clock::now();
    for (int i = 0; i < kTerminals; ++i)
      s.simulator->Command("{\"cmd\":\"update_request\",\"ip\":\"" + TerminalIp(i) +
                           "\",\"number\":1,\"kind\":1,\"stamps\":[\"" + kOldStamp + "\",\"\",\"\"]}");
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      // Done when every terminal has ended, the dialog is gone and the last reload is in.
      if (s.done >= kTerminals && s.flow->Dialog() == nullptr && !s.view->Loading()) loop.quit();
    });
    poll.start(10);
    QTimer::singleShot(15 * 60 * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    poll.stop();
    stop = true;
    prober.join();
    QCoreApplication::processEvents();  // the probes still queued
    s.view->WaitForLoad();
    QObject::disconnect(filled);

    if (s.done < kTerminals || s.failed != 0) {
      st.SkipWithError(s.done < kTerminals ? "not every terminal finished" : "terminals failed");
      return;
    }
    std::this_thread::sleep_for(500ms);  // the last records reach the log
    const Tally tally = CountOnce(s.simulator->Lines(firstLine), kTerminals, TerminalIp);
    const double seconds = std::chrono::duration<double>(s.lastDone - start).count();
    st.SetIterationTime(seconds);
    st.counters["wall_s"] = seconds;
    st.counters["ratio"] = seconds / RemoteFloorSeconds(kTerminals, 1);
    st.counters["one_answer"] = tally.answers;
    st.counters["one_file"] = tally.files;
    st.counters["one_restart"] = tally.restarts;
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
BENCHMARK(BM_RemoteUpdatesUi)->Arg(1000)->Arg(10000)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
}  // namespace vx::bench

int main(int argc, char** argv) { return vx::bench::RunWindowBenchmarks(argc, argv, {}, [] { vx::bench::g_setup.reset(); }); }

#else
// Built without the GUI: nothing to measure here.
#include <cstdio>
int main() {
  std::puts("bench_ui_remote needs the Qt program (VEXTOR_BUILD_GUI=ON)");
  return 0;
}
#endif
