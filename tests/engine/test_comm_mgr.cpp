// The communication manager against the terminal fleet simulator: batches over
// ten workers, busy refusal, cancel, workers that cannot be made, the
// terminal-information query, reports, routing and stop.
// Loopback block 127.0.0.40-91.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "test_comm_mgr_harness.h"

namespace vx::test {
namespace {

// The tests use disjoint values of n between 40 and 91, so no two of them share a terminal
// address.
std::string Ip(int n) { return "127.0.0." + std::to_string(n); }

double Seconds(const SimRecord& r) { return std::stod(r.at("t")); }
// When a datagram reached the simulator's socket, on the scale of "t".
double Arrived(const SimRecord& r) { return std::stod(r.at("arrived")); }

// Highest number of terminals that had an open session at the same time, from
// the simulator's records of RemoteOpen and RemoteClose arrivals.
int MaxOpenAtOnce(const TermsimProcess& sim) {
  // Each arrival becomes a (time, +1 or -1) edge, so that one pass over the sorted edges gives the
  // number of open sessions at every moment.
  std::vector<std::pair<double, int>> edges;
  for (const SimRecord& r : sim.RecordsWhere({{"event", "udp_in"}, {"name", "RemoteOpen"}}))
    edges.emplace_back(Seconds(r), +1);
  for (const SimRecord& r : sim.RecordsWhere({{"event", "udp_in"}, {"name", "RemoteClose"}}))
    edges.emplace_back(Seconds(r), -1);
  // Pairs sort by time and then by the second value, so at equal times a close (-1) counts before
  // an open (+1) and a hand-over is not taken for an overlap.
  std::sort(edges.begin(), edges.end());
  int open = 0, most = 0;
  // Edges +1, +1, -1, +1 give running counts 1, 2, 1, 2 and so a maximum of 2.
  for (const auto& [t, d] : edges) most = std::max(most, open += d);
  return most;
}

TEST(CommMgr, BatchOfTwentyFiveRunsOnTenWorkersHandingOutAsTheyFinish) {
  TermsimConfig sim;
  std::vector<TargetRecord> targets;
  for (int i = 0; i < 25; ++i) sim.terminals.push_back(Terminal(Ip(40 + i), std::to_string(3000 + i)));
  EngineHarness h(sim);
  ASSERT_TRUE(h.simulatorReady);
  // One local file serves all 25 targets. It is written before the request is posted, because the
  // workers read it while the batch runs.
  h.folder.WriteFile("Data/Sys/vex_sys.ini", "[SIP]\r\nA=1\r\n");
  for (const SimTerminal& t : sim.terminals) targets.push_back(Target(t, h.folder / "Data/Sys/vex_sys.ini"));
  h.Request(RequestKind::kWriteSystem, std::move(targets));

  // Take blocks until the whole batch has been answered, so the simulator records read below are
  // already complete.
  auto answer = h.Ui().Take(RequestKind::kWriteSystemDone, 60s);
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer->sender, h.manager->Id());
  ASSERT_TRUE(answer->targets);
  EXPECT_EQ(answer->targets->done, 1);
  ASSERT_EQ(answer->targets->size(), 25u);
  for (const auto& t : answer->targets->targets) EXPECT_EQ(t->status, 0) << t->termId;

  // Equality checks two things at once: never more than ten sessions are open, and all ten workers
  // are really used.
  EXPECT_EQ(MaxOpenAtOnce(*h.simulator), 10);
  EXPECT_EQ(h.simulator->RecordsWhere({{"event", "file_received"}}).size(), 25u);
  // The eleventh session opens only after a first one has closed.
  auto opens = h.simulator->RecordsWhere({{"event", "udp_in"}, {"name", "RemoteOpen"}});
  auto closes = h.simulator->RecordsWhere({{"event", "udp_in"}, {"name", "RemoteClose"}});
  ASSERT_EQ(opens.size(), 25u);
  ASSERT_FALSE(closes.empty());
  std::vector<double> openTimes;
  for (const SimRecord& r : opens) openTimes.push_back(Seconds(r));
  std::sort(openTimes.begin(), openTimes.end());
  // The start value lies above any time stamp of a run, so the first close replaces it.
  double firstClose = 1e9;
  for (const SimRecord& r : closes) firstClose = std::min(firstClose, Seconds(r));
  // Index 10 is the eleventh open in time order. A manager that handed out targets without waiting
  // for a free worker would open it before any close.
  EXPECT_GT(openTimes[10], firstClose);

