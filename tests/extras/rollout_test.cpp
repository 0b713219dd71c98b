// The staged rollout's controller against a scripted fleet: the real store in
// a temporary program folder, a clock the test moves, and a batch port that
// records each batch and answers it as the script says (outcome per attempt,
// verdict of the verification), writing the verification entries as the hub
// would. The threshold cases, busy phones, the restart cap, pause, abort,
// permitted hours, soak, parameters, the plan, and a rollout whose process is
// killed with SIGKILL in the middle of its third wave.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <set>

#include "app/codes.h"
#include "extras/audit_trail.h"
#include "extras/extras_settings.h"
#include "extras/extras_store.h"
#include "extras/rollout.h"
#include "extras/rollout_store.h"
#include "platform/profile_file.h"
#include "support/program_file.h"
#include "support/store_lock.h"
#include "support/temp_folder.h"

namespace vx::test {
namespace {

// An arbitrary but fixed start for the test clock, in UTC milliseconds. Tests compare times as
// offsets from it, so a run gives the same numbers whatever the real time is.
constexpr std::int64_t kStart = 1'700'000'000'000;

// What a phone does on its n-th attempt (1-based): the batch outcome and, for 0, the verdict.
struct Answer {
  // The defaults describe a phone that was written and then verified with the new version, so an
  // empty Answer{} means success. With a nonzero outcome the verdict is not used, because
  // AnswerBatch stores such a phone as a failed write.
  int outcome = 0;
  Verdict verdict = Verdict::kMatch;
};
using Script = std::function<Answer(int seq, int attempt)>;

Answer Ok(int, int) { return {}; }

// Stands in for the side that writes the phones. StartBatch records the phones and raises
// `pending`; Rig::AnswerBatch lowers it and reports the result. There is one flag, not a queue, so
// a batch has to be answered before the next is posted. CancelBatch just counts: the batch stays
// pending and must still be answered.
class FakePort : public RolloutBatchPort {
 public:
  bool StartBatch(std::int32_t kind, const std::string& path, const std::vector<RolloutTarget>& phones) override {
    std::lock_guard lock(m);
    // A refused batch leaves no trace in the records, so the counts taken from them cover accepted
    // batches alone.
    if (refuse > 0) {
      --refuse;
      return false;
    }
    batches.push_back(phones);
    kinds.push_back(kind);
    paths.push_back(path);
    pending = true;
    return true;
  }
  void CancelBatch() override {
    std::lock_guard lock(m);
    ++cancels;
  }
  std::mutex m;
  std::vector<std::vector<RolloutTarget>> batches;
  std::vector<std::int32_t> kinds;
  std::vector<std::string> paths;
  // Filled by AnswerBatch, so it holds the clock at the answer. Index i belongs to batches[i]; a
  // batch still unanswered has no entry here yet.
  std::vector<std::int64_t> postedAt;
  bool pending = false;
  int cancels = 0;
  int refuse = 0;
};

std::vector<RolloutTarget> Fleet(int count, const std::string& version = "A1.00") {
  std::vector<RolloutTarget> rows;
  for (int i = 0; i < count; ++i) {
    RolloutTarget t;
    // The number in the id is the phone's seq plus 1000. AnswerBatch and the resume test subtract
    // 1000 to find the script's answer for a phone, so a changed format must be changed there as
    // well.
    t.termId = "T" + std::to_string(1000 + i);
    t.model = "VX-100";
    t.mac = "00:25:00:00:" + std::to_string(10 + i / 100) + ":" + std::to_string(10 + i % 100);
    t.ipAddress = 0x0100007Fu + (static_cast<std::uint32_t>(i + 1) << 16);
    t.ip = "127.000." + std::to_string(i / 256) + "." + std::to_string(i % 256);
    t.udpPort = 4000;
    t.verBoot = "B1.00";
    t.verApli = version;
    rows.push_back(t);
  }
  return rows;
}

// Joins store, port, clock and controller, and plays the part of everything outside the
// controller. The usual order is Open, Start, then Run, which alternates controller ticks with
// scripted answers. Destroying `controller` and calling Open again on the same store imitates a
// program restart, while the clock, the port's records and the attempt counts carry on.
class Rig {
 public:
  explicit Rig(std::string folder = {}) {
    // With a folder given, the rig works on what is already there and writes no firmware file, so
    // the caller must have put Apli/app.s in place. That is how a second rig can take over the
    // store of a killed process.
    home = folder.empty() ? own.Path() : folder;
    if (folder.empty()) own.WriteFile("Apli/app.s", ProgramFile("A2.01"));
    std::string error;
    store = ExtrasStore::Open(ExtrasStorePath(home), error);
    EXPECT_NE(store, nullptr) << error;
    // The verdict of a write is stored under the same id as its pending entry. Numbering goes on
    // after the largest stored id so that a rig on an existing store does not reuse the ids of
    // entries still waiting there.
    nextEntry = store->LargestVerificationId() + 1;
  }
  void Open(int capWindowMs = 60000, AuditTrail* audit = nullptr) {
    RolloutOptions o;
    o.audit = audit;
    o.nowUtcMs = [this] { return now.load(); };
    // The time of day ignores the instant it is asked about and comes from `minute`. Moving `now`
    // by hours therefore does not leave or enter the permitted hours; a test sets `minute` for
    // that.
    o.minuteOfDay = [this](std::int64_t) { return minute.load(); };
    o.tickMs = 5;
    o.capWindowMs = capWindowMs;
    std::string error;
    controller = RolloutController::Open(*store, port, o, error);
    ASSERT_NE(controller, nullptr) << error;
  }
  // Given rows take precedence and `count` is then ignored. The ASSERT inside ends this method,
  // not the calling test.
  void Start(int count, RolloutParams params, std::vector<RolloutTarget> rows = {}) {
    if (rows.empty()) rows = Fleet(count);
    // 30 is the default cap and is read here as "the test does not care": it becomes 10000, so
    // that waves are not split into several batches. A test about the cap must choose another
    // number, since an explicit 30 would be replaced too.
    params.restartsPerMinute = params.restartsPerMinute == 30 ? 10000 : params.restartsPerMinute;
    const RolloutPlan plan = PlanRollout(rows, FirmwareTarget::kApplication, home + "Apli/app.s", params);
    std::string error;
    ASSERT_TRUE(controller->Start(plan, params, error)) << error;
  }
  // Answers one posted batch, if any, by the script; true when one was answered.
  bool AnswerBatch(const Script& script) {
    std::vector<RolloutTarget> batch;
    {
      std::lock_guard lock(port.m);
      if (!port.pending) return false;
      // The flag is lowered and the batch copied under the lock, and the lock is released before
      // the controller is called below. The script may therefore call PhonesPosted, which takes
      // the same mutex.
      port.pending = false;
      batch = port.batches.back();
      port.postedAt.push_back(now.load());
    }
    std::vector<RolloutOutcome> outcomes;
    std::vector<VerificationEntry> entries;
    for (const RolloutTarget& t : batch) {
      const int seq = std::stoi(t.termId.substr(1)) - 1000;
      // Attempts are counted per phone across batches and incremented first, so a phone's first
      // write is attempt 1. A rig in a new process starts again from 1.
      const Answer a = script(seq, ++attempts[seq]);
      outcomes.push_back({t.termId, t.ipAddress, a.outcome});
      // After a cancel, phones that would have succeeded come back as cancelled instead, while a
      // scripted error keeps its own outcome. A cancelled phone was not written, so it gets no
      // verification entry.
      if (cancelRest && a.outcome == 0) outcomes.back().outcome = SessionError::kCancelled;
      if (outcomes.back().outcome == SessionError::kCancelled) continue;
      VerificationEntry e;
      e.id = nextEntry++;
      e.writtenUtcMs = now.load();
      e.termId = t.termId;
      e.ipAddress = t.ipAddress;
      e.filePath = home + "Apli/app.s";
      e.target = FirmwareTarget::kApplication;
      e.outcome = a.outcome;
      // A good write is first stored as pending and gets its verdict further down. A failed write
      // is final at once: its entry is stored as such and no verdict follows for it.
      e.verdict = a.outcome == 0 ? Verdict::kPending : Verdict::kWriteFailed;
      store->PutVerification(e);
      if (a.outcome == 0) {
        e.verdict = a.verdict;
        e.reported = a.verdict == Verdict::kMatch ? "A2.01" : "A1.00";
        if (holdVerdicts || holdSeqs.count(seq)) held.push_back(e);
        else entries.push_back(e);
      }
    }
    if (killOnAnswer != 0 && port.batches.size() == killOnAnswer) {
      // The writes happened and the hub noted them, but the batch's end never came back.
      store->Flush();
      ::kill(::getpid(), SIGKILL);
    }
    // The outcomes go first and the verdicts after them, as a phone is verified once its write is
    // over. Each verdict is stored before the controller hears of it.
    controller->BatchEnded(outcomes);
    for (const VerificationEntry& e : entries) {
      store->PutVerification(e);
      controller->OnVerdict(e);
    }
    return true;
  }
  // Steps until the rollout is no longer active or `until` holds; moves the
  // clock by a second whenever nothing is posted.
  RolloutSnapshot Run(const Script& script, const std::function<bool(const RolloutSnapshot&)>& until = nullptr) {
    RolloutSnapshot s;
    for (int i = 0; i < 20000; ++i) {
      controller->TickNow();
      s = controller->Snapshot();
      if (until && until(s)) return s;
      if (!RolloutActive(s.state)) return s;
      if (!AnswerBatch(script)) now += 1000;
    }
    ADD_FAILURE() << "the rollout did not end: " << s.stateText;
    return s;
  }
  // Counts places in batches, not distinct phones: a phone that is retried counts once for each
  // batch it was in.
  std::size_t PhonesPosted() {
    std::lock_guard lock(port.m);
    std::size_t n = 0;
    for (const auto& b : port.batches) n += b.size();
    return n;
  }

