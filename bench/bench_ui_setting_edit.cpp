// The edit round trip of a terminal's system setting file on one simulated
// terminal at /wait=1, through the real list view (a 1,000-terminal
// register), maintenance commands, setting-file commands, editor window
// (offscreen, the shipped VX-100 definition) and engine:
// - from the menu command (answered "はい": read from the terminal first) to
//   the editor window shown;
// - from "OK" with "端末書込み" checked to the write's answer (the terminal
//   has the file).
// Each against the same read or write batch (same kind, terminal, port and
// local file) posted straight to the communication manager, from the post to
// its answer: the engine's own session with the terminal and nothing of the
// window around it, the least any edit round trip must take.
// Rounds alternate which side runs first. Terminal 127.0.48.11, tool 127.0.48.250.
#if __has_include(<QApplication>)

#include <QApplication>
#include <QCheckBox>
#include <QEventLoop>
#include <QPushButton>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <ctime>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_ui_main.h"
#include "bench_db_fixture.h"
#include "bench_engine_common.h"
#include "bench_ui_engine.h"
#include "ui/app/main_frame.h"
#include "ui/app/main_menu.h"
#include "ui/maintenance/maintenance_commands.h"
#include "ui/common/message_bridge.h"
#include "ui/common/progress_dialog.h"
#include "ui/editor/setting_editor_dialog.h"
#include "ui/editor/setting_file_commands.h"
#include "ui/list/terminal_table_model.h"
#include "ui/list/terminal_view.h"

namespace vx::bench {
namespace {

constexpr long kRows = 1000;
const char* const kToolIp = "127.0.48.250";
const char* const kTerminalIp = "127.0.48.11";
const char* const kTermId = "S1";
constexpr int kReadCommand = 32784, kWriteCommand = 32786;  // the read and write the edit uses
const char* const kPhoneFile =
    "Version=1.00\r\n\r\n\r\n[SIP]\r\nSipServer=192.168.1.10\r\nSipPort=5060\r\nSipUser=user01\r\n\r\n"
    "[Network]\r\nDhcp=1\r\nVlan=0\r\n";

// "はい" to every question; any other box is kept as a failure of the run.
class YesMessages : public MessageService {
 public:
  int AppMessageBox(int, int, const std::string& text, const std::string& caption, unsigned type) override {
    return Answer(text, caption, type);
  }
  int SystemMessageBox(const std::string& text, const std::string& caption, unsigned type) override {
    return Answer(text, caption, type);
  }
  std::vector<std::string> unexpected;

 private:
  int Answer(const std::string& text, const std::string& caption, unsigned type) {
    if ((type & MB_YESNO) == MB_YESNO) return IDYES;
    unexpected.push_back(caption + ": " + text);
    return IDOK;
  }
};

struct Setup {
  Setup() : reg(kRows), port(FreePort(kToolIp)) {
    AppState& state = reg.State();
    state.waitValue = 1;
    state.uiThreadId = state.router.NewThreadId();
    const std::string& folder = reg.Folder();
    for (const char* sub : {"Config/Sys", "Data/Sys"}) std::filesystem::create_directories(folder + sub);
    std::ofstream(folder + "Config/FTPauth.ini", std::ios::binary)
        << "[System]\r\nCount=1\r\n[ModelSet1]\r\nMODEL=VX-100\r\nID=vexuser\r\nPW=vexpass\r\n";
    state.ftpAccounts.Load(state.programFolder);
    std::filesystem::copy_file(std::string(VEXTOR_SOURCE_DIR) + "/res/home/Config/Sys/sysconfig_VX-100_1.xml",
                               folder + "Config/Sys/sysconfig_VX-100_1.xml");
    AddTerminal();

    bridge = std::make_unique<MessageBridge>(state.router);
    frame = std::make_unique<CMainFrame>(state);
    view = new CTerminalView(state, messages, *bridge, frame.get());
    frame->setCentralWidget(view);
    view->SetFrame(frame.get());
    frame->SetCommandHandler([this](int id) { view->OnCommand(id); });
    view->OnInitialUpdate();
    auto* maintenance = new MaintenanceCommands(*view);          // owned by the view
    (new SettingFileCommands(*view, *maintenance))->Install();  // owned by the view
    bridge->InstallUiHandler(state.uiThreadId.load(), [this](Message& msg) {
      auto* block = dynamic_cast<RequestBlock*>(msg.block.get());
      if (block != nullptr && (block->kind == RequestKind::kReadSystemDone ||
                               block->kind == RequestKind::kWriteSystemDone)) {
        answered = Clock::now();
        answerFailed = block->targets->empty() || block->targets->targets[0]->status != 0;
        ++answers;
        if (direct) return;  // the bare batch: nothing of the window
      }
      view->OnMessage(msg);
    });

    std::ostringstream config;
    config << "{\"tool_address\":\"" << kToolIp << "\",\"tool_port\":" << port << ",\"udp_port\":" << port
           << ",\"terminals\":[{\"ip\":\"" << kTerminalIp << "\",\"id\":\"" << kTermId
           << "\",\"mac\":\"00:48:00:00:00:11\",\"model\":\"VX-100\",\"files\":{\"vex_sys.ini\":{\"text\":\"";
    for (const char c : std::string(kPhoneFile)) config << (c == '\r' ? "\\r" : c == '\n' ? "\\n" : std::string(1, c));
    config << "\"}}}]}";
    simulator = std::make_unique<Simulator>(simFolder, config.str(), 3600);

    CCommMgrThread* live = StartViewEngine(state, *view, kToolIp, port);
    listening = live != nullptr;
  }
  ~Setup() {
    frame->SetCloseGraceMs(0);
    bridge->RemoveUiHandler();
    frame.reset();  // the view, the commands and the engine threads go with the frame
    bridge.reset();
    simulator.reset();
  }

