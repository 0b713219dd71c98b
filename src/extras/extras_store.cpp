#include "extras/extras_store.h"

#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <system_error>

namespace vx {

bool ExtrasStepOk(sqlite3_stmt* st) {
  const int rc = sqlite3_step(st);
  return rc == SQLITE_DONE || rc == SQLITE_ROW;
}

namespace {

constexpr int kWriteSliceMs = 100;

// Step N takes a store of version N to version N+1.
const char* const kMigrations[] = {
    "CREATE TABLE last_report ("
    " key TEXT PRIMARY KEY, mac TEXT NOT NULL, term_id TEXT NOT NULL, ip TEXT NOT NULL,"
    " model TEXT NOT NULL, ver_boot TEXT NOT NULL, ver_apli TEXT NOT NULL, regist INTEGER NOT NULL,"
    " reported_utc_ms INTEGER NOT NULL);"
    "CREATE TABLE verification ("
    " id INTEGER PRIMARY KEY, written_utc_ms INTEGER NOT NULL, term_id TEXT NOT NULL,"
    " mac TEXT NOT NULL, ip TEXT NOT NULL, ip_address INTEGER NOT NULL, udp_port INTEGER NOT NULL,"
    " model TEXT NOT NULL, kind INTEGER NOT NULL,"
    " file_path TEXT NOT NULL, file_sha256 TEXT NOT NULL, expected TEXT NOT NULL, outcome INTEGER NOT NULL,"
    " verdict INTEGER NOT NULL, reported TEXT NOT NULL DEFAULT '', verdict_utc_ms INTEGER NOT NULL DEFAULT 0,"
    " rounds_sent INTEGER NOT NULL DEFAULT 0, last_query_utc_ms INTEGER NOT NULL DEFAULT 0);"
    "CREATE INDEX verification_verdict ON verification(verdict);",
    // The staged rollouts (rollout_store.cpp).
    "CREATE TABLE rollout ("
    " id INTEGER PRIMARY KEY, created_utc_ms INTEGER NOT NULL, kind INTEGER NOT NULL, file_path TEXT NOT NULL,"
    " expected TEXT NOT NULL, params TEXT NOT NULL, state INTEGER NOT NULL, current_wave INTEGER NOT NULL,"
    " next_target INTEGER NOT NULL, wave_sizes TEXT NOT NULL);"
    "CREATE TABLE rollout_phone ("
    " rollout_id INTEGER NOT NULL, seq INTEGER NOT NULL, skipped INTEGER NOT NULL, term_id TEXT NOT NULL,"
    " model TEXT NOT NULL, mac TEXT NOT NULL, ip TEXT NOT NULL, ip_address INTEGER NOT NULL,"
    " udp_port INTEGER NOT NULL, ver_boot TEXT NOT NULL, ver_apli TEXT NOT NULL, state INTEGER NOT NULL,"
    " wave INTEGER NOT NULL, attempts INTEGER NOT NULL, deferrals INTEGER NOT NULL, outcome INTEGER NOT NULL,"
    " verdict INTEGER NOT NULL, reported TEXT NOT NULL, batch_utc_ms INTEGER NOT NULL,"
    " PRIMARY KEY(rollout_id, skipped, seq));"
    "CREATE TABLE rollout_wave ("
    " rollout_id INTEGER NOT NULL, wave INTEGER NOT NULL, retry INTEGER NOT NULL, planned INTEGER NOT NULL,"
    " state INTEGER NOT NULL, members TEXT NOT NULL, PRIMARY KEY(rollout_id, wave));",
    // The audit trail (audit_trail.cpp): append-only, hash-chained rows and
    // the installation's anchor; the program never updates or deletes them.
    "CREATE TABLE audit_anchor (id INTEGER PRIMARY KEY CHECK (id = 1), installation_id TEXT NOT NULL);"
    "CREATE TABLE audit_log ("
    " seq INTEGER PRIMARY KEY AUTOINCREMENT, utc_ms INTEGER NOT NULL, local_time TEXT NOT NULL,"
    " os_user TEXT NOT NULL, host TEXT NOT NULL, pid INTEGER NOT NULL, op_code INTEGER NOT NULL,"
    " op_name TEXT NOT NULL, detail INTEGER NOT NULL, text TEXT NOT NULL, request_kind INTEGER NOT NULL,"
    " target_count INTEGER NOT NULL, targets TEXT NOT NULL, outcomes TEXT NOT NULL, file_path TEXT NOT NULL,"
    " sha_before TEXT NOT NULL, sha_after TEXT NOT NULL, changes TEXT NOT NULL, prev_hash TEXT NOT NULL,"
    " row_hash TEXT NOT NULL);"
    "CREATE INDEX audit_log_time ON audit_log(utc_ms);"
    "CREATE TRIGGER audit_log_no_update BEFORE UPDATE ON audit_log"
    " BEGIN SELECT RAISE(ABORT, 'audit_log is append-only'); END;"
    "CREATE TRIGGER audit_log_no_delete BEFORE DELETE ON audit_log"
    " BEGIN SELECT RAISE(ABORT, 'audit_log is append-only'); END;"
    "CREATE TRIGGER audit_anchor_no_update BEFORE UPDATE ON audit_anchor"
    " BEGIN SELECT RAISE(ABORT, 'audit_anchor is append-only'); END;"
    "CREATE TRIGGER audit_anchor_no_delete BEFORE DELETE ON audit_anchor"
    " BEGIN SELECT RAISE(ABORT, 'audit_anchor is append-only'); END;",
    // Settings drift: one row per version of a phone's file (blobs beside the store).
    "CREATE TABLE drift_version ("
    " id INTEGER PRIMARY KEY, term_id TEXT NOT NULL, kind INTEGER NOT NULL, source INTEGER NOT NULL,"
    " at_utc_ms INTEGER NOT NULL, blob TEXT NOT NULL, file_sha256 TEXT NOT NULL);"
    "CREATE INDEX drift_version_file ON drift_version(term_id, kind, source);",
};
static_assert(sizeof(kMigrations) / sizeof(kMigrations[0]) == kExtrasSchemaVersion);

bool Exec(sqlite3* db, const char* sql, std::string& error) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
  error = message ? message : sqlite3_errmsg(db);
  sqlite3_free(message);
  return false;
}

int UserVersion(sqlite3* db) {
  sqlite3_stmt* st = nullptr;
  int version = -1;
  if (sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
    version = sqlite3_column_int(st, 0);
  sqlite3_finalize(st);
  return version;
}

bool Migrate(sqlite3* db, std::string& error) {
  const int version = UserVersion(db);
  if (version < 0) {
    error = sqlite3_errmsg(db);
    return false;
  }
  if (version > kExtrasSchemaVersion) {
    error = "拡張データの版数 " + std::to_string(version) + " はこの Vextor の版数 " +
            std::to_string(kExtrasSchemaVersion) + " より新しいため使用できません";
    return false;
  }
  for (int v = version; v < kExtrasSchemaVersion; ++v) {
    const std::string step = std::string("BEGIN IMMEDIATE;") + kMigrations[v] +
                             "PRAGMA user_version=" + std::to_string(v + 1) + ";COMMIT;";
    if (!Exec(db, step.c_str(), error)) {
      std::string ignored;
      Exec(db, "ROLLBACK", ignored);
      return false;
    }
  }
  return true;
}

bool WriteReport(sqlite3* db, const LastReportRow& r) {
  static const char kSql[] =
      "INSERT INTO last_report(key,mac,term_id,ip,model,ver_boot,ver_apli,regist,reported_utc_ms)"
      " VALUES(?,?,?,?,?,?,?,?,?) ON CONFLICT(key) DO UPDATE SET mac=excluded.mac, term_id=excluded.term_id,"
      " ip=excluded.ip, model=excluded.model, ver_boot=excluded.ver_boot, ver_apli=excluded.ver_apli,"
      " regist=excluded.regist, reported_utc_ms=excluded.reported_utc_ms";
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, kSql, -1, &st, nullptr) != SQLITE_OK) return false;
  const std::string* texts[] = {&r.key, &r.mac, &r.termId, &r.ip, &r.model, &r.verBoot, &r.verApli};
  for (int i = 0; i < 7; ++i) sqlite3_bind_text(st, i + 1, texts[i]->c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_int(st, 8, r.regist);
  sqlite3_bind_int64(st, 9, r.reportedUtcMs);
  const bool ok = ExtrasStepOk(st);
  sqlite3_finalize(st);
  return ok;
}

bool ExecOk(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

std::int64_t NowUtcMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string Text(sqlite3_stmt* st, int column) {
  const unsigned char* text = sqlite3_column_text(st, column);
  return text ? reinterpret_cast<const char*>(text) : std::string();
}

}  // namespace

std::string ExtrasStorePath(const std::string& programFolder) { return programFolder + "Data/Extras/extras.sqlite"; }

std::string ExtrasLostRowsText(const ExtrasWriteFailures& failures) {
  if (failures.count == 0) return {};
  return "この実行中に " + std::to_string(failures.count) + " 件を記録できませんでした";
}

std::string LastReportKey(const std::string& mac, const std::string& termId, const std::string& ip) {
  return mac.empty() ? "ID:" + termId + "@" + ip : mac;
}

std::unique_ptr<ExtrasStore> ExtrasStore::Open(const std::string& path, std::string& error) {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr) !=
      SQLITE_OK) {
    error = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    return nullptr;
  }
  sqlite3_busy_timeout(db, 5000);
  if (!Exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", error) || !Migrate(db, error)) {
    error = path + ": " + error;
    sqlite3_close(db);
    return nullptr;
  }
  return std::unique_ptr<ExtrasStore>(new ExtrasStore(path, db));
}

