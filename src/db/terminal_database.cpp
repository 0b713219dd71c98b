/*
 * Owns the register's connection from start to end and moves settings, the display condition and
 * the start number between their tables and the caller. StartUp must succeed first: it compacts
 * the register into a fresh copy, swaps that in and opens it. StartUp, Compact and Open return 1
 * for success and 0 for failure, whereas the read and write methods return 0 for success and 9
 * when the register is not open. Database errors in those methods end in Fail, which shows the
 * text and gives 1.
 */
#include "db/terminal_database.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "db/db_cond_rs.h"
#include "db/db_config_rs.h"
#include "db/db_init_rs.h"
#include "db/register_schema.h"
#include "platform/local_time.h"

namespace vx {
namespace {

constexpr const char* kCaption = "DB Error";
constexpr const char* kCompactFailedText =
    "データベースを最適化できませんでした。データベースファイルを確認してください。\nプログラムを終了します。";

// Looks at the name itself without following a link; a path that cannot be examined counts as
// absent.
bool Exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

// Flushes a file or a folder to the disk, so that a rename that follows is
// never seen before the data it names.
bool SyncPath(const std::string& path, bool folder) {
  const int fd = open(path.c_str(), folder ? O_RDONLY | O_DIRECTORY : O_RDONLY);
  if (fd < 0) return false;
  const bool ok = fsync(fd) == 0;
  close(fd);
  return ok;
}

}  // namespace

TerminalDatabase::TerminalDatabase(AppState& state, MessageService& messages)
    : m_state(state), m_messages(messages) {}

TerminalDatabase::~TerminalDatabase() { Close(); }

std::string TerminalDatabase::DatabasePath() const { return m_state.programFolder + kDatabaseFileName; }

std::string TerminalDatabase::CompactPath() const {
  return m_state.programFolder + kCompactFilePrefix + kDatabaseFileName;
}

// A clock set in m_clock takes the place of the system time.
double TerminalDatabase::Now() const { return m_clock ? m_clock() : LocalTimeToOleDate(GetLocalTime()); }

int TerminalDatabase::Fail(const DbError& error) {
  m_messages.AppMessageBox(1, 2, error.what(), kCaption, MB_ICONEXCLAMATION);
  return 1;
}

int TerminalDatabase::StartUp() {
  // The result is ignored, as the old file is usually not there.
  std::remove((m_state.programFolder + kOldDatabaseFileName).c_str());
  if (Compact() != 1) return 0;
  return Open();
}

int TerminalDatabase::Compact() {
  const std::string dbPath = DatabasePath();
  const std::string compPath = CompactPath();
  bool madeCopy = false;
  try {
    // Our own connection holds the exclusive lock for its whole life, so it must go before
    // `source` can open the same file.
    Close();
    // A copy left by an interrupted compaction is stale while the register
    // itself is there; without the register nothing is touched.
    if (Exists(dbPath) && Exists(compPath) && std::remove(compPath.c_str()) != 0) {
      throw DbError("Cannot remove the stale copy " + compPath);
    }
    DbConnection source;
    std::string error;
    if (!source.OpenExisting(dbPath, error)) throw DbError(error);
    {
      // VACUUM INTO refuses a target that already has content, hence the removal of a stale copy
      // above. The inner block hands the statement back before the source is closed.
      Statement vacuum = source.Prepare("VACUUM INTO ?");
      vacuum.Bind(1, std::string_view(compPath));
      // Set before the step runs, so that a partly written copy is removed as well.
      madeCopy = true;
      vacuum.Step();
    }
    if (!source.Close(&error)) throw DbError(error);
    // SQLite finds a journal by the register's name, so one left behind could be applied to the
    // new file after the rename.
    if (Exists(dbPath + "-wal") || Exists(dbPath + "-journal")) {
      throw DbError("The register still has an open journal: " + dbPath);
    }
    if (!Exists(compPath)) throw DbError("The compacted copy was not written: " + compPath);
    if (!SyncPath(compPath, false)) throw DbError("Cannot flush the compacted copy: " + compPath);
    // The rename replaces the register in one step. Any failure before it leaves the old register
    // in place under its name.
    if (std::rename(compPath.c_str(), dbPath.c_str()) != 0) {
      throw DbError("Cannot put the compacted copy in place of " + dbPath);
    }
    madeCopy = false;
    // Makes the rename itself durable. The result is not checked because a complete register
    // already stands under the name.
    SyncPath(m_state.programFolder.empty() ? "." : m_state.programFolder, true);
    return 1;
  } catch (const DbError&) {
    if (madeCopy) std::remove(compPath.c_str());
    m_state.databaseFailure = 1;
    m_messages.SystemMessageBox(kCompactFailedText, kCaption, MB_ICONEXCLAMATION);
    return 0;
  }
}

int TerminalDatabase::Open() {
  std::string error;
  if (!m_db.OpenExisting(DatabasePath(), error)) {
    m_state.databaseFailure = 1;
    m_messages.AppMessageBox(1, 2, error, kCaption, MB_ICONEXCLAMATION);
    return 0;
  }
  AddAlertIndexes(m_db);
  return 1;
}

void TerminalDatabase::Close() { m_db.Close(); }

int TerminalDatabase::ReadSystemSettings(SystemSettings& settings) {
  if (!IsOpen()) return 9;
  try {
    CDBConfigRS rs(m_db);
    rs.Open("SELECT * FROM ConfigInfo WHERE ID IS NOT NULL  ORDER BY ID ASC");
    // Without a row the caller's settings keep their values and the result is still 0.
    if (!rs.IsEOF()) {
      settings.UDPPort = rs.m_UDPPort;
      settings.FTPMode = rs.m_FTPMode;
      settings.EntryInt = rs.m_EntryInt;
      settings.EditerPath = rs.m_EditerPath;
    }
    return 0;
  } catch (const DbError& e) {
    return Fail(e);
  }
}

int TerminalDatabase::WriteSystemSettings(SystemSettings& settings) {
  if (!IsOpen()) return 9;
  // Changes the caller's settings too, so they show the path that is written.
  if (settings.EditerPath.empty()) settings.EditerPath = kDefaultEditorPath;
  try {
    CDBConfigRS rs(m_db);
    rs.Open("SELECT * FROM ConfigInfo WHERE ID IS NOT NULL  ORDER BY ID ASC");
    if (rs.IsEOF()) return 0;
    if (!rs.CanUpdate()) return 1;
    // Edit comes before the assignments, since Update writes only the fields changed after it.
    rs.Edit();
    rs.m_UDPPort = settings.UDPPort;
    rs.m_FTPMode = settings.FTPMode;
    rs.m_EntryInt = settings.EntryInt;
    rs.m_EditerPath = settings.EditerPath;
    rs.Update();
    return 0;
  } catch (const DbError& e) {
    return Fail(e);
  }
}

int TerminalDatabase::ReadListCondition(ListCondition& condition) {
  if (!IsOpen()) return 9;
  try {
    CDBCondRS rs(m_db);
    rs.Open("SELECT * FROM ListCondInfo WHERE ID IS NOT NULL  ORDER BY ID ASC");
    if (!rs.IsEOF()) condition = rs.m_condition;
    return 0;
  } catch (const DbError& e) {
    return Fail(e);
  }
}

int TerminalDatabase::WriteListCondition(const ListCondition& condition) {
  if (!IsOpen()) return 9;
  try {
    CDBCondRS rs(m_db);
    rs.Open("SELECT * FROM ListCondInfo WHERE ID IS NOT NULL  ORDER BY ID ASC");
    // Only an existing row is updated; with none, nothing is written and the result is 0.
    if (rs.IsEOF()) return 0;
    if (!rs.CanUpdate()) return 1;
    rs.Edit();
    rs.m_condition = condition;
    rs.Update();
    return 0;
  } catch (const DbError& e) {
    return Fail(e);
  }
}

int TerminalDatabase::ReadInitInfo(std::string& startNo, std::int32_t& setRange) {
  if (!IsOpen()) return 9;
  try {
    CDBInitRS rs(m_db);
    rs.Open("SELECT * FROM InitInfo");
    // 2 tells an empty table apart from a database error, and both outputs keep their values.
    if (rs.IsEOF()) return 2;
    for (; !rs.IsEOF(); rs.MoveNext()) {
      startNo = rs.m_StartNo;
      setRange = rs.m_SetRange;
    }
    return 0;
  } catch (const DbError& e) {
    return Fail(e);
  }
}

int TerminalDatabase::WriteInitInfo(const std::string& startNo, std::int32_t setRange) {
  if (!IsOpen()) return 9;
  try {
    CDBInitRS rs(m_db);
    rs.Open("SELECT * FROM InitInfo");
    // A row is added only to an empty table, so repeated writes keep reusing the first one.
    // Without write access the result is 1 for an update and 2 for an insert, with no message box.
    if (!rs.IsEOF()) {
      if (!rs.CanUpdate()) return 1;
      rs.Edit();
    } else {
      if (!rs.CanAppend()) return 2;
      rs.AddNew();
    }
    rs.m_StartNo = startNo;
    rs.m_SetRange = setRange;
    rs.Update();
    return 0;
  } catch (const DbError& e) {
    return Fail(e);
  }
}

}  // namespace vx
