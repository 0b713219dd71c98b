// The rollout controller: one thread that owns the rollout's record, takes
// the window's and the hub's events in order, steps the waves and keeps every
// change in the store. Rows are made durable before a batch is posted, so a
// crash never leaves a phone written that the store does not know was sent.
#include "extras/rollout.h"

#include <algorithm>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "app/codes.h"
#include "extras/audit_trail.h"
#include "extras/extras_hub.h"
#include "extras/extras_store.h"
#include "extras/rollout_store.h"

namespace vx {

namespace {

constexpr int kMaxRetries = 3;  // a busy phone is tried at most this many times more

// Both busy codes mean the phone was not written and may be tried again. They therefore count
// neither as a restart nor as a failure.
bool IsDeferredOutcome(int outcome) {
  return outcome == SessionError::kBusy || outcome == SessionError::kRemoteBusy;
}

}  // namespace

// All of the controller's state and logic. Other threads only queue events, ask for a pass or copy
// the published snapshot; the record and its working fields are changed by the loop's thread
// alone, which is why the methods on them take no lock. Open, before the thread starts, and the
// destructor, after it is joined, are the exceptions.
struct RolloutController::Impl {
  Impl(ExtrasStore& s, RolloutBatchPort& p, RolloutOptions o) : store(s), port(p), options(std::move(o)) {
    // The clock and the minute of the day can be supplied by the caller; the defaults fill in only
    // what was left empty. Code below must ask Now() and options.minuteOfDay, not the system
    // directly.
    if (!options.nowUtcMs) options.nowUtcMs = UtcNowMs;
    if (!options.minuteOfDay) options.minuteOfDay = LocalMinuteOfDay;
    options.tickMs = std::max(1, options.tickMs);
    options.capWindowMs = std::max(1, options.capWindowMs);
  }

  ExtrasStore& store;
  RolloutBatchPort& port;
  RolloutOptions options;

  // Shared, under the mutex.
  std::mutex mutex;
  std::condition_variable wake;
  std::condition_variable passed;
  std::deque<std::function<void()>> events;
  // Pass numbers for TickNow: a caller raises requested, and the loop raises done to the value it
  // read before it began the pass.
  std::uint64_t requested = 0;
  std::uint64_t done = 0;
  bool stop = false;
  RolloutSink sink;
  RolloutSnapshot published;
  std::thread::id threadId;
  std::thread thread;

  // The controller's thread only.
  RolloutRecord r;
  std::int64_t latestId = 0;
  // What changed since the last Persist. A change to the record that skips the Touch methods or
  // these flags does not reach the store, and without changed it is not published either.
  std::set<int> dirtyPhones;
  std::set<int> dirtyWaves;
  bool dirtyHead = false;
  bool dirtyAll = false;
  bool changed = true;
  std::vector<int> queue;     // phones of the current wave still to be given to a batch
  std::vector<int> inFlight;  // phones of the posted batch
  bool posted = false;
  // Before this time no batch is posted; it is set after a refusal and after a batch that left
  // phones unprocessed, so the loop doesn't retry at each tick.
  std::int64_t retryAt = 0;
  std::deque<std::int64_t> restarts;  // when written phones restarted (at the latest), oldest first
  std::int64_t soakEnd = 0;
  std::string note;
  RolloutRowsLoss loss;

  std::int64_t Now() const { return options.nowUtcMs(); }
  // The sequence number is also the index into r.phones. StartRollout numbers the phones that way,
  // so they must not be reordered or erased.
  RolloutPhoneRecord& P(int seq) { return r.phones[static_cast<std::size_t>(seq)]; }
  void Touch(int seq) {
    dirtyPhones.insert(seq);
    changed = true;
  }
  void TouchWave(std::size_t i) {
    dirtyWaves.insert(static_cast<int>(i));
    changed = true;
  }
  void TouchHead() {
    dirtyHead = true;
    changed = true;
  }
  void SetState(RolloutState s) {
    if (r.state != s) r.state = s;
    TouchHead();
  }
  RolloutWaveRecord* Current() {
    return r.currentWave >= 0 && r.currentWave < static_cast<int>(r.waves.size())
               ? &r.waves[static_cast<std::size_t>(r.currentWave)]
               : nullptr;
  }
  void SetPhone(int seq, RolloutPhoneState s) {
    P(seq).row.state = s;
    Touch(seq);
  }