  // The edited terminal, newest of the register so that it is the first row.
  void AddTerminal() {
    DbConnection db;
    std::string error;
    if (!db.OpenExisting(reg.Path(), error)) throw std::runtime_error(error);
    Statement st = db.Prepare(
        "INSERT INTO TermInfo (TermID,IPAddr,MachineName,UserInfo1,Regist,EntryDate,TermIDAlert,IPAddrAlert,"
        "TermEntryType,ResultKind,ResultCode,ResultDate) VALUES (?,?,'VX-100','00:48:00:00:00:11',1,60000,0,0,1,0,0,0)");
    st.Bind(1, std::string_view(PadTermId(kTermId)));
    st.Bind(2, std::string_view(IpText(Ipv4FromText(kTerminalIp))));
    st.Step();
  }

  const TerminalEntry* Edited() {
    for (const TerminalEntry& e : view->Model().Entries())
      if (e.TermID.find(kTermId) != std::string::npos && e.IPAddr == IpText(Ipv4FromText(kTerminalIp))) return &e;
    return nullptr;
  }
  void SelectEdited() {
    const TerminalEntry* edited = Edited();
    const int r = edited == nullptr ? -1 : static_cast<int>(edited - view->Model().Entries().data());
    view->selectionModel()->select(view->model()->index(r, 0),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    view->selectionModel()->setCurrentIndex(view->model()->index(r, 0), QItemSelectionModel::NoUpdate);
  }

  // The batch the edit posts, built the way the maintenance command builds it.
  std::unique_ptr<RequestBlock> Batch(int menuId) {
    const MaintenanceCommandDef* def = FindMaintenanceCommand(menuId);
    const TerminalEntry* e = Edited();
    auto block = MakeRequest(reg.State().uiThreadId.load(), def->requestKind, true);
    TargetRecord& t = block->targets->Add(TargetRecord{});
    t.termId = e->TermID;
    t.machineName = e->MachineName;
    t.macAddress = e->UserInfo1;
    t.ipAddress = IpValueFromText(e->IPAddr);
    t.udpPort = port;
    t.localPath = reg.Folder() + "Data/Sys/vex_sys" + kTermId + ".ini";
    return block;
  }

  BenchRegister reg;
  TempFolder simFolder;
  std::uint16_t port;
  YesMessages messages;
  std::unique_ptr<MessageBridge> bridge;
  std::unique_ptr<CMainFrame> frame;
  CTerminalView* view = nullptr;
  std::unique_ptr<Simulator> simulator;
  bool listening = false;
  // Set on the UI thread only.
  bool direct = false;
  int answers = 0;
  bool answerFailed = false;
  Clock::time_point answered;
};

// Runs the event loop until `done` holds or 60 s have passed.
template <typename Done>
bool PumpUntil(Done done) {
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (done()) loop.quit();
  });
  poll.start(1);
  QTimer::singleShot(60000, &loop, &QEventLoop::quit);
  if (!done()) loop.exec();
  return done();
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// CPU time of the calling thread (the window thread here) so far.
double WindowThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Sees the editor window appear and answers it: "端末書込み" and "OK".
class EditorWatch : public QObject {
 public:
  bool eventFilter(QObject* object, QEvent* event) override {
    if (event->type() == QEvent::Show && !shownOnce) {
      if (auto* dialog = qobject_cast<SettingEditorDialog*>(object)) {
        shown = Clock::now();
        shownOnce = true;
        QTimer::singleShot(0, dialog, [this, dialog] {
          if (auto* write = dialog->findChild<QCheckBox*>("1308")) write->setChecked(true);
          okClicked = Clock::now();
          if (auto* ok = dialog->findChild<QPushButton*>("1")) ok->click();
        });
      }
    }
    return QObject::eventFilter(object, event);
  }
  bool shownOnce = false;
  Clock::time_point shown, okClicked;
};

// One edit through the window: menu to editor shown, OK to the write's answer.
bool EditRound(Setup& s, double& toEditor, double& toTerminal, double& cpu) {
  s.direct = false;
  const double cpuStart = WindowThreadCpuMs();
  s.SelectEdited();
  EditorWatch watch;
  qApp->installEventFilter(&watch);
  const int before = s.answers;
  const auto start = Clock::now();
  s.view->OnCommand(ID_EDIT_TERMINAL_SYS);
  const bool ended = PumpUntil([&] {
    return s.answers >= before + 2 && s.frame->IsFrameEnabled() && !s.view->Progress().IsOpen() && !s.view->Loading();
  });
  qApp->removeEventFilter(&watch);
  if (!ended || !watch.shownOnce || s.answerFailed) return false;
  toEditor = Ms(watch.shown - start);
  toTerminal = Ms(s.answered - watch.okClicked);
  cpu = WindowThreadCpuMs() - cpuStart;
  return true;
}

// The same read and write posted straight to the manager.
bool DirectRound(Setup& s, double& read, double& write, double& cpu) {
  s.direct = true;
  const double cpuStart = WindowThreadCpuMs();
  AppState& state = s.reg.State();
  for (int menuId : {kReadCommand, kWriteCommand}) {
    const int before = s.answers;
    const auto start = Clock::now();
    state.router.PostThreadMessage(state.commMgrThreadId.load(), Message{UM_REQUEST, 0, 0, s.Batch(menuId)});
    if (!PumpUntil([&] { return s.answers > before; }) || s.answerFailed) return false;
    (menuId == kReadCommand ? read : write) = Ms(s.answered - start);
  }
  s.direct = false;
  cpu = WindowThreadCpuMs() - cpuStart;
  return true;
}

struct Spread {
  double min, median, max;
};
Spread SpreadOf(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v.front(), v[v.size() / 2], v.back()};
}

// Made on first use; gone before the application object.
std::unique_ptr<Setup> g_setup;

void BM_EditRoundTrip(benchmark::State& st) {
  if (!g_setup) g_setup = std::make_unique<Setup>();
  Setup& s = *g_setup;
  if (!s.simulator->Ready() || !s.listening || s.Edited() == nullptr) {
    st.SkipWithError("the simulator or the engine did not start");
    return;
  }
  const int rounds = static_cast<int>(st.range(0));
  std::vector<double> toEditor, toTerminal, read, write;
  // What the window adds over the direct batches of the same round: wall
  // time of each half, and the window thread's CPU time of the whole round.
  std::vector<double> openOver, writeOver, cpuOver;
  const std::size_t firstLine = s.simulator->Lines().size();
  for (auto _ : st) {
    for (int round = 0; round < rounds; ++round) {
      double a = 0, b = 0, c = 0, d = 0, editCpu = 0, directCpu = 0;
      const bool editFirst = round % 2 == 0;
      bool ok = true;
      for (int side = 0; side < 2 && ok; ++side)
        ok = (side == 0) == editFirst ? EditRound(s, a, b, editCpu) : DirectRound(s, c, d, directCpu);
      if (!ok || !s.messages.unexpected.empty()) {
        for (const std::string& box : s.messages.unexpected) std::fprintf(stderr, "box: %s\n", box.c_str());
        st.SkipWithError("a round did not end as it should");
        return;
      }
      toEditor.push_back(a);
      toTerminal.push_back(b);
      read.push_back(c);
      write.push_back(d);
      openOver.push_back(a - c);
      writeOver.push_back(b - d);
      cpuOver.push_back(editCpu - directCpu);
    }
  }
  // Every write, through the window or straight, reached the terminal.
  std::this_thread::sleep_for(500ms);  // the last records reach the log
  long received = 0;
  for (const std::string& line : s.simulator->Lines(firstLine))
    received += line.find("\"event\": \"file_received\"") != std::string::npos;
  if (received != 2L * static_cast<long>(toEditor.size())) {
    st.SkipWithError("a write did not reach the terminal");
    return;
  }
  const Spread e = SpreadOf(toEditor), t = SpreadOf(toTerminal), r = SpreadOf(read), w = SpreadOf(write);
  const Spread oo = SpreadOf(openOver), wo = SpreadOf(writeOver), co = SpreadOf(cpuOver);
  for (const auto& [name, spread] : {std::pair{"editor", e}, {"read", r}, {"terminal", t}, {"write", w},
                                     {"open_over", oo}, {"write_over", wo}, {"ui_cpu_over", co}}) {
    st.counters[std::string(name) + "_min_ms"] = spread.min;
    st.counters[std::string(name) + "_median_ms"] = spread.median;
    st.counters[std::string(name) + "_max_ms"] = spread.max;
  }
  st.counters["open_ratio"] = e.median / r.median;
  st.counters["write_ratio"] = t.median / w.median;
  st.counters["rounds"] = static_cast<double>(toEditor.size());
  st.counters["files_received"] = static_cast<double>(received);
}
BENCHMARK(BM_EditRoundTrip)->Arg(20)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace vx::bench

int main(int argc, char** argv) { return vx::bench::RunWindowBenchmarks(argc, argv, {}, [] { vx::bench::g_setup.reset(); }); }

#else
// Built without the GUI: nothing to measure here.
#include <cstdio>
int main() {
  std::puts("bench_ui_setting_edit needs the Qt program (VEXTOR_BUILD_GUI=ON)");
  return 0;
}
#endif
