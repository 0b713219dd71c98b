// Run control: the request a schedule posts (kind, files, targets), the
// terminals it leaves out, how answers, refusals and progress are counted and
// stored, the log lines and the cancel request.
#include "schedule_fixture.h"

#include "platform/file_util.h"

namespace vx::test {
namespace {

// Records the runner's events in the order they come, so that tests can compare whole sequences.
// The base constructor has already made the runner when SetEvents is called.
class ScheduleRun : public ScheduleFixture {
 protected:
  ScheduleRun() {
    ScheduleRunner::Events events;
    events.runStarted = [this](int n, int total) { started.emplace_back(n, total); };
    events.progress = [this](int total, int processed) { progress.emplace_back(total, processed); };
    events.runEnded = [this](int n, bool close) { ended.emplace_back(n, close); };
    runner->SetEvents(events);
  }
  // Opens at 2024-03-04 08:59:59 and ticks into 09:00:00.
  int OpenAndTick() {
    // Starts one second early so that the tick comes just as the minute is reached. The clock is
    // set back on each call, which lets a test with several cases reuse the same date. The result
    // is the number of the schedule that Tick started.
    clock.SetWall(2024, 3, 4, 8, 59, 59);
    runner->Open();
    clock.Advance(1);
    return runner->Tick();
  }
  // Demands exactly one posted request, so an unexpected cancel fails here, whereas Answer would
  // ignore it. ADD_FAILURE is used because ASSERT macros need a void function; callers must check
  // for null themselves.
  std::unique_ptr<RequestBlock> TakeRequest() {
    auto posted = TakePosted();
    if (posted.size() != 1) {
      ADD_FAILURE() << posted.size() << " requests posted";
      return nullptr;
    }
    return std::move(posted[0]);
  }
  std::vector<std::pair<int, int>> started, progress;
  std::vector<std::pair<int, bool>> ended;
};

TEST_F(ScheduleRun, EachOperationPostsItsKindFilesAndTargetRecords) {
  struct FileCase {
    const char* name;
    // A plain function pointer is enough, since the lambdas below capture nothing.
    void (*set)(ScheduleSettings&);
    std::int32_t kind;
    std::vector<std::pair<std::string, std::string>> files;  // local (relative to the folder when not "/"), terminal
    int restartAfter;
  };
  const FileCase cases[] = {
      {"firmware", [](ScheduleSettings& s) {
         // The terminal gets the bare file name with its inner dots kept: /fw/Boot/boot.v2.s
         // becomes boot.v2.s. TermReboot is what sets restartAfter to 1.
         s.ProcessKind = 0; s.FirmBootWrite = 1; s.FirmBootFileName = "/fw/Boot/boot.v2.s";
         s.FirmApplWrite = 1;  // no file chosen: left out
         s.FirmOtherWrite = 1; s.FirmOtherFileName = "/home/u/.local/other.s"; s.TermReboot = 1; },
       RequestKind::kSchedFirmware, {{"/fw/Boot/boot.v2.s", "boot.v2.s"}, {"/home/u/.local/other.s", "other.s"}}, 1},
      {"setting write", [](ScheduleSettings& s) {
         s.ProcessKind = 1; s.SysSetupFileWrite = 1; s.DialSetupFileWrite = 1; s.OtherSetupFileWrite = 1;
         // The second name stays empty and leaves no gap: with the system and dial files the list
         // has four entries, b.csv following a.ini directly.
         s.OtherSetupFile1Name = "/home/u/.local/a.ini"; s.OtherSetupFile3Name = "/c/b.csv"; },
       RequestKind::kSchedWrite,
       {{"Data/Sys/vex_sys1001.ini", "vex_sys.ini"}, {"Data/Dial/vex_dial1001.csv", "vex_dial.csv"},
        {"/home/u/.local/a.ini", "a.ini"}, {"/c/b.csv", "b.csv"}}, 0},
      {"setting write, others off", [](ScheduleSettings& s) {
         // A file name is set but OtherSetupFileWrite is not, so the name must be ignored and one
         // file remains.
         s.ProcessKind = 1; s.UserSetupFileWrite = 1; s.OtherSetupFile1Name = "/a.ini"; },
       RequestKind::kSchedWrite, {{"Data/User/vex_user1001.ini", "vex_user.ini"}}, 0},
      {"setting read", [](ScheduleSettings& s) {
         // Reading uses the same pairs as writing. The local name carries the terminal ID,
         // vex_sys1001.ini, and the terminal's own name does not.
         s.ProcessKind = 2; s.SysSetupFileRead = 1; s.UserSetupFileRead = 1; s.DialSetupFileRead = 1; },
       RequestKind::kSchedRead,
       {{"Data/Sys/vex_sys1001.ini", "vex_sys.ini"}, {"Data/User/vex_user1001.ini", "vex_user.ini"},
        {"Data/Dial/vex_dial1001.csv", "vex_dial.csv"}}, 0},
      {"restart", [](ScheduleSettings& s) { s.ProcessKind = 3; s.TermReboot = 1; }, RequestKind::kSchedRestart, {}, 1},
  };
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.name);
    ForgetAll();
    ScheduleSettings s = Once(2024, 3, 4, 9, 0);
    c.set(s);
    Store(1, s, {Term("1001", "127.000.020.001", "00:11:22:33:44:01", "VX-100")});
    ASSERT_EQ(OpenAndTick(), 1);
    auto request = TakeRequest();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->kind, c.kind);
    EXPECT_EQ(request->sender, state.uiThreadId.load());
    ASSERT_EQ(request->targets->size(), 1u);
    EXPECT_EQ(request->targets->progressWindow, window);
    const TargetRecord& r = *request->targets->targets[0];
    EXPECT_EQ(r.termId, "1001");
    EXPECT_EQ(r.machineName, "VX-100");
    EXPECT_EQ(r.macAddress, "00:11:22:33:44:01");
    EXPECT_EQ(IpText(r.ipAddress), "127.000.020.001");
    EXPECT_EQ(r.udpPort, 4100);
    // Records start out as cancelled, so a terminal the manager never reaches is counted as
    // cancelled without anyone setting it.
    EXPECT_EQ(r.status, SessionError::kCancelled);
    EXPECT_EQ(r.restartAfter, c.restartAfter);
    // Must stop the test on a mismatch, because the loop below indexes the record's files by the
    // expected count.
    ASSERT_EQ(r.fileCount, static_cast<int>(c.files.size()));
    for (std::size_t i = 0; i < c.files.size(); ++i) {
      // The program folder is a temporary one, so relative expectations are joined to its path at
      // run time.
      const std::string local = c.files[i].first[0] == '/' ? c.files[i].first : folder / c.files[i].first;
      EXPECT_EQ(r.localPaths[i], local);
      EXPECT_EQ(r.terminalNames[i], c.files[i].second);
    }
    // Ends the run, so that the next case starts with an idle runner.
    request->kind += 1;
    EXPECT_TRUE(runner->OnRequest(*request));
  }
  // Settings that cannot be read: the default port.
  ForgetAll();
  // An empty optional stands for settings that could not be read.
  udpPort.reset();
  Store(1, Once(2024, 3, 4, 9, 0), {Term("1001", "127.000.020.001")});
  ASSERT_EQ(OpenAndTick(), 1);
  auto request = TakeRequest();
  ASSERT_TRUE(request);
  EXPECT_EQ(request->targets->targets[0]->udpPort, 4000);
}

