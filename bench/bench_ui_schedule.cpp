// Schedules at work, headless, with the list view of a 10,000-terminal
// register as the UI receiver and the maintenance commands installed (the
// view stores every answer and forwards it to the execution window).
//
// - BM_OpenWindow: opening the execution window over ten schedules of 1,000
//   targets, each with a 1,000-line result file (goal <= 250 ms).
// - BM_AnswerHandling: one 1,000-terminal answer from its post to the UI
//   thread until the run's end is shown: the register's results, the result
//   file, the panels (goal <= 250 ms). A stand-in manager keeps the request.
// - BM_SchedulesAgainstDirect: ten restart schedules of N simulated terminals
//   (/wait=1) due at the same minute ("BeginMode" 0) on the real clock, run by
//   the window one after another, against the same ten batches posted straight
//   to the real communication manager. Blocks alternate (direct, schedules,
//   direct, ...); the direct batch's answer is stored in the register by the
//   view in both. Per run: time from the window showing the start to its end
//   shown, against post to stored answer (goal ratio <= 1.05); the gap from an
//   answer reaching the UI to the next request (goal <= 1.1 s); how late the
//   first start of a block comes after its planned second; UI probe waits
//   (goal p99 < 50 ms). Twice: with the list as it is (reload=0, the figures
//   against the goals), and with the list reloading every second throughout
//   (reload=1: the same goals under that load).
// - BM_StartsOnTheSecond: K one-terminal schedules planned at consecutive
//   minutes on the real clock while the list reloads every second: how late
//   each start comes after its planned second (goal <= 1.1 s).
//
// Sizes from the environment: VEXTOR_BENCH_SCHED_TERMINALS (1000),
// VEXTOR_BENCH_SCHED_SCHEDULES (10), VEXTOR_BENCH_SCHED_ROUNDS (3),
// VEXTOR_BENCH_SCHED_MINUTES (3).
// Terminals on 127.0.27.1-254, 127.0.28.x, 127.0.29.x, 127.0.31.x; the tool
// on 127.0.20.250.
#if __has_include(<QApplication>)

#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <numeric>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_ui_main.h"
#include "bench_db_fixture.h"
#include "bench_engine_common.h"
#include "bench_ui_engine.h"
#include "schedule/schedule_entry.h"
#include "schedule/schedule_time.h"
#include "ui/app/main_frame.h"
#include "ui/maintenance/maintenance_commands.h"
#include "ui/common/message_bridge.h"
#include "ui/schedule/schedule_execution_window.h"
#include "ui/schedule/schedule_panel.h"
#include "ui/list/terminal_view.h"

namespace vx::bench {
namespace {

constexpr long kRegisterRows = 10000;
constexpr std::uint32_t kProbeMessage = 0x7F00;  // no message of the program uses it
const char* const kToolIp = "127.0.20.250";

int EnvInt(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && std::atoi(v) > 0 ? std::atoi(v) : fallback;
}
int Terminals() { return EnvInt("VEXTOR_BENCH_SCHED_TERMINALS", 1000); }
int ScheduleCount() { return std::min(kScheduleCount, EnvInt("VEXTOR_BENCH_SCHED_SCHEDULES", 10)); }
int Rounds() { return EnvInt("VEXTOR_BENCH_SCHED_ROUNDS", 3); }
int Minutes() { return std::min(kScheduleCount, EnvInt("VEXTOR_BENCH_SCHED_MINUTES", 3)); }

// Simulated terminal i (0-based) in this benchmark's loopback blocks.
std::string SimIp(int i) {
  static const int kBlocks[4] = {27, 28, 29, 31};
  return "127.0." + std::to_string(kBlocks[(i / 254) % 4]) + "." + std::to_string(i % 254 + 1);
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// CPU time the calling thread has used, in milliseconds.
double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t i = std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5));
  return v[i];
}
double Max(const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }

struct ProbeBlock : MessageBlock {
  explicit ProbeBlock(Clock::time_point t) : sent(t) {}
  Clock::time_point sent;
};

