#pragma once
// A terminal's information report (datagram 0x8010) as the engine decodes it.
// It travels to the list view as the block of message kind 40, where the
// register merges it into `TermInfo`. Field names are the register's columns.
#include <cstdint>
#include <string>

#include "platform/message_loop.h"

namespace vx {

struct TerminalReport : MessageBlock {
  std::string TermID;          // as reported; the merge normalises it to 64 characters in place
  std::uint32_t IPAddr = 0;    // IPv4, network order: first octet in the lowest byte
  std::int32_t Regist = 0;     // SIP registration: 0 none, 1 primary, 2 secondary
  std::string Vendor;
  std::string MachineName;
  std::string MachineType;
  std::string TermTypeInfo1;
  std::string TermTypeInfo2;
  std::string VerBoot;
  std::string VerApli;
  std::string VerInfo1;
  std::string VerInfo2;
  std::string VerInfo3;
  std::string UserInfo1;       // MAC address text, the key a reporting terminal is known by
  std::string UserInfo2;       // user information text
};

}  // namespace vx
