#pragma once
// Settings drift: the phones' setting files read back into a shadow folder
// (never over the PC copies), compared key by key with the PC copies and with
// what was last written, and every version kept in a history of its own.
//
// The window drives a `DriftCheck` (the hub owns it): it copies its targets
// from the selection or the filtered rows, starts a run, follows it through a
// sink and shows each phone's result and per-key difference. The reads go to
// the phones only through the window's batch path (`DriftReadPort`), with the
// specified request kinds 10, 12 and 18, one batch at a time.
//
// Threads: everything here runs on the check's own thread; the public calls
// queue and return at once (History, Difference and Flush wait for what is
// queued and read the store on the caller's thread, so never call them from
// the sink or the port). The sink and the read port are called from that
// thread, never from the UI thread: a window hands what it gets over to its
// own thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/messages.h"
#include "app/operation_observer.h"

namespace vx {

class ExtrasStore;
struct LocalTime;

// ---- File kinds --------------------------------------------------------------

enum class DriftFileKind : int { kSystem = 0, kUser = 1, kPhoneBook = 2 };
constexpr int kDriftFileKindCount = 3;
// 「システム設定」「ユーザ設定」「電話帳」
const char* DriftFileKindText(DriftFileKind kind);
// The read request of the kind: 10, 12, 18.
std::int32_t DriftReadRequestKind(DriftFileKind kind);
// The terminal's PC copy: program folder + "Data/Sys/vex_sys" + ID + ".ini",
// "Data/User/vex_user" + ID + ".ini", "Data/Dial/vex_dial" + ID + ".csv".
std::string DriftPcCopyPath(const std::string& programFolder, DriftFileKind kind, const std::string& termId);
// Where a drift read puts the phone's file until it is compared and stored:
// the same file name below "Data/Extras/Shadow/".
std::string DriftShadowPath(const std::string& programFolder, DriftFileKind kind, const std::string& termId);

// ---- What a run is asked to do ------------------------------------------------

// One phone, copied from a list entry when the command starts (as the
// maintenance commands fill a target record: the entry's `TermID`,
// `MachineName`, `UserInfo1`, `IPAddr` as a value, the configured UDP port).
struct DriftTarget {
  std::string termId;
  std::string machineName;  // selects the FTP account and the definition
  std::string mac;          // `UserInfo1`
  std::uint32_t ipAddress = 0;  // network order; 0: skipped, as the maintenance commands skip it
  std::int32_t udpPort = 4000;
};

struct DriftRequest {
  bool kinds[kDriftFileKindCount] = {true, true, true};  // システム設定, ユーザ設定, 電話帳
  std::vector<DriftTarget> targets;
};

// ---- Results ------------------------------------------------------------------

enum class DriftState : int {
  kMatch = 0,           // 「一致」
  kPhoneChanged = 1,    // 「端末側変更」: the phone differs; the PC copy is as last written
  kPcUnwritten = 2,     // 「PC側未書込」: the PC copy was edited after its last write; the phone has the written one
  kBothChanged = 3,     // 「両方変更」
  kNoPcCopy = 4,        // 「PC側なし」
  kReadFailed = 5,      // 「読込失敗」, with the outcome text
  kDifferNoHistory = 6  // 「相違（履歴なし）」: differs, and the file was never written by Vextor
};
constexpr int kDriftStateCount = 7;
const char* DriftStateText(DriftState state);

// Why a row differs. INI files: a key changed, only on the phone, or only on
// the PC. Phone books: a row (by its first field) changed, added on the phone,
// or removed on the phone.
enum class DriftChange : int { kChanged = 0, kAdded = 1, kRemoved = 2 };

// One row of the side-by-side difference. Secret keys (input kind 3) never
// carry a value: both values are empty and `secret` is set; the window shows
// SecretDiffText(...) instead.
struct DriftKeyRow {
  std::string section;     // INI section; empty for a phone book
  std::string key;         // INI key; for a phone book the row's first field
  std::string label;       // the definition's `name` for the key, empty when none
  std::string pcValue;     // UTF-8; a phone book row: its fields joined by ","
  std::string phoneValue;  // UTF-8
  DriftChange change = DriftChange::kChanged;
  bool secret = false;
};
// 「（変更あり）」 or 「（一致）」
const char* SecretDiffText(bool changed);

struct DriftResult {
  DriftTarget target;
  DriftFileKind kind = DriftFileKind::kSystem;
  DriftState state = DriftState::kMatch;
  std::int32_t outcome = 0;  // the read's SessionError
  std::string outcomeText;   // kReadFailed: the read's outcome text, e.g. "(ｴﾗｰ：通信ﾀｲﾑｱｳﾄ)"
  int attempts = 1;          // reads asked (more than one when the phone was busy with a call)
  // PC copy against the phone's file; empty when they match or nothing was read.
  std::vector<DriftKeyRow> rows;
  // The history versions compared (0: none): what the phone had, the PC copy
  // at the time of the check, and the last write.
  std::int64_t phoneVersion = 0;
  std::int64_t pcVersion = 0;
  std::int64_t writtenVersion = 0;
  std::int64_t checkedUtcMs = 0;
};

struct DriftProgress {
  int done = 0;      // phone-and-file reads ended for good
  int total = 0;     // phone-and-file reads of the run
  int deferred = 0;  // waiting for another try: the phone was busy with a call
  DriftFileKind kind = DriftFileKind::kSystem;  // the batch that runs
};

// ---- History ------------------------------------------------------------------

enum class DriftSource : int {
  kRead = 0,    // read from the phone by a drift check
  kWrite = 1,   // written to the phone by a write command
  kImport = 2,  // the PC copy replaced by the phone's version (this row is the replaced copy)
  kPcCopy = 3,  // the PC copy as a drift check found it
};
// 「読込」「書込」「取込」「PC版」
const char* DriftSourceText(DriftSource source);

struct DriftVersion {
  std::int64_t id = 0;
  std::string termId;
  DriftFileKind kind = DriftFileKind::kSystem;
  DriftSource source = DriftSource::kRead;
  std::int64_t atUtcMs = 0;
  std::string blob;        // SHA-256 of the stored (redacted, normalised) content
  // SHA-256 of the installation's salt and the file's bytes as they were
  // (written files: the write history); salted, so that it gives no secret away.
  std::string fileSha256;
};

// ---- Settings: [Drift] of Config/Extras.ini -----------------------------------

struct DriftSettings {
  int dailyMinute = -1;  // minutes after midnight, 0..1439; -1: no daily run
  // Keys whose differences do not count, as "Key" (any section) or
  // "Section/Key"; names compare without case. Stored separated by ",".
  std::vector<std::string> volatileKeys;
};
DriftSettings LoadDriftSettings(const std::string& programFolder);
bool SaveDriftSettings(const std::string& programFolder, const DriftSettings& settings);
// 「毎日 hh:mm に実行」 for a minute of the day.
std::string DriftDailyText(int dailyMinute);
// "hh:mm" (0..23, 0..59) to the minute of the day; nullopt for anything else.
std::optional<int> ParseDriftDailyTime(const std::string& text);

// Whether the daily run should start now. `lastRun` is the local time the
// last daily run started (the window starts with the time Vextor started, so
// a day missed while it was closed is not caught up). Due when a daily time
// is set, today's (or, before it, yesterday's) time has come since `lastRun`,
// and no schedule runs: a running schedule makes the run wait, and it is due
// as soon as the schedule has ended. Whether the frame is idle is the
// window's to add.
bool DriftDailyDue(const DriftSettings& settings, const LocalTime& now, const LocalTime& lastRun,
                   bool scheduleRunning);

// ---- The port to the window's batch path --------------------------------------

// Runs one read batch of `requestKind` (10, 12 or 18) over `targets` (their
// local paths are the shadow files), as a maintenance read does but without
// its question, when the user's window is idle. `ended` gets the targets with
// their outcome in `status` when the batch went back to the window (`ran`
// true), or the targets unchanged with `ran` false when the engine refused it
// as busy (the check asks again later). Called on the check's thread; `ended`
// may be called from any thread, once.
using DriftBatchEnded = std::function<void(std::vector<TargetRecord> targets, bool ran)>;
using DriftReadPort = std::function<void(std::int32_t requestKind, std::vector<TargetRecord> targets,
                                         DriftBatchEnded ended)>;

// What the check tells the window; every call comes from the check's thread.
class DriftSink {
 public:
  virtual ~DriftSink() = default;
  // A phone's file has its result (once per phone and file and run).
  virtual void OnDriftResult(const DriftResult& /*result*/) {}
  virtual void OnDriftProgress(const DriftProgress& /*progress*/) {}
  // The run has ended (`cancelled`: by Cancel, the rest unread).
  virtual void OnDriftEnd(bool /*cancelled*/) {}
  // 「端末版を取込...」 has ended: `ok` with the PC copy replaced, otherwise
  // `message` says why nothing was changed.
  virtual void OnDriftImport(const DriftTarget& /*target*/, DriftFileKind /*kind*/, bool /*ok*/,
                             const std::string& /*message*/) {}
};

// ---- The controller -----------------------------------------------------------

class DriftCheck final : public OperationObserver {
 public:
  using Clock = std::function<std::int64_t()>;  // UTC, milliseconds since 1970
  struct Options {
    int busyRetries = 3;           // further reads of a phone busy with a call (outcomes 1, 2)
    int busyRetryDelayMs = 10000;  // at least this long before a deferred phone is asked again
    int refusedRetryMs = 1000;     // a batch the engine refused as busy is offered again after this
    // The phone's version has become the PC copy at `pcPath` (hashes of the
    // copy before and after); on the check's thread (the audit trail's row).
    std::function<void(const DriftTarget& target, DriftFileKind kind, const std::string& pcPath,
                       const std::string& shaBefore, const std::string& shaAfter)>
        imported;
  };

