/*
 * Checks the datagram codec against literal bytes, without any socket. The build tests compare
 * each outgoing command with a hex string. The parse tests follow the two steps used on incoming
 * data: ParseDatagram accepts or rejects the raw bytes and copies them into a zero-filled buffer,
 * then a decoder reads fields at fixed offsets from that buffer. Truncated, oversized and random
 * inputs test the rule that missing bytes read as zero.
 */
#include "engine/datagram.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/cp932.h"

namespace vx {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Two digits make one byte and an odd last digit is ignored. A pair that does not start with a hex
// digit makes stoi throw.
Bytes Hex(const std::string& hex) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

// Writes CP932 bytes of a UTF-8 text into a datagram field (no terminator added).
void Put(Bytes& d, std::size_t at, const std::string& utf8) {
  // Offsets and widths count CP932 bytes, not characters: "端末0001" takes 2 + 2 + 4 = 8 bytes,
  // while its UTF-8 form takes 10.
  std::string raw = Utf8ToCp932(utf8);
  // A failed assertion leaves only this function, so the bytes are not written past the end but
  // the calling test goes on.
  ASSERT_LE(at + raw.size(), d.size());
  std::memcpy(d.data() + at, raw.data(), raw.size());
}

// A zero-filled datagram with its code in the first two bytes, high byte first. The length checks
// allow datagrams too short to hold a whole code.
Bytes Code(std::uint16_t code, std::size_t length) {
  Bytes d(length, 0);
  if (length > 0) d[0] = static_cast<std::uint8_t>(code >> 8);
  if (length > 1) d[1] = static_cast<std::uint8_t>(code & 0xff);
  return d;
}

TEST(DatagramBuild, CommandsAreLaidOutByteForByte) {
  // Gives 24 12 31 02 23 59 58 after the four header bytes: the weekday stands between day and
  // hour, and each number is one BCD byte. The interval follows in binary.
  LocalTime newYearsEve;
  newYearsEve.year = 2024;
  newYearsEve.month = 12;
  newYearsEve.day = 31;
  newYearsEve.hour = 23;
  newYearsEve.minute = 59;
  newYearsEve.second = 58;
  newYearsEve.dayOfWeek = 2;  // Tuesday
  LocalTime early;
  // Single digits are padded, so 2009-01-05 becomes 09 01 05. With it goes an interval of 300,
  // which is 0x12c, and only 2c fits into the last byte.
  early.year = 2009;
  early.month = 1;
  early.day = 5;
  early.hour = 7;
  early.minute = 3;
  early.second = 0;
  early.dayOfWeek = 0;

  // Fields called host order are expected low byte first, so the strings hold on a little-endian
  // machine: 0x0102 appears as 02 01 when accepted and as 01 02 when refused.
  struct Case {
    const char* what;
    Bytes built;
    std::string expected;
  } cases[] = {
      {"report ack, 31 Dec 2024 23:59:58 Tuesday", BuildReportAck(newYearsEve, 5), "001000002412310223595805"},
      {"report ack keeps the low byte of the interval", BuildReportAck(early, 300), "00100000090105000703002c"},
      {"information query", BuildInfoQuery(), "00200000"},
      {"RemoteOpen carries 1 in host order", BuildRemoteOpen(), "00300100"},
      {"RemoteClose end", BuildRemoteClose(kCloseEnd), "004000000000"},
      {"RemoteClose restart, big-endian mode", BuildRemoteClose(kCloseRestart), "004000000001"},
      {"update accepted: request number in host order", BuildUpdateAccepted(0x0102), "00500201"},
      {"update refused: number and reason big-endian", BuildUpdateRefused(0x0102, kRefuseNotRegistered),
       "005801020003"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.built, Hex(c.expected)) << c.what;
  }
}

// The value is reduced modulo 100 and each remaining digit takes four bits: 2024 gives 24 and then
// 0x24, while 100 gives 0x00.
TEST(DatagramBuild, BcdTakesTheLastTwoDecimalDigits) {
  struct Case {
    int value;
    std::uint8_t bcd;
  } cases[] = {{0, 0x00}, {9, 0x09}, {10, 0x10}, {59, 0x59}, {99, 0x99}, {100, 0x00}, {2024, 0x24}, {1999, 0x99}};
  for (const auto& c : cases) EXPECT_EQ(ToBcd(c.value), c.bcd) << c.value;
}

// The cases lie on both sides of each limit: one byte against two for the code, and 326 bytes
// against 327 for the length. A longer datagram is rejected as a whole, not cut. Extra bytes after
// a short command do no harm.
TEST(DatagramParse, RecognisesOnlyTheFiveTerminalCommands) {
  struct Case {
    const char* what;
    Bytes bytes;
    bool recognised;
    std::uint16_t code;
  } cases[] = {
      {"empty", {}, false, 0},
      {"one byte reads as 0x8000", Hex("80"), false, 0},
      {"two-byte RemoteOpenAck", Hex("8030"), true, kRemoteOpenAck},
      {"RemoteOpenAck with extra bytes", Hex("80300000ffff"), true, kRemoteOpenAck},
      {"RemoteOpenNak", Hex("803800000001"), true, kRemoteOpenNak},
      {"RemoteCloseAck", Hex("80400000"), true, kRemoteCloseAck},
      {"report", Code(kTerminalReport, 326), true, kTerminalReport},
      {"update request", Code(kUpdateRequest, 326), true, kUpdateRequest},
      {"the tool's own RemoteOpen", Hex("00300100"), false, 0},
      {"an unknown terminal code", Hex("80200000"), false, 0},
      {"longer than the receive buffer", Code(kTerminalReport, 327), false, 0},
      {"largest UDP datagram", Code(kRemoteOpenAck, 65507), false, 0},
  };
  for (const auto& c : cases) {
    auto parsed = ParseDatagram(std::span<const std::uint8_t>(c.bytes.data(), c.bytes.size()));
    // Fatal, because the code and length below can be compared only if there is a result.
    ASSERT_EQ(parsed.has_value(), c.recognised) << c.what;
    if (parsed) {
      EXPECT_EQ(parsed->code, c.code) << c.what;
      EXPECT_EQ(parsed->length, c.bytes.size()) << c.what;
    }
  }
  // A null pointer with a length of 4 must give no result instead of being read.
  EXPECT_FALSE(ParseDatagram(nullptr, 4).has_value());
}

TEST(DatagramParse, ShortDatagramReadsAsZerosAndKeepsTheBytes) {
  // The reason occupies bytes 4 and 5. Only byte 4 was received, so byte 5 is taken as zero.
  Bytes nak = Hex("8038000000");  // reason cut after its first byte
  auto parsed = ParseDatagram(nak.data(), nak.size());
  ASSERT_TRUE(parsed);
  EXPECT_EQ(OpenNakReason(*parsed), 0);
  EXPECT_EQ(parsed->word2, 0);
  EXPECT_TRUE(std::equal(nak.begin(), nak.end(), parsed->buffer.begin()));
  // The decoders read the buffer at fixed offsets without looking at the length, so everything
  // behind the received bytes has to be zero.
  for (std::size_t i = nak.size(); i < kReceiveBufferSize; ++i) ASSERT_EQ(parsed->buffer[i], 0) << i;

  // The reason is read high byte first, so ab 07 gives 0xab07. A value without a name of its own
  // is passed through unchanged.
  struct Case {
    std::string hex;
    std::uint16_t reason;
  } reasons[] = {{"803800000000", kNakInUse}, {"803800000001", kNakRemoteSession}, {"80380000ab07", 0xab07}};
  for (const auto& c : reasons) {
    Bytes b = Hex(c.hex);
    auto p = ParseDatagram(b.data(), b.size());
    ASSERT_TRUE(p);
    EXPECT_EQ(OpenNakReason(*p), c.reason) << c.hex;
  }
}

// A report of full length with every text field filled, shared by the tests below. Two fields are
// filled to the last byte, so the decoder must stop at the width and not look for a terminator.
Bytes FullReport() {
  Bytes d = Code(kTerminalReport, 326);
  Put(d, 4, "端末0001");
  // The address is stored in the order it is written, first octet first.
  d[68] = 192, d[69] = 168, d[70] = 1, d[71] = 20;
  // High byte first, so these two bytes read as 2.
  d[72] = 0x00, d[73] = 0x02;
  // Bytes 74 to 93. A reader that ran on to the next zero byte would return "VX-100" from offset
  // 94 as part of it.
  Put(d, 74, "ABCDEFGHIJKLMNOPQRST");  // full 20-byte field, no terminator
  Put(d, 94, "VX-100");
  Put(d, 114, "TypeA");
  Put(d, 134, "情報1");
  Put(d, 154, "Info2");
  Put(d, 174, "B1.02");
  Put(d, 184, "0123456789");  // full 10-byte field
  Put(d, 194, "v1");
  Put(d, 204, "v2");
  Put(d, 214, "v3");
  Put(d, 224, "aa:bb:cc:dd:ee:0f ");
  Put(d, 274, "２階 受付");
  // An update request has its kind in these two bytes. Here they are filled so that the report's
  // last text field does not end in zeros by chance.
  d[324] = 0xff, d[325] = 0xff;
  return d;
}

TEST(DatagramParse, ReportFillsEveryFieldOfTheTable) {
  Bytes d = FullReport();
  auto parsed = ParseDatagram(d.data(), d.size());
  ASSERT_TRUE(parsed);
  TerminalReport r;
  DecodeTerminalReport(*parsed, r);
  EXPECT_EQ(r.TermID, "端末0001");
  const std::uint8_t octets[4] = {192, 168, 1, 20};
  std::uint32_t expectedIp;
  // Copying the octets builds the expected number in memory order, so on a little-endian machine
  // the first octet, 192, is the lowest byte.
  std::memcpy(&expectedIp, octets, 4);
  EXPECT_EQ(r.IPAddr, expectedIp);
  EXPECT_EQ(r.IPAddr & 0xff, 192u) << "first octet in the lowest byte";
  EXPECT_EQ(r.Regist, 2);
  EXPECT_EQ(r.Vendor, "ABCDEFGHIJKLMNOPQRST");
  EXPECT_EQ(r.MachineName, "VX-100");
  EXPECT_EQ(r.MachineType, "TypeA");
  EXPECT_EQ(r.TermTypeInfo1, "情報1");
  EXPECT_EQ(r.TermTypeInfo2, "Info2");
  EXPECT_EQ(r.VerBoot, "B1.02");
  EXPECT_EQ(r.VerApli, "0123456789");
  EXPECT_EQ(r.VerInfo1, "v1");
  EXPECT_EQ(r.VerInfo2, "v2");
  EXPECT_EQ(r.VerInfo3, "v3");
  EXPECT_EQ(r.UserInfo1, "AA:BB:CC:DD:EE:0F");
  EXPECT_EQ(r.UserInfo2, "２階 受付");
}

TEST(DatagramParse, ReportOfOnly72BytesHasEmptyTextsAndStateNone) {
  Bytes d = FullReport();
  // 72 bytes end directly after the address in bytes 68 to 71, so the state and all later texts
  // are missing.
  d.resize(72);
  auto parsed = ParseDatagram(d.data(), d.size());
  ASSERT_TRUE(parsed);
  TerminalReport r;
  // Old values are put in first, because the decoder must overwrite fields that were not received
  // and not leave them as they were.
  r.Regist = 7;
  r.UserInfo1 = "stale";
  DecodeTerminalReport(*parsed, r);
  EXPECT_EQ(r.TermID, "端末0001");
  EXPECT_EQ(r.IPAddr & 0xff, 192u);
  EXPECT_EQ(r.Regist, 0);
  for (const std::string* text : {&r.Vendor, &r.MachineName, &r.MachineType, &r.TermTypeInfo1, &r.TermTypeInfo2,
                                  &r.VerBoot, &r.VerApli, &r.VerInfo1, &r.VerInfo2, &r.VerInfo3, &r.UserInfo1,
                                  &r.UserInfo2}) {
    EXPECT_EQ(*text, "");
  }
}

TEST(DatagramParse, FullTerminalIdFieldIsReadToItsWidth) {
  Bytes d = Code(kTerminalReport, 326);
  // The ID field covers bytes 4 to 67. Filled completely it has no terminator, and the 'X' at 68
  // would show any reading beyond it.
  std::string id64(64, 'Z');
  Put(d, 4, id64);
  d[68] = 'X';  // the next field must not leak into the ID
  auto parsed = ParseDatagram(d.data(), d.size());
  ASSERT_TRUE(parsed);
  TerminalReport r;
  DecodeTerminalReport(*parsed, r);
  EXPECT_EQ(r.TermID, id64);
}

TEST(DatagramMac, NormalisationAcceptsOnlySixColonSeparatedPairs) {
  // Blanks around the address are removed and letters raised only if the rest is a valid address;
  // otherwise the text comes back untouched, blanks included. "a:abb:cc:dd:ee:ff" has the right
  // length and five colons, so the position of each colon must be checked. "aa:bb:cc:dd:ee:f " is
  // 17 characters long only with its blank, so the length counts after trimming.
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"aa:bb:cc:dd:ee:0f ", "AA:BB:CC:DD:EE:0F"},
      {"  00:1a:2B:3c:4D:5e\t", "00:1A:2B:3C:4D:5E"},
      {"AA:BB:CC:DD:EE:FF", "AA:BB:CC:DD:EE:FF"},
      {"001122334455", "001122334455"},
      {"aabbccddeeff", "aabbccddeeff"},
      {"aa-bb-cc-dd-ee-ff", "aa-bb-cc-dd-ee-ff"},
      {"aa:bb:cc:dd:ee:fg", "aa:bb:cc:dd:ee:fg"},
      {"a:abb:cc:dd:ee:ff", "a:abb:cc:dd:ee:ff"},
      {"aa:bb:cc:dd:ee:ff:", "aa:bb:cc:dd:ee:ff:"},
      {"aa:bb:cc:dd:ee:f ", "aa:bb:cc:dd:ee:f "},
      {"aa:bb:cc:dd::ee:f", "aa:bb:cc:dd::ee:f"},
      {"", ""},
      {"   ", "   "},
  };
  for (const auto& c : cases) EXPECT_EQ(NormaliseMacAddress(c.in), c.out) << "[" << c.in << "]";
}