  // The threshold is judged on the verdicts known so far, and the last argument tells whether this
  // is the first wave.
  bool Exceeded() const {
    int verified = 0;
    int failures = 0;
    CountRolloutVerdicts(r, verified, failures);
    return RolloutThresholdExceeded(r.params, verified, failures, r.currentWave == 0);
  }

  // ------------------------------------------------------------ commands

  std::string StartRollout(const RolloutPlan& plan, const RolloutParams& params) {
    if (RolloutActive(r.state)) return "段階ロールアウトを実行中です";
    // A new record replaces the old one in r, so a rollout that can still be resumed must first be
    // resumed to its end or aborted.
    if (r.state == RolloutState::kInterrupted || r.state == RolloutState::kPaused)
      return "中断または一時停止した段階ロールアウトがあります（再開するか中止してください）";
    if (plan.targets.empty()) return "対象の端末がありません";
    if (plan.expected.empty()) return "ファームウェアファイルの版数を読み取れません";
    RolloutRecord fresh;
    // latestId is kept apart from r, so the new rollout gets an unused id even when the latest
    // record could not be read.
    fresh.id = ++latestId;
    fresh.createdUtcMs = Now();
    fresh.state = RolloutState::kRunning;
    fresh.which = plan.which;
    fresh.filePath = plan.filePath;
    fresh.expected = plan.expected;
    fresh.params = params;
    fresh.waveSizes = RolloutWaveSizes(plan.targets.size(), params);
    for (std::size_t i = 0; i < plan.targets.size(); ++i) {
      RolloutPhoneRecord p;
      p.row.seq = static_cast<int>(i);
      p.row.target = plan.targets[i];
      fresh.phones.push_back(std::move(p));
    }
    fresh.skipped = plan.skipped;
    for (std::size_t i = 0; i < fresh.waveSizes.size(); ++i) {
      RolloutWaveRecord w;
      // Wave numbers in the rows start at 1, while r.currentWave is an index from 0.
      w.row.wave = static_cast<int>(i) + 1;
      w.planned = fresh.waveSizes[i];
      fresh.waves.push_back(std::move(w));
    }
    // The new record goes in whole, and the working state of the previous rollout is dropped with
    // it. The restarts are kept on purpose: phones the previous rollout wrote a moment ago still
    // count towards the cap per window.
    r = std::move(fresh);
    queue.clear();
    inFlight.clear();
    posted = false;
    retryAt = 0;
    note.clear();
    dirtyAll = true;
    changed = true;
    Audit(AuditOperation::kRolloutStart, "開始 " + r.expected + " " + r.filePath, true);
    return {};
  }

  // One row of the audit trail for the rollout's start (with its targets) or end.
  void Audit(std::int32_t code, const std::string& what, bool withTargets) {
    if (options.audit == nullptr) return;
    std::vector<AuditTarget> targets;
    if (withTargets)
      for (const RolloutPhoneRecord& p : r.phones)
        targets.push_back({TrimmedId(p.row.target.termId), p.row.target.mac, p.row.target.ip});
    options.audit->Record(code, "段階ロールアウト " + std::to_string(r.id) + " " + what, std::move(targets));
  }

  void PauseRollout() {
    // Pausing doesn't stop the current wave. It goes on through writing, verifying and soaking,
    // and Step or NextWave turns kPausing into kPaused before the next wave begins.
    if (r.state == RolloutState::kRunning) SetState(RolloutState::kPausing);
  }

  void ResumeRollout() {
    if (r.state == RolloutState::kPausing || r.state == RolloutState::kPaused) {
      SetState(RolloutState::kRunning);
    } else if (r.state == RolloutState::kInterrupted) {
      // A cut wave goes straight back to writing instead of through BeginWave, which would draw
      // new targets from nextTarget. Members in kVerifying are not queued again; they just wait
      // for their verdict. If no member needs writing, the empty queue leads WriteStep on to
      // verification.
      if (RolloutWaveRecord* w = Current(); w && w->row.state == RolloutWaveState::kCut) {
        // Only its phones without a verdict go to a batch again.
        w->row.state = RolloutWaveState::kWriting;
        TouchWave(static_cast<std::size_t>(r.currentWave));
        queue.clear();
        for (const auto& [seq, outcome] : w->members)
          if (P(seq).row.state == RolloutPhoneState::kWriting) queue.push_back(seq);
      }
      SetState(RolloutState::kRunning);
    }
  }

