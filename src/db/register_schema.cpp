/*
 * Holds the SQL of the register's four tables and builds new register files and program folders
 * from it. PrepareProgramFolder makes the folders, then calls CreateRegisterFile when no register
 * is there. That function fills a temporary file beside the target through its own connection and
 * gives it the final name only once the data is committed and the connection closed.
 * AddAlertIndexes stands apart: it brings a register that already exists up to the same two alert
 * indexes. The builders report failure through their result and a text, not through DbError.
 */
#include "db/register_schema.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "db/db_cond_rs.h"
#include "db/db_config_rs.h"
#include "db/db_connection.h"

namespace vx {

// The CREATE statements have no IF NOT EXISTS, so the text can run only once on an empty database.
// Text columns have no default and stay NULL until set, while number columns start at 0. NOCASE
// makes comparisons, sorting and the indexes ignore the case of ASCII letters. SQLite assigns each
// ID itself when a row is inserted without one.
const char* RegisterSchemaSql() {
  return R"SQL(
CREATE TABLE TermInfo (
  ID INTEGER PRIMARY KEY,
  TermID TEXT COLLATE NOCASE,
  IPAddr TEXT COLLATE NOCASE,
  Vendor TEXT COLLATE NOCASE,
  MachineName TEXT COLLATE NOCASE,
  MachineType TEXT COLLATE NOCASE,
  Info03 TEXT COLLATE NOCASE,
  Info04 TEXT COLLATE NOCASE,
  VerBoot TEXT COLLATE NOCASE,
  VerApli TEXT COLLATE NOCASE,
  VerInfo1 TEXT COLLATE NOCASE,
  VerInfo2 TEXT COLLATE NOCASE,
  VerInfo3 TEXT COLLATE NOCASE,
  TermTypeInfo1 TEXT COLLATE NOCASE,
  TermTypeInfo2 TEXT COLLATE NOCASE,
  UserInfo1 TEXT COLLATE NOCASE,
  UserInfo2 TEXT COLLATE NOCASE,
  Regist INTEGER DEFAULT 0,
  EntryDate REAL DEFAULT 0,
  TermIDAlert INTEGER DEFAULT 0,
  IPAddrAlert INTEGER DEFAULT 0,
  TermEntryType INTEGER DEFAULT 0,
  ResultKind INTEGER DEFAULT 0,
  ResultCode INTEGER DEFAULT 0,
  ResultDate REAL DEFAULT 0
);
CREATE INDEX TermInfo_TermID ON TermInfo (TermID);
CREATE INDEX TermInfo_IPAddr ON TermInfo (IPAddr);
CREATE INDEX TermInfo_UserInfo1 ON TermInfo (UserInfo1);
CREATE INDEX TermInfo_TermIDAlert ON TermInfo (TermID, TermIDAlert);
CREATE INDEX TermInfo_IPAddrAlert ON TermInfo (IPAddr, IPAddrAlert);
CREATE TABLE ConfigInfo (
  ID INTEGER PRIMARY KEY,
  UDPPort INTEGER DEFAULT 0,
  FTPMode INTEGER DEFAULT 0,
  EntryInt INTEGER DEFAULT 0,
  EditerPath TEXT COLLATE NOCASE
);
CREATE TABLE ListCondInfo (
  ID INTEGER PRIMARY KEY,
  ColTermID INTEGER DEFAULT 0, ColEntryKind INTEGER DEFAULT 0, ColIPAddr INTEGER DEFAULT 0,
  ColVendorInfo INTEGER DEFAULT 0, ColMachineName INTEGER DEFAULT 0, ColMachineType INTEGER DEFAULT 0,
  ColBootVer INTEGER DEFAULT 0, ColApliVer INTEGER DEFAULT 0, ColUserInfo1 INTEGER DEFAULT 0,
  ColUserInfo2 INTEGER DEFAULT 0, ColSipSvrEntry INTEGER DEFAULT 0, ColEntryDate INTEGER DEFAULT 0,
  ColEntryTime INTEGER DEFAULT 0, ColAlert INTEGER DEFAULT 0, ColResultDate INTEGER DEFAULT 0,
  SortColNo INTEGER DEFAULT 0, SortDirect INTEGER DEFAULT 0,
  FInfoTermID1 TEXT COLLATE NOCASE, FInfoTermID2 TEXT COLLATE NOCASE,
  FCndTermID1 INTEGER DEFAULT 0, FCndTermID2 INTEGER DEFAULT 0, FJoinTermID INTEGER DEFAULT 0,
  FInfoIPAddr1 TEXT COLLATE NOCASE, FInfoIPAddr2 TEXT COLLATE NOCASE,
  FCndIPAddr1 INTEGER DEFAULT 0, FCndIPAddr2 INTEGER DEFAULT 0, FJoinIPAddr INTEGER DEFAULT 0,
  FInfoVendor TEXT COLLATE NOCASE, FCndVendor INTEGER DEFAULT 0,
  FInfoMachin TEXT COLLATE NOCASE, FCndMachin INTEGER DEFAULT 0,
  FInfoApVer1 TEXT COLLATE NOCASE, FInfoApVer2 TEXT COLLATE NOCASE,
  FCndApVer1 INTEGER DEFAULT 0, FCndApVer2 INTEGER DEFAULT 0, FJoinApVer INTEGER DEFAULT 0,
  FInfoBtVer1 TEXT COLLATE NOCASE, FInfoBtVer2 TEXT COLLATE NOCASE,
  FCndBtVer1 INTEGER DEFAULT 0, FCndBtVer2 INTEGER DEFAULT 0, FJoinBtVer INTEGER DEFAULT 0,
  FCndSipEntry INTEGER DEFAULT 0,
  FInfoEntryDt1 REAL DEFAULT 0, FInfoEntryDt2 REAL DEFAULT 0,
  FCndEntryDt1 INTEGER DEFAULT 0, FCndEntryDt2 INTEGER DEFAULT 0, FJoinEntryDt INTEGER DEFAULT 0,
  FInfoAlert INTEGER DEFAULT 0, FCndAlert INTEGER DEFAULT 0,
  FCndTermEntry INTEGER DEFAULT 0,
  FInfoResult INTEGER DEFAULT 0, FCndResult INTEGER DEFAULT 0,
  FInfoMACAddr1 TEXT COLLATE NOCASE, FInfoMACAddr2 TEXT COLLATE NOCASE,
  FCndMACAddr1 INTEGER DEFAULT 0, FCndMACAddr2 INTEGER DEFAULT 0, FJoinMACAddr INTEGER DEFAULT 0,
  FInfoResultDt1 REAL DEFAULT 0, FInfoResultDt2 REAL DEFAULT 0,
  FCndResultDt1 INTEGER DEFAULT 0, FCndResultDt2 INTEGER DEFAULT 0, FJoinResultDt INTEGER DEFAULT 0
);
CREATE TABLE InitInfo (
  ID INTEGER PRIMARY KEY,
  StartNo TEXT COLLATE NOCASE,
  SetRange INTEGER DEFAULT 0
);
)SQL";
}

