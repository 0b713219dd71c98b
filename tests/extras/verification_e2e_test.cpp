// Verification against simulated terminals: a real application write through
// the communication manager to phones that come back right, keep the old
// version, come back with another, never come back, or answer only when asked.
// Reports and outcomes reach the extras as the engine sees them; the
// verification's deadlines run on a clock the test moves.
// Loopback block 127.0.52.10-14.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "../engine/test_comm_mgr_harness.h"
#include "extras/extras_hub.h"
#include "support/program_file.h"

namespace vx::test {
namespace {

using namespace std::chrono_literals;

// Waits (bounded) until the store holds `count` entries that are no longer waiting.
std::vector<VerificationEntry> WaitJudged(ExtrasHub& hub, std::size_t count) {
  std::vector<VerificationEntry> rows;
  for (int i = 0; i < 1000; ++i) {
    hub.Flush();
    rows = hub.Store().ReadVerifications(false);
    std::size_t judged = 0;
    for (const auto& r : rows) judged += r.verdict != Verdict::kPending;
    if (judged >= count) break;
    std::this_thread::sleep_for(10ms);
  }
  return rows;
}

TEST(VerificationE2e, EveryPlantedFaultIsFoundAndNoFaultyPhoneMatches) {
  struct Phone {
    const char* id;
    const char* firmware;
    bool queryOnly;
    Verdict verdict;
    const char* reported;
  };
  const Phone phones[] = {
      {"5210", "fw_ok:0.2", false, Verdict::kMatch, "A2.01"},
      {"5211", "fw_keep_old", false, Verdict::kMismatch, "A1.00"},
      {"5212", "fw_other:A9.99", false, Verdict::kMismatch, "A9.99"},
      {"5213", "fw_brick", false, Verdict::kNoAnswer, ""},
      {"5214", "fw_ok:0", true, Verdict::kMatch, "A2.01"},
  };
  TermsimConfig sim;
  for (int i = 0; i < 5; ++i) {
    SimTerminal t = Terminal("127.0.52." + std::to_string(10 + i), phones[i].id);
    t.mac = "00:52:00:00:00:1" + std::to_string(i);
    t.firmware = phones[i].firmware;
    t.queryOnly = phones[i].queryOnly;
    t.fwDelaySeconds = 0.2;
    sim.terminals.push_back(t);
  }

  std::int64_t now = 1'700'000'000'000;
  std::mutex clockMutex;
  std::unique_ptr<ExtrasHub> hub;
  std::mutex queryMutex;
  std::vector<QueryTarget> asked;
  HarnessOptions options;
  options.beforeStart = [&](AppState& state) {
    std::string error;
    hub = ExtrasHub::Start(state.programFolder, error, [&] {
      std::lock_guard lock(clockMutex);
      return now;
    });
    ASSERT_NE(hub, nullptr) << error;
    hub->SetQueryPort([&](std::vector<QueryTarget> q) {
      std::lock_guard lock(queryMutex);
      asked.insert(asked.end(), q.begin(), q.end());
    });
    state.observer = hub.get();
  };
  EngineHarness h(sim, options);
  ASSERT_TRUE(h.simulatorReady);
  h.folder.WriteFile("Apli/app.s", ProgramFile("A2.01"));

  std::vector<TargetRecord> targets;
  for (const SimTerminal& t : sim.terminals) targets.push_back(Target(t, h.folder.Path() + "Apli/app.s"));
  h.Request(RequestKind::kWriteApp, targets);
  auto answer = h.Ui().Take(RequestKind::kWriteAppDone, 60s);
  ASSERT_NE(answer, nullptr);
  for (const auto& t : answer->targets->targets) EXPECT_EQ(t->status, 0) << t->termId;

  // The phone that came back right is judged without a query. Those that came
  // back wrong are judged by their report, or, when it overtook the write's
  // outcome (it shows the old version then), by the query below.
  std::vector<VerificationEntry> rows;
  for (int i = 0; i < 1000; ++i) {
    hub->Flush();
    rows = hub->Store().ReadVerifications(false);
    if (std::any_of(rows.begin(), rows.end(),
                    [](const VerificationEntry& r) { return r.termId == "5210" && r.verdict != Verdict::kPending; }))
      break;
    std::this_thread::sleep_for(10ms);
  }

  // T1 passes: the silent ones are asked, as the menu's query asks them.
  {
    std::lock_guard lock(clockMutex);
    now += hub->Settings().reportWaitSec * 1000LL;
  }
  hub->TickNow();
  hub->Flush();
  std::vector<TargetRecord> again;
  {
    std::lock_guard lock(queryMutex);
    std::set<std::string> ids;
    for (const QueryTarget& q : asked) {
      ids.insert(q.termId);
      again.push_back(QueryTargetRecord(q));
    }
    EXPECT_EQ(ids.size(), asked.size()) << "one query per phone";
    EXPECT_TRUE(ids.count("5213") && ids.count("5214")) << "the silent ones are asked";
    EXPECT_FALSE(ids.count("5210")) << "a phone judged is not asked";
  }
  h.Request(RequestKind::kQueryInfo, again);
  ASSERT_NE(h.Ui().Take(RequestKind::kQueryEnd, 30s), nullptr);
  {
    std::lock_guard lock(queryMutex);
    hub->QueriesSent(asked);
  }
  rows = WaitJudged(*hub, 4);

  // The last deadline passes for the one that never came back.
  {
    std::lock_guard lock(clockMutex);
    now += (hub->Settings().queryRounds) * hub->Settings().queryIntervalSec * 1000LL;
  }
  hub->TickNow();
  rows = WaitJudged(*hub, 5);

  ASSERT_EQ(rows.size(), 5u);
  std::map<std::string, VerificationEntry> byId;
  for (const auto& r : rows) byId[r.termId] = r;
  for (const Phone& p : phones) {
    SCOPED_TRACE(p.id);
    const VerificationEntry& e = byId[p.id];
    EXPECT_EQ(e.verdict, p.verdict) << VerdictText(e.verdict);
    EXPECT_EQ(e.expected, "A2.01");
    EXPECT_EQ(e.reported, p.reported);
    EXPECT_EQ(e.target, FirmwareTarget::kApplication);
  }
  h.state.observer = nullptr;  // the manager ends before the hub
  h.manager.reset();
}

}  // namespace
}  // namespace vx::test