// Processes events until `done` or `limit`, waiting for them as the program's
// own event loop does: a loop that only polls would hold a core for the whole
// run, which the program never does, and at real-time priority it starves the
// kernel's own threads (the sockets' and the file system's) of that core.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = Clock::now() + limit;
  QTimer wake;  // `done` and the limit are looked at least every 10 ms
  wake.start(10);
  while (!done() && Clock::now() < end)
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  return done();
}

// A restart schedule at a once-only minute for `targets`.
void StoreSchedule(const std::string& folder, int number, const ScheduleTime& at,
                   const std::vector<ScheduleTarget>& targets) {
  ScheduleEntry e;
  e.Init(number, folder);
  e.DeleteSchedule();
  ScheduleSettings s;
  s.OperatTiming = ScheduleTiming::kAtDate;
  s.AppointDateYear = at.year;
  s.AppointDateMonth = at.month;
  s.AppointDateDay = at.day;
  s.AppointDateHour = at.hour;
  s.AppointDateSecond = at.minute;
  s.BeginMode = 0;
  s.ProcessKind = ScheduleOperation::kRestart;
  e.StoreSettings(s);
  e.SetEnabled(true);
  for (const ScheduleTarget& t : targets) e.Targets().Add(t);
  e.WriteEnabled();
  e.WriteSettingsAndTargets();
}

// The local wall time `minutes` whole minutes after now, second 0.
ScheduleTime MinuteFromNow(int minutes) {
  const std::time_t now = std::time(nullptr);
  std::time_t t = now - now % 60 + 60 * minutes;
  std::tm tm{};
  localtime_r(&t, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, 0};
}

// The register, the list window on it, the maintenance commands, and the UI
// handler that times what the benchmarks ask about.
struct ViewSetup {
  ViewSetup() : reg(kRegisterRows) {
    AppState& state = reg.State();
    state.waitValue = 1;
    state.uiThreadId = state.router.NewThreadId();
    bridge = std::make_unique<MessageBridge>(state.router);
    frame = std::make_unique<CMainFrame>(state);
    view = new CTerminalView(state, reg.Messages(), *bridge, frame.get());
    frame->setCentralWidget(view);
    view->SetFrame(frame.get());
    view->OnInitialUpdate();
    view->WaitForLoad();
    maintenance = new MaintenanceCommands(*view);  // owned by the view
    bridge->InstallUiHandler(state.uiThreadId.load(), [this](Message& msg) {
      if (msg.number == kProbeMessage) {
        probes.push_back(Ms(Clock::now() - static_cast<ProbeBlock*>(msg.block.get())->sent));
        return;
      }
      auto* block = dynamic_cast<RequestBlock*>(msg.block.get());
      const bool answer = block != nullptr && block->kind == RequestKind::kSchedRestartDone;
      if (answer) answerArrived = Clock::now();
      view->OnMessage(msg);
      if (answer) {
        answerStored = Clock::now();
        answerStoredCpu = ThreadCpuMs();
        ++answers;
      }
    });
  }
  ~ViewSetup() {
    if (!frame) return;  // the engine setup has already closed the window with its threads
    frame->SetCloseGraceMs(0);
    bridge->RemoveUiHandler();
    frame.reset();
    bridge.reset();
  }

