/*
 * Keeps a log of operations in an SQLite table as a hash chain: each row's hash covers its fields
 * and the hash of the row before, and the first row links to a hash of the installation ID. `Open`
 * settles that ID between the table and the ini file. The recording methods fill an entry on the
 * caller's thread and post it to the store, whose writer thread numbers, hashes and inserts it.
 * Reading and checking use read-only connections of their own, so they see only rows already
 * written.
 */
#include "extras/audit_trail.h"

#include <pwd.h>
#include <sqlite3.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "app/codes.h"
#include "app/messages.h"
#include "extras/audit_setting_diff.h"
#include "extras/extras_settings.h"
#include "extras/extras_store.h"
#include "platform/file_util.h"
#include "platform/profile_file.h"
#include "platform/text_util.h"

namespace vx {

// This order is shared by `StoredValues`, `EntryFromRow`, the indexes in `IsIntegerField` and the
// hashed bytes, so they must change together. `prev_hash` must stay last because `Check` takes it
// from the end of the values. `seq` and `row_hash` are handled apart from the list.
const char* const kAuditFields[] = {"utc_ms",     "local_time", "os_user",      "host",         "pid",
                                    "op_code",    "op_name",    "detail",       "text",         "request_kind",
                                    "target_count", "targets",  "outcomes",     "file_path",    "sha_before",
                                    "sha_after",  "changes",    "prev_hash"};
const int kAuditFieldCount = static_cast<int>(sizeof(kAuditFields) / sizeof(kAuditFields[0]));

namespace {

// Both heads are part of what is hashed. A change to either would make existing chains fail the
// check.
constexpr char kCanonicalHead[] = "VXAUDIT1\n";
constexpr char kAnchorHead[] = "VXAUDIT1-ANCHOR\n";
constexpr char kAuditSection[] = "Audit";
constexpr char kInstallationKey[] = "InstallationId";

// Columns holding integers; the tamper check wants them stored as such.
bool IsIntegerField(int index) {
  switch (index) {
    case 0:   // utc_ms
    case 4:   // pid
    case 5:   // op_code
    case 7:   // detail
    case 9:   // request_kind
    case 10:  // target_count
      return true;
    default:
      return false;
  }
}

// An SQL NULL becomes an empty string. The length comes from SQLite, so a text with a zero byte
// inside is not cut short.
std::string ColumnText(sqlite3_stmt* st, int column) {
  const unsigned char* text = sqlite3_column_text(st, column);
  return text ? std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(sqlite3_column_bytes(st, column)))
              : std::string();
}

// Gives the values in the order of `kAuditFields`, for the hash and for the insert alike, so both
// see the same data. Numbers are decimal text, the form in which `Check` gets them back from
// integer columns.
std::vector<std::string> StoredValues(const AuditEntry& e) {
  return {std::to_string(e.utcMs),
          e.localTime,
          e.osUser,
          e.host,
          std::to_string(e.pid),
          std::to_string(e.opCode),
          e.opName,
          std::to_string(e.detail),
          e.text,
          std::to_string(e.requestKind),
          std::to_string(e.targets.size()),
          AuditTargetsJson(e.targets),
          AuditOutcomesJson(e.outcomes),
          e.filePath,
          e.shaBefore,
          e.shaAfter,
          AuditChangesJson(e.changes),
          e.prevHash};
}

// Takes the name of the effective user from the account database, then the USER variable, then the
// bare number, such as "uid:1000".
std::string OsUserName() {
  char buffer[4096];
  struct passwd pw{};
  struct passwd* found = nullptr;
  // The call also returns 0 when the user has no entry; only `found` tells the two apart.
  if (::getpwuid_r(::geteuid(), &pw, buffer, sizeof buffer, &found) == 0 && found && found->pw_name)
    return found->pw_name;
  const char* user = std::getenv("USER");
  return user ? user : "uid:" + std::to_string(::geteuid());
}

std::string HostName() {
  char name[256] = {};
  // The last byte is held back and stays zero, since a name that is cut off may come without a
  // terminator.
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

std::string RandomId() {
  unsigned char bytes[16] = {};
  std::size_t got = 0;
  // `getrandom` may deliver fewer bytes than asked for, so the loop continues where the last call
  // stopped.
  while (got < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  std::string hex;
  char buf[3];
  // Two lower-case digits for each of 16 bytes give the 32 characters that `IsInstallationId`
  // expects.
  for (unsigned char b : bytes) {
    std::snprintf(buf, sizeof buf, "%02x", b);
    hex += buf;
  }
  return hex;
}

// Accepts just the form `RandomId` writes; upper-case digits or another length make the kept ID
// count as absent in `Open`.
bool IsInstallationId(const std::string& id) {
  if (id.size() != 32) return false;
  for (char ch : id)
    if (!((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f'))) return false;
  return true;
}

// One read-only connection of the caller's own.
struct Reader {
  explicit Reader(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
      // SQLite usually hands out a handle even when opening fails, and it must be closed. The null
      // left behind tells callers that there is no connection.
      sqlite3_close(db);
      db = nullptr;
    } else {
      // Waits up to 5 seconds for a lock held by another connection before a statement fails.
      sqlite3_busy_timeout(db, 5000);
    }
  }
  ~Reader() { sqlite3_close(db); }
  // Returns the first column of the first row as text. No connection, a failed statement, no row
  // and NULL all give an empty string, so callers can't tell them apart.
  std::string One(const char* sql) const {
    std::string value;
    sqlite3_stmt* st = nullptr;
    if (db && sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
      value = ColumnText(st, 0);
    sqlite3_finalize(st);
    return value;
  }
  sqlite3* db = nullptr;
};

// Column 0 is `seq`, field i is column i + 1, and `row_hash` follows the 18 fields as column 19.
// `EntryFromRow` and `Check` rely on these positions.
std::string SelectColumns() {
  std::string sql = "SELECT seq";
  for (int i = 0; i < kAuditFieldCount; ++i) sql += std::string(",") + kAuditFields[i];
  return sql + ",row_hash FROM audit_log";
}

AuditEntry EntryFromRow(sqlite3_stmt* st) {
  AuditEntry e;
  int i = 0;
  // Each call of these two helpers moves on to the next column, so the statements below must stay
  // in the order of the select list.
  const auto number = [&] { return sqlite3_column_int64(st, i++); };
  const auto text = [&] { return ColumnText(st, i++); };
  e.seq = number();
  e.utcMs = number();
  e.localTime = text();
  e.osUser = text();
  e.host = text();
  e.pid = number();
  e.opCode = static_cast<std::int32_t>(number());
  e.opName = text();
  e.detail = static_cast<std::int32_t>(number());
  e.text = text();
  e.requestKind = static_cast<std::int32_t>(number());
  ++i;  // target_count: the list's own size
  e.targets = ParseAuditTargets(text());
  e.outcomes = ParseAuditOutcomes(text());
  e.filePath = text();
  e.shaBefore = text();
  e.shaAfter = text();
  e.changes = ParseAuditChanges(text());
  e.prevHash = text();
  e.rowHash = text();
  return e;
}

// Appends the entry at the chain's end (on the store's writer thread).
// False when a statement failed: the row is not in the chain, whose end stays
// the last row stored (the next row links to that one).
bool AppendRow(sqlite3* db, AuditEntry& e, const std::string& anchorHash) {
  std::int64_t lastSeq = 0;
  // Stays in use only while the table has no row: the first row links to the anchor.
  std::string lastHash = anchorHash;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT seq,row_hash FROM audit_log ORDER BY seq DESC LIMIT 1", -1, &st, nullptr) !=
      SQLITE_OK)
    return false;
  int rc = sqlite3_step(st);
  if (rc == SQLITE_ROW) {
    lastSeq = sqlite3_column_int64(st, 0);
    lastHash = ColumnText(st, 1);
  }
  sqlite3_finalize(st);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) return false;  // a wrong chain end would break the chain
  // A number once given is never given again, also after the last row went.
  st = nullptr;
  // SQLite keeps the highest number given in this table. If row 5 of 5 was deleted, the last row
  // is 4 but the number used is 5, so the new row becomes 6 and the gap at 5 remains for `Check`
  // to find.
  if (sqlite3_prepare_v2(db, "SELECT seq FROM sqlite_sequence WHERE name='audit_log'", -1, &st, nullptr) ==
      SQLITE_OK) {
    rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) {
      const std::int64_t used = sqlite3_column_int64(st, 0);
      if (used > lastSeq) lastSeq = used;
    }
    sqlite3_finalize(st);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return false;
  } else {
    sqlite3_finalize(st);  // no table before the first row
  }
  // Number and link must be set before the values are collected, because the row hash covers both.
  e.seq = lastSeq + 1;
  e.prevHash = lastHash;
  const std::vector<std::string> values = StoredValues(e);
  e.rowHash = Sha256Hex(AuditCanonicalBytes(e.seq, values));

  std::string sql = "INSERT INTO audit_log(seq";
  for (int i = 0; i < kAuditFieldCount; ++i) sql += std::string(",") + kAuditFields[i];
  sql += ",row_hash) VALUES(?";
  // The `<=` adds one placeholder for `row_hash`: 1 for `seq`, 18 fields and 1 hash make 20.
  for (int i = 0; i <= kAuditFieldCount; ++i) sql += ",?";
  sql += ")";
  st = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return false;
  sqlite3_bind_int64(st, 1, e.seq);
  // Parameter 1 is `seq`, so field i goes to i + 2. Integer fields are bound as integers because
  // `Check` rejects a row whose stored types differ.
  for (int i = 0; i < kAuditFieldCount; ++i) {
    if (IsIntegerField(i))
      sqlite3_bind_int64(st, i + 2, std::stoll(values[static_cast<std::size_t>(i)]));
    else
      sqlite3_bind_text(st, i + 2, values[static_cast<std::size_t>(i)].c_str(),
                        static_cast<int>(values[static_cast<std::size_t>(i)].size()), SQLITE_TRANSIENT);
  }
  sqlite3_bind_text(st, kAuditFieldCount + 2, e.rowHash.c_str(), -1, SQLITE_TRANSIENT);
  const bool ok = ExtrasStepOk(st);
  sqlite3_finalize(st);
  return ok;
}

}  // namespace

// Names the codes that belong to the audit trail itself and leaves the rest to the operation log's
// names.
std::string AuditOperationName(std::int32_t code) {
  switch (code) {
    case AuditOperation::kBatchEnd:
      return "一括処理終了";
    case AuditOperation::kSettingChange:
      return "設定ファイル変更";
    case AuditOperation::kExtrasOn:
      return "拡張機能オン";
    case AuditOperation::kExtrasOff:
      return "拡張機能オフ";
    case AuditOperation::kRolloutStart:
      return "ロールアウト開始";
    case AuditOperation::kRolloutStop:
      return "ロールアウト停止";
    case AuditOperation::kDriftImport:
      return "ドリフト取込";
    case AuditOperation::kKeyringImport:
      return "キーリング取込";
    default:
      return OperationName(code);
  }
}

// Lists the operation log's codes from 1 upwards, then the trail's own. A new audit code must be
// added here by hand as well as in `AuditOperationName`.
std::vector<std::int32_t> AuditOperationCodes() {
  std::vector<std::int32_t> codes;
  for (std::int32_t c = 1; c <= LogOperation::kInitialSetupEnd; ++c) codes.push_back(c);
  for (std::int32_t c :
       {AuditOperation::kBatchEnd, AuditOperation::kSettingChange, AuditOperation::kExtrasOn, AuditOperation::kExtrasOff,
        AuditOperation::kRolloutStart, AuditOperation::kRolloutStop, AuditOperation::kDriftImport,
        AuditOperation::kKeyringImport})
    codes.push_back(c);
  return codes;
}

// Builds the bytes to be hashed, one line per field as name, length in bytes and value: number 12
// gives "seq:2:12". With the length in front, a value that holds colons or line feeds cannot be
// taken for further fields.
std::string AuditCanonicalBytes(std::int64_t seq, const std::vector<std::string>& values) {
  std::string out = kCanonicalHead;
  const auto field = [&out](const char* name, const std::string& value) {
    out += name;
    out += ':';
    out += std::to_string(value.size());
    out += ':';
    out += value;
    out += '\n';
  };
  field("seq", std::to_string(seq));
  for (int i = 0; i < kAuditFieldCount && i < static_cast<int>(values.size()); ++i)
    field(kAuditFields[i], values[static_cast<std::size_t>(i)]);
  return out;
}

// Serializes the entry's lists afresh, whereas `Check` hashes the column texts as they are stored.
std::string AuditCanonicalBytes(const AuditEntry& entry) { return AuditCanonicalBytes(entry.seq, StoredValues(entry)); }

// The link value of the first row. It depends on the ID alone, so it can be worked out again
// without any row.
std::string AuditAnchorHash(const std::string& installationId) {
  return Sha256Hex(std::string(kAnchorHead) + installationId);
}

std::string AuditLocalTime(std::int64_t utcMs) {
  // Rounds down for times before 1970 too: -1 ms gives second -1 and 999 ms, where plain division
  // would give second 0 and -1 ms.
  const std::time_t seconds = static_cast<std::time_t>(utcMs >= 0 ? utcMs / 1000 : (utcMs - 999) / 1000);
  const int millis = static_cast<int>(utcMs - static_cast<std::int64_t>(seconds) * 1000);
  std::tm tm{};
  localtime_r(&seconds, &tm);
  // The offset is in seconds and is turned into minutes. 32400 gives 540, printed as +0900; -12600
  // gives -210, printed as -0330, with the sign taken off before the split.
  const long offset = tm.tm_gmtoff / 60;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d%c%02ld%02ld", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, millis, offset < 0 ? '-' : '+',
                (offset < 0 ? -offset : offset) / 60, (offset < 0 ? -offset : offset) % 60);
  return buf;
}

// Missing guard triggers don't make the check fail; they only add a remark to a good result.
std::string AuditCheckResult::Message() const {
  if (ok) {
    std::string text = "検査OK: " + std::to_string(rows) + " 件";
    if (guardsMissing) text += "（追記専用の保護トリガーが外されています）";
    return text;
  }
  return "改ざんを検出しました: " + std::to_string(brokenSeq) + " 行目 — " + reason;
}

std::string AuditAnchor::Text() const {
  std::string text = "Vextor 監査ログ アンカー\r\n";
  text += "installation_id=" + installationId + "\r\n";
  text += "seq=" + std::to_string(seq) + "\r\n";
  text += "utc_ms=" + std::to_string(utcMs) + "\r\n";
  text += "local_time=" + localTime + "\r\n";
  text += "sha256=" + rowHash + "\r\n";
  return text;
}

// Takes the ID from the table first, then from the ini file, and draws a new one only if neither
// has a usable one. Null, with `error` set, is returned only when the database can't be opened for
// reading.
std::unique_ptr<AuditTrail> AuditTrail::Open(ExtrasStore& store, const std::string& programFolder,
                                              std::function<std::int64_t()> clock, std::string& error) {
  std::string id;
  {
    // The inner block closes this connection before the store is asked to write.
    Reader reader(store.Path());
    if (!reader.db) {
      error = store.Path() + ": 監査ログを開けません";
      return nullptr;
    }
    id = reader.One("SELECT installation_id FROM audit_anchor WHERE id=1");
  }
  const std::string ini = ExtrasIniPath(programFolder);
  const std::string kept = Trimmed(profile::ReadValue(ini, kAuditSection, kInstallationKey).value_or(std::string()));
  if (id.empty()) {
    // The first use, or a table emptied behind the program's back: the
    // folder's copy wins, so that such a loss shows in the check.
    id = IsInstallationId(kept) ? kept : RandomId();
    // `id` is captured by value, because the insert is run by the store and not here.
    store.Post([id](sqlite3* db) {
      sqlite3_stmt* st = nullptr;
      if (sqlite3_prepare_v2(db, "INSERT OR IGNORE INTO audit_anchor(id,installation_id) VALUES(1,?)", -1, &st,
                             nullptr) != SQLITE_OK)
        return false;
      sqlite3_bind_text(st, 1, id.c_str(), -1, SQLITE_TRANSIENT);
      const bool ok = ExtrasStepOk(st);
      sqlite3_finalize(st);
      return ok;
    });
    store.Flush();
  }
  // Only an absent ID is filled in. A different one is left alone, so that `Check` can report the
  // mismatch. If the ini file can't be loaded, opening still succeeds without the copy.
  if (kept.empty()) {
    ProfileDocument doc;
    if (doc.Load(ini)) {
      doc.Write(kAuditSection, kInstallationKey, id);
      doc.Save();
    }
  }
  auto trail = std::unique_ptr<AuditTrail>(new AuditTrail(store, id, std::move(clock)));
  // `Check` needs the folder to find the ini file again.
  trail->m_programFolder = programFolder;
  return trail;
}

// User, host and process are read once here and stamped on every row this object records.
AuditTrail::AuditTrail(ExtrasStore& store, std::string installationId, std::function<std::int64_t()> clock)
    : m_store(store),
      m_installationId(std::move(installationId)),
      m_clock(std::move(clock)),
      m_user(OsUserName()),
      m_host(HostName()),
      m_pid(static_cast<std::int64_t>(::getpid())) {}

void AuditTrail::Record(std::int32_t opCode, std::string text, std::vector<AuditTarget> targets) {
  AuditEntry entry;
  entry.opCode = opCode;
  entry.text = std::move(text);
  entry.targets = std::move(targets);
  Record(std::move(entry));
}

// Overwrites time, user, host and process whatever the caller put there, but keeps an operation
// name already set. The time is that of the call, so a wait in the store's queue does not shift
// it.
void AuditTrail::Record(AuditEntry entry) {
  entry.utcMs = m_clock();
  entry.localTime = AuditLocalTime(entry.utcMs);
  entry.osUser = m_user;
  entry.host = m_host;
  entry.pid = m_pid;
  if (entry.opName.empty()) entry.opName = AuditOperationName(entry.opCode);
  // The closure owns the entry and the anchor hash and does not refer to this object. It is
  // mutable because `AppendRow` fills in the number and both hashes.
  m_store.Post([entry = std::move(entry), anchor = AuditAnchorHash(m_installationId)](sqlite3* db) mutable {
    return AppendRow(db, entry, anchor);
  });
}

// The line's own terminal becomes the first target, unless it has neither an ID nor an address. An
// address of 0 is recorded as empty text, not as 0.0.0.0.
void AuditTrail::OnOperationLine(const OperationLogRecord& line, const OperationLineContext& context) {
  AuditEntry entry;
  entry.opCode = line.operationCode;
  entry.opName = OperationName(line.operationCode);
  entry.detail = line.detail;
  entry.text = line.text;
  entry.requestKind = context.requestKind;
  const std::string id = Trimmed(line.termId);
  if (!id.empty() || line.ipAddress != 0)
    entry.targets.push_back({id, context.macAddress, line.ipAddress ? IpText(line.ipAddress) : std::string()});
  // A cancel names the batch it stops.
  if (context.batch)
    for (const auto& t : context.batch->targets)
      entry.targets.push_back({Trimmed(t->termId), t->macAddress, t->ipAddress ? IpText(t->ipAddress) : std::string()});
  Record(std::move(entry));
}

// Writes one row for the whole batch, with its targets and a count for each status: statuses 0, 0
// and 5 give {0: 2, 5: 1}. The text names the operation that belongs to the request kind and stays
// empty for an unknown kind.
void AuditTrail::OnBatchEnd(std::int32_t requestKind, const TargetList& targets) {
  AuditEntry entry;
  entry.opCode = AuditOperation::kBatchEnd;
  entry.requestKind = requestKind;
  if (const BatchJob* job = FindBatchJob(requestKind)) entry.text = OperationName(job->logOperation);
  for (const auto& t : targets.targets) {
    entry.targets.push_back({Trimmed(t->termId), t->macAddress, t->ipAddress ? IpText(t->ipAddress) : std::string()});
    ++entry.outcomes[t->status];
  }
  Record(std::move(entry));
}

// Records which file was edited, its hashes and, later on the writer's thread, the changed keys.
// The code of the edit goes into `detail`, since the row has the trail's own operation code.
void AuditTrail::OnSettingFileEdited(const SettingFileEditRecord& edit) {
  AuditEntry entry;
  entry.opCode = AuditOperation::kSettingChange;
  entry.detail = edit.operationCode;
  // An edit that leaves no path afterwards is recorded under the path it had before.
  entry.filePath = edit.pathAfter.empty() ? edit.pathBefore : edit.pathAfter;
  entry.text = entry.filePath;
  if (!edit.termId.empty()) entry.targets.push_back({Trimmed(edit.termId), {}, {}});
  // An empty hash means that the file did not exist; an existing file of zero bytes still gets a
  // hash.
  if (edit.existedBefore) entry.shaBefore = Sha256Hex(edit.bytesBefore);
  if (edit.existsAfter) entry.shaAfter = Sha256Hex(edit.bytesAfter);
  // The keys are compared on the writer's thread: the definition is read there.
  entry.utcMs = m_clock();
  // These stamps repeat what `Record` does, because this entry is posted with extra work of its
  // own. A stamp added there is needed here too.
  entry.localTime = AuditLocalTime(entry.utcMs);
  entry.osUser = m_user;
  entry.host = m_host;
  entry.pid = m_pid;
  entry.opName = AuditOperationName(entry.opCode);
  m_store.Post([entry = std::move(entry), edit, anchor = AuditAnchorHash(m_installationId)](sqlite3* db) mutable {
    // Equal hashes mean equal contents, so the parsing is skipped. A new file has an empty hash
    // before and a real one after, so its keys are all listed as added.
    if (entry.shaBefore != entry.shaAfter)
      entry.changes = SettingFileChanges(edit.bytesBefore, edit.bytesAfter, edit.definitionPath);
    return AppendRow(db, entry, anchor);
  });
}

void AuditTrail::Flush() { m_store.Flush(); }

// Looks up the latest on or off row and records "on" unless that row already says so. A log
// without such a row gives an empty text, which also leads to a record.
void AuditTrail::RecordSwitchedOnAtStart() {
  Reader reader(m_store.Path());
  // The temporary string behind `c_str()` lives until the call has returned, which is long enough
  // for `One`.
  const std::string last = reader.One(
      ("SELECT op_code FROM audit_log WHERE op_code IN (" + std::to_string(AuditOperation::kExtrasOn) + "," +
       std::to_string(AuditOperation::kExtrasOff) + ") ORDER BY seq DESC LIMIT 1")
          .c_str());
  if (last != std::to_string(AuditOperation::kExtrasOn)) Record(AuditOperation::kExtrasOn, "起動時");
}

void RecordExtrasSwitch(const std::string& programFolder, bool on) {
  const std::string path = ExtrasStorePath(programFolder);
  std::error_code ec;
  // Without a store file there is no log to continue, and the switch must not create one.
  if (!std::filesystem::exists(path, ec)) return;
  std::string error;
  // `store` is declared before `trail`, so it is destroyed after it; the trail holds a reference
  // to it.
  std::unique_ptr<ExtrasStore> store = ExtrasStore::Open(path, error);
  if (!store) return;
  std::unique_ptr<AuditTrail> trail = AuditTrail::Open(*store, programFolder, [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  }, error);
  if (!trail) return;
  trail->Record(on ? AuditOperation::kExtrasOn : AuditOperation::kExtrasOff,
                on ? "Vextor --extras on" : "Vextor --extras off");
  // The row is only queued until now, and both objects go away on return.
  trail->Flush();
}

// Returns the latest rows that match the filter, oldest first. A database that can't be opened or
// queried gives an empty list, the same as no match.
std::vector<AuditEntry> AuditTrail::Read(const AuditFilter& filter) const {
  std::vector<AuditEntry> rows;
  Reader reader(m_store.Path());
  if (!reader.db) return rows;
  // The constant condition lets each filter below start with AND, whichever of them are present.
  std::string sql = SelectColumns() + " WHERE 1";
  // The start is included and the end is not: from 1000 to 2000 takes 1000 to 1999. Zero leaves
  // that side open.
  if (filter.fromUtcMs > 0) sql += " AND utc_ms >= ?1";
  if (filter.toUtcMs > 0) sql += " AND utc_ms < ?2";
  if (!filter.user.empty()) sql += " AND instr(os_user, ?3) > 0";
  if (filter.opCode >= 0) sql += " AND op_code = ?4";
  if (!filter.termId.empty()) sql += " AND instr(targets, ?5) > 0";
  if (filter.upToSeq != 0) sql += " AND seq <= ?7";
  sql += " ORDER BY seq DESC LIMIT ?6";
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(reader.db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return rows;
  // The numbered parameters keep their meaning whichever conditions are present, so all are bound
  // without asking. A value for a number the statement doesn't use has no effect.
  sqlite3_bind_int64(st, 1, filter.fromUtcMs);
  sqlite3_bind_int64(st, 2, filter.toUtcMs);
  sqlite3_bind_text(st, 3, filter.user.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_int(st, 4, filter.opCode);
  sqlite3_bind_text(st, 5, filter.termId.c_str(), -1, SQLITE_TRANSIENT);
  // In SQLite a negative limit means no limit.
  sqlite3_bind_int64(st, 6, filter.limit > 0 ? filter.limit : -1);
  sqlite3_bind_int64(st, 7, filter.upToSeq);
  while (sqlite3_step(st) == SQLITE_ROW) {
    AuditEntry e = EntryFromRow(st);
    // instr over the list also finds MACs and addresses: keep rows whose ID holds the text.
    if (!filter.termId.empty()) {
      bool match = false;
      for (const AuditTarget& t : e.targets) match = match || t.termId.find(filter.termId) != std::string::npos;
      if (!match) continue;
    }
    rows.push_back(std::move(e));
  }
  sqlite3_finalize(st);
  // The query runs newest first so that the limit keeps the latest rows; this restores the order
  // of recording.
  std::reverse(rows.begin(), rows.end());
  return rows;
}

// Walks the chain from row 1, recalculates each hash from the stored columns and stops at the
// first fault. `brokenSeq` then names the row and `rows` counts those found intact before it.
AuditCheckResult AuditTrail::Check() const {
  AuditCheckResult result;
  Reader reader(m_store.Path());
  if (!reader.db) {
    result.brokenSeq = 1;
    result.reason = "監査ログを開けません";
    return result;
  }
  // The count arrives as text, hence the comparison with "4". A query that fails counts as missing
  // guards as well.
  result.guardsMissing = reader.One("SELECT count(*) FROM sqlite_master WHERE type='trigger' AND name IN "
                                    "('audit_log_no_update','audit_log_no_delete','audit_anchor_no_update',"
                                    "'audit_anchor_no_delete')") != "4";
  const std::string tableId = reader.One("SELECT installation_id FROM audit_anchor WHERE id=1");
  const std::string keptId =
      Trimmed(profile::ReadValue(ExtrasIniPath(m_programFolder), kAuditSection, kInstallationKey).value_or(std::string()));
  // The ID in the table must equal the one this object was opened with and, if the ini file has
  // one, that copy too. A replaced table is noticed here before any row is read.
  if (tableId != m_installationId || (!keptId.empty() && keptId != tableId)) {
    result.brokenSeq = 1;
    result.reason = "アンカー（インストールID）が一致しません";
    return result;
  }
  // Starts from the same value that `AppendRow` gives the first row as its link.
  std::string previous = AuditAnchorHash(tableId);
  std::int64_t expected = 1;
  sqlite3_stmt* st = nullptr;
  const std::string sql = SelectColumns() + " ORDER BY seq";
  if (sqlite3_prepare_v2(reader.db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
    result.brokenSeq = 1;
    result.reason = "監査ログの表を読めません";
    return result;
  }
  // Ends the check from inside the loop; the statement must be finalized on this path too.
  const auto broken = [&](std::int64_t seq, std::string reason) {
    result.brokenSeq = seq;
    result.reason = std::move(reason);
    sqlite3_finalize(st);
    return result;
  };
  while (sqlite3_step(st) == SQLITE_ROW) {
    if (sqlite3_column_type(st, 0) != SQLITE_INTEGER) return broken(expected, "行番号が書き換えられています");
    const std::int64_t seq = sqlite3_column_int64(st, 0);
    // With rows 1, 2 and 4, the loop expects 3 when it meets 4, and reports row 3 as deleted.
    if (seq != expected) return broken(expected, "この行が削除されています");
    std::vector<std::string> values;
    for (int i = 0; i < kAuditFieldCount; ++i) {
      // SQLite converts a value when it is read as text, so one stored under another type could
      // yield the same characters and the same hash. Only the type shows the difference.
      const int type = sqlite3_column_type(st, i + 1);
      if (type != (IsIntegerField(i) ? SQLITE_INTEGER : SQLITE_TEXT))
        return broken(seq, std::string("列 ") + kAuditFields[i] + " の型が書き換えられています");
      values.push_back(ColumnText(st, i + 1));
    }
    const std::string hash = Sha256Hex(AuditCanonicalBytes(seq, values));
    // A row's own hash is tested before its link, so an edited row is reported as changed content
    // and not as a broken link.
    if (ColumnText(st, kAuditFieldCount + 1) != hash) return broken(seq, "内容が記録時のハッシュと一致しません");
    // The last value is `prev_hash`, the hash this row recorded for its predecessor.
    if (values.back() != previous)
      return broken(seq, seq == 1 ? "アンカーとの連鎖が一致しません" : "前の行との連鎖が一致しません");
    previous = hash;
    ++expected;
    ++result.rows;
  }
  sqlite3_finalize(st);
  // The highest number ever given: a row deleted at the end leaves it behind.
  const std::string used = reader.One("SELECT CAST(seq AS INTEGER) FROM sqlite_sequence WHERE name='audit_log'");
  // With rows 4 and 5 of 5 deleted, the loop ends expecting 4 while the number used is 5, so row 4
  // is reported. An intact log of 5 rows expects 6 and passes.
  if (!used.empty() && std::strtoll(used.c_str(), nullptr, 10) >= expected) {
    result.brokenSeq = expected;
    result.reason = "この行が削除されています";
    return result;
  }
  result.ok = true;
  return result;
}

// Describes the chain's end, to be kept outside the database. Until a row is found it holds the
// installation's own anchor hash, which is what the first row will link to.
AuditAnchor AuditTrail::LatestAnchor() const {
  AuditAnchor anchor;
  anchor.installationId = m_installationId;
  anchor.rowHash = AuditAnchorHash(m_installationId);
  Reader reader(m_store.Path());
  sqlite3_stmt* st = nullptr;
  if (reader.db &&
      sqlite3_prepare_v2(reader.db, "SELECT seq,utc_ms,local_time,row_hash FROM audit_log ORDER BY seq DESC LIMIT 1",
                         -1, &st, nullptr) == SQLITE_OK &&
      sqlite3_step(st) == SQLITE_ROW) {
    anchor.seq = sqlite3_column_int64(st, 0);
    anchor.utcMs = sqlite3_column_int64(st, 1);
    anchor.localTime = ColumnText(st, 2);
    anchor.rowHash = ColumnText(st, 3);
  }
  sqlite3_finalize(st);
  return anchor;
}

}  // namespace vx