  TempProgramFolder own;
  std::string home;
  std::unique_ptr<ExtrasStore> store;
  FakePort port;
  // Declared after the store and the port it is opened with, so it is destroyed before them.
  std::unique_ptr<RolloutController> controller;
  std::atomic<std::int64_t> now{kStart};
  std::atomic<int> minute{12 * 60};
  std::map<int, int> attempts;
  std::int64_t nextEntry = 1;
  bool cancelRest = false;
  bool holdVerdicts = false;
  std::size_t killOnAnswer = 0;  // the process ends itself while answering this batch (1-based)
  std::set<int> holdSeqs;  // phones whose verdicts wait in `held`
  std::vector<VerificationEntry> held;
  // Delivers the verdicts held back by AnswerBatch, in the order of their writes. Until this is
  // called the controller has the outcomes of those phones but not their verdicts.
  void Release() {
    for (const VerificationEntry& e : held) {
      store->PutVerification(e);
      controller->OnVerdict(e);
    }
    held.clear();
  }
};

// The short form for the tests: 5 phones as minimum sample and 2 % as threshold unless given. The
// cap stays at 30, which Rig::Start then lifts.
RolloutParams Params(int canary, int growth, int minSample = 5, int percent = 2) {
  RolloutParams p;
  p.canarySize = canary;
  p.growthFactor = growth;
  p.minSample = minSample;
  p.failPercent = percent;
  return p;
}

// The rate is failures over verified phones, cumulative over the waves, and the rollout stops when
// it is above failPercent. With 200 phones and Params(5, 4) the waves are 5, 20, 80 and 95, so the
// totals to check are 5, 25, 105 and 200. Two failures in 105 are 1.9 % and pass, three are 2.9 %
// and stop. A failed transfer counts as a failure just as a bad verdict does.
TEST(RolloutThreshold, TableOfCases) {
  const Answer mismatch{0, Verdict::kMismatch};
  const Answer silent{0, Verdict::kNoAnswer};
  const Answer ftpError{SessionError::kFtpTransfer, Verdict::kPending};
  struct Case {
    const char* name;
    int count;
    RolloutParams params;
    std::map<int, Answer> faults;  // by seq, every attempt
    RolloutState end;
    std::size_t posted;  // phones given to a batch
    int failures;
  };
  // The second and third cases mark the limits of the minimum sample. A failing canary stops the
  // rollout even with 2 phones and a minimum of 5. In the third, the waves are 1, 2, 4 and 8 and
  // phone 2 fails in wave 2: at 3 and 7 verified the minimum of 10 is not reached, at 15 the rate
  // is 6.7 % and it stops.
  const Case cases[] = {
      {"one failure in the canary stops it after the canary", 200, Params(5, 4), {{2, mismatch}},
       RolloutState::kThreshold, 5, 1},
      {"a canary below the minimum sample stops on its one failure", 200, Params(2, 4, 5), {{1, silent}},
       RolloutState::kThreshold, 2, 1},
      {"below the minimum sample the rate waits: it stops once 15 are verified", 60, Params(1, 2, 10),
       {{2, mismatch}}, RolloutState::kThreshold, 15, 1},
      {"the first failure in wave 2 stops at 25 written", 200, Params(5, 4), {{7, ftpError}},
       RolloutState::kThreshold, 25, 1},
      {"cumulative: 2 failures in 105 verified go on", 200, Params(5, 4), {{30, mismatch}, {60, silent}},
       RolloutState::kDone, 200, 2},
      {"cumulative: 3 failures in 105 verified stop after wave 3", 200, Params(5, 4),
       {{30, mismatch}, {60, silent}, {90, ftpError}}, RolloutState::kThreshold, 105, 3},
      {"exactly at the threshold (1 of 50) goes on", 50, Params(5, 9), {{20, mismatch}}, RolloutState::kDone, 50, 1},
      {"just over the threshold (1 of 49) stops", 49, Params(5, 9), {{20, mismatch}}, RolloutState::kThreshold, 49, 1},
      {"a threshold of 0 % stops on any failure after the minimum", 30, Params(5, 2, 5, 0), {{6, mismatch}},
       RolloutState::kThreshold, 15, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.Open();
    rig.Start(c.count, c.params);
    const RolloutSnapshot s = rig.Run([&](int seq, int) {
      const auto it = c.faults.find(seq);
      return it == c.faults.end() ? Answer{} : it->second;
    });
    EXPECT_EQ(s.state, c.end) << s.stateText;
    EXPECT_EQ(rig.PhonesPosted(), c.posted);
    EXPECT_EQ(s.failures, c.failures);
    if (c.end == RolloutState::kThreshold) {
      EXPECT_EQ(s.stateText, "閾値超過により停止");
      EXPECT_EQ(s.failingPhones.size(), static_cast<std::size_t>(c.failures));
      // Nothing more is written however long it waits.
      for (int i = 0; i < 5; ++i) {
        // Ten minutes per step, fifty in total, is far beyond the cap's window, so waiting for
        // restarts cannot be what keeps the next wave back.
        rig.now += 600000;
        rig.controller->TickNow();
      }
      EXPECT_EQ(rig.PhonesPosted(), c.posted);
      for (const RolloutPhoneRow& p : s.phones)
        if (p.wave == 0) {
          EXPECT_EQ(p.state, RolloutPhoneState::kNotRun);
        }
    }
  }
}

// Within a wave, being over the threshold holds the next batch back but does not end the rollout
// while verdicts are still out, because those can bring the rate down again. When they have
// arrived, 1 failure in 20 is 5 % and the wave goes on, while 14 in 20 are 70 % and the rollout
// stops.
TEST(RolloutThreshold, AWaveInSeveralBatchesWritesNoMoreWhileOverOnItsVerdictsSoFar) {
  // Waves 5 and 55; at 20 restarts a minute wave 2 goes out in batches of 15,
  // 20 and 20. Phone 6 fails at once, the verdicts of the rest of its batch
  // come late: 1 failure in 6 verified is over 10 %, 1 in 20 is not.
  struct Case {
    const char* name;
    bool restFail;
    RolloutState end;
    std::size_t posted;
  };
  for (const Case& c : {Case{"the rest match: the wave goes on", false, RolloutState::kDone, 60},
                        Case{"the rest fail too: it ends with what was written", true, RolloutState::kThreshold, 20}}) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.Open();
    RolloutParams p = Params(5, 20, 5, 10);
    p.restartsPerMinute = 20;
    rig.Start(60, p);
    for (int seq = 7; seq < 20; ++seq) rig.holdSeqs.insert(seq);
    // Phone 5 is in the same batch as 6 to 19. With it held as well, the verified phones are the
    // canary's five and phone 6, which is 1 in 6 or 16.7 %.
    rig.holdSeqs.insert(5);
    const Script script = [&](int seq, int) {
      return seq == 6 || (c.restFail && seq >= 7 && seq < 20) ? Answer{0, Verdict::kMismatch} : Answer{};
    };
    // Three minutes are longer than two windows of the cap, which by then would have let more
    // phones go. What still holds the batch back is the threshold.
    rig.Run(script, [&](const RolloutSnapshot&) { return rig.now.load() >= kStart + 180000; });
    EXPECT_EQ(rig.PhonesPosted(), 20u) << "no STOR while over the threshold and verdicts wait";
    rig.holdSeqs.clear();
    rig.Release();
    const RolloutSnapshot s = rig.Run(script);
    EXPECT_EQ(s.state, c.end) << s.stateText;
    EXPECT_EQ(rig.PhonesPosted(), c.posted);
    for (const RolloutPhoneRow& row : s.phones) {
      if (row.state == RolloutPhoneState::kNotRun) {
        EXPECT_EQ(c.end, RolloutState::kThreshold) << row.target.termId << " left out of a rollout that went on";
      }
    }
  }
}

// A busy phone goes along with the next wave; after the last planned wave an extra retry wave is
// added. Phone 0 succeeds in wave 2, phones 2 and 20 in the retry wave, and phone 1 is busy there
// too and ends as held.
TEST(RolloutThreshold, BusyPhonesAreRetriedInLaterWavesThenHeldAndNeverCountAsFailures) {
  Rig rig;
  rig.Open();
  rig.Start(25, Params(5, 4));  // waves 5 and 20, then the retry wave
  // 0: busy once; 1: always busy; 2: another session twice; 20: busy in the last planned wave.
  const RolloutSnapshot s = rig.Run([](int seq, int attempt) {
    if (seq == 1 || (seq == 0 && attempt == 1) || (seq == 2 && attempt <= 2) || (seq == 20 && attempt == 1))
      return Answer{seq == 2 ? SessionError::kRemoteBusy : SessionError::kBusy, Verdict::kPending};
    return Answer{};
  });
  EXPECT_EQ(s.state, RolloutState::kDone) << s.stateText;
  EXPECT_EQ(s.failures, 0);
  ASSERT_EQ(s.waves.size(), 3u);
  EXPECT_TRUE(s.waves[2].retryWave);
  EXPECT_EQ(s.phones[0].state, RolloutPhoneState::kMatch);
  EXPECT_EQ(s.phones[0].attempts, 2);
  EXPECT_EQ(s.phones[2].state, RolloutPhoneState::kMatch);
  EXPECT_EQ(s.phones[2].attempts, 3);
  EXPECT_EQ(s.phones[20].state, RolloutPhoneState::kMatch);
  // The row names the wave of the phone's latest attempt, not the one it was planned for: phone 20
  // began in wave 2.
  EXPECT_EQ(s.phones[20].wave, 3);
  EXPECT_EQ(s.phones[1].state, RolloutPhoneState::kHeld);
  EXPECT_EQ(s.phones[1].attempts, 3);  // wave 1, wave 2, the retry wave: the waves ran out
  EXPECT_EQ(s.waves[2].held, 1);
  // All 25 phones but the held one. It counts neither as verified nor as failed, so busy phones do
  // not move the failure rate.
  EXPECT_EQ(s.verified, 24);
}

TEST(RolloutThreshold, AlwaysBusyPhoneIsTriedAtMostThreeTimesMore) {
  Rig rig;
  rig.Open();
  rig.Start(200, Params(5, 4));  // waves 5, 20, 80, 95: a canary phone sees three later waves
  const RolloutSnapshot s =
      rig.Run([](int seq, int) { return seq == 0 ? Answer{SessionError::kBusy, Verdict::kPending} : Answer{}; });
  EXPECT_EQ(s.state, RolloutState::kDone);
  EXPECT_EQ(s.phones[0].state, RolloutPhoneState::kHeld);
  // One attempt in the canary and one in each of the three later waves. The retries are then used
  // up, so the phone is held at the end of the last planned wave.
  EXPECT_EQ(s.phones[0].attempts, 4);
  EXPECT_EQ(s.waves.size(), 4u) << "no retry wave for a phone out of retries";
  EXPECT_EQ(s.failures, 0);
}

TEST(RolloutWaves, OneBatchPerWaveInRowOrderAndAlreadyUpdatedPhonesLeftOut) {
  Rig rig;
  rig.Open();
  std::vector<RolloutTarget> rows = Fleet(30);
  rows[3].verApli = "A2.01";
  rows[17].verApli = "A2.01";
  const RolloutPlan plan = PlanRollout(rows, FirmwareTarget::kApplication, rig.home + "Apli/app.s", Params(4, 3));
  EXPECT_EQ(plan.expected, "A2.01");
  ASSERT_EQ(plan.skipped.size(), 2u);
  EXPECT_EQ(plan.skipped[1].termId, "T1017");
  // Two of the 30 phones already report the file's version, which leaves 28. The waves are 4, then
  // 4 x 3 = 12, then 36 cut to the 12 that remain.
  EXPECT_EQ(plan.waveSizes, (std::vector<int>{4, 12, 12}));
  // Start makes its own plan from the same rows and wave sizes; the plan above is there to compare
  // the order with. The 0 is ignored because rows are given.
  rig.Start(0, Params(4, 3), rows);
  const RolloutSnapshot s = rig.Run(Ok);
  EXPECT_EQ(s.state, RolloutState::kDone);
  std::lock_guard lock(rig.port.m);
  ASSERT_EQ(rig.port.batches.size(), 3u);
  std::vector<std::string> order;
  for (const auto& b : rig.port.batches)
    for (const auto& t : b) order.push_back(t.termId);
  std::vector<std::string> expected;
  for (const RolloutTarget& t : plan.targets) expected.push_back(t.termId);
  EXPECT_EQ(order, expected);
  EXPECT_EQ(rig.port.batches[0].size(), 4u);
  EXPECT_EQ(rig.port.kinds[0], RequestKind::kWriteApp);
  EXPECT_EQ(s.skipped.size(), 2u);
  EXPECT_EQ(s.waves[1].written, 12);
  EXPECT_EQ(s.waves[1].match, 12);
}

TEST(RolloutWaves, RestartCapHoldsInEverySixtySecondWindow) {
  Rig rig;
  rig.Open();
  RolloutParams p = Params(5, 4);
  p.restartsPerMinute = 7;
  rig.Start(60, p);
  const RolloutSnapshot s = rig.Run(Ok);
  EXPECT_EQ(s.state, RolloutState::kDone);
  std::vector<std::int64_t> times;  // one per phone written, at its batch's answer
  {
    std::lock_guard lock(rig.port.m);
    for (std::size_t i = 0; i < rig.port.batches.size(); ++i) {
      EXPECT_LE(rig.port.batches[i].size(), 7u);
      times.insert(times.end(), rig.port.batches[i].size(), rig.port.postedAt[i]);
    }
  }
  ASSERT_EQ(times.size(), 60u);
  // A window that starts between two writes holds no more than the one starting at the next write,
  // so checking the windows that start at a write covers the rest. The window is half open: a
  // write exactly 60000 ms later belongs to the next one.
  for (std::size_t i = 0; i < times.size(); ++i) {
    const auto inWindow = std::count_if(times.begin(), times.end(),
                                        [&](std::int64_t t) { return t >= times[i] && t < times[i] + 60000; });
    EXPECT_LE(inWindow, 7) << "window from " << (times[i] - kStart);
  }
  // Paced, not serialized by waves: the cap is used up whenever the window allows.
  EXPECT_LE(times.back() - times.front(), 9 * 60000 + 20000);
}

TEST(RolloutWaves, PauseFinishesTheWaveAndResumeGoesOn) {
  Rig rig;
  rig.Open();
  RolloutParams p = Params(5, 4);
  p.restartsPerMinute = 10;  // wave 2 runs in two batches
  rig.Start(45, p);
  // Pause while wave 2's first batch is out.
  rig.Run(Ok, [&](const RolloutSnapshot& x) { return x.currentWave == 2 && rig.PhonesPosted() > 5; });
  rig.controller->Pause();
  RolloutSnapshot s = rig.Run(Ok, [](const RolloutSnapshot& x) { return x.state == RolloutState::kPaused; });
  EXPECT_EQ(s.state, RolloutState::kPaused);
  EXPECT_EQ(rig.PhonesPosted(), 25u) << "the running wave finishes";
  EXPECT_EQ(s.waves[1].state, RolloutWaveState::kDone);
  for (int i = 0; i < 5; ++i) {
    rig.now += 600000;
    rig.controller->TickNow();
  }
  EXPECT_EQ(rig.PhonesPosted(), 25u) << "no new wave while paused";
  rig.controller->Resume();
  s = rig.Run(Ok);
  EXPECT_EQ(s.state, RolloutState::kDone);
  EXPECT_EQ(rig.PhonesPosted(), 45u);
}

TEST(RolloutWaves, AbortCancelsTheRunningBatchAndStartsNothingMore) {
  Rig rig;
  rig.Open();
  rig.Start(100, Params(5, 4));
  // Stops with the canary verified and the 20 phones of wave 2 posted but unanswered, so Abort
  // finds a batch to cancel.
  rig.Run(Ok, [&](const RolloutSnapshot&) {
    std::lock_guard lock(rig.port.m);
    return rig.port.batches.size() == 2 && rig.port.pending;
  });
  rig.controller->Abort();
  rig.controller->TickNow();
  {
    std::lock_guard lock(rig.port.m);
    EXPECT_EQ(rig.port.cancels, 1);
  }
  rig.cancelRest = true;  // the cancelled batch comes back with its targets unprocessed
  const RolloutSnapshot s = rig.Run(Ok);
  EXPECT_EQ(s.state, RolloutState::kAborted);
  EXPECT_EQ(s.stateText, "中止");
  EXPECT_EQ(rig.PhonesPosted(), 25u);
  for (int i = 0; i < 5; ++i) {
    rig.now += 600000;
    rig.controller->TickNow();
  }
  EXPECT_EQ(rig.PhonesPosted(), 25u);
  // Phone 10 was in the cancelled batch and phone 90 was not yet in a wave; both end as not run.
  // Phone 2, verified in the canary, keeps its result.
  EXPECT_EQ(s.phones[10].state, RolloutPhoneState::kNotRun);
  EXPECT_EQ(s.phones[90].state, RolloutPhoneState::kNotRun);
  EXPECT_EQ(s.phones[2].state, RolloutPhoneState::kMatch);
  std::string error;
  EXPECT_TRUE(rig.controller->Start(PlanRollout(Fleet(3), FirmwareTarget::kApplication, rig.home + "Apli/app.s",
                                                Params(5, 4)),
                                    Params(5, 4), error))
      << "a new rollout after an abort: " << error;
}

// The audit trail gets one row when a rollout starts (with every target) and
// one when it ends, whichever way it ends.
TEST(RolloutAudit, EachStartAndEachEndIsOneRowOfTheTrail) {
  const Answer mismatch{0, Verdict::kMismatch};
  const struct {
    Script script;
    bool abort;
    const char* endText;
  } cases[] = {
      {Ok, false, "完了 (検証 12 台, 失敗 0 台)"},
      {[&](int seq, int) { return seq == 1 ? mismatch : Answer{}; }, false, "閾値超過により停止 (検証 2 台, 失敗 1 台)"},
      {Ok, true, "中止"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.endText);
    Rig rig;
    std::string error;
    auto trail = AuditTrail::Open(*rig.store, rig.home, [&] { return rig.now.load(); }, error);
    ASSERT_NE(trail, nullptr) << error;
    rig.Open(60000, trail.get());
    rig.Start(12, Params(2, 2));
    if (c.abort) {
      rig.Run(c.script, [&](const RolloutSnapshot&) {
        std::lock_guard lock(rig.port.m);
        return rig.port.pending;
      });
      rig.controller->Abort();
      rig.cancelRest = true;
    }
    rig.Run(c.script);
    // The rows are read back after a flush, so that those still on their way to the store are
    // included.
    trail->Flush();
    const std::vector<AuditEntry> rows = trail->Read({});
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].opCode, AuditOperation::kRolloutStart);
    EXPECT_NE(rows[0].text.find("開始 A2.01 " + rig.home + "Apli/app.s"), std::string::npos) << rows[0].text;
    ASSERT_EQ(rows[0].targets.size(), 12u);
    EXPECT_EQ(rows[0].targets[3].termId, "T1003");
    EXPECT_EQ(rows[0].targets[3].mac, Fleet(12)[3].mac);
    EXPECT_EQ(rows[1].opCode, AuditOperation::kRolloutStop);
    EXPECT_NE(rows[1].text.find(c.endText), std::string::npos) << rows[1].text;
    EXPECT_TRUE(rows[1].targets.empty());
    EXPECT_TRUE(trail->Check().ok);
  }
}

