// The drift check's run: batches handed to the read port one at a time,
// phones busy with a call asked again, results to the sink.
#include "extras/drift.h"

#include <algorithm>
#include <set>

#include "extras/drift_check_impl.h"
#include "extras/extras_hub.h"
#include "extras/extras_settings.h"

namespace vx {

using namespace drift_detail;

// Worker thread loop. The mutex is held while waiting and while touching the queue, but released
// around Pump and every event, because both lock it again themselves. Job state such as pending,
// batchOut and cancel is touched only from here, so it needs no lock.
void DriftCheck::Impl::Run() {
  std::unique_lock lock(mutex);
  for (;;) {
    const auto due = [&] { return wakeAt != 0 && SteadyNow() >= wakeAt; };
    if (wakeAt != 0)
      wake.wait_for(lock, std::chrono::milliseconds(std::max<SteadyMs>(1, wakeAt - SteadyNow())),
                    [&] { return stop || !events.empty() || due(); });
    else
      wake.wait(lock, [&] { return stop || !events.empty(); });
    // Events still queued at this point are dropped, not run.
    if (stop) return;
    if (due()) {
      // Cleared before Pump, which may set a new wake time that must survive.
      wakeAt = 0;
      lock.unlock();
      Pump();
      lock.lock();
    }
    while (!events.empty()) {
      auto event = std::move(events.front());
      events.pop_front();
      lock.unlock();
      event();
      lock.lock();
      // Counted only after the event has returned, so Flush waits for its effects and not just for
      // its removal from the queue.
      ++handled;
      idle.notify_all();
    }
  }
}

void DriftCheck::Impl::Publish(const DriftResult& r) {
  {
    std::lock_guard lock(mutex);
    ++progress.done;
  }
  Tell([&](DriftSink& s) { s.OnDriftResult(r); });
}

void DriftCheck::Impl::TellProgress() {
  DriftProgress p;
  {
    std::lock_guard lock(mutex);
    p = progress;
  }
  Tell([&](DriftSink& s) { s.OnDriftProgress(p); });
}

// The result is stored before Publish raises progress.done, so a reader never sees a count ahead
// of the stored results.
void DriftCheck::Impl::Finish(const Job& job, DriftResult r) {
  r.target = job.target;
  r.kind = job.kind;
  r.attempts = job.attempts;
  r.checkedUtcMs = clock();
  {
    std::lock_guard lock(mutex);
    if (job.index < results.size()) results[job.index] = r;
  }
  Publish(r);
}

void DriftCheck::Impl::FailRead(const Job& job, std::int32_t outcome) {
  DriftResult r;
  r.state = DriftState::kReadFailed;
  r.outcome = outcome;
  r.outcomeText = SessionErrorText(outcome);
  Finish(job, std::move(r));
}

// Job indexes follow target order, then kind: two targets with two kinds each give 0 and 1 for the
// first, 2 and 3 for the second. Each index is the job's slot in results, whatever order the reads
// finish in.
void DriftCheck::Impl::Begin(DriftRequest request) {
  std::error_code ec;
  std::filesystem::create_directories(folder + "Data/Extras/Shadow", ec);
  pending.clear();
  cancel = false;
  definitions.clear();  // a definition changed since the last run counts
  std::size_t count = 0;
  std::set<std::string> seen;
  // The address is tested first, so an entry without one does not use up its terminal ID; a later
  // entry with the same ID and an address still counts.
  for (const DriftTarget& t : request.targets) {
    // A terminal ID given twice would read into the same shadow file twice.
    if (t.ipAddress == 0 || !seen.insert(Trimmed(t.termId)).second) continue;
    for (int k = 0; k < kDriftFileKindCount; ++k)
      if (request.kinds[k]) pending.push_back({count++, t, static_cast<DriftFileKind>(k), 0, 0});
  }
  {
    std::lock_guard lock(mutex);
    results.assign(count, std::nullopt);
    progress = DriftProgress{0, static_cast<int>(count), 0, DriftFileKind::kSystem};
  }
  TellProgress();
  Pump();
}

// running falls before the sink is told, so a Start made from that moment on is accepted.
void DriftCheck::Impl::End() {
  bool cancelled;
  {
    std::lock_guard lock(mutex);
    if (!running) return;
    running = false;
    cancelled = cancel;
  }
  Tell([&](DriftSink& s) { s.OnDriftEnd(cancelled); });
}

// Decides the next step of a run: nothing while a batch is out, otherwise cancel, end, sleep until
// a retry is due, or post one batch of a single kind. Worker thread only.
void DriftCheck::Impl::Pump(bool mayEnd) {
  if (batchOut) return;
  {
    std::lock_guard lock(mutex);
    if (!running) return;
  }
  // The end waits for the results of the batch that has just come back.
  if ((cancel || pending.empty()) && !mayEnd) return;
  if (cancel) {
    // Every waiting job still gets a result, so progress.done reaches the total on a cancelled run
    // too.
    for (const Job& job : pending) FailRead(job, SessionError::kCancelled);
    pending.clear();
    End();
    return;
  }
  if (pending.empty()) {
    End();
    return;
  }
  const SteadyMs now = SteadyNow();
  std::optional<DriftFileKind> kind;
  SteadyMs earliest = 0;
  // Picks the lowest kind that has a due job. Zero in earliest means not set yet; a fresh job's
  // notBefore of 0 cannot confuse this, since such a job is due at once and earliest is then
  // unused.
  for (const Job& job : pending) {
    if (job.notBefore <= now && (!kind || static_cast<int>(job.kind) < static_cast<int>(*kind))) kind = job.kind;
    if (earliest == 0 || job.notBefore < earliest) earliest = job.notBefore;
  }
  if (!kind) {
    SetWake(earliest);
    return;
  }
  std::vector<Job> batch;
  std::vector<Job> rest;
  // Example: A (kind 0, due), B (kind 1, due) and C (kind 0, due in 5 s) give a batch of A, with B
  // and C left in pending.
  for (Job& job : pending) (job.kind == *kind && job.notBefore <= now ? batch : rest).push_back(std::move(job));
  pending = std::move(rest);
  Post(*kind, std::move(batch));
}

void DriftCheck::Impl::SetWake(SteadyMs at) {
  {
    std::lock_guard lock(mutex);
    // Zero means no timer, so the time is raised to at least 1.
    wakeAt = std::max<SteadyMs>(at, 1);
  }
  wake.notify_one();
}

void DriftCheck::Impl::Post(DriftFileKind kind, std::vector<Job> batch) {
  DriftReadPort readPort;
  {
    std::lock_guard lock(mutex);
    readPort = port;
    progress.kind = kind;
    progress.deferred = 0;
    // Pending no longer holds this batch, so this counts only the jobs that were read before and
    // wait for another try.
    for (const Job& j : pending) progress.deferred += j.attempts > 0;
  }
  if (!readPort) {
    // Nobody to read through: nothing can be read.
    for (const Job& job : batch) FailRead(job, SessionError::kOther);
    TellProgress();
    Pump();
    return;
  }
  std::vector<TargetRecord> targets;
  for (Job& job : batch) {
    // Counted when the batch goes out; BatchEnded takes it back if the port refuses.
    ++job.attempts;
    const std::string shadow = DriftShadowPath(folder, kind, job.target.termId);
    // A file left from an earlier read must not be compared as if it were this one's.
    RemoveFile(shadow);
    TargetRecord t;
    t.termId = job.target.termId;
    t.machineName = job.target.machineName;
    t.macAddress = job.target.mac;
    t.ipAddress = job.target.ipAddress;
    t.udpPort = job.target.udpPort;
    t.localPath = shadow;  // the read's file goes here, never over the PC copy
    targets.push_back(std::move(t));
  }
  // Set before the port is called; until BatchEnded clears it, Pump does nothing.
  batchOut = true;
  TellProgress();
  auto shared = std::make_shared<std::vector<Job>>(std::move(batch));
  // The callback may come on any thread, so it only queues. It goes through its own copy of relay,
  // whose impl pointer the destructor clears, and not directly through this. The batch is moved
  // out when the answer is handled, so one answer per call is expected.
  readPort(DriftReadRequestKind(kind), std::move(targets),
           [this, relay = relay, shared](std::vector<TargetRecord> done, bool ran) {
             relay->Queue([this, shared, done = std::move(done), ran]() mutable {
               BatchEnded(std::move(*shared), done, ran);
             });
           });
}

void DriftCheck::Impl::BatchEnded(std::vector<Job> batch, const std::vector<TargetRecord>& done, bool ran) {
  batchOut = false;
  if (!ran) {
    // Refused as busy: the same phones are offered again a little later.
    const SteadyMs at = SteadyNow() + options.refusedRetryMs;
    for (Job& job : batch) {
      // A refusal is not an attempt, so it uses up none of busyRetries.
      --job.attempts;
      job.notBefore = at;
      pending.push_back(std::move(job));
    }
    Pump();
    return;
  }
  std::vector<std::pair<Job, std::int32_t>> ended;
  const SteadyMs retryAt = SteadyNow() + options.busyRetryDelayMs;
  for (std::size_t i = 0; i < batch.size(); ++i) {
    // Answers are matched to jobs by position; a job without an answer fails with kOther.
    const std::int32_t outcome = i < done.size() ? done[i].status : SessionError::kOther;
    const bool busy = outcome == SessionError::kBusy || outcome == SessionError::kRemoteBusy;
    // With busyRetries at 2, a phone busy on reads 1 and 2 is asked again; busy on read 3, it
    // fails (3 <= 2 is false). After a cancel nothing is retried.
    if (busy && batch[i].attempts <= options.busyRetries && !cancel) {
      batch[i].notBefore = retryAt;
      pending.push_back(std::move(batch[i]));
    } else {
      ended.emplace_back(std::move(batch[i]), outcome);
    }
  }
  // The next batch goes out first: the comparisons run while it reads.
  Pump(false);
  for (auto& [job, outcome] : ended) {
    if (outcome == SessionError::kSuccess)
      Compare(job);
    else
      FailRead(job, outcome);
    // Removed only after Compare has run. The batch already posted cannot be using this path, as a
    // terminal ID and kind occur once per run.
    RemoveFile(DriftShadowPath(folder, job.kind, job.target.termId));
  }
  TellProgress();
  // If a batch went out above, its return pumps again; otherwise this call may end the run, now
  // that the results are out.
  if (!batchOut) Pump();
}

// ---- The public face ------------------------------------------------------------

std::unique_ptr<DriftCheck> DriftCheck::Open(const std::string& programFolder, ExtrasStore& store,
                                             std::string& error, Clock clock) {
  return Open(programFolder, store, error, std::move(clock), Options{});
}

std::unique_ptr<DriftCheck> DriftCheck::Open(const std::string& programFolder, ExtrasStore& store,
                                             std::string& error, Clock clock, Options options) {
  std::string salt = DriftSalt(programFolder);
  if (salt.empty()) {
    error = ExtrasIniPath(programFolder) + ": 設定ドリフト検査の鍵を保存できません";
    return nullptr;
  }
  auto impl = std::make_unique<Impl>(programFolder, store, clock ? std::move(clock) : Clock(UtcNowMs), options,
                                     std::move(salt));
  return std::unique_ptr<DriftCheck>(new DriftCheck(std::move(impl)));
}

// The relay is connected before the thread starts. The thread keeps this, so the object must stay
// at its address.
DriftCheck::DriftCheck(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {
  m_impl->relay->impl = m_impl.get();
  m_impl->thread = std::thread([this] { m_impl->Run(); });
}

// The order matters: cut the relay so late reads no longer reach the Impl, stop the worker and
// drop the sink, join, then flush what the worker wrote. It must not run on the worker itself, for
// instance from a sink call, as a thread cannot join itself.
DriftCheck::~DriftCheck() {
  {
    std::lock_guard lock(m_impl->relay->mutex);
    m_impl->relay->impl = nullptr;
  }
  {
    std::lock_guard lock(m_impl->mutex);
    m_impl->stop = true;
    m_impl->sink = nullptr;
  }
  m_impl->wake.notify_all();
  m_impl->thread.join();
  m_impl->store.Flush();
}

void DriftCheck::SetReadPort(DriftReadPort port) {
  std::lock_guard lock(m_impl->mutex);
  m_impl->port = std::move(port);
}

void DriftCheck::SetSink(DriftSink* sink) {
  // Code that needs both locks must take sinkMutex first, as here, or the two can deadlock.
  std::lock_guard calling(m_impl->sinkMutex);
  std::lock_guard lock(m_impl->mutex);
  m_impl->sink = sink;
}

DriftSettings DriftCheck::Settings() const {
  std::lock_guard lock(m_impl->mutex);
  return m_impl->settings;
}

void DriftCheck::ApplySettings(const DriftSettings& settings) {
  std::lock_guard lock(m_impl->mutex);
  m_impl->settings = settings;
}

bool DriftCheck::Start(DriftRequest request) {
  const bool anyKind = std::any_of(std::begin(request.kinds), std::end(request.kinds), [](bool k) { return k; });
  const bool anyTarget =
      std::any_of(request.targets.begin(), request.targets.end(), [](const DriftTarget& t) { return t.ipAddress != 0; });
  {
    std::lock_guard lock(m_impl->mutex);
    if (m_impl->running || m_impl->importing || !anyKind || !anyTarget) return false;
    // Set here and not in Begin, so a second Start or StartImport is refused even before the
    // worker gets to the first.
    m_impl->running = true;
  }
  m_impl->Queue([this, request = std::move(request)]() mutable { m_impl->Begin(std::move(request)); });
  return true;
}

// While a batch is out, Pump returns at once; the batch's finished reads are still compared when
// it comes back, and the rest is then cancelled. Without a run this has no effect, as Begin clears
// the flag.
void DriftCheck::Cancel() {
  m_impl->Queue([this] {
    m_impl->cancel = true;
    m_impl->Pump();
  });
}

bool DriftCheck::Running() const {
  std::lock_guard lock(m_impl->mutex);
  return m_impl->running;
}

DriftProgress DriftCheck::Progress() const {
  std::lock_guard lock(m_impl->mutex);
  return m_impl->progress;
}

// Results come in job order, leaving out the jobs not finished yet.
std::vector<DriftResult> DriftCheck::Results() const {
  std::lock_guard lock(m_impl->mutex);
  std::vector<DriftResult> out;
  for (const auto& r : m_impl->results)
    if (r) out.push_back(*r);
  return out;
}

bool DriftCheck::StartImport(const DriftTarget& target, DriftFileKind kind, std::int64_t phoneVersion) {
  {
    std::lock_guard lock(m_impl->mutex);
    if (m_impl->running || m_impl->importing || target.ipAddress == 0) return false;
    m_impl->importing = true;
  }
  m_impl->Queue([this, target, kind, phoneVersion] { m_impl->Import(target, kind, phoneVersion); });
  return true;
}

std::vector<DriftVersion> DriftCheck::History(const std::string& termId, DriftFileKind kind) const {
  Flush();
  return m_impl->history.Versions(Trimmed(termId), kind);
}

// Empty when either version or its stored content cannot be read. The older version's kind decides
// how both are parsed, so both must be of the same kind.
std::vector<DriftKeyRow> DriftCheck::Difference(std::int64_t older, std::int64_t newer,
                                                const std::string& machineName) const {
  Flush();
  const auto a = m_impl->history.Version(older);
  const auto b = m_impl->history.Version(newer);
  std::string aBytes, bBytes;
  if (!a || !b || !m_impl->history.Blob(a->blob, aBytes) || !m_impl->history.Blob(b->blob, bBytes)) return {};
  const bool phoneBook = a->kind == DriftFileKind::kPhoneBook;
  return DiffDriftContent(ParseDriftCanonical(aBytes, phoneBook), ParseDriftCanonical(bBytes, phoneBook),
                          LoadDriftDefinitionKeys(m_impl->folder, a->kind, machineName), {});
}

// Never call this, History or Difference from the worker, sink calls included: the running event
// is counted only after it returns, so the wait would not end.
void DriftCheck::Flush() const {
  {
    std::unique_lock lock(m_impl->mutex);
    m_impl->idle.wait(lock, [&] { return m_impl->handled >= m_impl->queued; });
  }
  // Second, because the events just waited for may themselves have queued writes to the store.
  m_impl->store.Flush();
}

namespace {

// The writes the history keeps: the write commands, the scheduled write and
// the terminal-initiated update.
bool WritesSettingFiles(std::int32_t requestKind) {
  switch (requestKind) {
    case RequestKind::kWriteSystem:
    case RequestKind::kWriteUser:
    case RequestKind::kWritePhoneBook:
    case RequestKind::kWriteCommon:
    case RequestKind::kSchedWrite:
    case RequestKind::kRemoteLookupAnswer:
      return true;
    default:
      return false;
  }
}

}  // namespace

void DriftCheck::OnTargetStart(std::int32_t requestKind, const TargetRecord& target) {
  if (!WritesSettingFiles(requestKind)) return;
  // The target is copied, as the event runs after the caller's reference may have gone.
  m_impl->Queue([this, requestKind, copy = target] { m_impl->WriteStarted(requestKind, copy); });
}

void DriftCheck::OnTargetOutcome(std::int32_t requestKind, const TargetRecord& target, std::int32_t outcome) {
  if (!WritesSettingFiles(requestKind)) return;
  m_impl->Queue([this, requestKind, copy = target, outcome] { m_impl->WriteEnded(requestKind, copy, outcome); });
}

}  // namespace vx
