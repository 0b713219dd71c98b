/*
 * Wraps one SQLite connection, its cached statements and its transactions, and turns SQLite result
 * codes into DbError. Prepare rewrites the Jet text, parses it and lends out a Statement; when
 * that is destroyed or assigned over, it goes back to the cache or is finalised. Statements reach
 * the connection through a plain pointer, so the DbConnection object must outlive them. The open
 * functions report failure by return value and text, while the operations that run SQL throw.
 */
#include "db/db_connection.h"

#include <sqlite3.h>

#include "db/jet_sql.h"

namespace vx {
namespace {

constexpr std::size_t kMaxCachedStatements = 64;

// True when nothing but blanks and semicolons lies between p and end (an
// embedded NUL counts as text, so a cut-off statement is refused as well).
bool OnlySpaceOrSemicolons(const char* p, const char* end) {
  if (p == nullptr) return true;
  for (; p < end; ++p) {
    // "SELECT 1; " leaves only a blank and passes; "BEGIN; COMMIT" leaves " COMMIT" and is
    // refused.
    if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n' && *p != ';') return false;
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Statement

Statement::~Statement() { Release(); }

Statement::Statement(Statement&& other) noexcept
    : m_owner(other.m_owner), m_stmt(other.m_stmt), m_cached(other.m_cached) {
  // The source must forget the handle, or both destructors would release the same statement.
  other.m_stmt = nullptr;
}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    Release();
    m_owner = other.m_owner;
    m_stmt = other.m_stmt;
    m_cached = other.m_cached;
    other.m_stmt = nullptr;
  }
  return *this;
}

void Statement::Release() {
  if (m_stmt == nullptr) return;
  if (m_cached && m_owner != nullptr) {
    // Reset ends a query that was not read to its end, and with it the locks it holds. Bindings
    // survive a reset, so they are cleared separately; the next borrower starts with NULL
    // parameters. Both must happen before Return marks the entry free.
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
    m_owner->Return(m_stmt);
  } else {
    sqlite3_finalize(m_stmt);
  }
  m_stmt = nullptr;
}

void Statement::Bind(int index, std::int64_t value) { m_owner->Check(sqlite3_bind_int64(m_stmt, index, value)); }
void Statement::Bind(int index, double value) { m_owner->Check(sqlite3_bind_double(m_stmt, index, value)); }
void Statement::Bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's text may disappear before Step.
  m_owner->Check(sqlite3_bind_text64(m_stmt, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}
void Statement::BindNull(int index) { m_owner->Check(sqlite3_bind_null(m_stmt, index)); }
void Statement::Bind(int index, const DbValue& value) {
  if (const auto* i = std::get_if<std::int64_t>(&value)) {
    Bind(index, *i);
  } else if (const auto* d = std::get_if<double>(&value)) {
    Bind(index, *d);
  } else if (const auto* s = std::get_if<std::string>(&value)) {
    Bind(index, std::string_view(*s));
  } else {
    BindNull(index);
  }
}

bool Statement::Step() {
  const int rc = sqlite3_step(m_stmt);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  m_owner->Check(rc);
  return false;
}

void Statement::Reset() {
  // The bindings stay in place for another run. The result is ignored because sqlite3_reset only
  // repeats the error of the last step.
  sqlite3_reset(m_stmt);
}

int Statement::ColumnCount() const { return sqlite3_column_count(m_stmt); }
std::string_view Statement::ColumnName(int column) const {
  const char* name = sqlite3_column_name(m_stmt, column);
  return name ? std::string_view(name) : std::string_view();
}
bool Statement::IsNull(int column) const { return sqlite3_column_type(m_stmt, column) == SQLITE_NULL; }
std::int64_t Statement::Int(int column) const { return sqlite3_column_int64(m_stmt, column); }
double Statement::Real(int column) const { return sqlite3_column_double(m_stmt, column); }
std::string_view Statement::Text(int column) const {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
  if (p == nullptr) return {};
  // The size is asked for after the text, since fetching the text may convert the value. The view
  // is valid only until the next Step, reset or release, so callers copy what they keep.
  return {p, static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, column))};
}

// ---------------------------------------------------------------------------
// DbConnection

DbConnection::~DbConnection() { Close(); }

bool DbConnection::OpenHandle(const std::string& path, int flags, std::string& error) {
  Close();
  sqlite3* db = nullptr;
  // SQLITE_OPEN_NOMUTEX leaves out SQLite's lock on the connection, so two threads must not use it
  // at the same time.
  const int rc = sqlite3_open_v2(path.c_str(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open usually still yields a handle. It carries the message, which must be read
    // before the close, and it has to be closed as well.
    error = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    error += " (" + path + ")";
    sqlite3_close(db);
    return false;
  }
  // DbError::Code then carries the detailed code, for example 2067 for a broken UNIQUE constraint
  // instead of the general 19.
  sqlite3_extended_result_codes(db, 1);
  if (RegisterJetFunctions(db) != SQLITE_OK) {
    error = sqlite3_errmsg(db);
    sqlite3_close(db);
    return false;
  }
  m_db = db;
  return true;
}

bool DbConnection::OpenExisting(const std::string& path, std::string& error) {
  if (!OpenHandle(path, SQLITE_OPEN_READWRITE, error)) return false;
  try {
    // The lock is taken by the first transaction and kept until the
    // connection closes, so no other process reads or writes the register.
    Exec("PRAGMA locking_mode=EXCLUSIVE");
    // Read first: a file without the tables (an empty file included) is
    // refused before anything could be written to it.
    Statement s = Prepare(
        "SELECT count(*) FROM sqlite_master WHERE type='table' AND name IN "
        "('TermInfo','ConfigInfo','ListCondInfo','InitInfo')");
    const std::int64_t tables = s.Step() ? s.Int(0) : 0;
    // The SELECT stopped on its row and still holds a read lock; it must end before the
    // transaction and the journal switch.
    s = Statement();
    if (tables != 4) throw DbError("The file is not a terminal register: its tables are missing (" + path + ")");
    // The empty transaction takes the lock now, so a file held by another process fails here and
    // not at the first merge. With locking_mode EXCLUSIVE the COMMIT does not give the lock up.
    Exec("BEGIN EXCLUSIVE");
    Exec("COMMIT");
    Exec("PRAGMA journal_mode=WAL");
    Exec("PRAGMA synchronous=NORMAL");
  } catch (const DbError& e) {
    error = e.what();
    Close();
    return false;
  }
  return true;
}

bool DbConnection::CreateNew(const std::string& path, std::string& error) {
  return OpenHandle(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, error);
}

void DbConnection::FinalizeAll() {
  for (auto& [sql, entry] : m_cache) {
    // Borrowed statements are left to their holders. Once the map is cleared, Return no longer
    // finds them and finalises them instead.
    if (!entry.inUse) sqlite3_finalize(entry.stmt);
  }
  m_cache.clear();
}

bool DbConnection::Close(std::string* error) {
  if (m_db == nullptr) return true;
  FinalizeAll();
  int rc = sqlite3_close(m_db);
  bool ok = rc == SQLITE_OK;
  if (!ok) {
    if (error) *error = sqlite3_errmsg(m_db);
    // sqlite3_close refuses while statements are still borrowed. sqlite3_close_v2 accepts and
    // frees the connection when the last of them is finalised; the error text is read before that.
    sqlite3_close_v2(m_db);
  }
  m_db = nullptr;
  return ok;
}

bool DbConnection::IsReadOnly() const { return m_db == nullptr || sqlite3_db_readonly(m_db, "main") != 0; }

Statement DbConnection::Prepare(const std::string& jetSql) {
  if (m_db == nullptr) throw DbError("The database is not open.");
  auto it = m_cache.find(jetSql);
  // The key is the text before rewriting, so a hit skips both RewriteTop and the parser. If the
  // same text is already lent out, a second, uncached statement is made below.
  if (it != m_cache.end() && !it->second.inUse) {
    it->second.inUse = true;
    return Statement(this, it->second.stmt, true);
  }
  const std::string sql = RewriteTop(jetSql);
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  const int rc = sqlite3_prepare_v3(m_db, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                                    &stmt, &tail);
  if (rc != SQLITE_OK) throw DbError(sqlite3_errmsg(m_db), rc);
  if (stmt == nullptr) throw DbError("Invalid SQL statement.");
  if (!OnlySpaceOrSemicolons(tail, sql.c_str() + sql.size())) {
    sqlite3_finalize(stmt);
    throw DbError("Characters found after end of SQL statement.");
  }
  // Entries are not evicted: once 64 texts are held, new ones are parsed on each use. Values
  // passed as parameters keep the number of different texts low.
  if (it == m_cache.end() && m_cache.size() < kMaxCachedStatements) {
    m_cache.emplace(jetSql, CachedStatement{stmt, true});
    return Statement(this, stmt, true);
  }
  return Statement(this, stmt, false);
}

void DbConnection::Return(sqlite3_stmt* stmt) {
  for (auto& [sql, entry] : m_cache) {
    if (entry.stmt == stmt) {
      entry.inUse = false;
      return;
    }
  }
  sqlite3_finalize(stmt);
}

void DbConnection::Exec(const std::string& sql) {
  if (m_db == nullptr) throw DbError("The database is not open.");
  char* message = nullptr;
  const int rc = sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    // Copied first, because the message belongs to SQLite and is freed on the next line.
    std::string text = message ? message : sqlite3_errstr(rc);
    sqlite3_free(message);
    throw DbError(text, rc);
  }
}

std::int64_t DbConnection::LastInsertId() const { return m_db ? sqlite3_last_insert_rowid(m_db) : 0; }

std::string DbConnection::ErrorText() const { return m_db ? sqlite3_errmsg(m_db) : "The database is not open."; }

void DbConnection::Check(int rc) const {
  if (rc == SQLITE_OK || rc == SQLITE_ROW || rc == SQLITE_DONE) return;
  throw DbError(m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc), rc);
}

// ---------------------------------------------------------------------------
// DbTransaction

// BEGIN and COMMIT run as kept prepared statements: a merge is one
// transaction, and parsing the two texts again cost a tenth of it.
DbTransaction::DbTransaction(DbConnection& db) : m_db(db) {
  // The temporary goes back to the cache at the end of the line. If BEGIN throws, the destructor
  // does not run, so no ROLLBACK is sent for a transaction that never started.
  m_db.Prepare("BEGIN").Step();
  m_active = true;
}

DbTransaction::~DbTransaction() {
  // Called directly and not through Exec, which could throw; an exception leaving a destructor
  // ends the program. The handle is null if the connection was closed first.
  if (m_active && m_db.Handle() != nullptr) sqlite3_exec(m_db.Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void DbTransaction::Commit() {
  m_db.Prepare("COMMIT").Step();
  // Reached only after a successful COMMIT; when it throws, m_active stays true and the destructor
  // rolls back.
  m_active = false;
}

std::string JetQuote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '\'';
  for (char c : text) {
    // O'Neil becomes 'O''Neil'.
    if (c == '\'') out += '\'';
    out += c;
  }
  out += '\'';
  return out;
}

}  // namespace vx
