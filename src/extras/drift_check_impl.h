#pragma once
// The drift check's inside, shared by drift.cpp (the run) and
// drift_import.cpp (the write history, the comparison and the import).
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "app/codes.h"
#include "extras/drift.h"
#include "extras/drift_compare.h"
#include "extras/drift_history.h"
#include "extras/extras_store.h"
#include "platform/file_util.h"
#include "platform/text_util.h"

namespace vx {

namespace drift_detail {

using SteadyMs = std::int64_t;
inline SteadyMs SteadyNow() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

inline bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// The kind of a setting file by its name, as the write commands name them.
inline std::optional<DriftFileKind> KindOfLocalPath(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (StartsWith(name, "vex_sys") || StartsWith(name, "zep_sys")) return DriftFileKind::kSystem;
  if (StartsWith(name, "vex_user") || StartsWith(name, "zep_user")) return DriftFileKind::kUser;
  if (StartsWith(name, "vex_dial")) return DriftFileKind::kPhoneBook;
  return std::nullopt;
}

inline void RemoveFile(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
}

}  // namespace drift_detail

using drift_detail::SteadyMs;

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
  std::recursive_mutex sinkMutex;  // held while the sink is called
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
  // What the port's `ended` reaches the check through: a batch's answer that
  // comes after the check has gone is dropped, not queued on a dead object.
  struct Relay {
    std::mutex mutex;
    Impl* impl = nullptr;
    void Queue(std::function<void()> event) {
      std::lock_guard lock(mutex);
      if (impl) impl->Queue(std::move(event));
    }
  };
  std::shared_ptr<Relay> relay = std::make_shared<Relay>();

  void Queue(std::function<void()> event) {
    {
      std::lock_guard lock(mutex);
      events.push_back(std::move(event));
      ++queued;
    }
    wake.notify_one();
  }

  void Run();

  // Calls the sink, if any; SetSink waits for a call that runs, so a sink
  // once taken away is never called again.
  void Tell(const std::function<void(DriftSink&)>& call) {
    std::lock_guard calling(sinkMutex);
    DriftSink* s;
    {
      std::lock_guard lock(mutex);
      s = sink;
    }
    if (s) call(*s);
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

  std::vector<std::pair<DriftFileKind, std::string>> WrittenFiles(std::int32_t requestKind, const TargetRecord& t);

  void WriteStarted(std::int32_t requestKind, const TargetRecord& t);

  void WriteEnded(std::int32_t requestKind, const TargetRecord& t, std::int32_t outcome);

  // ---- The run -------------------------------------------------------------

  void Publish(const DriftResult& r);

  void TellProgress();

  void Finish(const Job& job, DriftResult r);

  void FailRead(const Job& job, std::int32_t outcome);

  void Begin(DriftRequest request);

  void End();

  // Hands out the next batch when none is out: the first file kind with
  // phones ready, all of them at once (the engine runs them ten at a time).
  void Pump(bool mayEnd = true);

  void SetWake(SteadyMs at);

  void Post(DriftFileKind kind, std::vector<Job> batch);

  void BatchEnded(std::vector<Job> batch, const std::vector<TargetRecord>& done, bool ran);

  // The phone's file against the PC copy and the last write.
  void Compare(const Job& job);

  // ---- Import --------------------------------------------------------------

  void Import(DriftTarget target, DriftFileKind kind, std::int64_t phoneVersion);

  // The fresh read replaces the PC copy when it is the version the user saw;
  // returns why not otherwise.
  std::string Replace(const DriftTarget& target, DriftFileKind kind, std::int64_t phoneVersion);
};

}  // namespace vx