  // Progress: 0 of 25 first, then one step per finished terminal.
  const auto progress = h.ProgressWindow().Progress();
  // 26 records, because the opening (0, 25) comes in addition to the 25 steps up to (25, 25).
  ASSERT_EQ(progress.size(), 26u);
  for (std::size_t i = 0; i < progress.size(); ++i) EXPECT_EQ(progress[i], std::make_pair(int(i), 25));
  // The engine-busy flag counts remote slots only.
  EXPECT_EQ(h.state.engineBusy.load(), 0);
}

TEST(CommMgr, ASecondRequestWhileBusyIsRefusedWithItsOwnBlock) {
  TermsimConfig sim;
  SimTerminal slow = Terminal(Ip(79), "4000");
  slow.close = "none";  // keeps the batch running for one answer wait
  sim.terminals = {slow, Terminal(Ip(80), "4001")};
  EngineHarness h(sim, WithTick(5));
  ASSERT_TRUE(h.simulatorReady);
  h.Request(RequestKind::kRestart, {Target(sim.terminals[0])});
  // Once RemoteClose has arrived the batch is certainly under way and waiting for an answer that
  // never comes. Posting the next requests earlier would not prove that the manager was busy.
  h.simulator->WaitForRecords({{"event", "udp_in"}, {"name", "RemoteClose"}}, 1);

  // Whatever kind was asked for, a refusal comes back as kQueryEnd. What sets it apart from a
  // finished query is done, which is 0 here and 1 after a query that ran.
  for (std::int32_t kind : {RequestKind::kForceClose, RequestKind::kQueryInfo, RequestKind::kSchedRestart}) {
    h.Request(kind, {Target(sim.terminals[1])});
    auto refused = h.Ui().Take(RequestKind::kQueryEnd, 10s);
    ASSERT_NE(refused, nullptr) << kind;
    EXPECT_EQ(refused->sender, h.manager->Id());
    ASSERT_TRUE(refused->targets);
    EXPECT_EQ(refused->targets->done, 0);
    ASSERT_EQ(refused->targets->size(), 1u);
    // The block returned is the one just sent, with its own target 4001, and not the block of the
    // running batch.
    EXPECT_EQ(refused->targets->targets[0]->termId, "4001");
  }
  auto answer = h.Ui().Take(RequestKind::kRestartDone, 30s);
  ASSERT_NE(answer, nullptr);
  // The refusals leave the running batch alone: it still ends by itself, with kNoAnswer because
  // its close was never acknowledged.
  EXPECT_EQ(answer->targets->targets[0]->status, SessionError::kNoAnswer);
  // Nothing was sent to the refused terminal.
  EXPECT_TRUE(h.simulator->RecordsWhere({{"event", "udp_in"}, {"terminal", Ip(80)}}).empty());
}

TEST(CommMgr, CancelStopsTheHandOutAndLeavesUntouchedTargetsAtStatus7) {
  TermsimConfig sim;
  std::vector<TargetRecord> targets;
  for (int i = 0; i < 14; ++i) {
    SimTerminal t = Terminal(Ip(65 + i), std::to_string(5000 + i));
    // With no answer to the close, the first ten sessions stay occupied for their whole wait. No
    // worker becomes free to fetch target eleven before the cancel is handled.
    t.close = "none";
    sim.terminals.push_back(t);
  }
  EngineHarness h(sim, WithTick(3));
  ASSERT_TRUE(h.simulatorReady);
  for (const SimTerminal& t : sim.terminals) targets.push_back(Target(t));
  h.Request(RequestKind::kRestart, std::move(targets));
  // The cancel carries an empty target list that only names the progress window. It is posted
  // directly after the request, while the first ten sessions are still in progress.
  auto cancel = std::make_unique<RequestBlock>(h.state.uiThreadId.load(), RequestKind::kCancel);
  cancel->targets = std::make_unique<TargetList>();
  cancel->targets->progressWindow = h.progressWindow;
  h.Post(UM_REQUEST, std::move(cancel));

  auto answer = h.Ui().Take(RequestKind::kRestartDone, 60s);
  ASSERT_NE(answer, nullptr);
  // A cancelled batch still counts as carried out. Which targets were left out can be read only
  // from their status.
  EXPECT_EQ(answer->targets->done, 1);
  int untouched = 0;
  for (std::size_t i = 0; i < answer->targets->size(); ++i) {
    const TargetRecord& t = *answer->targets->targets[i];
    // Targets are handed out in list order, one to each of the ten workers, so indexes 0 to 9 ran
    // and 10 to 13 were never started. Sessions already running are not broken off by the cancel;
    // they end with their own result.
    if (i < 10) {
      EXPECT_EQ(t.status, SessionError::kNoAnswer) << t.termId;
    } else {
      EXPECT_EQ(t.status, SessionError::kCancelled) << t.termId;
      ++untouched;
      // The status alone would not show that the terminal was left in peace, so the simulator must
      // not have seen one datagram for it.
      EXPECT_TRUE(h.simulator->RecordsWhere({{"event", "udp_in"}, {"terminal", Ip(65 + int(i))}}).empty());
    }
  }
  EXPECT_EQ(untouched, 4);
  EXPECT_EQ(h.LogLinesWith({"Ope12:処理キャンセル"}).size(), 1u);
  // The cancelled targets get no error line; the ten that ran get theirs.
  EXPECT_EQ(h.LogLinesWith({"Err03:", "NoAnswer"}).size(), 10u);
}

TEST(CommMgr, WorkersThatCannotBeMadeLeaveTheTargetsUnprocessed) {
  struct Case {
    const char* name;
    int allowed;  // worker starts that succeed; the first five are the remote workers
    int remoteWorkers;
    int processed;
  };
  // The first five starts go to the remote workers, so 5 leaves none for the batch and 7 leaves
  // two. Two are enough for all three targets, since the worker that finishes first takes the
  // third.
  const Case cases[] = {
      {"no batch worker", 5, 5, 0},
      {"no worker at all", 0, 0, 0},
      {"two batch workers", 7, 5, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TermsimConfig sim;
    sim.terminals = {Terminal(Ip(88), "7500"), Terminal(Ip(89), "7600"), Terminal(Ip(90), "7700")};
    // The function object is copied on its way through the options into the manager. The shared
    // pointer makes all copies count on the same number.
    auto starts = std::make_shared<int>(0);
    HarnessOptions options;
    options.startWorker = [starts, allowed = c.allowed](CTermProcThread& w) {
      // The count goes up on refused starts too, and w.Start() is not called once the budget is
      // used up. With 7 allowed, counts 0 to 6 start a worker and every later call returns false.
      return (*starts)++ < allowed && w.Start();
    };
    EngineHarness h(sim, options);
    ASSERT_TRUE(h.simulatorReady);
    // Read before any request, this counts the remote workers alone; batch workers are made later.
    EXPECT_EQ(h.manager->WorkerCount(), c.remoteWorkers);
    h.Request(RequestKind::kRestart, {Target(sim.terminals[0]), Target(sim.terminals[1]), Target(sim.terminals[2])});
    auto answer = h.Ui().Take(RequestKind::kRestartDone, 30s);
    ASSERT_NE(answer, nullptr);
    // Even with no worker at all the batch has to be answered, otherwise the sender would wait for
    // ever. Targets nobody took come back as kCancelled.
    EXPECT_EQ(answer->targets->done, 1);
    int processed = 0;
    for (const auto& t : answer->targets->targets) {
      if (t->status == 0) ++processed;
      else EXPECT_EQ(t->status, SessionError::kCancelled);
    }
    EXPECT_EQ(processed, c.processed);
    // The engine is free again for the next request.
    h.Request(RequestKind::kQueryInfo, {Target(sim.terminals[0])});
    EXPECT_NE(h.Ui().Take(RequestKind::kQueryEnd, 10s), nullptr);
  }
}

TEST(CommMgr, InformationQueryIsPacedAndAnsweredByReports) {
  TermsimConfig sim;
  sim.terminals = {Terminal(Ip(81), "6000"), Terminal(Ip(82), "6001"), Terminal(Ip(83), "6002")};
  sim.terminals[1].reportOnQuery = false;  // a silent terminal holds nothing up
  EngineHarness h(sim);
  ASSERT_TRUE(h.simulatorReady);
  h.Request(RequestKind::kQueryInfo, {Target(sim.terminals[0]), Target(sim.terminals[1]), Target(sim.terminals[2])});

  auto end = h.Ui().Take(RequestKind::kQueryEnd, 20s);
  ASSERT_NE(end, nullptr);
  EXPECT_EQ(end->targets->done, 1);
  EXPECT_EQ(end->sender, h.manager->Id());
  auto each = h.Ui().TakeAll(RequestKind::kQueryOne);
  ASSERT_EQ(each.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    ASSERT_EQ(each[i]->targets->size(), 1u);
    EXPECT_EQ(each[i]->targets->targets[0]->termId, sim.terminals[i].id);
    EXPECT_EQ(each[i]->targets->targets[0]->status, 0);
  }
  ASSERT_EQ(h.Ui().WaitCount(RequestKind::kTerminalReport, 2, 10s), 2u);
  auto reports = h.Ui().TakeAll(RequestKind::kTerminalReport);
  std::vector<std::string> ids;
  for (auto& r : reports) ids.push_back(dynamic_cast<TerminalReport&>(*r->extra).TermID);
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::string>{"6000", "6002"}));