TEST_F(ScheduleRun, TerminalsThatCannotOrMustNotBeContactedAreRecordedNotExecuted) {
  registry["C"] = Term("C", "127.000.020.003", "00:11:22:33:44:03", "VX-200");
  // C has no address but is in registry; D is in neither place. "../E" is refused for its ID,
  // which could lead out of a folder, and F because 256 does not fit in a byte. G shows that an
  // address without padding is accepted.
  Store(1, Once(2024, 3, 4, 9, 0),
        {Term("A", "127.000.020.001"), Term("B", "127.000.020.002"), Term("C", ""), Term("D", ""),
         Term("../E", "127.000.020.005"), Term("F", "127.000.020.256"), Term("G", "127.0.20.7")});
  Store(2, After(1, 1, 0));
  ASSERT_EQ(OpenAndTick(), 1);
  // The total announced is all seven targets, of which three are skipped (D, ../E and F) and four
  // go into the request.
  EXPECT_EQ(started, (std::vector<std::pair<int, int>>{{1, 7}}));
  EXPECT_EQ(runner->SkippedCount(), 3);
  auto request = TakeRequest();
  ASSERT_TRUE(request);
  std::vector<std::string> ids;
  for (const auto& t : request->targets->targets) ids.push_back(t->termId);
  EXPECT_EQ(ids, (std::vector<std::string>{"A", "B", "C", "G"}));
  EXPECT_EQ(IpText(request->targets->targets[2]->ipAddress), "127.000.020.003");  // looked up
  EXPECT_EQ(request->targets->targets[2]->macAddress, "00:11:22:33:44:03");
  EXPECT_EQ(request->targets->targets[2]->machineName, "VX-200");

  // A and C succeed, B fails, G is cancelled.
  request->kind += 1;
  // Statuses follow the request's order, not the stored list: index 2 is C and index 3 is G,
  // because D, ../E and F were left out.
  const int statuses[] = {0, 3, 0, 7};
  for (int i = 0; i < 4; ++i) request->targets->targets[i]->status = static_cast<std::uint16_t>(statuses[i]);
  ASSERT_TRUE(runner->OnRequest(*request));
  const ScheduleEntry& one = Entry(1);
  EXPECT_EQ(one.Result().SuccessTermNum, 2);
  EXPECT_EQ(one.Result().ErrorTermNum, 1);
  EXPECT_EQ(one.Result().CancelTermCount, 1);
  // The result list keeps the skipped terminals too: 2 succeeded, 1 failed and 1 cancelled make 4,
  // and the 3 not executed bring it to 7.
  EXPECT_EQ(one.ResultTargets().Count(), 7);
  EXPECT_EQ(one.ResultTargets().Find("D")->result, ScheduleResultCode::kNotExecuted);
  EXPECT_EQ(one.ResultTargets().Find("../E")->result, ScheduleResultCode::kNotExecuted);
  EXPECT_EQ(one.ResultTargets().Find("F")->result, ScheduleResultCode::kNotExecuted);
  EXPECT_EQ(one.ResultTargets().Find("C")->ipAddr, "127.000.020.003");

  // The chain with "only the terminals that succeeded": A and C are contacted.
  clock.Advance(60);
  ASSERT_EQ(runner->Tick(), 2);
  request = TakeRequest();
  ASSERT_TRUE(request);
  ids.clear();
  for (const auto& t : request->targets->targets) ids.push_back(t->termId);
  EXPECT_EQ(ids, (std::vector<std::string>{"A", "C"}));
  EXPECT_EQ(request->kind, RequestKind::kSchedRestart);
  // Schedule 2 was stored without targets, so its list comes from schedule 1's results. B and G
  // stay visible in it although they were not contacted.
  EXPECT_EQ(Entry(2).ResultTargets().Find("B")->result, ScheduleResultCode::kNotExecuted);
  EXPECT_EQ(Entry(2).ResultTargets().Find("G")->result, ScheduleResultCode::kNotExecuted);
}