// A full-length update request with its stamps and commas left at zero for the caller to fill.
// Number and kind are both stored high byte first.
Bytes UpdateRequest(std::uint16_t number, std::uint16_t kind) {
  Bytes d = Code(kUpdateRequest, 326);
  d[2] = static_cast<std::uint8_t>(number >> 8);
  d[3] = static_cast<std::uint8_t>(number & 0xff);
  Put(d, 4, "T-0042");
  d[68] = 10, d[69] = 1, d[70] = 2, d[71] = 3;
  Put(d, 94, "VX-200");
  Put(d, 174, "B2.00");
  Put(d, 184, "A2.10");
  Put(d, 224, "0a:0b:0c:0d:0e:0f");
  d[324] = static_cast<std::uint8_t>(kind >> 8);
  d[325] = static_cast<std::uint8_t>(kind & 0xff);
  return d;
}

TEST(DatagramParse, UpdateRequestCarriesItsFieldsAndStamps) {
  Bytes d = UpdateRequest(0x0102, 4);
  // Three 16-byte fields start at 274, 291 and 308, with one comma between each two. A stamp of 14
  // digits leaves two zero bytes that end it.
  Put(d, 274, "31122024235958");
  d[290] = ',';
  Put(d, 291, "01012025000000");
  d[307] = ',';
  // It fills bytes 308 to 323 and borders directly on the kind at 324, so reading past the width
  // would take in the kind.
  Put(d, 308, "0000000000000000");  // a full 16-byte field
  auto parsed = ParseDatagram(d.data(), d.size());
  ASSERT_TRUE(parsed);
  UpdateRequestDatagram q;
  DecodeUpdateRequest(*parsed, q);
  EXPECT_EQ(q.requestNumber, 0x0102);
  EXPECT_EQ(q.termId, "T-0042");
  EXPECT_EQ(q.ipAddress & 0xff, 10u);
  // The last octet, 3, is in the highest byte, matching the first octet in the lowest.
  EXPECT_EQ((q.ipAddress >> 24) & 0xff, 3u);
  EXPECT_EQ(q.machineName, "VX-200");
  EXPECT_EQ(q.verBoot, "B2.00");
  EXPECT_EQ(q.verApli, "A2.10");
  EXPECT_EQ(q.macAddress, "0A:0B:0C:0D:0E:0F");
  EXPECT_EQ(q.stamps[0], "31122024235958");
  EXPECT_EQ(q.stamps[1], "01012025000000");
  EXPECT_EQ(q.stamps[2], "0000000000000000");
  EXPECT_EQ(q.requestKind, 4);

  // The answer echoes the number: host order when accepted, big-endian when refused.
  EXPECT_EQ(BuildUpdateAccepted(q.requestNumber), Hex("00500201"));
  EXPECT_EQ(BuildUpdateRefused(q.requestNumber, kRefuseBusy), Hex("005801020002"));
}

