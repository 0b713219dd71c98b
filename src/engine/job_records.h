#pragma once
// The job records the communication manager hands to a transfer worker: one
// target of a batch or schedule (`UM_SET_TARGET`) or one terminal-initiated
// write (`UM_SET_REMOTE_TARGET`). The worker's session consumes them.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/message_loop.h"

namespace vx {

// Number of file pairs a schedule job carries.
constexpr int kScheduleFiles = 6;
// Room for file entries in a terminal-initiated job.
constexpr int kRemoteJobFiles = 22;

struct JobRecord : MessageBlock {
  std::uint32_t address = 0;  // network order
  std::int32_t port = 0;
  std::string localPath;      // batch: the PC file to send, or the file to read into
  std::string terminalPath;   // batch: its file-name part is the name on the terminal
  std::string modelName;      // selects the FTP account
  std::int32_t passive = 1;   // FTP mode: 1 passive, 0 active
  std::int32_t fileCount = 0;     // schedule jobs
  std::int32_t restartAfter = 0;  // schedule jobs: 1 restarts the terminal after the transfer
  std::string termId;             // schedule jobs: written into log lines
  std::string macAddress;         // the target's, for an observer of the log lines (set only with one)
  std::array<std::string, kScheduleFiles> localPaths;
  std::array<std::string, kScheduleFiles> terminalNames;
};

struct RemoteFileEntry {
  std::string localPath;
  std::string terminalName;
  std::int16_t kind = 0;  // 1, 2 firmware; 3 system, 4 user setting file; 5 phone book
  std::string sizeText;
  std::string stamp;      // "%d%m%Y%H%M%S"
};

struct RemoteJobRecord : MessageBlock {
  std::uint32_t address = 0;  // network order
  std::int32_t port = 0;
  std::string termId;
  std::string modelName;
  std::vector<RemoteFileEntry> files;  // at most kRemoteJobFiles are used
  std::int32_t passive = 1;
  std::int32_t restart = 0;  // 1 restarts the terminal after a successful write
};

}  // namespace vx