  ScheduleExecutionWindow* OpenWindow(ScheduleSet& schedules, const ScheduleClock* clock) {
    auto* w = new ScheduleExecutionWindow(*view, maintenance, *bridge, schedules, clock, frame.get());
    w->Open();
    w->show();
    return w;
  }
  static void CloseWindow(ScheduleExecutionWindow* w) {
    bool closed = false;
    QObject::connect(w, &ScheduleExecutionWindow::windowClosed, [&] { closed = true; });
    w->cancelButton()->click();
    PumpUntil([&] { return closed; }, 10s);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  BenchRegister reg;
  std::unique_ptr<MessageBridge> bridge;
  std::unique_ptr<CMainFrame> frame;
  CTerminalView* view = nullptr;
  MaintenanceCommands* maintenance = nullptr;
  // On the UI thread only.
  std::vector<double> probes;
  Clock::time_point answerArrived{};
  Clock::time_point answerStored{};
  double answerStoredCpu = 0;  // the UI thread's CPU time then
  long answers = 0;
};

std::vector<ScheduleTarget> FleetTargets(int count) {
  std::vector<ScheduleTarget> targets;
  for (int i = 0; i < count; ++i)
    targets.push_back({0, FleetId(i), IpText(Ipv4FromText(SimIp(i))), FleetMac(i), "VX-100"});
  return targets;
}

// ---- Without the engine ----------------------------------------------------

// A manager that keeps what it is sent.
struct StandInManager {
  explicit StandInManager(AppState& s) : state(s) {
    id = state.router.RegisterThread([this](Message&& m) {
      std::lock_guard<std::mutex> lock(mutex);
      if (auto* b = dynamic_cast<RequestBlock*>(m.block.get()); b != nullptr && b->kind == RequestKind::kSchedRestart)
        request.reset(static_cast<RequestBlock*>(m.block.release()));
    });
    state.commMgrThreadId = id;
  }
  ~StandInManager() { state.router.UnregisterThread(id); }
  std::unique_ptr<RequestBlock> Take() {
    std::lock_guard<std::mutex> lock(mutex);
    return std::move(request);
  }
  AppState& state;
  ThreadId id = kNoThread;
  std::mutex mutex;
  std::unique_ptr<RequestBlock> request;
};

void BM_OpenWindow(benchmark::State& st) {
  ViewSetup s;
  StandInManager manager(s.reg.State());
  const std::string folder = s.reg.Folder();
  const std::vector<ScheduleTarget> targets = FleetTargets(1000);
  for (int n = 1; n <= kScheduleCount; ++n) {
    StoreSchedule(folder, n, {2024, 3, 4, 9, n, 0}, targets);
    ScheduleEntry e;
    e.Init(n, folder);
    e.Load();
    e.Result().Status = 1;
    e.Result().ScheduleDate = "2024/03/04 09:00";
    e.Result().SuccessTermNum = 1000;
    for (ScheduleTarget t : targets) e.ResultTargets().Add(t);
    e.WriteResultAll();
  }
  ScheduleSet schedules;
  InitSchedules(schedules, folder);
  ManualScheduleClock clock;
  clock.SetWall(2024, 3, 4, 8, 0, 0);
  std::vector<double> times;
  for (auto _ : st) {
    const auto start = Clock::now();
    ScheduleExecutionWindow* w = s.OpenWindow(schedules, &clock);
    QCoreApplication::processEvents();  // shown and painted
    const auto end = Clock::now();
    times.push_back(Ms(end - start));
    st.SetIterationTime(std::chrono::duration<double>(end - start).count());
    if (w->panel(10)->countsLabel()->text() != QStringLiteral("成功：1000台 エラー：0台 キャンセル：0台"))
      st.SkipWithError("panels not filled");
    ViewSetup::CloseWindow(w);
  }
  st.counters["max_ms"] = Max(times);
}

void BM_AnswerHandling(benchmark::State& st) {
  ViewSetup s;
  StandInManager manager(s.reg.State());
  const std::string folder = s.reg.Folder();
  StoreSchedule(folder, 1, {2024, 3, 4, 9, 0, 0}, FleetTargets(1000));
  ScheduleSet schedules;
  InitSchedules(schedules, folder);
  ManualScheduleClock clock;
  std::vector<double> times;
  for (auto _ : st) {
    st.PauseTiming();
    schedules[0].ClearResult();  // the once-only start is new again
    clock.SetWall(2024, 3, 4, 8, 59, 59);
    ScheduleExecutionWindow* w = s.OpenWindow(schedules, &clock);
    clock.Advance(1);
    w->OnTick();
    std::unique_ptr<RequestBlock> request = manager.Take();
    if (!request || request->targets->size() != 1000u) {
      st.SkipWithError("no request of 1,000 targets");
      ViewSetup::CloseWindow(w);
      return;
    }
    request->kind = RequestKind::kSchedRestartDone;
    request->targets->done = 1;
    for (auto& t : request->targets->targets) t->status = 0;
    bool ended = false;
    QObject::connect(w, &ScheduleExecutionWindow::runEnded, [&] { ended = true; });
    st.ResumeTiming();
    const auto start = Clock::now();
    s.reg.State().router.PostToThread(s.reg.State().uiThreadId.load(), Message{UM_REQUEST, 0, 0, std::move(request)});
    PumpUntil([&] { return ended; }, 30s);
    const auto end = Clock::now();
    st.PauseTiming();
    times.push_back(Ms(end - start));
    st.SetIterationTime(std::chrono::duration<double>(end - start).count());
    if (!ended || schedules[0].Result().SuccessTermNum != 1000) st.SkipWithError("the run did not end with 1,000 successes");
    ViewSetup::CloseWindow(w);
    st.ResumeTiming();
  }
  st.counters["max_ms"] = Max(times);
}

// ---- With the engine -------------------------------------------------------

struct EngineSetup : ViewSetup {
  explicit EngineSetup(int terminals) : terminalCount(terminals) {
    AppState& state = reg.State();
    {
      asio::io_context io;
      asio::ip::udp::socket sock(io, asio::ip::udp::endpoint(asio::ip::make_address_v4(kToolIp), 0));
      port = sock.local_endpoint().port();
    }
    view->Database().Connection().Exec("UPDATE ConfigInfo SET UDPPort=" + std::to_string(port));
    std::ostringstream config;
    config << "{\"tool_address\":\"" << kToolIp << "\",\"tool_port\":" << port << ",\"udp_port\":" << port
           << ",\"terminals\":[";
    for (int i = 0; i < terminals; ++i)
      config << (i ? "," : "") << "{\"ip\":\"" << SimIp(i) << "\",\"id\":\"" << FleetId(i)
             << "\",\"model\":\"VX-100\",\"ftp\":\"off\"}";
    config << "]}";
    simulator = std::make_unique<Simulator>(simFolder, config.str(), 4 * 3600);

    CCommMgrThread* live = StartViewEngine(state, *view, kToolIp, port);
    listening = live != nullptr;
    progressSink = bridge->RegisterWindow([](Message&) {});
  }
  ~EngineSetup() {
    bridge->UnregisterWindow(progressSink);
    frame->SetCloseGraceMs(0);
    bridge->RemoveUiHandler();
    frame.reset();  // the engine threads go with the view
    simulator.reset();
  }