TEST_F(ScheduleRun, AnAnswerIsCountedStoredAndLogged) {
  Store(1, Once(2024, 3, 4, 9, 0),
        {Term("1", "127.000.020.001"), Term("2", "127.000.020.002"), Term("3", "127.000.020.003"),
         Term("4", "127.000.020.004"), Term("5", "")});
  ASSERT_EQ(OpenAndTick(), 1);
  EXPECT_TRUE(runner->Running());
  // 125 seconds after 09:00:00 is 09:02:05, the end time expected below; the log shows it to the
  // minute as 09:02.
  clock.Advance(125);
  Answer({0, 7, 8, 3});
  EXPECT_FALSE(runner->Running());
  EXPECT_EQ(ended, (std::vector<std::pair<int, bool>>{{1, false}}));

  // A fresh entry loaded from the folder proves that the result was written to disk and not just
  // kept in memory.
  ScheduleEntry back;
  back.Init(1, folder.Path());
  back.Load();
  const ScheduleResultSummary& r = back.Result();
  EXPECT_EQ(r.Status, 1);
  EXPECT_EQ(r.ProcessKind, ScheduleOperation::kRestart);
  EXPECT_EQ(r.ScheduleDate, "2024/03/04 09:00");
  EXPECT_EQ(r.BeginDate, "2024/03/04 09:00");
  // The three counts add up to the four terminals contacted. The fifth has no address, is skipped
  // and enters none of them.
  EXPECT_EQ(r.SuccessTermNum, 1);
  EXPECT_EQ(r.ErrorTermNum, 2);  // 8 (file missing) is an error of the schedule too
  EXPECT_EQ(r.CancelTermCount, 1);
  std::vector<long> codes;
  for (const ScheduleTarget& t : back.ResultTargets().Items()) codes.push_back(t.result);
  EXPECT_EQ(codes, (std::vector<long>{4, 0, 3, 1, 1}));
  EXPECT_EQ(back.PanelState(), 3);
  EXPECT_EQ(runner->RunTable().Row(1).endState, 2);
  EXPECT_EQ(runner->RunTable().Row(1).endTime, (ScheduleTime{2024, 3, 4, 9, 2, 5}));
  EXPECT_EQ(LogLines(), (std::vector<std::string>{"2024/03/04 09:00 スケジュール1実行開始",
                                                  "2024/03/04 09:02 スケジュール1実行終了"}));
  // A second answer, or one of another kind, is not this run's.
  RequestBlock stray(state.uiThreadId.load(), RequestKind::kSchedRestartDone);
  EXPECT_FALSE(runner->OnRequest(stray));
}