// IF NOT EXISTS goes by the index name alone, so both names must stay the same as in
// RegisterSchemaSql; a changed column list under an old name would not reach existing registers.
void AddAlertIndexes(DbConnection& db) {
  try {
    db.Exec(
        "CREATE INDEX IF NOT EXISTS TermInfo_TermIDAlert ON TermInfo (TermID, TermIDAlert);"
        "CREATE INDEX IF NOT EXISTS TermInfo_IPAddrAlert ON TermInfo (IPAddr, IPAddrAlert);");
  } catch (const DbError&) {
    // A register that cannot be written keeps working without them.
  }
}

bool CreateRegisterFile(const std::string& path, std::string& error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // symlink_status does not follow links, so even a link pointing nowhere counts as an existing
  // register and is left alone.
  if (fs::exists(fs::symlink_status(path, ec))) {
    error = "The register already exists: " + path;
    return false;
  }
  // Built under a temporary name and linked into place, so that an existing
  // register is never overwritten and a half-built one never appears.
  std::string temp = path + ".XXXXXX";
  // mkstemp replaces the six X characters in the string's own buffer, so from here on `temp` holds
  // the real name. The file exists with zero length, which SQLite accepts as an empty database.
  const int fd = mkstemp(temp.data());
  if (fd < 0) {
    error = "Cannot create " + temp + ": " + std::strerror(errno);
    return false;
  }
  // mkstemp creates the file readable by its owner only. The mode belongs to the file rather than
  // to its name, so the register keeps 0644 after the link.
  fchmod(fd, 0644);
  // Closed before SQLite opens the file: closing any descriptor of a file drops the POSIX locks
  // the process holds on it, including those of a connection.
  close(fd);
  bool ok = false;
  {
    DbConnection db;
    if (db.CreateNew(temp, error)) {
      try {
        // One transaction covers the tables and both first rows, so an exception on the way leaves
        // nothing committed.
        DbTransaction t(db);
        db.Exec(RegisterSchemaSql());
        CDBConfigRS config(db);
        config.AddNew();
        // The fields are set between AddNew and Update, because Update writes only what has
        // changed. The editor path is not set here and so stays NULL.
        config.m_UDPPort = 4000;
        config.m_FTPMode = 1;
        config.m_EntryInt = 24;
        config.Update();
        CDBCondRS cond(db);
        cond.AddNew();
        cond.m_condition = ListCondition();
        cond.m_condition.ColResultDate = 1;
        cond.Update();
        t.Commit();
        // Comes after Commit, and `ok` becomes true only when the close succeeds too; a refused
        // close therefore keeps the file from getting its final name.
        ok = db.Close(&error);
      } catch (const DbError& e) {
        error = e.what();
      }
    }
  }
  if (ok) {
    // link fails with EEXIST if another process has created the register since the check at the
    // top, where rename would silently replace it. Both names lie in the same folder, as a hard
    // link cannot cross file systems.
    if (link(temp.c_str(), path.c_str()) != 0) {
      error = (errno == EEXIST ? "The register already exists: " : "Cannot create the register: ") + path;
      ok = false;
    }
  }
  // Runs in both cases: after a successful link it removes only the second name of the finished
  // register, otherwise the unfinished file itself.
  unlink(temp.c_str());
  return ok;
}