  const auto queries = h.simulator->RecordsWhere({{"event", "udp_in"}, {"name", "InfoQuery"}});
  ASSERT_EQ(queries.size(), 3u);
  // Spaced as the engine sent them (the kernel's arrival times, not when the
  // simulator got round to reading them).
  for (std::size_t i = 1; i < queries.size(); ++i) EXPECT_GE(Arrived(queries[i]) - Arrived(queries[i - 1]), 0.19);
  EXPECT_EQ(h.LogLinesWith({"Ope09:端末情報取得要求"}).size(), 3u);
  EXPECT_EQ(h.ProgressWindow().Progress().back(), std::make_pair(3, 3));
}

TEST(CommMgr, ReportsAreAcknowledgedWithTheRefreshIntervalAndPassedOn) {
  TermsimConfig sim;
  SimTerminal t = Terminal(Ip(84), "6500");
  // Lower case and a trailing blank, to be seen again below as the trimmed upper-case address.
  t.mac = "aa:bb:cc:dd:ee:0f ";
  t.verApli = "A2.10";
  sim.terminals = {t};
  EngineHarness h(sim);
  ASSERT_TRUE(h.simulatorReady);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(h.simulator->SendReport(Ip(84)));
  ASSERT_EQ(h.Ui().WaitCount(RequestKind::kTerminalReport, 3, 10s), 3u);
  auto acks = h.simulator->WaitForRecords({{"event", "udp_in"}, {"name", "ReportAck"}}, 3);
  ASSERT_EQ(acks.size(), 3u);
  for (const SimRecord& r : acks) {
    // 5 is the last value of the start block that the harness posts, so the interval has travelled
    // from that block into the acknowledgement.
    EXPECT_EQ(r.at("refresh"), "5");
    EXPECT_EQ(r.at("terminal"), Ip(84));
  }
  auto reports = h.Ui().TakeAll(RequestKind::kTerminalReport);
  const auto& report = dynamic_cast<TerminalReport&>(*reports[0]->extra);
  EXPECT_EQ(report.TermID, "6500");
  EXPECT_EQ(report.UserInfo1, "AA:BB:CC:DD:EE:0F");
  EXPECT_EQ(report.VerApli, "A2.10");
  EXPECT_EQ(report.IPAddr, Ipv4FromText(Ip(84)));

  // A settings change reaches the next acknowledgement.
  h.Post(UM_START_STOP, std::make_unique<StartStopBlock>(h.state.uiThreadId.load(), kSettingsChangedCommand, 1, 1, 42));
  h.simulator->SendReport(Ip(84));
  // The records accumulate from the start of the test: three earlier acknowledgements plus the new
  // one make 4, and only the last carries the changed interval.
  acks = h.simulator->WaitForRecords({{"event", "udp_in"}, {"name", "ReportAck"}}, 4);
  ASSERT_EQ(acks.size(), 4u);
  EXPECT_EQ(acks.back().at("refresh"), "42");
}