// The only target has no address and registry is empty, so the run starts and ends inside Tick. No
// request is posted and runStarted is not raised, but runEnded is, and both log lines are written.
TEST_F(ScheduleRun, WithoutTargetsTheRunEndsAtOnce) {
  Store(1, Once(2024, 3, 4, 9, 0), {Term("X", "")});
  ASSERT_EQ(OpenAndTick(), 1);
  EXPECT_FALSE(runner->Running());
  EXPECT_TRUE(TakePosted().empty());
  EXPECT_TRUE(started.empty());
  EXPECT_EQ(ended, (std::vector<std::pair<int, bool>>{{1, false}}));
  ScheduleEntry back;
  back.Init(1, folder.Path());
  back.Load();
  EXPECT_EQ(back.Result().Status, 1);
  EXPECT_EQ(back.ResultTexts().second, "成功：0台 エラー：0台 キャンセル：0台");
  EXPECT_EQ(back.ResultTargets().Count(), 1);
  // The run table tells this apart from an answered run, which ends with state 2.
  EXPECT_EQ(runner->RunTable().Row(1).endState, 1);
  EXPECT_EQ(LogLines().size(), 2u);
}

// Covers a refusal meant for this runner, the same message meant for another window, and a post
// that finds no manager.
TEST_F(ScheduleRun, ARefusalOrAFailedPostEndsTheRunWithItsTerminalsCancelled) {
  enum How { kRefused, kOtherWindow, kNoManager };
  for (How how : {kRefused, kOtherWindow, kNoManager}) {
    SCOPED_TRACE(how);
    ForgetAll();
    ended.clear();
    const ThreadId manager = state.commMgrThreadId.load();
    // No thread is registered under this ID, so posting fails and the run ends within Tick.
    if (how == kNoManager) state.commMgrThreadId = 0xdead;
    Store(1, Once(2024, 3, 4, 9, 0), {Term("1", "127.000.020.001"), Term("2", "127.000.020.002")});
    ASSERT_EQ(OpenAndTick(), 1);
    // Put back at once, since later cases post to it and the fixture's destructor unregisters the
    // thread by this ID.
    state.commMgrThreadId = manager;
    if (how != kNoManager) {
      auto request = TakeRequest();
      ASSERT_TRUE(request);
      // A refusal comes back as kQueryEnd with done at 0 instead of the request's kind plus one.
      // The runner can tell whose it is just by the progress window.
      request->kind = RequestKind::kQueryEnd;
      request->targets->done = 0;
      if (how == kOtherWindow) request->targets->progressWindow = window + 1000;
      EXPECT_EQ(runner->OnRequest(*request), how == kRefused);
      if (how == kOtherWindow) {
        EXPECT_TRUE(runner->Running());  // a query's end is the list view's
        // The run is still waiting, so it gets its proper answer before the next case begins; the
        // checks after the block are for runs that were refused.
        request->kind = RequestKind::kSchedRestartDone;
        EXPECT_TRUE(runner->OnRequest(*request));
        continue;
      }
    }
    EXPECT_FALSE(runner->Running());
    EXPECT_EQ(ended.size(), 1u);
    // Neither terminal was contacted successfully or failed, so both count as cancelled and keep
    // their addresses in the results.
    EXPECT_EQ(Entry(1).Result().CancelTermCount, 2);
    EXPECT_EQ(Entry(1).Result().Status, 1);
    EXPECT_EQ(Entry(1).ResultTargets().Find("2")->ipAddr, "127.000.020.002");
  }
}

