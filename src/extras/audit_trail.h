#pragma once
// The tamper-evident audit trail 「監査ログ」: one append-only table
// `audit_log` in extras.sqlite, one row per operation line of the daily log
// (the same operation code and target) and one per operation of the extras.
// Each row holds the SHA-256 of the previous row's canonical bytes, the first
// row the SHA-256 of the installation's anchor; triggers refuse every update
// and delete, and the tamper check walks the chain.
//
// Canonical bytes of a row (what its `row_hash` is the SHA-256 of, and what
// the next row's `prev_hash` repeats): the ASCII line "VXAUDIT1\n", then for
// each field in the order of `kAuditFields`: the field's name, ":", the
// decimal length in bytes of its value, ":", the value's bytes (UTF-8 as
// stored; integers in decimal ASCII, "-" for negatives, no leading zeros),
// "\n". The anchor's bytes are "VXAUDIT1-ANCHOR\n" followed by the
// installation id (32 lower-case hexadecimal digits).
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/operation_observer.h"
#include "extras/file_digest.h"

namespace vx {

class ExtrasStore;
struct TargetList;

// Operations of the extras, beside the daily log's codes (1-22, and 0 for
// "その他の操作"), which the trail keeps as they are.
namespace AuditOperation {
constexpr std::int32_t kBatchEnd = 100;          // 一括処理終了: the outcome counts of a batch
constexpr std::int32_t kSettingChange = 101;     // 設定ファイル変更: hashes and changed keys of an edit
constexpr std::int32_t kExtrasOn = 110;          // 拡張機能オン
constexpr std::int32_t kExtrasOff = 111;         // 拡張機能オフ
constexpr std::int32_t kRolloutStart = 120;      // ロールアウト開始
constexpr std::int32_t kRolloutStop = 121;       // ロールアウト停止
constexpr std::int32_t kDriftImport = 130;       // ドリフト取込
constexpr std::int32_t kKeyringImport = 140;     // キーリング取込
}  // namespace AuditOperation

// The name shown for a code: the daily log's name, or the extras' own.
std::string AuditOperationName(std::int32_t code);
// Every code the window offers in its operation filter, in order.
std::vector<std::int32_t> AuditOperationCodes();

struct AuditTarget {
  std::string termId;  // blanks trimmed
  std::string mac;
  std::string ip;  // "%03d.%03d.%03d.%03d", or empty
};

// One changed key of a setting file. A secret (input kind 3) is named only.
struct AuditKeyChange {
  std::string section;
  std::string key;
  std::string label;  // the definition's label, or empty when it has none
  bool secret = false;
  std::string before;  // empty for a secret
  std::string after;
  bool added = false;    // not in the file before
  bool removed = false;  // not in the file after
};

struct AuditEntry {
  std::int64_t seq = 0;  // 1, 2, ... in the order of the chain
  std::int64_t utcMs = 0;
  std::string localTime;  // "YYYY-MM-DD hh:mm:ss.mmm+hhmm"
  std::string osUser;
  std::string host;
  std::int64_t pid = 0;
  std::int32_t opCode = 0;
  std::string opName;
  std::int32_t detail = -1;  // the line's detail (a batch target's outcome), -1 none
  std::string text;          // the line's text (a file path), or the extras operation's words
  std::int32_t requestKind = 0;
  std::vector<AuditTarget> targets;
  std::map<std::int32_t, std::int32_t> outcomes;  // outcome -> count, when a batch ends
  std::string filePath;
  std::string shaBefore;  // SHA-256 of a setting file before and after an edit
  std::string shaAfter;
  std::vector<AuditKeyChange> changes;
  std::string prevHash;
  std::string rowHash;
};

// Field names in canonical order (also the columns of `audit_log` after seq).
extern const char* const kAuditFields[];
extern const int kAuditFieldCount;

// The stored texts of the structured fields (JSON, UTF-8, no blanks).
std::string AuditJsonString(const std::string& text);  // a quoted JSON text
std::string AuditTargetsJson(const std::vector<AuditTarget>& targets);
std::string AuditOutcomesJson(const std::map<std::int32_t, std::int32_t>& outcomes);
std::string AuditChangesJson(const std::vector<AuditKeyChange>& changes);
std::vector<AuditTarget> ParseAuditTargets(const std::string& json);
std::map<std::int32_t, std::int32_t> ParseAuditOutcomes(const std::string& json);
std::vector<AuditKeyChange> ParseAuditChanges(const std::string& json);

// A row's canonical bytes from its stored texts, in `kAuditFields` order.
std::string AuditCanonicalBytes(std::int64_t seq, const std::vector<std::string>& values);
std::string AuditCanonicalBytes(const AuditEntry& entry);
std::string AuditAnchorHash(const std::string& installationId);

// What the tamper check found.
struct AuditCheckResult {
  bool ok = false;
  std::int64_t rows = 0;       // rows checked
  std::int64_t brokenSeq = 0;  // the first broken row (0 when ok)
  std::string reason;
  bool guardsMissing = false;  // the append-only triggers were dropped
  // "検査OK: N 件", or what is broken and where.
  std::string Message() const;
};

// The newest row's hash and time, to be kept outside the file.
struct AuditAnchor {
  std::string installationId;
  std::int64_t seq = 0;
  std::int64_t utcMs = 0;
  std::string localTime;
  std::string rowHash;  // the anchor's own hash when no row exists yet
  std::string Text() const;  // the text of the exported file
};

// The window's search: every field optional.
struct AuditFilter {
  std::int64_t fromUtcMs = 0;  // 0: no lower bound
  std::int64_t toUtcMs = 0;    // 0: no upper bound (exclusive)
  std::string user;            // part of the OS user
  std::int32_t opCode = -1;    // -1: every operation
  std::string termId;          // part of a target's terminal ID
  std::int64_t limit = 0;      // > 0: only the newest this many matching rows
  std::int64_t upToSeq = 0;    // not 0: rows up to this number only (-1: none)
};

class AuditTrail {
 public:
  // Opens the trail on the store; the installation id is made on first use
  // and kept in the table `audit_anchor` and in Config/Extras.ini [Audit]
  // InstallationId. `clock` gives UTC milliseconds.
  static std::unique_ptr<AuditTrail> Open(ExtrasStore& store, const std::string& programFolder,
                                          std::function<std::int64_t()> clock, std::string& error);

