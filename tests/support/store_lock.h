#pragma once
// A second connection that holds a SQLite file's write lock until released:
// the store's writes then fail for real once its busy timeout has passed,
// whoever runs the test (a read-only file would not stop root).
#include <sqlite3.h>

#include <string>

namespace vx::test {

class StoreLock {
 public:
  explicit StoreLock(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
      sqlite3_busy_timeout(m_db, 60000);  // the store's writer may be in a slice of its own
      m_held = sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
  }
  ~StoreLock() { Release(); }
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;
  bool Held() const { return m_held; }
  void Release() {
    if (m_held) sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    m_held = false;
    sqlite3_close(m_db);
    m_db = nullptr;
  }

 private:
  sqlite3* m_db = nullptr;
  bool m_held = false;
};

}  // namespace vx::test