TEST(RolloutWaves, WavesStartOnlyInsideThePermittedHoursAndAfterTheSoak) {
  Rig rig;
  rig.Open();
  RolloutParams p = Params(5, 4);
  // The range crosses midnight: it is open from 22:00 to 24:00 and from 00:00 to 06:00. Noon is
  // outside it and 23:00 inside.
  ASSERT_TRUE(ParseRolloutHours("22:00-06:00", p.hoursStart, p.hoursEnd));
  p.soakMinutes = 10;
  rig.minute = 12 * 60;
  rig.Start(25, p);
  for (int i = 0; i < 10; ++i) {
    rig.now += 60000;
    rig.controller->TickNow();
  }
  EXPECT_EQ(rig.PhonesPosted(), 0u);
  EXPECT_NE(rig.controller->Snapshot().stateText.find("時間帯待ち"), std::string::npos);
  rig.minute = 23 * 60;
  const RolloutSnapshot s = rig.Run(Ok);
  EXPECT_EQ(s.state, RolloutState::kDone);
  std::lock_guard lock(rig.port.m);
  ASSERT_EQ(rig.port.postedAt.size(), 2u);
  // The canary is answered at the first time and wave 2 at the second. The clock moves by one
  // second per idle step, so the gap shows that the ten minutes of soak were waited out.
  EXPECT_GE(rig.port.postedAt[1] - rig.port.postedAt[0], 10 * 60000);
}

