#pragma once
// A terminal's own setting-update request (datagram 0x8050) as the manager
// keeps it: evaluated, checked against the register by the list view (kinds
// 50/51), answered, queued, and served in a remote slot.
#include <array>
#include <cstdint>
#include <string>

#include "platform/message_loop.h"

namespace vx {

constexpr int kRequestFileRecords = 22;

struct RequestFileRecord {
  std::int16_t kind = 0;  // 1, 2 firmware; 3 system, 4 user setting file; 5 phone book
  std::string sizeText;
  std::string path;
  std::string stamp;  // DDMMYYYYhhmmss
};

struct TerminalRequestRecord : MessageBlock {
  std::uint32_t address = 0;  // bytes 68-71, network order
  std::int32_t port = 0;      // UDP source port of the datagram
  std::int32_t requestKind = 0;  // 1 system, 2 user setting file, 3 phone book, 4 all three
  std::string termId;
  std::string modelName;
  std::string macAddress;
  std::int32_t registered = 0;  // set by the list view
  std::uint16_t verdict = 0;
  std::uint16_t fileCount = 0;
  std::array<RequestFileRecord, kRequestFileRecords> files;
  std::string verBoot;
  std::string verApli;
  std::uint16_t requestNumber = 0;
  // Initial setup: the SIP address was drawn from the tables of this mode
  // (`InitialSetupState::Generation`) and goes back if the session fails.
  bool numberAssigned = false;
  std::uint64_t setupGeneration = 0;
};

}  // namespace vx
