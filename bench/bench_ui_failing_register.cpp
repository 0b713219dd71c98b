// The window while the register refuses every write and terminals keep
// reporting: 5,000 reports posted to the UI thread one per millisecond (the
// pace of /wait=1) to the list view of a 10,000-terminal register whose
// connection refuses writes (the tool runs as root here, so an unwritable
// folder would not stop it; SQLite's read-only refusal is the same failure to
// the merge). The first failure opens the real "DB Error" box; a timer makes
// the register writable again once every report has arrived and closes the box.
// Measured: how long an input-like Qt event posted every 10 ms waits on the UI
// thread (p50, p99, max), the most boxes open at once, resident memory before
// and after, and how many reports ended in the register.
#if __has_include(<QApplication>)

#include <QApplication>
#include <QEventLoop>
#include <QPushButton>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/codes.h"
#include "app/messages.h"
#include "app/terminal_report.h"
#include "bench_ui_main.h"
#include "bench_db_fixture.h"
#include "bench_engine_common.h"
#include "ui/common/app_message_box.h"
#include "ui/app/main_frame.h"
#include "ui/common/message_bridge.h"
#include "ui/common/qt_message_service.h"
#include "ui/list/terminal_view.h"

namespace vx::bench {
namespace {

constexpr long kRows = 10000;
constexpr int kReports = 5000;

long RssKiB() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmRSS:") {
      long kib = 0;
      status >> kib;
      return kib;
    }
    status.ignore(4096, '\n');
  }
  return 0;
}

// The real message dialog, counting how many are open at once.
class CountingMessages : public QtMessageService {
 public:
  int AppMessageBox(int w, int l, const std::string& text, const std::string& caption, unsigned type) override {
    ++shown;
    deepest = std::max(deepest, ++open);
    const int r = QtMessageService::AppMessageBox(w, l, text, caption, type);
    --open;
    return r;
  }
  int open = 0;
  int deepest = 0;
  int shown = 0;
};

// A Qt event handled by the UI thread's event loop, as a key press is.
const QEvent::Type kProbeEvent = static_cast<QEvent::Type>(QEvent::registerEventType());
struct ProbeEvent : QEvent {
  explicit ProbeEvent(Clock::time_point t) : QEvent(kProbeEvent), sent(t) {}
  Clock::time_point sent;
};
class ProbeTarget : public QObject {
 public:
  bool event(QEvent* e) override {
    if (e->type() != kProbeEvent) return QObject::event(e);
    delays.push_back(std::chrono::duration<double, std::milli>(Clock::now() - static_cast<ProbeEvent*>(e)->sent).count());
    return true;
  }
  std::vector<double> delays;
};

void BM_ReportsWhileTheRegisterRefusesWrites(benchmark::State& st) {
  for (auto _ : st) {
    BenchRegister reg(kRows);
    AppState& state = reg.State();
    state.uiThreadId = state.router.NewThreadId();
    CountingMessages messages;
    auto bridge = std::make_unique<MessageBridge>(state.router);
    auto frame = std::make_unique<CMainFrame>(state);
    frame->SetCloseGraceMs(0);
    auto* view = new CTerminalView(state, messages, *bridge, frame.get());
    frame->setCentralWidget(view);
    view->SetFrame(frame.get());
    messages.SetOwner(frame.get());
    view->OnInitialUpdate();
    view->InstallAsUiReceiver();
    view->Database().Connection().Exec("PRAGMA query_only=1");
    const long rssBefore = RssKiB();

    ProbeTarget probe;
    std::atomic<bool> stop{false};
    std::atomic<int> posted{0};
    std::thread reporter([&] {
      for (int i = 0; i < kReports && !stop.load(); ++i) {
        auto block = std::make_unique<RequestBlock>(kNoThread, RequestKind::kTerminalReport);
        auto report = std::make_unique<TerminalReport>();
        report->TermID = std::to_string(i).insert(0, 1, 'W');  // GCC 12 -O3 misreads "lit" + string as -Wrestrict
        report->UserInfo1 = FleetMac(900000 + i);
        report->IPAddr = FleetIp(900000 + i);
        report->MachineName = "VX-100";
        block->extra = std::move(report);
        state.router.PostToThread(state.uiThreadId.load(), UM_REQUEST, 0, std::move(block));
        posted.fetch_add(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    std::thread prober([&] {
      for (int i = 0; i < 60000 && !stop.load(); ++i) {  // bounded: ten minutes of 10 ms steps
        QCoreApplication::postEvent(&probe, new ProbeEvent(Clock::now()));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    });

    // Once every report has arrived: the register is writable again and the
    // user closes the box.
    long rssPeak = rssBefore;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
      rssPeak = std::max(rssPeak, RssKiB());
      if (posted.load() < kReports || messages.open == 0) return;
      view->Database().Connection().Exec("PRAGMA query_only=0");
      if (auto* box = qobject_cast<AppMessageBox*>(QApplication::activeModalWidget())) box->okButton()->click();
    });
    closer.start(100);
    QEventLoop loop;
    QTimer done;
    const auto start = Clock::now();
    QObject::connect(&done, &QTimer::timeout, [&] {
      const bool finished = posted.load() == kReports && messages.open == 0 && bridge->WaitingCount() == 0;
      if (finished || Clock::now() - start > std::chrono::minutes(5)) loop.quit();
    });
    done.start(50);
    loop.exec();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    stop = true;
    reporter.join();
    prober.join();
    QCoreApplication::processEvents();
    closer.stop();

    Statement count = view->Database().Connection().Prepare("SELECT count(*) FROM TermInfo");
    const long merged = count.Step() ? static_cast<long>(count.Int(0)) - kRows : -1;
    st.SetIterationTime(seconds);
    st.counters["boxes_shown"] = messages.shown;
    st.counters["boxes_open_max"] = messages.deepest;
    st.counters["merged"] = static_cast<double>(merged);
    st.counters["probes"] = static_cast<double>(probe.delays.size());
    st.counters["p50_ms"] = Percentile(probe.delays, 0.50);
    st.counters["p99_ms"] = Percentile(probe.delays, 0.99);
    st.counters["max_ms"] = probe.delays.empty() ? 0 : *std::max_element(probe.delays.begin(), probe.delays.end());
    st.counters["rss_before_MiB"] = static_cast<double>(rssBefore) / 1024.0;
    st.counters["rss_peak_MiB"] = static_cast<double>(rssPeak) / 1024.0;
    st.counters["held_depth_max"] = bridge->MaxHeldDepth();
    bridge->RemoveUiHandler();
    frame.reset();
    bridge.reset();
  }
}
BENCHMARK(BM_ReportsWhileTheRegisterRefusesWrites)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
}  // namespace vx::bench

int main(int argc, char** argv) { return vx::bench::RunWindowBenchmarks(argc, argv); }

#else
#include <cstdio>
int main() {
  std::puts("bench_ui_failing_register needs the Qt program (VEXTOR_BUILD_GUI=ON)");
  return 0;
}
#endif