  void AbortRollout() {
    if (r.state == RolloutState::kRunning || r.state == RolloutState::kPausing) {
      // Only the state changes here; Step closes the rollout. While a batch is out, Step does
      // nothing, so the outcomes of phones already written are taken in before Close marks the
      // rest.
      SetState(RolloutState::kAborting);
      if (posted) port.CancelBatch();
    } else if (r.state == RolloutState::kPaused || r.state == RolloutState::kInterrupted) {
      SetState(RolloutState::kAborting);
    }
  }

  // Ends the rollout: what never went to a batch is 「未実施」, a busy phone 「保留」.
  void Close(RolloutState end) {
    for (int seq : queue) SetPhone(seq, P(seq).row.deferrals > 0 ? RolloutPhoneState::kHeld : RolloutPhoneState::kNotRun);
    queue.clear();
    for (RolloutPhoneRecord& p : r.phones) {
      if (p.row.state == RolloutPhoneState::kWaiting || p.row.state == RolloutPhoneState::kWriting)
        SetPhone(p.row.seq, p.row.deferrals > 0 ? RolloutPhoneState::kHeld : RolloutPhoneState::kNotRun);
      if (p.row.state == RolloutPhoneState::kDeferred) SetPhone(p.row.seq, RolloutPhoneState::kHeld);
    }
    for (std::size_t i = 0; i < r.waves.size(); ++i) {
      RolloutWaveState& s = r.waves[i].row.state;
      // Waves already done keep their state. A normal end changes no wave, and other ends mark the
      // unfinished ones as stopped.
      if (s != RolloutWaveState::kDone && !(end == RolloutState::kDone)) {
        s = RolloutWaveState::kStopped;
        TouchWave(i);
      }
    }
    SetState(end);
    int verified = 0;
    int failures = 0;
    CountRolloutVerdicts(r, verified, failures);
    Audit(AuditOperation::kRolloutStop,
          std::string(RolloutStateText(end)) + " (検証 " + std::to_string(verified) + " 台, 失敗 " +
              std::to_string(failures) + " 台)",
          false);
  }

  // ------------------------------------------------------------ events

  int FindPhone(const std::string& termId, std::uint32_t ip) const {
    const std::string id = TrimmedId(termId);
    for (const RolloutPhoneRecord& p : r.phones)
      if (p.row.target.ipAddress == ip && TrimmedId(p.row.target.termId) == id) return p.row.seq;
    return -1;
  }

  void SetMemberOutcome(int seq, int outcome) {
    RolloutWaveRecord* w = Current();
    if (w == nullptr) return;
    for (auto& m : w->members)
      if (m.first == seq) m.second = outcome;
    TouchWave(static_cast<std::size_t>(r.currentWave));
  }

  void ApplyVerdict(int seq) {
    RolloutPhoneRecord& p = P(seq);
    SetPhone(seq, p.row.verdict == Verdict::kMatch ? RolloutPhoneState::kMatch : RolloutPhoneState::kFailed);
  }

  // A phone's batch outcome (from the batch's end, or from the hub's entry after a restart).
  void TakeOutcome(int seq, int outcome) {
    RolloutPhoneRecord& p = P(seq);
    SetMemberOutcome(seq, outcome);
    p.row.outcome = outcome;
    ++p.row.attempts;
    if (IsDeferredOutcome(outcome)) {
      ++p.row.deferrals;
      // The first attempt and three retries may be busy; the fourth deferral makes the phone held.
      // Until then it stays deferred, and BeginWave takes it into the next wave.
      SetPhone(seq, p.row.deferrals > kMaxRetries ? RolloutPhoneState::kHeld : RolloutPhoneState::kDeferred);
    } else if (outcome == SessionError::kSuccess) {
      // The verdict can arrive before the batch reports its end. OnVerdict then only stored it,
      // and it is applied here; otherwise the phone waits in kVerifying.
      if (p.row.verdict != Verdict::kPending)
        ApplyVerdict(seq);
      else
        SetPhone(seq, RolloutPhoneState::kVerifying);
    } else {
      p.row.verdict = Verdict::kWriteFailed;
      SetPhone(seq, RolloutPhoneState::kFailed);
    }
  }