TEST(RolloutWaves, ABatchThatCannotBePostedIsTriedAgain) {
  Rig rig;
  rig.Open();
  rig.port.refuse = 3;
  rig.Start(5, Params(5, 4));
  const RolloutSnapshot s = rig.Run(Ok);
  EXPECT_EQ(s.state, RolloutState::kDone);
  EXPECT_EQ(rig.PhonesPosted(), 5u);
}

// The rows that say which phones go to a batch are on disk before it is
// posted; when they cannot be stored, no batch goes (a resume after a crash
// would write those phones again): the rollout pauses and says why, and goes
// on from where it stood once the store takes writes again.
TEST(RolloutStoreFailures, NoBatchIsPostedWhileItsRowsCannotBeStored) {
  struct Case {
    const char* name;
    int lockInBatch;  // the lock is taken while this batch is answered (0: before the start)
    std::size_t postedBeforePause;
  };
  const Case cases[] = {{"before the canary", 0, 0}, {"while the canary is answered", 1, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.Open();
    std::unique_ptr<StoreLock> lock;
    // The lock is on the store's own database file, so the controller's writes fail as they would
    // with another program holding it. The start itself is still accepted; the pause comes when
    // the first batch's rows cannot be stored.
    if (c.lockInBatch == 0) lock = std::make_unique<StoreLock>(rig.store->Path());
    rig.Start(20, Params(5, 4));
    int answered = 0;
    RolloutSnapshot s = rig.Run(
        [&](int, int) {
          // Taken while the script answers the canary's fifth phone: the batch is already out and
          // its rows are stored, but the rows of wave 2 will fail. The canary's verdicts still
          // reach the controller, because AnswerBatch hands them over directly as well as storing
          // them.
          if (!lock && rig.PhonesPosted() == 5 && ++answered == 5) lock = std::make_unique<StoreLock>(rig.store->Path());
          return Answer{};
        },
        [](const RolloutSnapshot& x) { return x.state == RolloutState::kPaused; });
    ASSERT_TRUE(lock && lock->Held());
    EXPECT_EQ(s.state, RolloutState::kPaused) << s.stateText;
    EXPECT_NE(s.note.find("extras.sqlite"), std::string::npos) << s.note;
    EXPECT_NE(s.note.find("locked"), std::string::npos) << s.note;
    EXPECT_EQ(rig.PhonesPosted(), c.postedBeforePause);
    EXPECT_GT(rig.store->WriteFailures().count, 0u);

    lock.reset();
    rig.controller->Resume();
    s = rig.Run(Ok);
    EXPECT_EQ(s.state, RolloutState::kDone) << s.stateText;
    EXPECT_EQ(rig.PhonesPosted(), 20u) << "every phone once";
    EXPECT_EQ(s.note, "");
    // What the store holds now is the whole rollout, lost rows included.
    rig.controller.reset();
    rig.store->Flush();
    RolloutRecord stored;
    std::int64_t latest = 0;
    std::string error;
    ASSERT_TRUE(ReadLatestRollout(rig.store->Path(), stored, latest, error)) << error;
    EXPECT_EQ(stored.state, RolloutState::kDone);
    ASSERT_EQ(stored.phones.size(), 20u);
    for (const RolloutPhoneRecord& p : stored.phones) EXPECT_EQ(p.row.state, RolloutPhoneState::kMatch) << p.row.seq;
  }
}

TEST(RolloutParamsFile, DefaultsRangesAndHours) {
  TempProgramFolder home;
  RolloutParams d = LoadRolloutParams(home.Path());
  EXPECT_EQ(d.canarySize, 5);
  EXPECT_EQ(d.growthFactor, 4);
  EXPECT_EQ(d.maxWave, 200);
  EXPECT_EQ(d.failPercent, 2);
  EXPECT_EQ(d.minSample, 5);
  EXPECT_EQ(d.soakMinutes, 0);
  EXPECT_EQ(d.restartsPerMinute, 30);
  EXPECT_EQ(RolloutHoursText(d.hoursStart, d.hoursEnd), "00:00-24:00");
  const std::string ini = ExtrasIniPath(home.Path());
  ASSERT_TRUE(profile::WriteValue(ini, "Extras", "Enabled", "1"));
  RolloutParams p = d;
  p.canarySize = 3;
  p.soakMinutes = 15;
  ASSERT_TRUE(ParseRolloutHours("21:30-05:00", p.hoursStart, p.hoursEnd));
  ASSERT_TRUE(SaveRolloutParams(home.Path(), p));
  const RolloutParams back = LoadRolloutParams(home.Path());
  EXPECT_EQ(back.canarySize, 3);
  EXPECT_EQ(back.soakMinutes, 15);
  EXPECT_EQ(RolloutHoursText(back.hoursStart, back.hoursEnd), "21:30-05:00");
  EXPECT_TRUE(LoadExtrasSettings(home.Path()).enabled) << "the other sections are kept";
  // The start of the range is included and the end is not: 04:59 is inside, 05:00 is outside.
  EXPECT_TRUE(InRolloutHours(back, 23 * 60));
  EXPECT_TRUE(InRolloutHours(back, 4 * 60 + 59));
  EXPECT_FALSE(InRolloutHours(back, 5 * 60));
  // Bad values read as defaults.
  for (const auto& [key, value] : std::vector<std::pair<const char*, const char*>>{
           {"CanarySize", "0"}, {"GrowthFactor", "x"}, {"MaxWave", "-5"}, {"FailPercent", "101"},
           {"MinSample", "5a"}, {"SoakMinutes", "99999999"}, {"RestartsPerMinute", ""}, {"Hours", "25:00-26:00"}})
    ASSERT_TRUE(profile::WriteValue(ini, "Rollout", key, value));
  const RolloutParams bad = LoadRolloutParams(home.Path());
  // Comparing the texts checks the parameters together. One bad value must not cost more than its
  // own default.
  EXPECT_EQ(RolloutParamsText(bad), RolloutParamsText(RolloutParams{}));
  int s = 0;
  int e = 0;
  // Refused are a missing half, an empty range, 24:00 as a start, an hour of one digit, minute 60
  // and trailing characters. 24:00 is allowed as an end, as the default text above shows.
  for (const char* text : {"", "10:00", "10:00-10:00", "24:00-01:00", "9:00-10:00", "10:60-11:00", "10:00-11:00x"})
    EXPECT_FALSE(ParseRolloutHours(text, s, e)) << text;
  EXPECT_EQ(RolloutWaveSizes(200, RolloutParams{}), (std::vector<int>{5, 20, 80, 95}));
  RolloutParams small;
  small.maxWave = 50;
  // The growth 5, 20, 80 is cut to 50 from the third wave on. Three waves of 50 bring the total to
  // 175, and the last takes the remaining 25.
  EXPECT_EQ(RolloutWaveSizes(200, small), (std::vector<int>{5, 20, 50, 50, 50, 25}));
}

// The match is made per target and by the version inside the registered file, not by its path. An
// old version registered for the application does not match, app.s registered for boot matches for
// boot alone, and a copy with the same version matches under another name.
TEST(RolloutPlanCheck, SelfUpdateRegistrationOfTheSameFirmwareIsFound) {
  TempProgramFolder home;
  home.WriteFile("Apli/app.s", ProgramFile("A2.01"));
  home.WriteFile("Apli/copy.s", ProgramFile("A2.01"));
  home.WriteFile("Apli/old.s", ProgramFile("A1.00"));
  EXPECT_FALSE(FirmwareRegisteredForSelfUpdate(home.Path(), FirmwareTarget::kApplication, home / "Apli/app.s"));
  home.WriteFile("Config/FirmFilePath.ini", "[VX-100 A]\r\nModelType=A\r\nApliFilePath=" + (home / "Apli/old.s") +
                                                "\r\nBootFilePath=" + (home / "Apli/app.s") + "\r\n");
  EXPECT_FALSE(FirmwareRegisteredForSelfUpdate(home.Path(), FirmwareTarget::kApplication, home / "Apli/app.s"));
  EXPECT_TRUE(FirmwareRegisteredForSelfUpdate(home.Path(), FirmwareTarget::kBoot, home / "Apli/app.s"));
  home.WriteFile("Config/FirmFilePath.ini", "[VX-100 A]\r\nModelType=A\r\nApliFilePath=" + (home / "Apli/copy.s") +
                                                "\r\n");
  EXPECT_TRUE(FirmwareRegisteredForSelfUpdate(home.Path(), FirmwareTarget::kApplication, home / "Apli/app.s"))
      << "another file of the same version";
}

// The cap's window is not stored: after a restart of the program the phones
// written last count as restarting then, so no minute gets more than the cap.
TEST(RolloutResume, TheRestartCapHoldsAcrossARestartOfTheProgram) {
  Rig rig;
  rig.Open();
  RolloutParams params = Params(5, 4);
  params.restartsPerMinute = 5;
  // The waves are 5 and 15. The canary uses up the cap of 5, so wave 2 cannot begin in the same
  // minute.
  rig.Start(20, params);
  // The canary restarts; the next wave waits for the cap's minute.
  rig.Run(Ok, [&](const RolloutSnapshot& s) { return s.note == "再起動上限により待機しています"; });
  std::int64_t restartedAt = 0;
  {
    std::lock_guard lock(rig.port.m);
    ASSERT_EQ(rig.port.batches.size(), 1u);
    restartedAt = rig.port.postedAt.back();
  }
  rig.controller.reset();  // the program ends in the middle of the minute
  rig.now += 10000;
  rig.Open();
  ASSERT_EQ(rig.controller->Snapshot().state, RolloutState::kInterrupted);
  rig.controller->Resume();
  std::int64_t nextAt = 0;
  rig.Run(Ok, [&](const RolloutSnapshot&) {
    std::lock_guard lock(rig.port.m);
    if (rig.port.batches.size() < 2) return false;
    // Taken right after the tick that posted the second batch and before the clock moves again, so
    // it is the time of posting.
    nextAt = rig.now.load();
    return true;
  });
  EXPECT_GE(nextAt, restartedAt + 60000) << "the next batch came " << (nextAt - restartedAt) << " ms after the canary";
}

TEST(RolloutResume, AStoredRolloutThatCannotBeReadIsLeftAsItIsAndANewOneGetsTheNextId) {
  Rig rig;
  rig.Open();
  rig.Start(10, Params(5, 4));
  ASSERT_EQ(rig.Run(Ok).state, RolloutState::kDone);
  const std::int64_t first = rig.controller->Snapshot().id;
  // The controller is gone before the rows are damaged, so it cannot write good ones over them.
  // The flush below makes sure the UPDATE has run before the store is read again.
  rig.controller.reset();
  rig.store->Post([](sqlite3* db) {
    sqlite3_exec(db, "UPDATE rollout_wave SET members='x:y,3' WHERE wave=1; UPDATE rollout SET params='5,4'",
                 nullptr, nullptr, nullptr);
    return true;
  });
  rig.store->Flush();
  rig.Open();
  RolloutSnapshot s = rig.controller->Snapshot();
  EXPECT_EQ(s.state, RolloutState::kNone);
  EXPECT_NE(s.note.find("壊れています"), std::string::npos) << s.note;
  rig.Start(3, Params(5, 4));
  s = rig.Run(Ok);
  EXPECT_EQ(s.state, RolloutState::kDone);
  // The damaged rollout could not be loaded, yet its id still counts as taken. Using it again
  // would overwrite the stored rows that the check below finds untouched.
  EXPECT_EQ(s.id, first + 1);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(rig.store->Path().c_str(), &db), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "SELECT members FROM rollout_wave WHERE rollout_id=? AND wave=1", -1, &st, nullptr);
  sqlite3_bind_int64(st, 1, first);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "x:y,3") << "nothing stored is lost";
  sqlite3_finalize(st);
  sqlite3_close(db);
}

