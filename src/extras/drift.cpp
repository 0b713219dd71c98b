#include "extras/drift.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

#include "app/codes.h"
#include "extras/drift_compare.h"
#include "extras/drift_history.h"
#include "extras/extras_hub.h"
#include "extras/extras_store.h"
#include "platform/file_util.h"
#include "platform/text_util.h"

namespace vx {

namespace {

using SteadyMs = std::int64_t;
SteadyMs SteadyNow() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// The kind of a setting file by its name, as the write commands name them.
std::optional<DriftFileKind> KindOfLocalPath(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (StartsWith(name, "vex_sys") || StartsWith(name, "zep_sys")) return DriftFileKind::kSystem;
  if (StartsWith(name, "vex_user") || StartsWith(name, "zep_user")) return DriftFileKind::kUser;
  if (StartsWith(name, "vex_dial")) return DriftFileKind::kPhoneBook;
  return std::nullopt;
}

void RemoveFile(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
}

}  // namespace

struct DriftCheck::Impl {
  // A phone's file still to be read in the run.
  struct Job {
    std::size_t index = 0;  // its place in the results
    DriftTarget target;
    DriftFileKind kind = DriftFileKind::kSystem;
    int attempts = 0;
    SteadyMs notBefore = 0;
  };
  // A file as the write command sent it, taken when its target was handed out.
  struct Written {
    DriftFileKind kind;
    std::string canonical;
    std::string fileSha;
  };

  Impl(std::string programFolder, ExtrasStore& s, Clock c, Options o, std::string saltText)
      : folder(std::move(programFolder)),
        store(s),
        clock(std::move(c)),
        options(o),
        salt(std::move(saltText)),
        history(folder, store),
        settings(LoadDriftSettings(folder)) {}

  std::string folder;
  ExtrasStore& store;
  Clock clock;
  Options options;
  std::string salt;
  DriftHistory history;

  mutable std::mutex mutex;
  std::condition_variable wake;
  std::condition_variable idle;
  std::deque<std::function<void()>> events;
  std::uint64_t queued = 0;
  std::uint64_t handled = 0;
  bool stop = false;
  SteadyMs wakeAt = 0;  // 0: no timed step
  // Shared with the callers, under the mutex.
  DriftSettings settings;
  DriftReadPort port;
  DriftSink* sink = nullptr;
  bool running = false;
  bool importing = false;
  DriftProgress progress;
  std::vector<std::optional<DriftResult>> results;

  // The check's thread only.
  std::vector<Job> pending;
  bool batchOut = false;
  bool cancel = false;
  std::map<std::string, std::vector<Written>> writes;  // by target, while its write runs
  std::map<std::string, DriftDefinitionKeys> definitions;
  std::thread thread;

  void Queue(std::function<void()> event) {
    {
      std::lock_guard lock(mutex);
      events.push_back(std::move(event));
      ++queued;
    }
    wake.notify_one();
  }

  void Run() {
    std::unique_lock lock(mutex);
    for (;;) {
      const auto due = [&] { return wakeAt != 0 && SteadyNow() >= wakeAt; };
      if (wakeAt != 0)
        wake.wait_for(lock, std::chrono::milliseconds(std::max<SteadyMs>(1, wakeAt - SteadyNow())),
                      [&] { return stop || !events.empty() || due(); });
      else
        wake.wait(lock, [&] { return stop || !events.empty(); });
      if (stop) return;
      if (due()) {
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
        ++handled;
        idle.notify_all();
      }
    }
  }

  DriftSink* Sink() {
    std::lock_guard lock(mutex);
    return sink;
  }
  std::vector<std::string> VolatileKeys() {
    std::lock_guard lock(mutex);
    return settings.volatileKeys;
  }

  const DriftDefinitionKeys& Definition(const std::string& model, DriftFileKind kind) {
    const std::string key = std::to_string(static_cast<int>(kind)) + "/" + model;
    auto it = definitions.find(key);
    if (it == definitions.end()) it = definitions.emplace(key, LoadDriftDefinitionKeys(folder, kind, model)).first;
    return it->second;
  }

  std::string FileHash(const std::string& path) {
    std::string bytes;
    if (!ReadWholeFile(path, bytes)) return {};
    // Salted: a file's hash must give none of its secrets away.
    return Sha256Hex(salt + bytes);
  }

  // ---- The write history -------------------------------------------------

  static std::string WriteKey(std::int32_t kind, const TargetRecord& t) {
    return std::to_string(kind) + "|" + Trimmed(t.termId) + "|" + std::to_string(t.ipAddress);
  }

