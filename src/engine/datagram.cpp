/*
 * Converts between raw datagram bytes and the values the engine works with. The Build functions
 * start from a zero-filled command and set single fields. Received bytes go through ParseDatagram
 * first, which copies them into a fixed zeroed buffer and lets only terminal commands through; the
 * Decode functions then read fields at fixed offsets of that buffer. They do not look at the
 * command code, so the caller must pick the decoder that fits it.
 */
#include "engine/datagram.h"

#include <algorithm>
#include <cstring>

#include "platform/cp932.h"

namespace vx {
namespace {

// Field layout of the terminal datagrams 0x8010 and 0x8050.
constexpr std::size_t kTermIdAt = 4, kTermIdWidth = 64;
constexpr std::size_t kIpAt = 68;
constexpr std::size_t kRegistAt = 72;
// Offsets follow from the widths: 74 + 20 = 94, then 114, 134, 154 and 174. Changing one width
// moves every field behind it.
constexpr std::size_t kVendorAt = 74, kMachineNameAt = 94, kMachineTypeAt = 114;
constexpr std::size_t kTermType1At = 134, kTermType2At = 154, kNameWidth = 20;
constexpr std::size_t kVerBootAt = 174, kVerApliAt = 184, kVerInfo1At = 194, kVerInfo2At = 204,
                      kVerInfo3At = 214, kVersionWidth = 10;
constexpr std::size_t kMacAt = 224, kMacWidth = 50;
// The report's user text and the update request's stamps both start at byte 274; which meaning
// holds depends on the command code.
constexpr std::size_t kUserInfoAt = 274, kUserInfoWidth = 50;
// Three stamps of 16 bytes with one byte between them: 274-289, comma at 290, 291-306, separator
// at 307, 308-323.
constexpr std::size_t kStampsAt = 274, kStampWidth = 16, kFirstCommaAt = 290, kThirdStampAt = 308;
// The last field: bytes 324 and 325 end exactly at the 326-byte buffer.
constexpr std::size_t kRequestKindAt = 324;

void PutBigEndian16(std::vector<std::uint8_t>& out, std::size_t at, std::uint16_t value) {
  out[at] = static_cast<std::uint8_t>(value >> 8);
  out[at + 1] = static_cast<std::uint8_t>(value & 0xff);
}

// Written by shifts, so the low byte comes first on any machine: 1 becomes 01 00.
void PutHostOrder16(std::vector<std::uint8_t>& out, std::size_t at, std::uint16_t value) {
  out[at] = static_cast<std::uint8_t>(value & 0xff);
  out[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

std::uint16_t GetBigEndian16(const std::uint8_t* at) {
  return static_cast<std::uint16_t>((at[0] << 8) | at[1]);
}

// `length` must be at least 2, since the code is written into the first two bytes unchecked.
std::vector<std::uint8_t> Command(DatagramCode code, std::size_t length) {
  std::vector<std::uint8_t> out(length, 0);
  PutBigEndian16(out, 0, code);
  return out;
}

// The width counts CP932 bytes; the UTF-8 result can be longer.
std::string TextField(const ReceivedDatagram& d, std::size_t at, std::size_t width) {
  return Cp932ToUtf8(ReadTextField(d.buffer.data() + at, width));
}

std::string MacField(const ReceivedDatagram& d) {
  return Cp932ToUtf8(NormaliseMacAddress(ReadTextField(d.buffer.data() + kMacAt, kMacWidth)));
}

std::uint32_t IpField(const ReceivedDatagram& d) {
  // Network order kept as in memory: the first octet lands in the lowest byte.
  std::uint32_t value = 0;
  // Runs from the last octet to the first so that the first ends up lowest: octets 1, 2, 3, 4 give
  // 0x04030201.
  for (int i = 3; i >= 0; --i) value = (value << 8) | d.buffer[kIpAt + static_cast<std::size_t>(i)];
  return value;
}

bool IsTerminalCommand(std::uint16_t code) {
  switch (code) {
    case kTerminalReport:
    case kRemoteOpenAck:
    case kRemoteOpenNak:
    case kRemoteCloseAck:
    case kUpdateRequest:
      return true;
    default:
      return false;
  }
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

}  // namespace

// The negation is done in unsigned arithmetic because the lowest int has no positive counterpart.
// For 107 the remainder is 7, giving 0x07.
std::uint8_t ToBcd(int value) {
  // The last two decimal digits; negative values count by their magnitude.
  unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
  unsigned lastTwo = magnitude % 100;
  return static_cast<std::uint8_t>(((lastTwo / 10) << 4) | (lastTwo % 10));
}

std::vector<std::uint8_t> BuildReportAck(const LocalTime& now, std::int32_t refreshInterval) {
  auto out = Command(kReportAck, 12);
  out[4] = ToBcd(now.year);
  out[5] = ToBcd(now.month);
  out[6] = ToBcd(now.day);
  out[7] = static_cast<std::uint8_t>(now.dayOfWeek);
  out[8] = ToBcd(now.hour);
  out[9] = ToBcd(now.minute);
  out[10] = ToBcd(now.second);
  // Only the low byte is sent: 300 goes out as 44, and 256 as 0.
  out[11] = static_cast<std::uint8_t>(refreshInterval & 0xff);
  return out;
}

std::vector<std::uint8_t> BuildInfoQuery() { return Command(kInfoQuery, 4); }

std::vector<std::uint8_t> BuildRemoteOpen() {
  auto out = Command(kRemoteOpen, 4);
  PutHostOrder16(out, 2, 1);
  return out;
}

std::vector<std::uint8_t> BuildRemoteClose(std::uint16_t closeMode) {
  auto out = Command(kRemoteClose, 6);
  PutBigEndian16(out, 4, closeMode);
  return out;
}

std::vector<std::uint8_t> BuildUpdateAccepted(std::uint16_t requestNumber) {
  auto out = Command(kUpdateAccepted, 4);
  PutHostOrder16(out, 2, requestNumber);
  return out;
}

// The request number is big-endian here but low byte first in BuildUpdateAccepted: 0x0102 leaves
// as 01 02 in a refusal and as 02 01 in an acceptance.
std::vector<std::uint8_t> BuildUpdateRefused(std::uint16_t requestNumber, std::uint16_t reason) {
  auto out = Command(kUpdateRefused, 6);
  PutBigEndian16(out, 2, requestNumber);
  PutBigEndian16(out, 4, reason);
  return out;
}

std::optional<ReceivedDatagram> ParseDatagram(std::span<const std::uint8_t> bytes) {
  // A datagram larger than the receive buffer fails the receive, and an empty
  // one carries nothing: both are dropped.
  if (bytes.empty() || bytes.size() > kReceiveBufferSize) return std::nullopt;
  ReceivedDatagram d;
  std::memcpy(d.buffer.data(), bytes.data(), bytes.size());
  d.length = bytes.size();
  // Safe to read even for a one-byte datagram, as the rest of the buffer is zero. A lone 0x80
  // reads as 0x8000 and is rejected below.
  d.code = GetBigEndian16(d.buffer.data());
  d.word2 = GetBigEndian16(d.buffer.data() + 2);
  // Only the code is checked, not the length that belongs to it: a report cut off after four bytes
  // is accepted and decodes to empty texts and zeros.
  if (!IsTerminalCommand(d.code)) return std::nullopt;
  return d;
}

std::optional<ReceivedDatagram> ParseDatagram(const std::uint8_t* data, std::size_t length) {
  // A null pointer gives the same nullopt as an unknown command, whatever the length says.
  if (data == nullptr) return std::nullopt;
  return ParseDatagram(std::span<const std::uint8_t>(data, length));
}

std::uint16_t OpenNakReason(const ReceivedDatagram& datagram) {
  return GetBigEndian16(datagram.buffer.data() + 4);
}

void DecodeTerminalReport(const ReceivedDatagram& d, TerminalReport& r) {
  r.TermID = TextField(d, kTermIdAt, kTermIdWidth);
  r.IPAddr = IpField(d);
  r.Regist = GetBigEndian16(d.buffer.data() + kRegistAt);
  r.Vendor = TextField(d, kVendorAt, kNameWidth);
  r.MachineName = TextField(d, kMachineNameAt, kNameWidth);
  r.MachineType = TextField(d, kMachineTypeAt, kNameWidth);
  r.TermTypeInfo1 = TextField(d, kTermType1At, kNameWidth);
  r.TermTypeInfo2 = TextField(d, kTermType2At, kNameWidth);
  r.VerBoot = TextField(d, kVerBootAt, kVersionWidth);
  r.VerApli = TextField(d, kVerApliAt, kVersionWidth);
  r.VerInfo1 = TextField(d, kVerInfo1At, kVersionWidth);
  r.VerInfo2 = TextField(d, kVerInfo2At, kVersionWidth);
  r.VerInfo3 = TextField(d, kVerInfo3At, kVersionWidth);
  // UserInfo1 carries the MAC address, while UserInfo2 takes the text behind it.
  r.UserInfo1 = MacField(d);
  r.UserInfo2 = TextField(d, kUserInfoAt, kUserInfoWidth);
}

void DecodeUpdateRequest(const ReceivedDatagram& d, UpdateRequestDatagram& q) {
  q.requestNumber = d.word2;
  q.termId = TextField(d, kTermIdAt, kTermIdWidth);
  q.ipAddress = IpField(d);
  q.machineName = TextField(d, kMachineNameAt, kNameWidth);
  q.verBoot = TextField(d, kVerBootAt, kVersionWidth);
  q.verApli = TextField(d, kVerApliAt, kVersionWidth);
  q.macAddress = MacField(d);
  // Cleared first, so a reused request object does not keep the stamps of an earlier datagram when
  // the comma is missing.
  q.stamps = {};
  if (d.buffer[kFirstCommaAt] == ',') {
    // Each stamp is read at its own offset; a comma missing in the middle of
    // the area does not shift the third one.
    q.stamps[0] = TextField(d, kStampsAt, kStampWidth);
    q.stamps[1] = TextField(d, kFirstCommaAt + 1, kStampWidth);
    q.stamps[2] = TextField(d, kThirdStampAt, kStampWidth);
  }
  q.requestKind = GetBigEndian16(d.buffer.data() + kRequestKindAt);
}

// All `width` bytes must be readable. A field filled to the end needs no NUL and is returned in
// full.
std::string ReadTextField(const std::uint8_t* field, std::size_t width) {
  const auto* end = std::find(field, field + width, static_cast<std::uint8_t>(0));
  return std::string(reinterpret_cast<const char*>(field), static_cast<std::size_t>(end - field));
}

std::string NormaliseMacAddress(std::string_view text) {
  std::size_t first = 0, last = text.size();
  while (first < last && IsBlank(text[first])) ++first;
  while (last > first && IsBlank(text[last - 1])) --last;
  // Work goes on in a copy, because a rejected text must go back untrimmed and in its own case. A
  // text of blanks only becomes empty here and fails the length test.
  std::string upper(text.substr(first, last - first));
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  // Six pairs and five colons: 6 * 2 + 5 = 17.
  if (upper.size() != 17) return std::string(text);
  for (std::size_t i = 0; i < upper.size(); ++i) {
    // Characters 3, 6, 9, 12 and 15 (1-based) are colons, all others hex digits.
    bool colonPlace = (i + 1) % 3 == 0;
    char c = upper[i];
    bool hex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
    if (colonPlace ? c != ':' : !hex) return std::string(text);
  }
  return upper;
}

}  // namespace vx