ExtrasStore::ExtrasStore(std::string path, sqlite3* db) : m_path(std::move(path)), m_db(db) {
  m_thread = std::thread([this] { Run(); });
}

ExtrasStore::~ExtrasStore() {
  {
    std::lock_guard lock(m_mutex);
    m_stop = true;
  }
  m_wake.notify_all();
  m_thread.join();
  sqlite3_close(m_db);
}

void ExtrasStore::PutLastReport(LastReportRow row) {
  {
    std::lock_guard lock(m_mutex);
    auto [it, fresh] = m_reports.try_emplace(row.key);
    if (fresh) {
      m_reportOrder.push_back(row.key);
      ++m_queued;
      if (m_reports.size() > m_peakReports) m_peakReports = m_reports.size();
    }
    it->second = std::move(row);
  }
  m_wake.notify_one();
}

void ExtrasStore::Post(ExtrasWork work, ExtrasWritten written) {
  {
    std::lock_guard lock(m_mutex);
    m_work.push_back(Item{std::move(work), std::move(written)});
    ++m_queued;
  }
  m_wake.notify_one();
}

void ExtrasStore::Flush() {
  std::unique_lock lock(m_mutex);
  const std::uint64_t target = m_queued;
  ++m_flushing;
  m_wake.notify_all();
  m_drained.wait(lock, [&] { return m_written >= target; });
  --m_flushing;
}