// Can be repeated on the same folder, since folders and a register already there are kept and the
// result is still 0. After a failure the folders made so far remain.
int PrepareProgramFolder(const std::string& folder, std::string& report) {
  namespace fs = std::filesystem;
  static const char* const kFolders[] = {"Data/Sys",   "Data/User",       "Data/Dial", "Log", "Config/Sys",
                                         "Config/User", "Schedule/Result", "Boot",      "Apli"};
  std::string base = folder;
  // An empty folder stays empty, which makes all paths relative to the current directory instead
  // of the root.
  if (!base.empty() && base.back() != '/') base += '/';
  for (const char* sub : kFolders) {
    std::error_code ec;
    fs::create_directories(base + sub, ec);
    // The second test catches a name that exists but is not a folder.
    if (ec || !fs::is_directory(base + sub)) {
      report = "Cannot create the folder " + base + sub + ": " + ec.message();
      return 1;
    }
  }
  const std::string dbPath = base + kDatabaseFileName;
  std::error_code ec;
  if (fs::exists(fs::symlink_status(dbPath, ec))) {
    report = "Folders ready; the existing register " + dbPath + " was left as it is.";
    return 0;
  }
  std::string error;
  if (!CreateRegisterFile(dbPath, error)) {
    report = error;
    return 1;
  }
  report = "Folders ready; a new register " + dbPath + " was created.";
  return 0;
}

}  // namespace vx
