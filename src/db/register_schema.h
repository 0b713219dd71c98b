#pragma once
// The register's tables, in field order, and the creation of a new register
// file with its one `ConfigInfo` and one `ListCondInfo` row. A normal start
// never creates a register; only the preparation of a new program folder does.
#include <string>

namespace vx {

inline constexpr const char* kDatabaseFileName = "VEXTOR_V11.MDB";
inline constexpr const char* kOldDatabaseFileName = "VEXTOR.MDB";
inline constexpr const char* kCompactFilePrefix = "_Comp_";

// CREATE TABLE and CREATE INDEX statements of the four tables.
const char* RegisterSchemaSql();

class DbConnection;

// The indexes that let an alert pass find the rows whose alert must change
// without reading every row sharing the terminal ID or address. A register
// made before they existed gets them when it is opened; they change no
// column. A register that cannot be written is left without them.
void AddAlertIndexes(DbConnection& db);

// Creates the register file at `path` with the tables, the indexes, the
// `ConfigInfo` row (UDP port 4000, FTP mode 1, refresh interval 24, empty
// editor path) and the `ListCondInfo` row (standard conditions, result-date
// column shown). An existing file is never touched: the result is false then.
bool CreateRegisterFile(const std::string& path, std::string& error);

// Prepares a program folder (ending in "/"): the folders Data/Sys, Data/User,
// Data/Dial, Log, Config/Sys, Config/User, Schedule/Result, Boot, Apli and,
// when there is none yet, the register. `report` tells what was done.
// Result 0 success, 1 failure (with the reason in `report`).
int PrepareProgramFolder(const std::string& folder, std::string& report);

}  // namespace vx