void ExtrasStore::Run() {
  std::unique_lock lock(m_mutex);
  for (;;) {
    m_wake.wait(lock, [&] { return m_stop || !m_reportOrder.empty() || !m_work.empty(); });
    if (m_reportOrder.empty() && m_work.empty()) return;  // stopping with nothing left
    auto reports = std::move(m_reports);
    auto order = std::move(m_reportOrder);
    auto work = std::move(m_work);
    m_reports.clear();
    m_reportOrder.clear();
    m_work.clear();
    lock.unlock();
    std::vector<Item> items;
    items.reserve(work.size() + 1);
    if (!order.empty()) {
      Item all;
      all.rows = order.size();
      all.work = [&](sqlite3* db) {
        for (const std::string& key : order)
          if (!WriteReport(db, reports[key])) return false;
        return true;
      };
      items.push_back(std::move(all));
    }
    for (auto& w : work) items.push_back(std::move(w));
    WriteSlice(items);
    for (Item& item : items)
      if (item.written) item.written(item.stored);
    if (m_failedInSlice) {
      m_failedInSlice = false;
      std::function<void(const ExtrasWriteFailures&)> listener;
      ExtrasWriteFailures totals;
      {
        std::lock_guard failLock(m_failMutex);
        listener = m_failureListener;
        totals = m_failures;
      }
      if (listener) listener(totals);
    }
    lock.lock();
    m_written += order.size() + work.size();  // written or given up: a flush never waits for a lost row
    m_drained.notify_all();
    // At most one commit per slice: in a storm each commit would otherwise
    // carry a handful of rows, and the write-ahead log's growth and its
    // checkpoints would slow the register's own writes beside it. Meanwhile
    // the waiting rows stay one per terminal; a flush or the end goes at once.
    m_wake.wait_for(lock, std::chrono::milliseconds(kWriteSliceMs), [&] { return m_stop || m_flushing > 0; });
  }
}

