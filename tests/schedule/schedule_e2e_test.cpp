// Schedules end to end: the run control posts to the real communication
// manager, which works the simulated terminals over UDP and their real FTP
// servers; the answers come back as the list view forwards them.
// Loopback block 127.0.20.1-4 and 127.0.20.11-35.
#include <filesystem>
#include <regex>

#include "engine/test_comm_mgr_harness.h"
#include "platform/file_util.h"
#include "schedule/schedule_runner.h"
#include "schedule_fixture.h"

namespace vx::test {
namespace {

// Joins a run control to a complete engine with simulated terminals and a clock that moves only
// when told. A test stores schedules on disk, opens the runner, advances the clock and ticks it,
// then hands over the answer with DeliverAnswer. Without that last step the run control never
// learns that the request has ended.
class ScheduleEngine {
 public:
  ScheduleEngine(std::vector<SimTerminal> fleet, HarnessOptions options = {})
      : h(MakeConfig(std::move(fleet)), options) {
    UseBerlinTime();
    InitSchedules(schedules, h.folder.Path());
    ScheduleRunner::Environment env;
    env.udpPort = []() -> std::optional<std::int32_t> { return 4000; };
    runner = std::make_unique<ScheduleRunner>(h.state, schedules, clock, env);
    runner->SetWindow(h.progressWindow);
    ScheduleRunner::Events events;
    // Remembers whether the end of the run asked for the window to be closed. The lambda holds
    // this object's address, so the object must stay where it was built.
    events.runEnded = [this](int, bool close) { closeAsked = close; };
    runner->SetEvents(events);
  }

  static TermsimConfig MakeConfig(std::vector<SimTerminal> fleet) {
    TermsimConfig config;
    config.terminals = std::move(fleet);
    return config;
  }

  // Writes through an entry of its own, so the runner sees the schedule only by reading the files.
  // Call it before the runner is opened. Settings are stored first because they are checked there:
  // StoreSettings returns 0 on success, while the write calls return 1.
  void Store(int number, const ScheduleSettings& settings, const std::vector<ScheduleTarget>& targets) {
    ScheduleEntry e;
    e.Init(number, h.folder.Path());
    ASSERT_EQ(e.StoreSettings(settings), 0);
    e.SetEnabled(true);
    for (const ScheduleTarget& t : targets) e.Targets().Add(t);
    ASSERT_EQ(e.WriteEnabled(), 1);
    ASSERT_EQ(e.WriteSettingsAndTargets(), 1);
  }

  // Hands the answer of the running request to the run control, as the list
  // view forwards it; false when none came in time.
  bool DeliverAnswer(std::int32_t answerKind) {
    // The engine works on real sockets, so the wait is in real time and does not depend on the
    // manual clock.
    auto answer = h.Ui().Take(answerKind, 90s);
    if (!answer) return false;
    return runner->OnRequest(*answer);
  }

  // An entry here means that the terminal was contacted at all, which the tests use to prove that
  // some were left alone.
  std::vector<SimRecord> Opens(const std::string& ip) {
    return h.simulator->RecordsWhere({{"event", "udp_in"}, {"name", "RemoteOpen"}, {"terminal", ip}});
  }

  EngineHarness h;
  ScheduleSet schedules;
  ManualScheduleClock clock;
  // Works on the engine state, the schedules and the clock above. Being declared after them, it is
  // destroyed before them.
  std::unique_ptr<ScheduleRunner> runner;
  bool closeAsked = false;
};

ScheduleTarget Of(const SimTerminal& t) { return ScheduleTarget{0, t.id, IpText(Ipv4FromText(t.ip)), t.mac, t.model}; }

TEST(ScheduleEndToEnd, SettingWriteThenRestartOfTheTerminalsThatSucceeded) {
  std::vector<SimTerminal> fleet;
  for (int i = 1; i <= 4; ++i) {
    SimTerminal t = Terminal("127.0.20." + std::to_string(i), "S" + std::to_string(i));
    t.mac = "00:11:22:33:20:0" + std::to_string(i);
    // The fourth terminal refuses the FTP login, which makes its write fail while the other three
    // succeed.
    if (i == 4) t.ftp = "refuse_login";
    fleet.push_back(t);
  }
  ScheduleEngine e(fleet);
  ASSERT_TRUE(e.h.simulatorReady);
  const std::string bytes = "[SIP]\r\nSipAddress=100\r\n";
  std::vector<ScheduleTarget> targets;
  for (const SimTerminal& t : fleet) {
    e.h.folder.WriteFile("Data/Sys/vex_sys" + t.id + ".ini", bytes);
    targets.push_back(Of(t));
  }
  ScheduleSettings write = Once(2024, 3, 4, 9, 0);
  write.ProcessKind = ScheduleOperation::kSettingsWrite;
  write.SysSetupFileWrite = 1;
  e.Store(1, write, targets);
  // Schedule 2 follows schedule 1 and names no targets. Its run takes over those of schedule 1, so
  // its result further down lists four terminals.
  e.Store(2, After(1, 1, 0), {});

  // Opened one second early, so that the next step of the clock lands exactly on 09:00:00.
  e.clock.SetWall(2024, 3, 4, 8, 59, 59);
  e.runner->Open();
  e.clock.Advance(1);
  // Tick returns the number of the schedule it started, or 0 when none was due.
  ASSERT_EQ(e.runner->Tick(), 1);
  ASSERT_TRUE(e.DeliverAnswer(RequestKind::kSchedWriteDone));
  EXPECT_FALSE(e.runner->Running());

  // The stamped system file arrived, byte for byte, at the three that serve FTP.
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(fleet[i].ip);
    const auto files = e.h.simulator->RecordsWhere({{"event", "file_received"}, {"terminal", fleet[i].ip}});
    ASSERT_EQ(files.size(), 1u);
    FileStamp stamp;
    ASSERT_TRUE(FileStampRecord(stamp, e.h.folder / ("Data/Sys/vex_sys" + fleet[i].id + ".ini")));
    // The terminal receives the file under a name built from its stamp, not from the terminal ID
    // used on disk.
    EXPECT_EQ(files[0].at("name"), "vex_sys" + stamp.stamp + ".ini");
    EXPECT_EQ(e.h.simulator->TerminalFile(fleet[i].ip, files[0].at("name")).value_or(""), bytes);
  }
  const ScheduleEntry& one = e.schedules[0];
  EXPECT_EQ(one.Result().SuccessTermNum, 3);
  EXPECT_EQ(one.Result().ErrorTermNum, 1);
  EXPECT_EQ(one.ResultTargets().Find("S4")->result, ScheduleResultCode::kError);