  // The salt of this installation is made on first use ([Drift] Salt, file
  // mode 0600). Null with `error` set when the history cannot be opened.
  static std::unique_ptr<DriftCheck> Open(const std::string& programFolder, ExtrasStore& store,
                                          std::string& error, Clock clock = nullptr);
  static std::unique_ptr<DriftCheck> Open(const std::string& programFolder, ExtrasStore& store,
                                          std::string& error, Clock clock, Options options);
  ~DriftCheck() override;

  void SetReadPort(DriftReadPort port);
  // Null: nobody is told. It waits for a call to the old sink that runs, so
  // once it returns the old sink is never called again (reset it before it goes).
  void SetSink(DriftSink* sink);
  DriftSettings Settings() const;
  // New settings (saved by the caller); the next comparison uses them.
  void ApplySettings(const DriftSettings& settings);

  // Starts a run; false when one runs already or there is nothing to read.
  bool Start(DriftRequest request);
  // Stops handing out reads; the batch that runs ends, the rest stay unread.
  void Cancel();
  bool Running() const;
  DriftProgress Progress() const;
  // The results of the last run (and of the running one so far), in target order.
  std::vector<DriftResult> Results() const;

  // 「端末版を取込...」 for one phone and file whose result the window showed
  // (the confirmation naming the file is the window's): the phone's file is
  // read again into the shadow folder; when it is still the version of
  // `phoneVersion`, it replaces the PC copy and the replaced copy is kept in
  // the history (source 取込). False when a run or an import is in progress.
  bool StartImport(const DriftTarget& target, DriftFileKind kind, std::int64_t phoneVersion);

  // 「履歴...」: every version of a phone's file, oldest first.
  std::vector<DriftVersion> History(const std::string& termId, DriftFileKind kind) const;
  // The difference between two versions of the history (`older` as the PC
  // column, `newer` as the phone column); labels from the definition of
  // `machineName` where it has one.
  std::vector<DriftKeyRow> Difference(std::int64_t older, std::int64_t newer, const std::string& machineName) const;

  // Waits until everything queued so far is handled and stored (tests, end).
  void Flush() const;

  // The write history, fed by the hub: SHA-256 and content (redacted) of
  // every setting file written by a write command.
  void OnTerminalReport(const TerminalReport&) override {}
  void OnTargetStart(std::int32_t requestKind, const TargetRecord& target) override;
  void OnTargetOutcome(std::int32_t requestKind, const TargetRecord& target, std::int32_t outcome) override;
  void OnBatchEnd(std::int32_t, const TargetList&) override {}

 private:
  struct Impl;
  explicit DriftCheck(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> m_impl;
};

}  // namespace vx