// ---------------------------------------------------------------- kill -9

// The phones' verdicts: a few fail, but not enough to stop (200 phones, 2 %).
Answer ResumeScript(int seq, int) {
  if (seq == 40 || seq == 150) return {0, Verdict::kMismatch};
  if (seq == 70) return {SessionError::kBusy, Verdict::kPending};
  return {};
}

TEST(RolloutResume, KilledInTheMiddleOfWaveThreeComesBackInterruptedAndEndsAsAnUninterruptedRun) {
  // The run without a kill.
  std::vector<RolloutPhoneRow> reference;
  {
    Rig rig;
    rig.Open();
    RolloutParams p = Params(5, 4);
    p.restartsPerMinute = 25;
    rig.Start(200, p);
    const RolloutSnapshot s = rig.Run(ResumeScript);
    ASSERT_EQ(s.state, RolloutState::kDone);
    reference = s.phones;
  }

  TempProgramFolder home;
  home.WriteFile("Apli/app.s", ProgramFile("A2.01"));
  // At 25 restarts a minute the batches are 5 and 20 (waves 1 and 2), then 25,
  // 25, 25 and 5 (wave 3). The child is killed inside its fourth batch: its
  // phones written and their verification entries stored, but the batch's end
  // never reached the controller.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    Rig rig(home.Path());
    rig.Open();
    RolloutParams p = Params(5, 4);
    p.restartsPerMinute = 25;
    rig.Start(200, p);
    rig.killOnAnswer = 4;
    rig.Run(ResumeScript);
    ::_exit(3);  // not reached: the kill comes first
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;

  // Opened after the child has ended, so that the two processes do not use the store at the same
  // time. The clock is set an hour on before Open, well past the few minutes the child's clock had
  // reached.
  Rig rig(home.Path());
  rig.now = kStart + 3600000;
  rig.Open();
  RolloutSnapshot s = rig.controller->Snapshot();
  EXPECT_EQ(s.state, RolloutState::kInterrupted);
  EXPECT_EQ(s.stateText, "中断");
  ASSERT_GE(s.waves.size(), 3u);
  EXPECT_EQ(s.waves[2].state, RolloutWaveState::kCut);
  std::set<std::string> verifiedBefore;
  std::set<std::string> verifyingBefore;
  for (const RolloutPhoneRow& p : s.phones) {
    if (p.state == RolloutPhoneState::kMatch || p.state == RolloutPhoneState::kFailed) verifiedBefore.insert(p.target.termId);
    if (p.state == RolloutPhoneState::kVerifying) verifyingBefore.insert(p.target.termId);
  }
  EXPECT_EQ(verifiedBefore.size(), 50u) << "waves 1, 2 and the first batch of wave 3";
  // The second batch of wave 3 is phones 50 to 74. Without phone 70, whose write was refused as
  // busy, 24 remain whose outcome is known from the stored entries although the batch's end was
  // not reported.
  EXPECT_EQ(verifyingBefore.size(), 24u) << "the second batch of wave 3 but its busy phone: its verdicts still to come";
  rig.controller->Resume();
  // The hub, started again, judges the entries left waiting (here: as the
  // script says), late: once the resumed rollout has posted its first batch.
  bool judged = false;
  // The condition serves as a hook here: it returns false throughout, so the run goes on to its
  // end. It acts once, when the first batch of the resumed rollout is posted and not yet answered.
  // The port's lock is released before the controller is called.
  s = rig.Run(ResumeScript, [&](const RolloutSnapshot&) {
    {
      std::lock_guard lock(rig.port.m);
      if (judged || !rig.port.pending) return false;
    }
    judged = true;
    for (const VerificationEntry& e : rig.store->ReadVerifications(true)) {
      VerificationEntry v = e;
      v.verdict = ResumeScript(std::stoi(e.termId.substr(1)) - 1000, 1).verdict;
      rig.controller->OnVerdict(v);
    }
    return false;
  });
  EXPECT_TRUE(judged);
  EXPECT_EQ(s.state, RolloutState::kDone) << s.stateText;
  {
    std::lock_guard lock(rig.port.m);
    // This port has seen just the batches after the resume, since the child's records died with
    // it. Phones that were verified or waiting for a verdict must not appear in them.
    for (const auto& b : rig.port.batches)
      for (const RolloutTarget& t : b) {
        EXPECT_FALSE(verifiedBefore.count(t.termId)) << t.termId << " written twice";
        EXPECT_FALSE(verifyingBefore.count(t.termId)) << t.termId << " written again while being verified";
      }
  }
  ASSERT_EQ(s.phones.size(), reference.size());
  for (std::size_t i = 0; i < reference.size(); ++i) {
    // Compared are the final state and the verdict, phone by phone. Attempts and wave numbers are
    // left out, as the kill is not required to leave them the same.
    EXPECT_EQ(s.phones[i].state, reference[i].state) << s.phones[i].target.termId;
    EXPECT_EQ(s.phones[i].verdict, reference[i].verdict) << s.phones[i].target.termId;
  }
}

}  // namespace
}  // namespace vx::test