  std::vector<std::pair<DriftFileKind, std::string>> WrittenFiles(std::int32_t requestKind, const TargetRecord& t) {
    std::vector<std::pair<DriftFileKind, std::string>> files;
    switch (requestKind) {
      case RequestKind::kWriteSystem:
        files.emplace_back(DriftFileKind::kSystem, t.localPath);
        break;
      case RequestKind::kWriteUser:
        files.emplace_back(DriftFileKind::kUser, t.localPath);
        break;
      case RequestKind::kWritePhoneBook:
        files.emplace_back(DriftFileKind::kPhoneBook, t.localPath);
        break;
      case RequestKind::kWriteCommon:
        if (const auto kind = KindOfLocalPath(t.localPath)) files.emplace_back(*kind, t.localPath);
        break;
      case RequestKind::kSchedWrite:
        for (int i = 0; i < t.fileCount && i < static_cast<int>(t.localPaths.size()); ++i)
          if (const auto kind = KindOfLocalPath(t.localPaths[i])) files.emplace_back(*kind, t.localPaths[i]);
        break;
      default:
        break;
    }
    return files;
  }

  void WriteStarted(std::int32_t requestKind, const TargetRecord& t) {
    std::vector<Written> files;
    for (const auto& [kind, path] : WrittenFiles(requestKind, t)) {
      DriftContent content;
      if (path.empty() || !FileExists(path) || !ReadDriftContent(path, kind, content)) continue;
      RedactDriftContent(content, Definition(t.machineName, kind), salt);
      files.push_back({kind, SerializeDriftContent(content), FileHash(path)});
    }
    if (!files.empty()) writes[WriteKey(requestKind, t)] = std::move(files);
  }

  void WriteEnded(std::int32_t requestKind, const TargetRecord& t, std::int32_t outcome) {
    const auto it = writes.find(WriteKey(requestKind, t));
    if (it == writes.end()) return;
    std::vector<Written> files = std::move(it->second);
    writes.erase(it);
    if (outcome != SessionError::kSuccess) return;
    const std::int64_t at = clock();
    for (const Written& w : files) history.Put(Trimmed(t.termId), w.kind, DriftSource::kWrite, at, w.canonical, w.fileSha);
  }

  // ---- The run -------------------------------------------------------------

  void Publish(const DriftResult& r) {
    {
      std::lock_guard lock(mutex);
      ++progress.done;
    }
    DriftSink* s = Sink();
    if (s) s->OnDriftResult(r);
  }

  void TellProgress() {
    DriftProgress p;
    {
      std::lock_guard lock(mutex);
      p = progress;
    }
    DriftSink* s = Sink();
    if (s) s->OnDriftProgress(p);
  }