  // The batch a schedule run posts, built the same way.
  std::unique_ptr<RequestBlock> DirectRequest() {
    auto block = std::make_unique<RequestBlock>(reg.State().uiThreadId.load(), RequestKind::kSchedRestart);
    block->targets = std::make_unique<TargetList>();
    block->targets->progressWindow = progressSink;
    const std::vector<ScheduleTarget> targets = FleetTargets(terminalCount);
    for (int i = 0; i < terminalCount; ++i) {
      const ScheduleTarget& t = targets[static_cast<std::size_t>(i)];
      TargetRecord r;
      r.termId = t.termId;
      r.machineName = t.machineName;
      r.macAddress = t.macAddr;
      r.ipAddress = Ipv4FromText(SimIp(i));
      r.udpPort = port;
      block->targets->Add(std::move(r));
    }
    return block;
  }

  bool Ready() const { return simulator && simulator->Ready() && listening; }

  int terminalCount;
  TempFolder simFolder;
  std::uint16_t port = 0;
  std::unique_ptr<Simulator> simulator;
  bool listening = false;
  WindowHandle progressSink = kNoWindow;
};

std::unique_ptr<EngineSetup> g_engine;
EngineSetup& Engine() {
  if (!g_engine) g_engine = std::make_unique<EngineSetup>(Terminals());
  return *g_engine;
}

// Posts a UI probe every 10 ms while alive and, if asked, reloads the list
// every second.
class Load {
 public:
  Load(ViewSetup& s, bool reloadEverySecond) : m_s(s) {
    m_reload.setInterval(1000);
    QObject::connect(&m_reload, &QTimer::timeout, [this] {
      m_s.view->Reload(false);
      ++reloads;
    });
    if (reloadEverySecond) m_reload.start();
    AppState& state = s.reg.State();
    m_prober = std::thread([this, &state] {
      for (int i = 0; i < 4 * 360000 && !m_stop.load(); ++i) {
        state.router.PostThreadMessage(state.uiThreadId.load(),
                                       Message{kProbeMessage, 0, 0, std::make_unique<ProbeBlock>(Clock::now())});
        std::this_thread::sleep_for(10ms);
      }
    });
  }
  ~Load() {
    m_reload.stop();
    m_stop = true;
    m_prober.join();
    QCoreApplication::processEvents();
    m_s.view->WaitForLoad();
  }
  long reloads = 0;