// A terminal that reports faster than the acknowledgements are paced holds
// one place in the queue: each of its reports is still acknowledged, and a
// terminal reporting after it waits behind one of them, not behind all.
TEST(CommMgr, ATerminalsOwedAcknowledgementsShareOnePlaceInTheQueue) {
  TermsimConfig sim;
  sim.terminals = {Terminal(Ip(94), "9400"), Terminal(Ip(95), "9500")};
  HarnessOptions options;
  options.waitValue = 100;
  EngineHarness h(sim, options);
  ASSERT_TRUE(h.simulatorReady);
  constexpr std::size_t kReports = 40;
  ASSERT_TRUE(h.simulator->SendReport(Ip(94), kReports));
  ASSERT_EQ(h.Ui().WaitCount(RequestKind::kTerminalReport, kReports, 30s), kReports);
  ASSERT_TRUE(h.simulator->SendReport(Ip(95)));
  const auto acks = h.simulator->WaitForRecords({{"event", "udp_in"}, {"name", "ReportAck"}}, kReports + 1, 30s);
  ASSERT_EQ(acks.size(), kReports + 1);
  std::size_t second = acks.size();
  std::size_t first = 0;
  for (std::size_t i = 0; i < acks.size(); ++i) {
    if (acks[i].at("terminal") == Ip(95)) second = i;
    if (acks[i].at("terminal") == Ip(94)) ++first;
  }
  EXPECT_EQ(first, kReports);
  EXPECT_LT(second, acks.size() - 1) << "the second terminal waited behind every acknowledgement of the first";
}