  void BatchEnded(const std::vector<RolloutOutcome>& outcomes) {
    // An end without a posted batch is ignored, so a repeated or late event can't count outcomes
    // twice.
    if (!posted) return;
    posted = false;
    const std::int64_t now = Now();
    std::vector<int> again;
    for (int seq : inFlight) {
      // A phone the batch doesn't mention counts as cancelled, which puts it back in the queue
      // below.
      int outcome = SessionError::kCancelled;
      const RolloutTarget& t = P(seq).row.target;
      for (const RolloutOutcome& o : outcomes)
        if (o.ipAddress == t.ipAddress && TrimmedId(o.termId) == TrimmedId(t.termId)) outcome = o.outcome;
      if (outcome == SessionError::kCancelled || outcome < 0) {
        again.push_back(seq);  // never processed: not written
        continue;
      }
      // The restart follows the write before its outcome comes back: counting
      // it now never counts it too early for the cap.
      if (!IsDeferredOutcome(outcome) && outcome != SessionError::kNoAnswer) restarts.push_back(now);
      TakeOutcome(seq, outcome);
    }
    inFlight.clear();
    // Unprocessed phones go to the front, ahead of those not yet tried. With 4 and 5 unprocessed
    // and 6 and 7 queued, the queue becomes 4, 5, 6, 7.
    queue.insert(queue.begin(), again.begin(), again.end());
    if (!again.empty()) retryAt = now + options.retryMs;
  }

  void BatchRefused() {
    if (!posted) return;
    posted = false;
    // Nothing was written, so the whole batch returns to the front in its old order, with no
    // attempt or restart counted.
    queue.insert(queue.begin(), inFlight.begin(), inFlight.end());
    inFlight.clear();
    retryAt = Now() + options.retryMs;
    note = "通信処理が使用中のため待機しています";
    changed = true;
  }

  void OnVerdict(const VerificationEntry& e) {
    // Only a final verdict on a successful write matters here; failed writes come in through the
    // batch's outcomes. An id of 0 means there is no rollout.
    if (r.id == 0 || e.verdict == Verdict::kPending || e.outcome != SessionError::kSuccess) return;
    if (e.filePath != r.filePath || e.target != r.which) return;
    const int seq = FindPhone(e.termId, e.ipAddress);
    if (seq < 0) return;
    RolloutPhoneRecord& p = P(seq);
    if (p.row.state != RolloutPhoneState::kWriting && p.row.state != RolloutPhoneState::kVerifying) return;
    // The entry must be from this rollout's latest batch for the phone. A write before batchUtcMs
    // belongs to an earlier attempt or to other work, and its verdict would say nothing about this
    // one.
    if (p.batchUtcMs == 0 || e.writtenUtcMs < p.batchUtcMs) return;
    p.row.verdict = e.verdict;
    p.row.reported = e.reported;
    Touch(seq);
    // Three cases: a verifying phone is judged at once; a phone in the posted batch keeps the
    // stored verdict until TakeOutcome applies it; a phone waiting in the queue again is handled
    // below.
    if (p.row.state == RolloutPhoneState::kVerifying) {
      ApplyVerdict(seq);
    } else if (std::find(inFlight.begin(), inFlight.end(), seq) == inFlight.end()) {
      // Written before a restart of the program and judged since: never again.
      queue.erase(std::remove(queue.begin(), queue.end(), seq), queue.end());
      SetMemberOutcome(seq, 0);
      p.row.outcome = 0;
      ++p.row.attempts;
      ApplyVerdict(seq);
    }
  }

  // ------------------------------------------------------------ steps

  void BeginWave(RolloutWaveRecord& w) {
    std::vector<int> members;
    // Takes the next planned phones in plan order and adds the deferred ones. With planned 3,
    // nextTarget 10 and phone 4 deferred, the members are 4, 10, 11, 12, and nextTarget becomes
    // 13. The sort puts the lower numbers first.
    for (int i = 0; i < w.planned && r.nextTarget < static_cast<int>(r.phones.size()); ++i)
      members.push_back(r.nextTarget++);
    for (const RolloutPhoneRecord& p : r.phones)
      if (p.row.state == RolloutPhoneState::kDeferred) members.push_back(p.row.seq);
    std::sort(members.begin(), members.end());
    w.members.clear();
    for (int seq : members) {
      // -1 stands for no outcome yet; SetMemberOutcome replaces it.
      w.members.emplace_back(seq, -1);
      P(seq).row.wave = w.row.wave;
      SetPhone(seq, RolloutPhoneState::kWriting);
    }
    queue = members;
    w.row.state = RolloutWaveState::kWriting;
    TouchWave(static_cast<std::size_t>(r.currentWave));
    TouchHead();
  }