  void Finish(const Job& job, DriftResult r) {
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

  void FailRead(const Job& job, std::int32_t outcome) {
    DriftResult r;
    r.state = DriftState::kReadFailed;
    r.outcome = outcome;
    r.outcomeText = SessionErrorText(outcome);
    Finish(job, std::move(r));
  }

  void Begin(DriftRequest request) {
    std::error_code ec;
    std::filesystem::create_directories(folder + "Data/Extras/Shadow", ec);
    pending.clear();
    cancel = false;
    std::size_t count = 0;
    for (const DriftTarget& t : request.targets) {
      if (t.ipAddress == 0) continue;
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

  void End() {
    bool cancelled;
    {
      std::lock_guard lock(mutex);
      if (!running) return;
      running = false;
      cancelled = cancel;
    }
    DriftSink* s = Sink();
    if (s) s->OnDriftEnd(cancelled);
  }

  // Hands out the next batch when none is out: the first file kind with
  // phones ready, all of them at once (the engine runs them ten at a time).
  void Pump() {
    if (batchOut) return;
    {
      std::lock_guard lock(mutex);
      if (!running) return;
    }
    if (cancel) {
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
    for (Job& job : pending) (job.kind == *kind && job.notBefore <= now ? batch : rest).push_back(std::move(job));
    pending = std::move(rest);
    Post(*kind, std::move(batch));
  }

  void SetWake(SteadyMs at) {
    {
      std::lock_guard lock(mutex);
      wakeAt = std::max<SteadyMs>(at, 1);
    }
    wake.notify_one();
  }

  void Post(DriftFileKind kind, std::vector<Job> batch) {
    DriftReadPort readPort;
    {
      std::lock_guard lock(mutex);
      readPort = port;
      progress.kind = kind;
      progress.deferred = 0;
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
      ++job.attempts;
      const std::string shadow = DriftShadowPath(folder, kind, job.target.termId);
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
    batchOut = true;
    TellProgress();
    auto shared = std::make_shared<std::vector<Job>>(std::move(batch));
    readPort(DriftReadRequestKind(kind), std::move(targets), [this, shared](std::vector<TargetRecord> done, bool ran) {
      Queue([this, shared, done = std::move(done), ran]() mutable { BatchEnded(std::move(*shared), done, ran); });
    });
  }

  void BatchEnded(std::vector<Job> batch, const std::vector<TargetRecord>& done, bool ran) {
    batchOut = false;
    if (!ran) {
      // Refused as busy: the same phones are offered again a little later.
      const SteadyMs at = SteadyNow() + options.refusedRetryMs;
      for (Job& job : batch) {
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
      const std::int32_t outcome = i < done.size() ? done[i].status : SessionError::kOther;
      const bool busy = outcome == SessionError::kBusy || outcome == SessionError::kRemoteBusy;
      if (busy && batch[i].attempts <= options.busyRetries && !cancel) {
        batch[i].notBefore = retryAt;
        pending.push_back(std::move(batch[i]));
      } else {
        ended.emplace_back(std::move(batch[i]), outcome);
      }
    }
    // The next batch goes out first: the comparisons run while it reads.
    Pump();
    for (auto& [job, outcome] : ended) {
      if (outcome == SessionError::kSuccess)
        Compare(job);
      else
        FailRead(job, outcome);
      RemoveFile(DriftShadowPath(folder, job.kind, job.target.termId));
    }
    TellProgress();
    if (!batchOut) Pump();
  }

  // The phone's file against the PC copy and the last write.
  void Compare(const Job& job) {
    const std::string termKey = Trimmed(job.target.termId);
    const std::string shadow = DriftShadowPath(folder, job.kind, job.target.termId);
    const std::string pcPath = DriftPcCopyPath(folder, job.kind, job.target.termId);
    const DriftDefinitionKeys& keys = Definition(job.target.machineName, job.kind);
    const std::vector<std::string> volatileKeys = VolatileKeys();
    DriftContent phone;
    if (!FileExists(shadow) || !ReadDriftContent(shadow, job.kind, phone)) {
      FailRead(job, SessionError::kOther);
      return;
    }
    RemoveFile(shadow);
    RedactDriftContent(phone, keys, salt);
    const std::int64_t at = clock();
    DriftResult r;
    r.phoneVersion = history.Put(termKey, job.kind, DriftSource::kRead, at, SerializeDriftContent(phone), {}).id;
    DriftContent pc;
    pc.phoneBook = job.kind == DriftFileKind::kPhoneBook;
    if (!FileExists(pcPath)) {
      r.state = DriftState::kNoPcCopy;
      r.rows = DiffDriftContent(pc, phone, keys, volatileKeys);
      Finish(job, std::move(r));
      return;
    }
    if (!ReadDriftContent(pcPath, job.kind, pc)) {
      FailRead(job, SessionError::kOther);
      return;
    }
    RedactDriftContent(pc, keys, salt);
    const std::string pcCanonical = SerializeDriftContent(pc);
    const std::string pcSha = FileHash(pcPath);
    const auto lastPc = history.Latest(termKey, job.kind, DriftSource::kPcCopy);
    if (lastPc && lastPc->blob == Sha256Hex(pcCanonical))
      r.pcVersion = lastPc->id;
    else
      r.pcVersion = history.Put(termKey, job.kind, DriftSource::kPcCopy, at, pcCanonical, pcSha).id;
    r.rows = DiffDriftContent(pc, phone, keys, volatileKeys);
    const auto written = history.Latest(termKey, job.kind, DriftSource::kWrite);
    if (written) r.writtenVersion = written->id;
    std::string writtenBytes;
    if (r.rows.empty()) {
      r.state = DriftState::kMatch;
    } else if (!written || !history.Blob(written->blob, writtenBytes)) {
      r.state = DriftState::kDifferNoHistory;
    } else {
      const DriftContent w = ParseDriftCanonical(writtenBytes, pc.phoneBook);
      const bool pcChanged = pcSha != written->fileSha256 && !DiffDriftContent(w, pc, keys, volatileKeys).empty();
      const bool phoneChanged = !DiffDriftContent(w, phone, keys, volatileKeys).empty();
      r.state = pcChanged && phoneChanged ? DriftState::kBothChanged
                : pcChanged               ? DriftState::kPcUnwritten
                                          : DriftState::kPhoneChanged;
    }
    Finish(job, std::move(r));
  }

  // ---- Import --------------------------------------------------------------

  void Import(DriftTarget target, DriftFileKind kind, std::int64_t phoneVersion) {
    DriftReadPort readPort;
    {
      std::lock_guard lock(mutex);
      readPort = port;
    }
    const auto fail = [this, target, kind](const std::string& message) {
      {
        std::lock_guard lock(mutex);
        importing = false;
      }
      DriftSink* s = Sink();
      if (s) s->OnDriftImport(target, kind, false, message);
    };
    if (!readPort) {
      fail("端末から読み込めません。");
      return;
    }
    std::error_code ec;
    std::filesystem::create_directories(folder + "Data/Extras/Shadow", ec);
    TargetRecord t;
    t.termId = target.termId;
    t.machineName = target.machineName;
    t.macAddress = target.mac;
    t.ipAddress = target.ipAddress;
    t.udpPort = target.udpPort;
    t.localPath = DriftShadowPath(folder, kind, target.termId);
    RemoveFile(t.localPath);
    std::vector<TargetRecord> targets;
    targets.push_back(std::move(t));
    readPort(DriftReadRequestKind(kind), std::move(targets),
             [this, target, kind, phoneVersion, fail](std::vector<TargetRecord> done, bool ran) {
               Queue([this, target, kind, phoneVersion, fail, done = std::move(done), ran] {
                 const std::int32_t outcome = !ran ? SessionError::kRemoteBusy
                                              : done.empty() ? SessionError::kOther
                                                             : static_cast<std::int32_t>(done.front().status);
                 if (outcome != SessionError::kSuccess) {
                   fail("端末から読み込めませんでした " + SessionErrorText(outcome));
                   return;
                 }
                 const std::string message = Replace(target, kind, phoneVersion);
                 RemoveFile(DriftShadowPath(folder, kind, target.termId));
                 if (!message.empty()) {
                   fail(message);
                   return;
                 }
                 {
                   std::lock_guard lock(mutex);
                   importing = false;
                 }
                 DriftSink* s = Sink();
                 if (s) s->OnDriftImport(target, kind, true, {});
               });
             });
  }

  // The fresh read replaces the PC copy when it is the version the user saw;
  // returns why not otherwise.
  std::string Replace(const DriftTarget& target, DriftFileKind kind, std::int64_t phoneVersion) {
    const std::string termKey = Trimmed(target.termId);
    const std::string shadow = DriftShadowPath(folder, kind, target.termId);
    const std::string pcPath = DriftPcCopyPath(folder, kind, target.termId);
    const DriftDefinitionKeys& keys = Definition(target.machineName, kind);
    DriftContent phone;
    if (!FileExists(shadow) || !ReadDriftContent(shadow, kind, phone)) return "端末のファイルを読めませんでした。";
    RedactDriftContent(phone, keys, salt);
    const auto seen = history.Version(phoneVersion);
    if (!seen || seen->blob != Sha256Hex(SerializeDriftContent(phone)))
      return "端末のファイルが検査の後に変わっています。もう一度検査してください。";
    const std::int64_t at = clock();
    if (FileExists(pcPath)) {
      DriftContent pc;
      if (!ReadDriftContent(pcPath, kind, pc)) return "PC版を読めませんでした。";
      RedactDriftContent(pc, keys, salt);
      history.Put(termKey, kind, DriftSource::kImport, at, SerializeDriftContent(pc), FileHash(pcPath));
    }
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(pcPath).parent_path(), ec);
    std::string bytes;
    if (!ReadWholeFile(shadow, bytes) || !WriteFileAtomically(pcPath, bytes)) return "PC版を置き換えられませんでした。";
    return {};
  }
};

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

DriftCheck::DriftCheck(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {
  m_impl->thread = std::thread([this] { m_impl->Run(); });
}

DriftCheck::~DriftCheck() {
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
    m_impl->running = true;
  }
  m_impl->Queue([this, request = std::move(request)]() mutable { m_impl->Begin(std::move(request)); });
  return true;
}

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

void DriftCheck::Flush() const {
  {
    std::unique_lock lock(m_impl->mutex);
    m_impl->idle.wait(lock, [&] { return m_impl->handled >= m_impl->queued; });
  }
  m_impl->store.Flush();
}

void DriftCheck::OnTargetStart(std::int32_t requestKind, const TargetRecord& target) {
  if (requestKind != RequestKind::kWriteSystem && requestKind != RequestKind::kWriteUser &&
      requestKind != RequestKind::kWritePhoneBook && requestKind != RequestKind::kWriteCommon &&
      requestKind != RequestKind::kSchedWrite)
    return;
  m_impl->Queue([this, requestKind, copy = target] { m_impl->WriteStarted(requestKind, copy); });
}

void DriftCheck::OnTargetOutcome(std::int32_t requestKind, const TargetRecord& target, std::int32_t outcome) {
  if (requestKind != RequestKind::kWriteSystem && requestKind != RequestKind::kWriteUser &&
      requestKind != RequestKind::kWritePhoneBook && requestKind != RequestKind::kWriteCommon &&
      requestKind != RequestKind::kSchedWrite)
    return;
  m_impl->Queue([this, requestKind, copy = target, outcome] { m_impl->WriteEnded(requestKind, copy, outcome); });
}

}  // namespace vx
