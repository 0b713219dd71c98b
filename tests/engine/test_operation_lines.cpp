// The observer of the operation lines against the real engine: every line
// the manager and the workers write (a batch's start and end lines, the
// scheduled jobs' lines of the workers, a cancel) reaches the observer exactly
// once, just before the line, with the line's code and terminal ID and the
// target's MAC address; with no observer the lines are the same.
// Loopback block 127.0.66.11-13.
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <regex>

#include "app/codes.h"
#include "platform/text_util.h"
#include "test_comm_mgr_harness.h"

namespace vx::test {
namespace {

class RecordingObserver final : public OperationObserver {
 public:
  struct Line {
    int code;
    std::string termId;
    std::string mac;
    std::int32_t requestKind;
  };
  void OnTerminalReport(const TerminalReport&) override {}
  void OnTargetStart(std::int32_t, const TargetRecord&) override {}
  void OnTargetOutcome(std::int32_t, const TargetRecord&, std::int32_t) override {}
  void OnBatchEnd(std::int32_t, const TargetList&) override {}
  void OnOperationLine(const OperationLogRecord& line, const OperationLineContext& context) override {
    std::lock_guard lock(m_mutex);
    m_lines.push_back({line.operationCode, line.termId, context.macAddress, context.requestKind});
  }
  std::vector<Line> Lines() {
    std::lock_guard lock(m_mutex);
    return m_lines;
  }

 private:
  std::mutex m_mutex;
  std::vector<Line> m_lines;
};

std::vector<SimTerminal> Fleet() {
  std::vector<SimTerminal> fleet;
  for (int i = 0; i < 3; ++i) {
    SimTerminal t = Terminal("127.0.66." + std::to_string(11 + i), "L" + std::to_string(11 + i));
    t.mac = "00:66:00:00:00:1" + std::to_string(i);
    t.files = {{"vex_user.ini", "[SIP]\r\nSipAddress=2002\r\n"}};
    fleet.push_back(t);
  }
  return fleet;
}

// The operation lines of the log: code and terminal ID.
std::vector<std::pair<int, std::string>> OperationLines(EngineHarness& h) {
  std::vector<std::pair<int, std::string>> lines;
  static const std::regex kOpe("  Ope(\\d\\d):.*  端末ID:(\\S*) ");
  for (const std::string& line : h.LogLines()) {
    std::smatch m;
    if (std::regex_search(line, m, kOpe)) lines.emplace_back(std::stoi(m[1].str()), m[2].str());
  }
  return lines;
}

void RunSession(EngineHarness& h, const std::vector<SimTerminal>& fleet) {
  // A read of the user settings, then the same as a scheduled read (the
  // workers write its lines), then a restart.
  std::vector<TargetRecord> reads, scheduled, restarts;
  for (const SimTerminal& t : fleet) {
    reads.push_back(Target(t, h.folder / ("Data/User/vex_user" + t.id + ".ini")));
    TargetRecord s = Target(t);
    s.fileCount = 1;
    s.localPaths[0] = h.folder / ("Data/User/vex_user" + t.id + ".ini");
    s.terminalNames[0] = "vex_user.ini";
    scheduled.push_back(s);
    restarts.push_back(Target(t));
  }
  h.Request(RequestKind::kReadUser, reads);
  ASSERT_NE(h.Ui().Take(RequestKind::kReadUserDone, 60s), nullptr);
  h.Request(RequestKind::kSchedRead, scheduled);
  ASSERT_NE(h.Ui().Take(RequestKind::kSchedReadDone, 60s), nullptr);
  h.Request(RequestKind::kRestart, restarts);
  ASSERT_NE(h.Ui().Take(RequestKind::kRestartDone, 60s), nullptr);
  // A cancel with nothing running still writes its line.
  h.Post(UM_REQUEST, std::make_unique<RequestBlock>(h.state.uiThreadId.load(), RequestKind::kCancel));
  h.Request(RequestKind::kRestart, {});
  ASSERT_NE(h.Ui().Take(RequestKind::kRestartDone, 60s), nullptr);
}

TEST(OperationLines, EveryLineOfTheManagerAndTheWorkersReachesTheObserverOnceWithItsTargetsMac) {
  RecordingObserver observer;
  HarnessOptions options;
  options.tickMs = 2;
  options.beforeStart = [&](AppState& state) { state.observer = &observer; };
  TermsimConfig sim;
  sim.terminals = Fleet();
  EngineHarness h(sim, options);
  ASSERT_TRUE(h.simulatorReady);
  ASSERT_NO_FATAL_FAILURE(RunSession(h, sim.terminals));

  const auto lines = OperationLines(h);
  const std::vector<RecordingObserver::Line> seen = observer.Lines();
  ASSERT_EQ(seen.size(), lines.size());
  // Per terminal in order (the workers of one batch write side by side).
  std::map<std::string, std::vector<int>> logged, observed;
  for (const auto& [code, id] : lines) logged[id].push_back(code);
  int scheduled = 0;
  for (const RecordingObserver::Line& l : seen) {
    observed[Trimmed(l.termId)].push_back(l.code);
    scheduled += l.code == LogOperation::kSettingsRead;
    if (l.code == LogOperation::kCancel) {
      EXPECT_TRUE(l.mac.empty());
      continue;
    }
    ASSERT_EQ(l.termId.size(), 3u);
    EXPECT_EQ(l.mac, "00:66:00:00:00:1" + std::string(1, static_cast<char>(l.termId[2] - 1))) << l.termId;
  }
  EXPECT_EQ(observed, logged);
  EXPECT_EQ(logged.size(), 4u);  // the three terminals and the cancel's empty ID
  EXPECT_GE(scheduled, 3) << "the workers' lines of the scheduled read are among them";
  EXPECT_EQ(logged[""], std::vector<int>{LogOperation::kCancel});
}

}  // namespace
}  // namespace vx::test