  // The chain: a restart of the three that succeeded, once the minute has passed.
  e.clock.Advance(59);
  // The clock stands at 09:00:59, still within the minute of the first run. One second later, at
  // 09:01:00, the follower starts.
  EXPECT_EQ(e.runner->Tick(), 0);
  e.clock.Advance(1);
  ASSERT_EQ(e.runner->Tick(), 2);
  ASSERT_TRUE(e.DeliverAnswer(RequestKind::kSchedRestartDone));
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(e.h.simulator->RecordsWhere({{"event", "restart"}, {"terminal", fleet[i].ip}}).size(), 1u) << i;
  // A restart would have opened a second connection, so a single one shows that the failed
  // terminal was left out of the chain.
  EXPECT_EQ(e.Opens(fleet[3].ip).size(), 1u);  // only the write contacted it

  // A fresh entry loaded from disk shows that the result was saved and not just held in memory.
  ScheduleEntry two;
  two.Init(2, e.h.folder.Path());
  two.Load();
  EXPECT_EQ(two.Result().Status, 1);
  EXPECT_EQ(two.Result().ProcessKind, ScheduleOperation::kRestart);
  EXPECT_EQ(two.Result().BeginDate, "スケジュール1終了後");
  EXPECT_EQ(two.Result().SuccessTermNum, 3);
  EXPECT_EQ(two.ResultTargets().Count(), 4);
  // The terminal that failed stays in the list as not executed, so it counts neither as a success
  // nor as an error of this run.
  EXPECT_EQ(two.ResultTargets().Find("S4")->result, ScheduleResultCode::kNotExecuted);
  EXPECT_EQ(two.ResultTargets().Find("S1")->ipAddr, "127.000.020.001");

  EXPECT_EQ(e.h.LogLinesWith({"スケジュール1実行開始"}).size(), 1u);
  EXPECT_EQ(e.h.LogLinesWith({"スケジュール1実行終了"}).size(), 1u);
  EXPECT_EQ(e.h.LogLinesWith({"2024/03/04 09:01 スケジュール2実行開始"}).size(), 1u);
  EXPECT_EQ(e.h.LogLinesWith({"スケジュール2実行終了"}).size(), 1u);
}

TEST(ScheduleEndToEnd, CancelInATwentyFiveTerminalRun) {
  std::vector<SimTerminal> fleet;
  std::vector<ScheduleTarget> targets;
  for (int i = 11; i <= 35; ++i) {
    fleet.push_back(Terminal("127.0.20." + std::to_string(i), "C" + std::to_string(i)));
    targets.push_back(Of(fleet.back()));
  }
  HarnessOptions options;
  options.waitValue = 150;  // each datagram waits, so the run lasts long enough to cancel
  ScheduleEngine e(fleet, options);
  ASSERT_TRUE(e.h.simulatorReady);
  e.Store(1, Once(2024, 3, 4, 9, 0), targets);
  e.runner->SetCloseAfterCancel(true);
  // Opened at 09:00:00 and ticked a second later, so the schedule still starts although its exact
  // second has passed.
  e.clock.SetWall(2024, 3, 4, 9, 0, 0);
  e.runner->Open();
  e.clock.Advance(1);
  ASSERT_EQ(e.runner->Tick(), 1);
  // Waiting for progress first makes sure that the cancel hits a run in the middle, with at least
  // one success already counted.
  ASSERT_EQ(e.h.ProgressWindow().WaitCount(RequestKind::kProgress, 2, 60s), 2u);  // one terminal done
  EXPECT_TRUE(e.runner->RequestCancel());
  // A cancelled run still ends with its normal answer. The counts and the request to close are
  // settled only once that is delivered.
  ASSERT_TRUE(e.DeliverAnswer(RequestKind::kSchedRestartDone));
  EXPECT_TRUE(e.closeAsked);
  const ScheduleResultSummary& r = e.schedules[0].Result();
  EXPECT_GT(r.CancelTermCount, 0);
  EXPECT_GT(r.SuccessTermNum, 0);
  // Each of the 25 terminals must end up in exactly one of the two groups. How they split depends
  // on when the cancel lands, so only the sum is fixed.
  EXPECT_EQ(r.SuccessTermNum + r.CancelTermCount, 25);
  EXPECT_EQ(r.ErrorTermNum, 0);
  // Cancelled terminals were never contacted.
  int contacted = 0;
  for (const SimTerminal& t : fleet) contacted += e.Opens(t.ip).empty() ? 0 : 1;
  EXPECT_EQ(contacted, r.SuccessTermNum);
}

}  // namespace
}  // namespace vx::test