TEST(CommMgr, AnswersFromAddressesWithoutASessionAreDropped) {
  TermsimConfig sim;
  SimTerminal busy = Terminal(Ip(85), "6600");
  // The terminal never answers RemoteOpen, which keeps its session in the state where a wrongly
  // matched acknowledgement would do harm.
  busy.open = "none";
  sim.terminals = {busy, Terminal(Ip(86), "6700")};
  EngineHarness h(sim, WithTick(3));
  ASSERT_TRUE(h.simulatorReady);
  h.Request(RequestKind::kRestart, {Target(sim.terminals[0])});
  // The foreign answer is sent only after RemoteOpen has arrived, so that a session is certainly
  // waiting for one.
  h.simulator->WaitForRecords({{"event", "udp_in"}, {"name", "RemoteOpen"}}, 1);
  // A stranger's RemoteOpenAck must not open the waiting session.
  const std::string to = "127.0.0.1:" + std::to_string(h.port);
  // 80 30 is the code of RemoteOpenAck. The datagram is well formed and reaches the engine's own
  // port; only its source address, which has no session, gives a reason to drop it.
  h.simulator->Command("{\"cmd\":\"raw\",\"ip\":\"" + Ip(86) + "\",\"hex\":\"80300000\",\"to\":\"" + to + "\"}");
  auto answer = h.Ui().Take(RequestKind::kRestartDone, 30s);
  ASSERT_NE(answer, nullptr);
  // Had the foreign answer been accepted, the session would have gone on as opened and the target
  // would not end with kNoAnswer.
  EXPECT_EQ(answer->targets->targets[0]->status, SessionError::kNoAnswer);
  // The waiting session timed out and closed without restart.
  auto closes = h.simulator->RecordsWhere({{"event", "udp_in"}, {"name", "RemoteClose"}});
  ASSERT_EQ(closes.size(), 1u);
  // Mode 0 ends the session, mode 1 would restart the terminal. A session that was never opened
  // must not cause a restart.
  EXPECT_EQ(closes[0].at("close_mode"), "0");
  EXPECT_EQ(closes[0].at("terminal"), Ip(85));
}

TEST(CommMgr, ANegativeWaitValueStillPacesWithoutHanging) {
  TermsimConfig sim;
  sim.terminals = {Terminal(Ip(91), "9100")};
  HarnessOptions options;
  // Close to the lowest 32-bit value, so arithmetic on it overflows easily and a wait taken from
  // it unchecked could be negative or endless. The query must still end within ten seconds.
  options.waitValue = -2000000000;
  EngineHarness h(sim, options);
  ASSERT_TRUE(h.simulatorReady);
  h.Request(RequestKind::kQueryInfo, {Target(sim.terminals[0])});
  ASSERT_NE(h.Ui().Take(RequestKind::kQueryEnd, 10s), nullptr);
  ASSERT_EQ(h.Ui().WaitCount(RequestKind::kTerminalReport, 1, 10s), 1u);
  // The receiving side must keep working with this value too: the report is passed on and
  // acknowledged.
  EXPECT_EQ(h.simulator->WaitForRecords({{"event", "udp_in"}, {"name", "ReportAck"}}, 1).size(), 1u);
}

TEST(CommMgr, StopEndsTheManagerAndItsRemoteWorkers) {
  TermsimConfig sim;
  sim.terminals = {Terminal(Ip(87), "6800")};
  EngineHarness h(sim);
  ASSERT_TRUE(h.simulatorReady);
  EXPECT_EQ(h.manager->WorkerCount(), 5);
  h.Post(UM_START_STOP, std::make_unique<StartStopBlock>(h.state.uiThreadId.load(), kStopCommand));
  for (int i = 0; i < 1000 && h.manager->IsRunning(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(h.manager->IsRunning());
  // The socket is closed: reports are no longer acknowledged.
  h.simulator->SendReport(Ip(87));
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(h.simulator->RecordsWhere({{"event", "udp_in"}, {"name", "ReportAck"}}).empty());
}

}  // namespace
}  // namespace vx::test