  // The call other extras make for their operations: queued, returns at once.
  //   hub.Audit().Record(AuditOperation::kRolloutStart, "ロールアウト 3 開始", targets);
  void Record(std::int32_t opCode, std::string text, std::vector<AuditTarget> targets = {});
  // A whole entry (its who, when, seq and hashes are filled in here).
  void Record(AuditEntry entry);
  // At a start with the switch on: 「拡張機能オン」 unless the newest switch
  // row already says so.
  void RecordSwitchedOnAtStart();

  // The observer's events, on the caller's thread; each queues one row.
  void OnOperationLine(const OperationLogRecord& line, const OperationLineContext& context);
  void OnBatchEnd(std::int32_t requestKind, const TargetList& targets);
  void OnSettingFileEdited(const SettingFileEditRecord& edit);

  // Reads on a connection of the caller's own, oldest first (of the newest
  // `limit` when one is set).
  std::vector<AuditEntry> Read(const AuditFilter& filter) const;
  AuditCheckResult Check() const;
  AuditAnchor LatestAnchor() const;
  const std::string& InstallationId() const { return m_installationId; }
  // Waits until every row queued before is stored.
  void Flush();
  // The store the rows go to (its lost writes, for the check's words).
  const ExtrasStore& Store() const { return m_store; }

  const std::string& OsUser() const { return m_user; }
  const std::string& Host() const { return m_host; }

 private:
  AuditTrail(ExtrasStore& store, std::string installationId, std::function<std::int64_t()> clock);
  ExtrasStore& m_store;
  std::string m_programFolder;
  std::string m_installationId;
  std::function<std::int64_t()> m_clock;
  std::string m_user;
  std::string m_host;
  std::int64_t m_pid = 0;
};

// `Vextor --extras on|off` has set the switch: the change is recorded in the
// trail of an existing store (the switch alone never creates one; the first
// start with the switch on records 「拡張機能オン」 then).
void RecordExtrasSwitch(const std::string& programFolder, bool on);

// "YYYY-MM-DD hh:mm:ss.mmm+hhmm" of a UTC instant in the local time zone.
std::string AuditLocalTime(std::int64_t utcMs);

}  // namespace vx