  bool WriteStep(RolloutWaveRecord& w, std::int64_t now) {
    if (!queue.empty() && Exceeded()) {
      // Over the threshold on the verdicts so far: no further write until what
      // is written has its verdict; still over then, the writing ends here.
      for (const auto& [seq, outcome] : w.members)
        if (P(seq).row.state == RolloutPhoneState::kVerifying) return false;
    }
    // Step calls this only with no batch out, so an empty queue means each member has been handed
    // out and has come back. Over the threshold, the phones left in the queue are given up, and
    // VerifyStep then closes the rollout if the threshold is still exceeded.
    if (queue.empty() || Exceeded()) {
      for (int seq : queue)
        SetPhone(seq, P(seq).row.deferrals > 0 ? RolloutPhoneState::kHeld : RolloutPhoneState::kNotRun);
      queue.clear();
      w.row.state = RolloutWaveState::kVerifying;
      TouchWave(static_cast<std::size_t>(r.currentWave));
      return true;
    }
    if (now < retryAt) return false;
    while (!restarts.empty() && restarts.front() <= now - options.capWindowMs) restarts.pop_front();
    // Each phone written restarts, so the batch is no larger than what the cap has left. With a
    // cap of 10, 7 restarts in the window and 5 phones queued, room is 3 and 3 phones go now. The
    // others wait until old restarts leave the window.
    const int room = r.params.restartsPerMinute - static_cast<int>(restarts.size());
    if (room <= 0) {
      // An existing note is kept, and setting this one only once avoids publishing a new snapshot
      // at each tick.
      if (note.empty()) {
        note = "再起動上限により待機しています";
        changed = true;
      }
      return false;
    }
    const std::size_t take = std::min(queue.size(), static_cast<std::size_t>(room));
    std::vector<int> batch(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(take));
    std::vector<RolloutTarget> targets;
    for (int seq : batch) {
      RolloutPhoneRecord& p = P(seq);
      // Set before the rows are stored: after a restart, Reopen uses this time to tell this
      // write's verification from older ones. The old verdict is cleared too, or TakeOutcome would
      // judge a retried phone by its previous attempt.
      p.batchUtcMs = now;
      p.row.verdict = Verdict::kPending;
      p.row.reported.clear();
      Touch(seq);
      targets.push_back(p.row.target);
    }
    // Durable before the first byte goes out.
    Persist();
    store.Flush();
    if (loss.Pending()) {  // a resume after a crash would not know them sent, and write them again
      // The phones are still in the queue, as it is shortened only after the batch is accepted. A
      // resume therefore comes back to this step with the same phones.
      SetState(RolloutState::kPaused);
      note = RolloutStoreFailedNote(store);
      return true;
    }
    const std::int32_t kind = r.which == FirmwareTarget::kBoot ? RequestKind::kWriteBoot : RequestKind::kWriteApp;
    if (!port.StartBatch(kind, r.filePath, targets)) {
      retryAt = now + options.retryMs;
      return false;
    }
    queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(take));
    inFlight = std::move(batch);
    // From here Step stands still until BatchEnded or BatchRefused clears the flag. Both arrive as
    // queued events, so they can't run before these fields are set, even if the port answers
    // during StartBatch.
    posted = true;
    note.clear();
    changed = true;
    return true;
  }

  // Waits until no member is being written or verified. There is no time limit here: the wave
  // moves on only when the verdicts have come in.
  bool VerifyStep(RolloutWaveRecord& w, std::int64_t now) {
    for (const auto& [seq, outcome] : w.members) {
      const RolloutPhoneState s = P(seq).row.state;
      if (s == RolloutPhoneState::kVerifying || s == RolloutPhoneState::kWriting) return false;
    }
    if (Exceeded()) {
      // Marked done before Close, which would otherwise record this finished wave as stopped.
      w.row.state = RolloutWaveState::kDone;
      TouchWave(static_cast<std::size_t>(r.currentWave));
      Close(RolloutState::kThreshold);
      return true;
    }
    // The cast widens before multiplying, so long soaks don't overflow int. 30 minutes give now +
    // 1,800,000 ms; 0 minutes end at the next step. The end time isn't part of the record: a wave
    // cut while soaking is verified and soaked again in full after a resume.
    soakEnd = now + static_cast<std::int64_t>(r.params.soakMinutes) * 60000;
    w.row.state = RolloutWaveState::kSoaking;
    TouchWave(static_cast<std::size_t>(r.currentWave));
    return true;
  }

