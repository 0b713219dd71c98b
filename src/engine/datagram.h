#pragma once
// The remote maintenance datagrams exchanged with the terminals on the UDP
// port: building the tool's commands byte for byte and decoding what the
// terminals send. Multi-byte words are big-endian unless a field is marked as
// host order (little-endian); IPv4 addresses are the four octets in network
// order. Text fields are NUL-padded CP932; decoded texts are UTF-8.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/terminal_report.h"
#include "platform/local_time.h"

namespace vx {

// Command codes: the tool's have the high bit clear, the terminals' have it set.
enum DatagramCode : std::uint16_t {
  kReportAck = 0x0010,           // report acknowledgement with time of day
  kInfoQuery = 0x0020,           // terminal information query
  kRemoteOpen = 0x0030,          // `RemoteOpen`: begin maintenance
  kRemoteClose = 0x0040,         // `RemoteClose`: end maintenance, optionally restart
  kUpdateAccepted = 0x0050,      // setting-update request accepted
  kUpdateRefused = 0x0058,       // setting-update request refused
  kTerminalReport = 0x8010,      // terminal information report
  kRemoteOpenAck = 0x8030,       // `RemoteOpenAck`
  kRemoteOpenNak = 0x8038,       // `RemoteOpenNak`
  kRemoteCloseAck = 0x8040,      // `RemoteCloseAck`
  kUpdateRequest = 0x8050,       // setting-update request
};

// Received datagrams are decoded from a zero-filled buffer of this size, so a
// short datagram reads as zeros in its missing part.
constexpr std::size_t kReceiveBufferSize = 326;

// Close modes of `RemoteClose`.
constexpr std::uint16_t kCloseEnd = 0;
constexpr std::uint16_t kCloseRestart = 1;

// `RemoteOpenNak` reasons.
constexpr std::uint16_t kNakInUse = 0;          // the telephone is in use
constexpr std::uint16_t kNakRemoteSession = 1;  // another remote session is open

// Refusal reasons of 0x0058.
constexpr std::uint16_t kRefuseNoFile = 0;     // none of the requested files exists on the PC
constexpr std::uint16_t kRefuseUpToDate = 1;   // the terminal's files are up to date
constexpr std::uint16_t kRefuseBusy = 2;       // the tool is busy
constexpr std::uint16_t kRefuseNotRegistered = 3;  // the terminal is not in the register

// ---- Building (every byte not set is zero) ----

// BCD of the last two decimal digits of a value (31 -> 0x31, 2024 -> 0x24).
std::uint8_t ToBcd(int value);

// 0x0010 (12 bytes): year, month, day in BCD, day of week plain (0 = Sunday),
// hour, minute, second in BCD, refresh interval (low byte) in byte 11.
std::vector<std::uint8_t> BuildReportAck(const LocalTime& now, std::int32_t refreshInterval);
// 0x0020 (4 bytes).
std::vector<std::uint8_t> BuildInfoQuery();
// 0x0030 (4 bytes): bytes 2-3 hold 1 in host order (0x01, 0x00).
std::vector<std::uint8_t> BuildRemoteOpen();
// 0x0040 (6 bytes): close mode big-endian in bytes 4-5.
std::vector<std::uint8_t> BuildRemoteClose(std::uint16_t closeMode);
// 0x0050 (4 bytes): the terminal's request number in host order in bytes 2-3.
std::vector<std::uint8_t> BuildUpdateAccepted(std::uint16_t requestNumber);
// 0x0058 (6 bytes): request number and refusal reason, both big-endian.
std::vector<std::uint8_t> BuildUpdateRefused(std::uint16_t requestNumber, std::uint16_t reason);

// ---- Receiving ----

// One received datagram of a known terminal command, as held in the 326-byte
// receive buffer. `buffer` keeps the received bytes unchanged (zeros beyond
// `length`); `code` and `word2` are bytes 0-1 and 2-3 read big-endian.
struct ReceivedDatagram {
  std::array<std::uint8_t, kReceiveBufferSize> buffer{};
  std::size_t length = 0;
  std::uint16_t code = 0;
  std::uint16_t word2 = 0;
};

// Decodes any received bytes. Not recognised (nullopt): an empty datagram, one
// longer than the receive buffer, or a code other than the five terminal
// commands. Never reads past `bytes`.
std::optional<ReceivedDatagram> ParseDatagram(std::span<const std::uint8_t> bytes);
std::optional<ReceivedDatagram> ParseDatagram(const std::uint8_t* data, std::size_t length);

// Reason of a `RemoteOpenNak` (bytes 4-5, big-endian).
std::uint16_t OpenNakReason(const ReceivedDatagram& datagram);

// The report 0x8010 as a `TerminalReport` (texts UTF-8, MAC address normalised).
void DecodeTerminalReport(const ReceivedDatagram& datagram, TerminalReport& report);

// The setting-update request 0x8050.
struct UpdateRequestDatagram {
  std::uint16_t requestNumber = 0;  // bytes 2-3, echoed in the answer
  std::string termId;               // bytes 4-67
  std::uint32_t ipAddress = 0;      // bytes 68-71, network order (first octet lowest)
  std::string machineName;          // bytes 94-113
  std::string verBoot;              // bytes 174-183
  std::string verApli;              // bytes 184-193
  std::string macAddress;           // bytes 224-273, normalised
  // The terminal's time stamps DDMMYYYYhhmmss of its system setting file, user
  // setting file and phone book; empty unless byte 290 is a comma.
  std::array<std::string, 3> stamps;
  std::uint16_t requestKind = 0;    // bytes 324-325: 1 system, 2 user, 3 phone book, 4 all
};
void DecodeUpdateRequest(const ReceivedDatagram& datagram, UpdateRequestDatagram& request);

// ---- Field helpers ----

// A NUL-padded field: the bytes up to the first NUL, at most `width`.
std::string ReadTextField(const std::uint8_t* field, std::size_t width);

// MAC address normalisation on the field's CP932 text: upper-case and trimmed
// of blanks, the text is accepted when it is six hexadecimal pairs separated by
// colons (17 characters); an accepted text is returned normalised, any other
// text is returned exactly as received.
std::string NormaliseMacAddress(std::string_view text);

}  // namespace vx