// Each stamp is read at its own offset (274, 291, 308): the comma at 307 is
// not searched for, so a misplaced one cannot shift the third stamp.
TEST(DatagramParse, UpdateRequestStampsNeedTheCommaAt290) {
  // The comma at 300 falls on index 9 of the second stamp (300 - 291), so it stays in the text as
  // "222222222,2222" and splits nothing.
  struct Case {
    const char* what;
    std::size_t secondComma;  // 0: none
    bool firstComma;
    std::array<std::string, 3> stamps;
  } cases[] = {
      {"no comma at 290: no stamps", 307, false, {"", "", ""}},
      {"second comma missing: third stamp still at 308", 0, true, {"11111111111111", "22222222222222", "3333"}},
      {"second comma early: third stamp still at 308", 300, true, {"11111111111111", "222222222,2222", "3333"}},
  };
  for (const auto& c : cases) {
    Bytes d = UpdateRequest(1, 1);
    Put(d, 274, "11111111111111");
    Put(d, 291, "22222222222222");
    Put(d, 308, "3333");
    // The comma at 290 decides for all three: without it even the first stamp, whose bytes are
    // present, is returned empty.
    if (c.firstComma) d[290] = ',';
    if (c.secondComma) d[c.secondComma] = ',';
    auto parsed = ParseDatagram(d.data(), d.size());
    ASSERT_TRUE(parsed) << c.what;
    UpdateRequestDatagram q;
    DecodeUpdateRequest(*parsed, q);
    EXPECT_EQ(q.stamps, c.stamps) << c.what;
    // The kind is read at its own offset, whether or not the stamps were accepted.
    EXPECT_EQ(q.requestKind, 1) << c.what;
  }
}