  // Deferred phones join the next planned wave. After the last planned one, a single retry wave is
  // added for those still deferred; once that has run too, Close marks the remaining ones as held.
  void NextWave() {
    ++r.currentWave;
    TouchHead();
    const bool deferred = std::any_of(r.phones.begin(), r.phones.end(), [](const RolloutPhoneRecord& p) {
      return p.row.state == RolloutPhoneState::kDeferred;
    });
    if (r.currentWave < static_cast<int>(r.waves.size())) {
      if (r.state == RolloutState::kPausing) SetState(RolloutState::kPaused);
      return;
    }
    if (deferred && !(r.waves.empty() || r.waves.back().row.retryWave)) {
      RolloutWaveRecord w;
      w.row.wave = static_cast<int>(r.waves.size()) + 1;
      w.row.retryWave = true;
      // currentWave was raised above and equals the old size, so it now points at the wave just
      // added.
      r.waves.push_back(std::move(w));
      TouchWave(r.waves.size() - 1);
      if (r.state == RolloutState::kPausing) SetState(RolloutState::kPaused);
      return;
    }
    Close(RolloutState::kDone);
  }

  // One step; true when something moved (the loop steps again at once).
  bool Step() {
    if (!RolloutActive(r.state) || posted) return false;
    if (r.state == RolloutState::kAborting) {
      // Nothing more starts; phones written go on being verified.
      Close(RolloutState::kAborted);
      return true;
    }
    const std::int64_t now = Now();
    RolloutWaveRecord* w = Current();
    if (w == nullptr) {
      Close(RolloutState::kDone);
      return true;
    }
    switch (w->row.state) {
      case RolloutWaveState::kPlanned:
      case RolloutWaveState::kWaitHours:
      case RolloutWaveState::kCut:
      case RolloutWaveState::kStopped:
        // The pause is tested before the hours, so a paused rollout doesn't sit in the waiting
        // state until the permitted time.
        if (r.state == RolloutState::kPausing) {
          SetState(RolloutState::kPaused);
          return true;
        }
        if (!InRolloutHours(r.params, options.minuteOfDay(now))) {
          // The state is touched only on the first tick outside the hours, otherwise each tick
          // would store and publish again. Returning false leaves the next test to the next tick.
          if (w->row.state != RolloutWaveState::kWaitHours) {
            w->row.state = RolloutWaveState::kWaitHours;
            TouchWave(static_cast<std::size_t>(r.currentWave));
          }
          return false;
        }
        BeginWave(*w);
        return true;
      case RolloutWaveState::kWriting:
        return WriteStep(*w, now);
      case RolloutWaveState::kVerifying:
        return VerifyStep(*w, now);
      case RolloutWaveState::kSoaking:
        if (now < soakEnd) return false;
        w->row.state = RolloutWaveState::kDone;
        TouchWave(static_cast<std::size_t>(r.currentWave));
        // NextWave can append to r.waves and move its elements, so w must not be used after this
        // call.
        NextWave();
        return true;
      case RolloutWaveState::kDone:
        NextWave();
        return true;
    }
    return false;
  }

  // ------------------------------------------------------------ reopening