TEST_F(ScheduleRun, ProgressCountsSkippedTerminalsAndCancelAsksTheManager) {
  std::vector<ScheduleTarget> targets;
  // The first two have no address and are skipped, which leaves eight to contact. Those eight
  // share one address and are still counted separately.
  for (int i = 1; i <= 10; ++i) targets.push_back(Term(std::to_string(i), i <= 2 ? "" : "127.000.020.001"));
  for (bool closeAfterCancel : {true, false}) {
    SCOPED_TRACE(closeAfterCancel);
    ForgetAll();
    started.clear();
    progress.clear();
    ended.clear();
    Store(1, Once(2024, 3, 4, 9, 0), targets);
    runner->SetCloseAfterCancel(closeAfterCancel);
    ASSERT_EQ(OpenAndTick(), 1);
    EXPECT_EQ(started, (std::vector<std::pair<int, int>>{{1, 10}}));
    RequestBlock report(state.commMgrThreadId.load(), RequestKind::kProgress);
    // The manager knows of its eight terminals, but the event must report a total of 10, matching
    // what runStarted announced. The processed number is passed on as it is, without the two
    // skipped.
    report.progress = std::make_unique<ProgressRecord>("", 0, 8);
    EXPECT_TRUE(runner->OnRequest(report));
    report.progress->processed = 3;
    EXPECT_TRUE(runner->OnRequest(report));
    EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{10, 0}, {10, 3}}));

    EXPECT_TRUE(runner->RequestCancel());
    EXPECT_FALSE(runner->RequestCancel());  // once per run
    auto posted = TakePosted();
    // The original request comes first and the cancel second. The cancel names the same progress
    // window, which ties it to this run.
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[1]->kind, RequestKind::kCancel);
    EXPECT_EQ(posted[1]->targets->progressWindow, window);
    // A cancel does not end the run by itself; that takes the answer to the original request.
    posted[0]->kind += 1;
    for (std::size_t i = 0; i < 3; ++i) posted[0]->targets->targets[i]->status = 0;
    ASSERT_TRUE(runner->OnRequest(*posted[0]));
    // The flag set before the run comes back as the second value of runEnded, and the end of the
    // run also clears the cancel request.
    EXPECT_EQ(ended, (std::vector<std::pair<int, bool>>{{1, closeAfterCancel}}));
    EXPECT_FALSE(runner->CancelRequested());
    // Three of the eight were set to 0 and the other five still hold their initial cancelled
    // status; the two skipped ones are in neither count.
    EXPECT_EQ(Entry(1).Result().CancelTermCount, 5);
    EXPECT_EQ(Entry(1).Result().SuccessTermNum, 3);
  }
  EXPECT_FALSE(runner->RequestCancel());  // nothing runs
}

TEST(ScheduleRunRules, AddressesAndIdsTheRunAccepts) {
  struct Case {
    const char* text;
    bool ok;
    const char* back;
  };
  // An address needs exactly four parts of one to three digits, each at most 255. Leading zeros do
  // not mean octal: 010 is ten. Four digits are refused even when the value is small, as in 0001,
  // and so is a trailing blank.
  const Case cases[] = {{"192.168.001.010", true, "192.168.001.010"}, {"10.0.0.1", true, "010.000.000.001"},
                        {"256.0.0.1", false, ""},  {"1.2.3", false, ""}, {"1.2.3.4.5", false, ""},
                        {"1.2.3.4 ", false, ""},   {"", false, ""},      {"a.b.c.d", false, ""},
                        {"0001.2.3.4", false, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::uint32_t ip = 0;
    EXPECT_EQ(ParseIpText(c.text, ip), c.ok);
    if (c.ok) {
      EXPECT_EQ(IpText(ip), c.back);
    }
  }
  // The ID becomes part of local file names such as vex_sys1001.ini, so separators, a colon and
  // two dots in a row are refused, while a single dot is allowed.
  for (const char* bad : {"", "a/b", "a\\b", "c:d", "x..y"}) EXPECT_FALSE(ScheduleTermIdUsable(bad)) << bad;
  EXPECT_TRUE(ScheduleTermIdUsable("ID-1.2"));
  // Only the folders are removed: the dot in .local does not matter and a.b.ini keeps both of its
  // own.
  EXPECT_EQ(BareFileName("/home/u/.local/a.b.ini"), "a.b.ini");
}

}  // namespace
}  // namespace vx::test
