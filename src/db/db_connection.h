#pragma once
// One SQLite connection to the register file, with the Jet dialect registered,
// a small cache of prepared statements and the exclusive lock held for the run.
// Errors inside the register's operations travel as DbError up to the
// operation, which reports them and returns 1; nothing here lets an exception
// leave a SQLite callback.
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

struct sqlite3;
struct sqlite3_stmt;

namespace vx {

class DbError : public std::runtime_error {
 public:
  explicit DbError(const std::string& description, int code = 1) : std::runtime_error(description), m_code(code) {}
  int Code() const { return m_code; }

 private:
  int m_code;
};

using DbValue = std::variant<std::monostate, std::int64_t, double, std::string>;

class DbConnection;

// A prepared statement borrowed for one use; reset (or finalised) when released.
class Statement {
 public:
  Statement() = default;
  Statement(DbConnection* owner, sqlite3_stmt* stmt, bool cached) : m_owner(owner), m_stmt(stmt), m_cached(cached) {}
  ~Statement();
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  void Bind(int index, std::int64_t value);
  void Bind(int index, double value);
  void Bind(int index, std::string_view text);
  void BindNull(int index);
  void Bind(int index, const DbValue& value);

  // Next row: true with a row, false at the end. Throws DbError.
  bool Step();
  void Reset();

  int ColumnCount() const;
  std::string_view ColumnName(int column) const;
  bool IsNull(int column) const;
  std::int64_t Int(int column) const;
  double Real(int column) const;
  std::string_view Text(int column) const;  // empty for NULL

  sqlite3_stmt* Raw() const { return m_stmt; }
  explicit operator bool() const { return m_stmt != nullptr; }

 private:
  void Release();
  DbConnection* m_owner = nullptr;
  sqlite3_stmt* m_stmt = nullptr;
  bool m_cached = false;
};

class DbConnection {
 public:
  DbConnection() = default;
  ~DbConnection();
  DbConnection(const DbConnection&) = delete;
  DbConnection& operator=(const DbConnection&) = delete;

  // Opens an existing register file read-write (never creates one), registers
  // the Jet functions, takes the exclusive lock for the connection's life and
  // checks that the four tables are there. False with `error` filled otherwise.
  bool OpenExisting(const std::string& path, std::string& error);
  // Opens or creates a file without the register checks; used when building a new register.
  bool CreateNew(const std::string& path, std::string& error);
  // Closes; false (with `error`) when SQLite refuses, the handle is gone anyway.
  bool Close(std::string* error = nullptr);
  bool IsOpen() const { return m_db != nullptr; }
  sqlite3* Handle() const { return m_db; }
  bool IsReadOnly() const;

  // Prepares a Jet SQL text ("TOP n" rewritten). A text holding more than one
  // statement is refused. Throws DbError.
  Statement Prepare(const std::string& jetSql);
  // Runs statements without result rows. Throws DbError.
  void Exec(const std::string& sql);
  std::int64_t LastInsertId() const;
  std::string ErrorText() const;

  // Throws DbError with the connection's description when rc is an error.
  void Check(int rc) const;

 private:
  friend class Statement;
  void Return(sqlite3_stmt* stmt);
  bool OpenHandle(const std::string& path, int flags, std::string& error);
  void FinalizeAll();

  struct CachedStatement {
    sqlite3_stmt* stmt = nullptr;
    bool inUse = false;
  };
  sqlite3* m_db = nullptr;
  std::map<std::string, CachedStatement, std::less<>> m_cache;
};

// A write transaction for the length of one operation; rolled back unless committed.
class DbTransaction {
 public:
  explicit DbTransaction(DbConnection& db);
  ~DbTransaction();
  DbTransaction(const DbTransaction&) = delete;
  DbTransaction& operator=(const DbTransaction&) = delete;
  void Commit();

 private:
  DbConnection& m_db;
  bool m_active = false;
};

// Text placed in Jet SQL: between single quotes, every single quote doubled.
std::string JetQuote(std::string_view text);

}  // namespace vx