  // A rollout found active was cut by the end of the program: its wave is
  // marked, and what the hub learned of its phones meanwhile is taken.
  void Reopen(std::vector<VerificationEntry> entries) {
    if (r.state == RolloutState::kAborting) {
      Close(RolloutState::kAborted);
      return;
    }
    // The cap's window is not stored: it starts again from the phones written last.
    restarts.assign(PhonesRestartingAtReopening(r, Now(), options.capWindowMs), Now());
    if (!RolloutActive(r.state)) return;
    // The rollout doesn't go on by itself after a restart; it waits for Resume or Abort.
    r.state = RolloutState::kInterrupted;
    dirtyHead = true;
    RolloutWaveRecord* w = Current();
    if (w == nullptr) return;
    if (w->row.state == RolloutWaveState::kWaitHours) w->row.state = RolloutWaveState::kPlanned;
    if (w->row.state == RolloutWaveState::kWriting || w->row.state == RolloutWaveState::kVerifying ||
        w->row.state == RolloutWaveState::kSoaking)
      w->row.state = RolloutWaveState::kCut;
    TouchWave(static_cast<std::size_t>(r.currentWave));
    // Walks a copy, because TakeOutcome writes outcomes into w->members during the loop.
    for (const auto& [seq, outcome] : std::vector<std::pair<int, int>>(w->members)) {
      RolloutPhoneRecord& p = P(seq);
      if (p.row.state != RolloutPhoneState::kWriting && p.row.state != RolloutPhoneState::kVerifying) continue;
      // The first match is the latest write, as the entries are sorted newest first. The time test
      // drops those from before the phone's last batch.
      const VerificationEntry* found = nullptr;
      for (const VerificationEntry& e : entries)  // newest first
        if (e.ipAddress == p.row.target.ipAddress && TrimmedId(e.termId) == TrimmedId(p.row.target.termId) &&
            e.filePath == r.filePath && e.target == r.which && p.batchUtcMs != 0 && e.writtenUtcMs >= p.batchUtcMs) {
          found = &e;
          break;
        }
      if (found == nullptr) {
        // Never known as written, or its verification was lost: unverified, written again.
        SetPhone(seq, RolloutPhoneState::kWriting);
        continue;
      }
      // The batch's end never reached the record, so its outcome is taken from the entry. Setting
      // the verdict to pending first makes TakeOutcome leave a successful phone in kVerifying; the
      // verdict, if there is one, is applied just below.
      if (p.row.state == RolloutPhoneState::kWriting) {
        p.row.verdict = Verdict::kPending;
        TakeOutcome(seq, found->outcome);
      }
      if (found->outcome == 0 && found->verdict != Verdict::kPending) {
        p.row.verdict = found->verdict;
        p.row.reported = found->reported;
        ApplyVerdict(seq);
      }
    }
  }

  // ------------------------------------------------------------ output

  void Persist() {
    if (loss.TakeNew()) dirtyAll = true;  // the rows on disk are behind: all of them go again
    if (!dirtyAll && !dirtyHead && dirtyPhones.empty() && dirtyWaves.empty()) return;
    // An id of 0 means no rollout was ever loaded or started, so there is nothing to store. The
    // flags are cleared right after posting; if the rows are lost, loss tells the next call, which
    // then sends all of them.
    if (r.id != 0) PostRolloutRows(store, r, dirtyPhones, dirtyWaves, dirtyAll, loss);
    dirtyAll = dirtyHead = false;
    dirtyPhones.clear();
    dirtyWaves.clear();
  }

  void Publish() {
    if (!changed) return;
    changed = false;
    RolloutSnapshot s = BuildRolloutSnapshot(r, note);
    RolloutSink copy;
    {
      std::lock_guard lock(mutex);
      published = s;
      copy = sink;
    }
    // Called without the lock, so the sink may itself call Snapshot, Pause or Start; with the
    // mutex held, these would deadlock.
    if (copy) copy(s);
  }

  void Loop() {
    std::unique_lock lock(mutex);
    while (!stop) {
      // The result of the wait is ignored on purpose. A timeout also leads to a pass, since retry
      // times, permitted hours, the cap and the soak end move on with the clock and not with an
      // event.
      wake.wait_for(lock, std::chrono::milliseconds(options.tickMs),
                    [&] { return stop || !events.empty() || requested > done; });
      if (stop) break;
      // Read together with the events under one lock, so a pass that reports this number has also
      // run each event queued before the request.
      const std::uint64_t serial = requested;
      std::deque<std::function<void()>> taken;
      taken.swap(events);
      lock.unlock();
      for (auto& e : taken) e();
      // Steps until nothing moves, but at most 1000 times, so a stop or new events get their turn
      // even if steps keep reporting progress.
      for (int i = 0; i < 1000 && Step(); ++i) {
      }
      Persist();
      Publish();
      lock.lock();
      done = std::max(done, serial);
      passed.notify_all();
    }
  }

  void Queue(std::function<void()> e) {
    {
      std::lock_guard lock(mutex);
      events.push_back(std::move(e));
    }
    wake.notify_all();
  }
};