// One transaction per slice: a storm of reports costs one commit per slice.
// Each write has a savepoint of its own, so a failing one is undone alone;
// an error that ends the whole transaction (a full disk, an I/O error) takes
// the slice's earlier writes with it, and they count as lost too.
void ExtrasStore::WriteSlice(std::vector<Item>& items) {
  std::size_t i = 0;
  while (i < items.size()) {
    if (!ExecOk(m_db, "BEGIN IMMEDIATE")) {  // locked beyond the busy timeout, read-only, ...
      const std::string error = sqlite3_errmsg(m_db);
      for (; i < items.size(); ++i) Failed(items[i], error);
      return;
    }
    const std::size_t start = i;
    bool open = true;
    for (; i < items.size() && open; ++i) {
      Item& item = items[i];
      ExecOk(m_db, "SAVEPOINT item");
      if (item.work(m_db)) {
        ExecOk(m_db, "RELEASE item");
        item.stored = true;
        continue;
      }
      const std::string error = sqlite3_errmsg(m_db);
      Failed(item, error);
      if (sqlite3_get_autocommit(m_db) != 0) {
        open = false;
        for (std::size_t j = start; j < i; ++j)
          if (items[j].stored) Failed(items[j], error);
      } else {
        ExecOk(m_db, "ROLLBACK TO item");
        ExecOk(m_db, "RELEASE item");
      }
    }
    if (open && !ExecOk(m_db, "COMMIT")) {
      const std::string error = sqlite3_errmsg(m_db);
      ExecOk(m_db, "ROLLBACK");
      for (std::size_t j = start; j < i; ++j)
        if (items[j].stored) Failed(items[j], error);
    }
  }
}

void ExtrasStore::Failed(Item& item, const std::string& error) {
  item.stored = false;
  m_failedInSlice = true;
  const std::int64_t now = NowUtcMs();
  std::lock_guard lock(m_failMutex);
  if (m_failures.count == 0) {
    m_failures.firstError = error;
    m_failures.firstUtcMs = now;
  }
  m_failures.count += item.rows;
  m_failures.lastError = error;
  m_failures.lastUtcMs = now;
}

ExtrasWriteFailures ExtrasStore::WriteFailures() const {
  std::lock_guard lock(m_failMutex);
  return m_failures;
}

void ExtrasStore::SetFailureListener(std::function<void(const ExtrasWriteFailures&)> listener) {
  std::lock_guard lock(m_failMutex);
  m_failureListener = std::move(listener);
}

