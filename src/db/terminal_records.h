#pragma once
// Records the register exchanges with the list view, the commands and the
// engine. Field names are the register's column names; dates are OLE
// automation dates (0.0 = none).
#include <array>
#include <cstdint>
#include <string>

namespace vx {

// One row of the terminal list; the list that receives it owns it.
struct TerminalEntry {
  std::int32_t ID = 0;
  std::string TermID;  // leading blanks trimmed
  std::string IPAddr;
  std::string Vendor;
  std::string MachineName;
  std::string MachineType;
  std::string VerBoot;
  std::string VerApli;
  std::string UserInfo1;  // MAC address
  std::string UserInfo2;  // user information
  std::int32_t Regist = 0;
  double EntryDate = 0.0;
  std::int32_t TermIDAlert = 0;
  std::int32_t IPAddrAlert = 0;
  std::int32_t TermEntryType = 0;
  std::int32_t ResultKind = 0;
  std::int32_t ResultCode = 0;
  double ResultDate = 0.0;
};

// Result of a lookup by terminal ID.
struct TargetTerminalInfo {
  std::string TermID;  // leading blanks trimmed
  std::string IPAddr;
  std::string UserInfo1;
  std::string MachineName;
};

// A whole `TermInfo` row (the lookup by MAC address fills all but `ResultDate`).
struct TermInfoRecord {
  std::int32_t ID = 0;
  std::string TermID;  // FindTerminalByMac trims the leading blanks
  std::string IPAddr;
  std::string Vendor;
  std::string MachineName;
  std::string MachineType;
  std::string Info03;
  std::string Info04;
  std::string VerBoot;
  std::string VerApli;
  std::string VerInfo1;
  std::string VerInfo2;
  std::string VerInfo3;
  std::string TermTypeInfo1;
  std::string TermTypeInfo2;
  std::string UserInfo1;
  std::string UserInfo2;
  std::int32_t Regist = 0;
  double EntryDate = 0.0;
  std::int32_t TermIDAlert = 0;
  std::int32_t IPAddrAlert = 0;
  std::int32_t TermEntryType = 0;
  std::int32_t ResultKind = 0;
  std::int32_t ResultCode = 0;
  double ResultDate = 0.0;
};

// The `ConfigInfo` values; all 0 and empty until the row is read.
struct SystemSettings {
  std::int32_t UDPPort = 0;
  std::int32_t FTPMode = 0;
  std::int32_t EntryInt = 0;
  std::string EditerPath;
};

// The editor that stands in for an empty `EditerPath` (the desktop's opener).
inline constexpr const char* kDefaultEditorPath = "/usr/bin/xdg-open";

// Manual registration: one terminal ID to add; `result` 0 added, 1 not
// updatable, 2 empty ID, 3 already registered.
struct TerminalAddItem {
  std::string termId;
  int result = 0;
};

// Deletion: one row by `ID`; `result` 0 deleted, 1 not updatable, 2 not found.
// Terminal ID and address travel with it for deleting the terminal's files.
struct TerminalDeleteItem {
  std::int32_t ID = 0;
  std::string termId;
  std::uint32_t ipAddress = 0;
  int result = 0;
};

// One slot of the initial-setup terminal ID list: 64 characters and a terminator.
using TermIdSlot = std::array<char, 65>;

// Where AddTerminals and DeleteTerminals report their progress (the progress dialog).
class ProgressSink {
 public:
  virtual ~ProgressSink() = default;
  virtual void SetProgress(long processed, long total) = 0;
};

}  // namespace vx
