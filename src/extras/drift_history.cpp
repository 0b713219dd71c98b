#include "extras/drift_history.h"

#include <openssl/rand.h>
#include <sqlite3.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "extras/drift_compare.h"
#include "extras/extras_settings.h"
#include "extras/extras_store.h"
#include "platform/file_util.h"
#include "platform/profile_file.h"

namespace vx {

namespace {

std::string LatestKey(const std::string& termId, DriftFileKind kind, DriftSource source) {
  return termId + "\n" + std::to_string(static_cast<int>(kind)) + "\n" + std::to_string(static_cast<int>(source));
}

std::string Text(sqlite3_stmt* st, int column) {
  const unsigned char* text = sqlite3_column_text(st, column);
  return text ? reinterpret_cast<const char*>(text) : std::string();
}

}  // namespace

DriftHistory::DriftHistory(std::string programFolder, ExtrasStore& store)
    : m_folder(std::move(programFolder)), m_store(store) {
  const auto rows = Query("ORDER BY id DESC LIMIT 1", {});
  if (!rows.empty()) m_lastId = rows.front().id;
}

std::string DriftHistory::BlobPath(const std::string& sha) const {
  return m_folder + "Data/Extras/Drift/" + sha.substr(0, 2) + "/" + sha;
}

bool DriftHistory::Blob(const std::string& sha, std::string& bytes) const {
  return sha.size() == 64 && ReadWholeFile(BlobPath(sha), bytes);
}

DriftVersion DriftHistory::Put(const std::string& termId, DriftFileKind kind, DriftSource source, std::int64_t at,
                               const std::string& canonical, const std::string& fileSha256) {
  DriftVersion v;
  v.id = ++m_lastId;
  v.termId = termId;
  v.kind = kind;
  v.source = source;
  v.atUtcMs = at;
  v.blob = Sha256Hex(canonical);
  v.fileSha256 = fileSha256;
  const std::string path = BlobPath(v.blob);
  if (!FileExists(path)) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    WriteFileAtomically(path, canonical);
  }
  m_store.Post([v](sqlite3* db) {
    static const char kSql[] =
        "INSERT OR REPLACE INTO drift_version(id,term_id,kind,source,at_utc_ms,blob,file_sha256)"
        " VALUES(?,?,?,?,?,?,?)";
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, kSql, -1, &st, nullptr) != SQLITE_OK) return false;
    sqlite3_bind_int64(st, 1, v.id);
    sqlite3_bind_text(st, 2, v.termId.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(st, 3, static_cast<int>(v.kind));
    sqlite3_bind_int(st, 4, static_cast<int>(v.source));
    sqlite3_bind_int64(st, 5, v.atUtcMs);
    sqlite3_bind_text(st, 6, v.blob.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 7, v.fileSha256.c_str(), -1, SQLITE_TRANSIENT);
    const bool ok = ExtrasStepOk(st);
    sqlite3_finalize(st);
    return ok;
  });
  m_latest[LatestKey(termId, kind, source)] = v;
  return v;
}

std::optional<DriftVersion> DriftHistory::Latest(const std::string& termId, DriftFileKind kind, DriftSource source) {
  const std::string key = LatestKey(termId, kind, source);
  const auto it = m_latest.find(key);
  if (it != m_latest.end()) return it->second;
  // Rows of an earlier run; this process's own rows are all in the map.
  const auto rows = Query("WHERE term_id=? AND kind=? AND source=? ORDER BY id DESC LIMIT 1",
                          {termId, std::to_string(static_cast<int>(kind)), std::to_string(static_cast<int>(source))});
  if (rows.empty()) return std::nullopt;
  m_latest[key] = rows.front();
  return rows.front();
}

std::vector<DriftVersion> DriftHistory::Versions(const std::string& termId, DriftFileKind kind) const {
  return Query("WHERE term_id=? AND kind=? ORDER BY id", {termId, std::to_string(static_cast<int>(kind))});
}

std::optional<DriftVersion> DriftHistory::Version(std::int64_t id) const {
  const auto rows = Query("WHERE id=?", {std::to_string(id)});
  if (rows.empty()) return std::nullopt;
  return rows.front();
}

std::vector<DriftVersion> DriftHistory::Query(const std::string& where, const std::vector<std::string>& args) const {
  std::vector<DriftVersion> rows;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(m_store.Path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_busy_timeout(db, 5000);
    const std::string sql = "SELECT id,term_id,kind,source,at_utc_ms,blob,file_sha256 FROM drift_version " + where;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
      for (std::size_t i = 0; i < args.size(); ++i)
        sqlite3_bind_text(st, static_cast<int>(i + 1), args[i].c_str(), -1, SQLITE_TRANSIENT);
      while (sqlite3_step(st) == SQLITE_ROW) {
        DriftVersion v;
        v.id = sqlite3_column_int64(st, 0);
        v.termId = Text(st, 1);
        const int kind = sqlite3_column_int(st, 2);
        v.kind = kind >= 0 && kind < kDriftFileKindCount ? static_cast<DriftFileKind>(kind) : DriftFileKind::kSystem;
        const int source = sqlite3_column_int(st, 3);
        v.source = source >= 0 && source <= 3 ? static_cast<DriftSource>(source) : DriftSource::kRead;
        v.atUtcMs = sqlite3_column_int64(st, 4);
        v.blob = Text(st, 5);
        v.fileSha256 = Text(st, 6);
        rows.push_back(std::move(v));
      }
    }
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return rows;
}

std::string DriftSalt(const std::string& programFolder) {
  const std::string path = ExtrasIniPath(programFolder);
  std::optional<std::string> salt = profile::ReadValue(path, "Drift", "Salt");
  if (!salt || salt->size() < 32) {
    unsigned char bytes[32];
    if (RAND_bytes(bytes, sizeof bytes) != 1) return {};
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    for (unsigned char b : bytes) {
      text += kHex[b >> 4];
      text += kHex[b & 15];
    }
    std::error_code ec;
    std::filesystem::create_directories(programFolder + "Config", ec);
    // Owner-only before the salt is in it.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd >= 0) close(fd);
    chmod(path.c_str(), S_IRUSR | S_IWUSR);
    if (!profile::WriteValue(path, "Drift", "Salt", text)) return {};
    salt = text;
  }
  // The file's replacements keep its mode, so this holds from the first salt on.
  chmod(path.c_str(), S_IRUSR | S_IWUSR);
  return *salt;
}

}  // namespace vx