void ExtrasStore::PutVerification(const VerificationEntry& e) {
  Post([e](sqlite3* db) {
    static const char kSql[] =
        "INSERT OR REPLACE INTO verification(id,written_utc_ms,term_id,mac,ip,ip_address,udp_port,model,kind,"
        "file_path,file_sha256,expected,outcome,verdict,reported,verdict_utc_ms,rounds_sent,last_query_utc_ms)"
        " VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)";
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, kSql, -1, &st, nullptr) != SQLITE_OK) return false;
    int i = 0;
    const auto text = [&](const std::string& t) { sqlite3_bind_text(st, ++i, t.c_str(), -1, SQLITE_TRANSIENT); };
    const auto number = [&](std::int64_t n) { sqlite3_bind_int64(st, ++i, n); };
    number(e.id);
    number(e.writtenUtcMs);
    text(e.termId);
    text(e.mac);
    text(e.ip);
    number(e.ipAddress);
    number(e.udpPort);
    text(e.model);
    number(static_cast<int>(e.target));
    text(e.filePath);
    text(e.fileSha256);
    text(e.expected);
    number(e.outcome);
    number(static_cast<int>(e.verdict));
    text(e.reported);
    number(e.verdictUtcMs);
    number(e.roundsSent);
    number(e.lastQueryUtcMs);
    const bool ok = ExtrasStepOk(st);
    sqlite3_finalize(st);
    return ok;
  });
}

template <typename Row>
void ExtrasStore::Query(const char* sql, const std::function<Row(sqlite3_stmt*)>& read, std::vector<Row>& rows) const {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(m_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK)
      while (sqlite3_step(st) == SQLITE_ROW) rows.push_back(read(st));
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
}

std::vector<LastReportRow> ExtrasStore::ReadLastReports() const {
  std::vector<LastReportRow> rows;
  Query<LastReportRow>(
      "SELECT key,mac,term_id,ip,model,ver_boot,ver_apli,regist,reported_utc_ms FROM last_report ORDER BY key",
      [](sqlite3_stmt* st) {
        return LastReportRow{Text(st, 0), Text(st, 1), Text(st, 2), Text(st, 3), Text(st, 4),
                             Text(st, 5), Text(st, 6), sqlite3_column_int(st, 7), sqlite3_column_int64(st, 8)};
      },
      rows);
  return rows;
}

std::vector<VerificationEntry> ExtrasStore::ReadVerifications(bool pendingOnly) const {
  std::vector<VerificationEntry> rows;
  const std::string sql = std::string(
                              "SELECT id,written_utc_ms,term_id,mac,ip,ip_address,udp_port,model,kind,file_path,"
                              "file_sha256,expected,outcome,verdict,reported,verdict_utc_ms,rounds_sent,last_query_utc_ms"
                              " FROM verification") +
                          (pendingOnly ? " WHERE verdict=0" : "") + " ORDER BY id DESC";
  Query<VerificationEntry>(
      sql.c_str(),
      [](sqlite3_stmt* st) {
        VerificationEntry e;
        int i = 0;
        const auto number = [&] { return sqlite3_column_int64(st, i++); };
        const auto text = [&] { return Text(st, i++); };
        e.id = number();
        e.writtenUtcMs = number();
        e.termId = text();
        e.mac = text();
        e.ip = text();
        e.ipAddress = static_cast<std::uint32_t>(number());
        e.udpPort = static_cast<std::int32_t>(number());
        e.model = text();
        e.target = number() == static_cast<int>(FirmwareTarget::kBoot) ? FirmwareTarget::kBoot
                                                                       : FirmwareTarget::kApplication;
        e.filePath = text();
        e.fileSha256 = text();
        e.expected = text();
        e.outcome = static_cast<std::int32_t>(number());
        const std::int64_t verdict = number();
        e.verdict = verdict >= 0 && verdict < kVerdictCount ? static_cast<Verdict>(verdict) : Verdict::kPending;
        e.reported = text();
        e.verdictUtcMs = number();
        e.roundsSent = static_cast<int>(number());
        e.lastQueryUtcMs = number();
        return e;
      },
      rows);
  return rows;
}

std::size_t ExtrasStore::PeakWaitingReports() const {
  std::lock_guard lock(m_mutex);
  return m_peakReports;
}

std::int64_t ExtrasStore::LargestVerificationId() const {
  std::vector<std::int64_t> rows;
  Query<std::int64_t>("SELECT coalesce(max(id),0) FROM verification",
                      [](sqlite3_stmt* st) { return sqlite3_column_int64(st, 0); }, rows);
  return rows.empty() ? 0 : rows.front();
}

}  // namespace vx