TEST(DatagramParse, UpdateRequestCutShortReadsAsZeros) {
  Bytes d = UpdateRequest(9, 2);
  d[290] = ',';
  // 291 bytes keep the comma at 290 as the last byte. The stamps therefore count as present, but
  // the second and third and the kind lie in the zero-filled part.
  d.resize(291);
  auto parsed = ParseDatagram(d.data(), d.size());
  ASSERT_TRUE(parsed);
  UpdateRequestDatagram q;
  DecodeUpdateRequest(*parsed, q);
  EXPECT_EQ(q.requestNumber, 9);
  EXPECT_EQ(q.stamps[1], "");
  EXPECT_EQ(q.stamps[2], "");
  EXPECT_EQ(q.requestKind, 0);
}

// Every length up to past the buffer, random and code-bearing contents: no
// decode may read outside what was received (checked under the sanitizers).
TEST(DatagramParse, AnyInputDecodesWithoutReadingPastIt) {
  // A fixed seed gives the same sequence on every run, so a failure can be repeated.
  std::mt19937 rng(20241231);
  const std::uint16_t codes[] = {kTerminalReport, kRemoteOpenAck, kRemoteOpenNak, kRemoteCloseAck, kUpdateRequest};
  // Limits the time on slow instrumented builds. It is checked between rounds, so a round once
  // begun covers all its lengths.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  int recognised = 0;
  for (int round = 0; round < 40 && std::chrono::steady_clock::now() < deadline; ++round) {
    for (std::size_t length = 0; length <= 400; ++length) {
      // An exactly sized heap block, so that a read past it is caught.
      std::unique_ptr<std::uint8_t[]> bytes(new std::uint8_t[length == 0 ? 1 : length]);
      for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>(rng());
      // Random bytes hit one of the five codes only about 5 times in 65536, so every second round
      // plants one. The other rounds test the rejection of arbitrary codes.
      if (length >= 2 && round % 2 == 0) {
        std::uint16_t code = codes[rng() % 5];
        bytes[0] = static_cast<std::uint8_t>(code >> 8);
        bytes[1] = static_cast<std::uint8_t>(code & 0xff);
      }
      // Every fourth round also has a planted code, so these datagrams get past the parser and
      // reach the decoding of stamps with random content.
      if (length > 290 && round % 4 == 0) bytes[290] = ',';
      auto parsed = ParseDatagram(bytes.get(), length);
      if (!parsed) continue;
      ++recognised;
      ASSERT_LE(parsed->length, kReceiveBufferSize);
      TerminalReport r;
      DecodeTerminalReport(*parsed, r);
      // Both decoders run on every accepted datagram whatever its code, since neither may depend
      // on the sender having filled the fields properly.
      UpdateRequestDatagram q;
      DecodeUpdateRequest(*parsed, q);
      (void)OpenNakReason(*parsed);
      // Converted back to CP932, a text may not be longer than its field: 64 bytes for the ID, 16
      // for a stamp.
      ASSERT_LE(Utf8ToCp932(r.TermID).size(), 64u);
      for (const auto& s : q.stamps) ASSERT_LE(Utf8ToCp932(s).size(), 16u);
    }
  }
  // Had the parser rejected everything, the checks in the loop would never have run and the test
  // would pass without testing anything.
  EXPECT_GT(recognised, 0);
}

}  // namespace
}  // namespace vx