std::unique_ptr<RolloutController> RolloutController::Open(ExtrasStore& store, RolloutBatchPort& port,
                                                           RolloutOptions options, std::string& error) {
  auto impl = std::make_unique<Impl>(store, port, std::move(options));
  // Rows still on their way must be in the database before it is read through its path.
  store.Flush();
  std::string readError;
  if (!ReadLatestRollout(store.Path(), impl->r, impl->latestId, readError)) {
    // A record that cannot be read is left as it is; a new rollout gets the next id.
    if (impl->latestId == 0 && readError.find("壊れて") == std::string::npos) {
      error = readError;
      return nullptr;
    }
    impl->note = readError;
  }
  // Runs before the thread exists, so the record can be changed here without a lock.
  impl->Reopen(store.ReadVerifications(false));
  impl->Persist();
  impl->published = BuildRolloutSnapshot(impl->r, impl->note);
  impl->changed = false;
  Impl* raw = impl.get();
  auto controller = std::unique_ptr<RolloutController>(new RolloutController(std::move(impl)));
  // The pointer stays valid although the unique_ptr was moved, as the object itself doesn't move.
  // The destructor joins the thread before Impl is freed.
  raw->thread = std::thread([raw] { raw->Loop(); });
  raw->threadId = raw->thread.get_id();
  return controller;
}

RolloutController::RolloutController(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

RolloutController::~RolloutController() {
  {
    std::lock_guard lock(m_impl->mutex);
    m_impl->stop = true;
  }
  m_impl->wake.notify_all();
  // Wakes callers waiting in TickNow too; their condition includes stop.
  m_impl->passed.notify_all();
  if (m_impl->thread.joinable()) m_impl->thread.join();
  // The loop leaves without a last Persist when it sees stop, so changes still marked dirty are
  // posted here, once no other thread touches the record.
  m_impl->Persist();
}

void RolloutController::SetSink(RolloutSink sink) {
  std::lock_guard lock(m_impl->mutex);
  m_impl->sink = std::move(sink);
}

bool RolloutController::Start(const RolloutPlan& plan, const RolloutParams& params, std::string& error) {
  Impl* impl = m_impl.get();
  // On the controller's own thread, for instance from the sink, waiting for the queued event would
  // block the thread that has to run it, so the start is done directly.
  if (std::this_thread::get_id() == impl->threadId) {
    error = impl->StartRollout(plan, params);
    return error.empty();
  }
  // Shared, because std::function needs a copyable callable and the event may outlive this call.
  // The plan and the parameters are captured by value for the same reason.
  auto promise = std::make_shared<std::promise<std::string>>();
  std::future<std::string> result = promise->get_future();
  impl->Queue([impl, promise, plan, params] { promise->set_value(impl->StartRollout(plan, params)); });
  if (result.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    error = "段階ロールアウトを開始できません";
    return false;
  }
  error = result.get();
  if (!error.empty()) return false;
  // Waits for a complete pass, so Snapshot already shows the new rollout when Start returns.
  TickNow();
  return true;
}

void RolloutController::Pause() {
  Impl* impl = m_impl.get();
  impl->Queue([impl] { impl->PauseRollout(); });
}

void RolloutController::Resume() {
  Impl* impl = m_impl.get();
  impl->Queue([impl] { impl->ResumeRollout(); });
}

void RolloutController::Abort() {
  Impl* impl = m_impl.get();
  impl->Queue([impl] { impl->AbortRollout(); });
}

void RolloutController::BatchEnded(std::vector<RolloutOutcome> outcomes) {
  Impl* impl = m_impl.get();
  impl->Queue([impl, outcomes = std::move(outcomes)] { impl->BatchEnded(outcomes); });
}

void RolloutController::BatchRefused() {
  Impl* impl = m_impl.get();
  impl->Queue([impl] { impl->BatchRefused(); });
}

void RolloutController::OnVerdict(const VerificationEntry& entry) {
  Impl* impl = m_impl.get();
  impl->Queue([impl, entry] { impl->OnVerdict(entry); });
}

RolloutSnapshot RolloutController::Snapshot() const {
  // Copies the last published snapshot, which may lag behind events still in the queue; TickNow
  // first gives a current one.
  std::lock_guard lock(m_impl->mutex);
  return m_impl->published;
}

void RolloutController::TickNow() {
  Impl* impl = m_impl.get();
  if (std::this_thread::get_id() == impl->threadId) return;
  std::unique_lock lock(impl->mutex);
  // A pass already running read the old number and can't satisfy this wait. If it took 4 and the
  // request becomes 5, it ends with done at 4, and the caller waits for the next pass.
  const std::uint64_t serial = ++impl->requested;
  impl->wake.notify_all();
  impl->passed.wait(lock, [&] { return impl->done >= serial || impl->stop; });
}

void RolloutController::Flush() {
  // The order matters: the pass posts the changed rows, and the store's flush then writes them
  // out.
  TickNow();
  m_impl->store.Flush();
}

}  // namespace vx