 private:
  ViewSetup& m_s;
  QTimer m_reload;
  std::atomic<bool> m_stop{false};
  std::thread m_prober;
};

// Seconds from a planned wall time to a system-clock instant.
double LateSeconds(const ScheduleTime& planned, std::chrono::system_clock::time_point at) {
  const double plannedEpoch = static_cast<double>(InstantOf(planned));
  return std::chrono::duration<double>(at.time_since_epoch()).count() - plannedEpoch;
}

// Argument 0: the list stays as it is (the runs against the direct batches);
// 1: it reloads every second meanwhile (the UI's answers under that load).
void BM_SchedulesAgainstDirect(benchmark::State& st) {
  const bool reloading = st.range(0) != 0;
  EngineSetup& s = Engine();
  if (!s.Ready()) {
    st.SkipWithError("the simulator or the engine did not start");
    return;
  }
  const int count = ScheduleCount();
  const std::string folder = s.reg.Folder();
  const std::vector<ScheduleTarget> targets = FleetTargets(s.terminalCount);
  std::vector<double> direct, scheduled, gaps, firstLate;
  std::vector<double> directCpu, scheduledCpu;  // the UI thread's CPU time per batch or run
  s.probes.clear();
  long reloads = 0;
  for (auto _ : st) {
    Load load(s, reloading);
    for (int round = 0; round < Rounds(); ++round) {
      // Direct: the same batches one after another.
      for (int i = 0; i < count; ++i) {
        const long before = s.answers;
        const double startCpu = ThreadCpuMs();
        const auto start = Clock::now();
        s.reg.State().router.PostThreadMessage(s.reg.State().commMgrThreadId.load(),
                                               Message{UM_REQUEST, 0, 0, s.DirectRequest()});
        if (!PumpUntil([&] { return s.answers > before; }, 3600s)) {
          st.SkipWithError("a direct batch got no answer");
          return;
        }
        direct.push_back(Ms(s.answerStored - start));
        directCpu.push_back(s.answerStoredCpu - startCpu);
      }
      // Schedules: all due at the next minute.
      const ScheduleTime at = MinuteFromNow(1);
      for (int n = 1; n <= kScheduleCount; ++n) {
        ScheduleEntry e;
        e.Init(n, folder);
        e.DeleteSchedule();
      }
      for (int n = 1; n <= count; ++n) StoreSchedule(folder, n, at, targets);
      ScheduleSet schedules;
      InitSchedules(schedules, folder);
      ScheduleExecutionWindow* w = s.OpenWindow(schedules, nullptr);
      std::vector<Clock::time_point> starts(static_cast<std::size_t>(count + 1));
      std::vector<double> startCpu(static_cast<std::size_t>(count + 1));
      std::vector<Clock::time_point> arrivals;
      int ended = 0;
      bool first = true;
      QObject::connect(w, &ScheduleExecutionWindow::runStarted, [&](int number) {
        starts[static_cast<std::size_t>(number)] = Clock::now();
        startCpu[static_cast<std::size_t>(number)] = ThreadCpuMs();
        if (!arrivals.empty()) gaps.push_back(Ms(Clock::now() - arrivals.back()));
        if (first) firstLate.push_back(LateSeconds(at, std::chrono::system_clock::now()) * 1000.0);
        first = false;
      });
      QObject::connect(w, &ScheduleExecutionWindow::runEnded, [&](int number) {
        scheduled.push_back(Ms(Clock::now() - starts[static_cast<std::size_t>(number)]));
        scheduledCpu.push_back(ThreadCpuMs() - startCpu[static_cast<std::size_t>(number)]);
        arrivals.push_back(s.answerArrived);
        std::fprintf(stderr, "schedule %d: start to answer %.0f ms, answer to end %.0f ms\n", number,
                     Ms(s.answerArrived - starts[static_cast<std::size_t>(number)]), Ms(Clock::now() - s.answerArrived));
        ++ended;
      });
      const bool done = PumpUntil([&] { return ended >= count; }, std::chrono::seconds(120 + 3600 * count));
      ViewSetup::CloseWindow(w);
      if (!done) {
        st.SkipWithError("the schedules did not all run");
        return;
      }
      for (int n = 1; n <= count; ++n)
        if (schedules[static_cast<std::size_t>(n - 1)].Result().SuccessTermNum != s.terminalCount)
          st.SkipWithError("a schedule run had failures");
    }
    reloads = load.reloads;
  }
  // Every duration, in the order taken, for a closer look at the spread.
  for (std::size_t i = 0; i < direct.size() || i < scheduled.size(); ++i)
    std::fprintf(stderr, "round %zu: direct %.0f ms, run %.0f ms\n", i / static_cast<std::size_t>(count) + 1,
                 i < direct.size() ? direct[i] : 0.0, i < scheduled.size() ? scheduled[i] : 0.0);
  const double dMed = Percentile(direct, 0.5), sMed = Percentile(scheduled, 0.5);
  st.counters["direct_min_ms"] = direct.empty() ? 0 : *std::min_element(direct.begin(), direct.end());
  st.counters["direct_median_ms"] = dMed;
  st.counters["direct_max_ms"] = Max(direct);
  st.counters["run_min_ms"] = scheduled.empty() ? 0 : *std::min_element(scheduled.begin(), scheduled.end());
  st.counters["run_median_ms"] = sMed;
  st.counters["run_max_ms"] = Max(scheduled);
  st.counters["ratio_median"] = dMed > 0 ? sMed / dMed : 0;
  st.counters["ratio_worst"] = dMed > 0 ? Max(scheduled) / dMed : 0;
  // The direct batches spread as much as the runs do (one engine, a simulated
  // fleet and the window share two cores), so a single run is also set against
  // its like: each round's ten runs against its ten direct batches, and the k-th
  // slowest run against the k-th slowest direct batch.
  double roundWorst = 0;
  for (std::size_t at = 0; at + count <= scheduled.size() && at + count <= direct.size(); at += count) {
    const double runs = std::accumulate(scheduled.begin() + at, scheduled.begin() + at + count, 0.0);
    const double batches = std::accumulate(direct.begin() + at, direct.begin() + at + count, 0.0);
    if (batches > 0) roundWorst = std::max(roundWorst, runs / batches);
  }
  std::vector<double> sortedRuns = scheduled, sortedDirect = direct;
  std::sort(sortedRuns.begin(), sortedRuns.end());
  std::sort(sortedDirect.begin(), sortedDirect.end());
  double matchedWorst = 0;
  for (std::size_t k = 0; k < sortedRuns.size() && k < sortedDirect.size(); ++k)
    if (sortedDirect[k] > 0) matchedWorst = std::max(matchedWorst, sortedRuns[k] / sortedDirect[k]);
  st.counters["ratio_round_worst"] = roundWorst;
  st.counters["ratio_matched_worst"] = matchedWorst;
  // The ratio hides what the window adds, since the floor is mostly fixed
  // pauses: the same in milliseconds (the k-th slowest run over the k-th
  // slowest direct batch) and in the window thread's CPU time per run.
  std::vector<double> over, cpuOver;
  for (std::size_t k = 0; k < sortedRuns.size() && k < sortedDirect.size(); ++k)
    over.push_back(sortedRuns[k] - sortedDirect[k]);
  std::vector<double> sortedRunCpu = scheduledCpu, sortedDirectCpu = directCpu;
  std::sort(sortedRunCpu.begin(), sortedRunCpu.end());
  std::sort(sortedDirectCpu.begin(), sortedDirectCpu.end());
  for (std::size_t k = 0; k < sortedRunCpu.size() && k < sortedDirectCpu.size(); ++k)
    cpuOver.push_back(sortedRunCpu[k] - sortedDirectCpu[k]);
  st.counters["over_min_ms"] = over.empty() ? 0 : *std::min_element(over.begin(), over.end());
  st.counters["over_median_ms"] = sMed - dMed;
  st.counters["over_max_ms"] = Max(over);
  st.counters["ui_cpu_over_min_ms"] = cpuOver.empty() ? 0 : *std::min_element(cpuOver.begin(), cpuOver.end());
  st.counters["ui_cpu_over_median_ms"] = Percentile(scheduledCpu, 0.5) - Percentile(directCpu, 0.5);
  st.counters["ui_cpu_over_max_ms"] = Max(cpuOver);
  st.counters["ui_cpu_direct_median_ms"] = Percentile(directCpu, 0.5);
  st.counters["ui_cpu_run_median_ms"] = Percentile(scheduledCpu, 0.5);
  st.counters["gap_median_ms"] = Percentile(gaps, 0.5);
  st.counters["gap_max_ms"] = Max(gaps);
  st.counters["first_start_late_max_ms"] = Max(firstLate);
  st.counters["probe_p50_ms"] = Percentile(s.probes, 0.5);
  st.counters["probe_p99_ms"] = Percentile(s.probes, 0.99);
  st.counters["probe_max_ms"] = Max(s.probes);
  st.counters["runs"] = static_cast<double>(scheduled.size());
  st.counters["reloads"] = static_cast<double>(reloads);
}

void BM_StartsOnTheSecond(benchmark::State& st) {
  EngineSetup& s = Engine();
  if (!s.Ready()) {
    st.SkipWithError("the simulator or the engine did not start");
    return;
  }
  const std::string folder = s.reg.Folder();
  const std::vector<ScheduleTarget> one = FleetTargets(1);
  std::vector<double> late;
  s.probes.clear();
  for (auto _ : st) {
    Load load(s, true);
    std::vector<ScheduleTime> planned;
    for (int n = 1; n <= kScheduleCount; ++n) {
      ScheduleEntry e;
      e.Init(n, folder);
      e.DeleteSchedule();
    }
    for (int n = 1; n <= Minutes(); ++n) {
      planned.push_back(MinuteFromNow(n));
      StoreSchedule(folder, n, planned.back(), one);
    }
    ScheduleSet schedules;
    InitSchedules(schedules, folder);
    ScheduleExecutionWindow* w = s.OpenWindow(schedules, nullptr);
    int ended = 0;
    QObject::connect(w, &ScheduleExecutionWindow::runStarted, [&](int number) {
      late.push_back(LateSeconds(planned[static_cast<std::size_t>(number - 1)], std::chrono::system_clock::now()) *
                     1000.0);
    });
    QObject::connect(w, &ScheduleExecutionWindow::runEnded, [&](int) { ++ended; });
    const bool done = PumpUntil([&] { return ended >= Minutes(); }, std::chrono::minutes(Minutes() + 3));
    ViewSetup::CloseWindow(w);
    if (!done) st.SkipWithError("not every schedule ran");
  }
  st.counters["late_min_ms"] = late.empty() ? 0 : *std::min_element(late.begin(), late.end());
  st.counters["late_median_ms"] = Percentile(late, 0.5);
  st.counters["late_max_ms"] = Max(late);
  st.counters["starts"] = static_cast<double>(late.size());
  st.counters["probe_p99_ms"] = Percentile(s.probes, 0.99);
}

BENCHMARK(BM_OpenWindow)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnswerHandling)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SchedulesAgainstDirect)->ArgName("reload")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_StartsOnTheSecond)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace vx::bench

int main(int argc, char** argv) { return vx::bench::RunWindowBenchmarks(argc, argv, {}, [] { vx::bench::g_engine.reset(); }); }

#else
// Built without the GUI: nothing to measure here.
#include <cstdio>
int main() {
  std::puts("bench_ui_schedule needs the Qt program (VEXTOR_BUILD_GUI=ON)");
  return 0;
}
#endif
