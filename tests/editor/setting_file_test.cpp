#include "editor/setting_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/cp932.h"

namespace vx {
namespace {

struct ParseCase {
  const char* what;
  std::string bytes;
  std::vector<std::string> keys;  // "section/key=value"
};

std::vector<std::string> Flatten(const SettingFileContent& content) {
  std::vector<std::string> out;
  for (const auto& k : content.keys) out.push_back(k.section + "/" + k.key + "=" + k.value);
  return out;
}

TEST(SettingFile, ReadsLinesAsTheTerminalFileHasThem) {
  // "K=" plus 508 letters plus "b" makes exactly 511 bytes. With "bcd" the cut falls after "b",
  // and "cd" becomes a key without a value.
  const std::string long508(508, 'a');
  const ParseCase cases[] = {
      {"version, section, keys", "Version=1.0\r\n\r\n\r\n[SIP]\r\nA=1\r\nB=x=y\r\n", {"Version/Version=1.0", "SIP/A=1", "SIP/B=x=y"}},
      {"a Version key inside a section is a plain key", "[Firm]\r\nVersionUpServer=s\r\nB=2\r\n",
       {"Firm/VersionUpServer=s", "Firm/B=2"}},
      {"keys before any section are ignored", "A=1\r\n[S]\r\nB=2\r\n", {"S/B=2"}},
      {"lines beginning with a blank, CR or LF are skipped", "[S]\r\n A=1\r\n\rB=2\r\nC=3\n", {"S/C=3"}},
      {"values stay untrimmed and quoted", "[S]\r\nA= \"x\" \r\n", {"S/A= \"x\" "}},
      {"no CR stays in a value", "[S]\r\nA=a\rb\r\r\n", {"S/A=ab"}},
      {"a line without '=' is a key without value", "[S]\r\nFlag\r\n", {"S/Flag="}},
      {"section name ends at the first ']'", "[S]x]\r\nA=1\r\n[T\r\nB=2", {"S/A=1", "T/B=2"}},
      // 511 bytes a line, CR LF counting as one: the rest is read as another line.
      {"a line of 511 bytes stays whole", "[S]\r\nK=" + long508 + "b\r\nN=1\r\n",
       {"S/K=" + std::string(508, 'a') + "b", "S/N=1"}},
      {"a longer line goes on as the next line", "[S]\r\nK=" + long508 + "bcd\r\n",
       {"S/K=" + long508 + "b", "S/cd="}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Flatten(ParseSettingFile(c.bytes)), c.keys) << c.what;
  }
  // Sections are listed even when they hold no key, and a repeated name is kept twice. The Version
  // line before them is no section.
  const auto content = ParseSettingFile("Version=1\r\n[A]\r\n[B]\r\n[A]\r\n");
  EXPECT_EQ(content.sections, (std::vector<std::string>{"A", "B", "A"}));
}

// 転 (0x93 0x5D) and ゾ (0x83 0x5D) end in the byte of "]", ソ (0x83 0x5C) in
// that of "\\": the reader steps over double-byte characters.
TEST(SettingFile, DelimitersAreFoundByCharacter) {
  const std::string ten = Utf8ToCp932("転送"), zoso = Utf8ToCp932("ゾソ");
  ASSERT_EQ(ten[1], ']');
  ASSERT_EQ(zoso[1], ']');
  const ParseCase cases[] = {
      {"転送 as a section", "[" + ten + "]\r\nA=1\r\n", {ten + "/A=1"}},
      {"ゾソ as a section, a real ']' after it", "[" + zoso + "]x]\r\nA=1\r\n", {zoso + "/A=1"}},
      {"double-byte key and value", "[S]\r\n" + zoso + "=" + ten + "\r\n", {"S/" + zoso + "=" + ten}},
      {"an '=' after a double-byte key", "[S]\r\n" + ten + "==" + zoso + "\r\n", {"S/" + ten + "==" + zoso}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Flatten(ParseSettingFile(c.bytes)), c.keys) << c.what;
  }
  EXPECT_EQ(ParseSettingFile("[" + ten + "]\r\n[" + zoso + "]\r\n").sections, (std::vector<std::string>{ten, zoso}));
  // The tool's own write of such names reads back.
  SettingFileWriter writer;
  writer.Add("Version", "Version", "1");
  writer.Add(ten, zoso, ten);
  writer.Add(zoso, "K", zoso);
  EXPECT_EQ(Flatten(ParseSettingFile(writer.Bytes())),
            (std::vector<std::string>{"Version/Version=1", ten + "/" + zoso + "=" + ten, zoso + "/K=" + zoso}));
  EXPECT_EQ(FindCp932(ten + "]", ']'), 4u);
  EXPECT_EQ(FindCp932(zoso, '\\'), std::string::npos);
}

TEST(SettingFile, CrOnlyLinesByteOrderMarkAndLongLines) {
  const std::string zo = Utf8ToCp932("ゾ");
  const ParseCase cases[] = {
      {"lines ended by CR alone", "Version=1\r\r[S]\rA=1\r B=skipped\rC=3", {"Version/Version=1", "S/A=1", "S/C=3"}},
      {"a UTF-8 byte order mark before the version line", "\xEF\xBB\xBFVersion=1\r\n[S]\r\nA=1\r\n",
       {"Version/Version=1", "S/A=1"}},
      {"a byte order mark before a section", "\xEF\xBB\xBF[S]\r\nA=1\r\n", {"S/A=1"}},
      // 510 bytes and a double-byte character: it is not split, it goes on in the next line.
      {"a double-byte character at the buffer's end", "[S]\r\nK=" + std::string(508, 'a') + zo + "=v\r\nN=1\r\n",
       {"S/K=" + std::string(508, 'a'), "S/" + zo + "=v", "S/N=1"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Flatten(ParseSettingFile(c.bytes)), c.keys) << c.what;
  }
  // Which key lines were longer than the buffer.
  const auto content = ParseSettingFile("[S]\r\nK=" + std::string(520, 'a') + "\r\nL=" + std::string(509, 'b') + "\r\n");
  ASSERT_EQ(content.keys.size(), 3u);
  EXPECT_TRUE(content.keys[0].cut);
  EXPECT_FALSE(content.keys[1].cut);  // the rest of K
  EXPECT_FALSE(content.keys[2].cut);  // exactly 511 bytes
}

TEST(SettingFile, WritesVersionEmptyLinesAndSections) {
  SettingFileWriter withVersion;
  withVersion.Add("Version", "Version", " 1.0 ");
  withVersion.Add("SIP", "A", "1");
  withVersion.Add("SIP", "B", "\t2");
  withVersion.Add("Net", "C", "");
  EXPECT_EQ(withVersion.Bytes(), "Version=1.0\r\n\r\n\r\n[SIP]\r\nA=1\r\nB=2\r\n\r\n[Net]\r\nC=\r\n");

  SettingFileWriter firm;
  firm.Add("Firm", "Server", "s");
  firm.Add("Model", "VX", "a.s");
  EXPECT_EQ(firm.Bytes(), "[Firm]\r\nServer=s\r\n\r\n[Model]\r\nVX=a.s\r\n");
  // A "Version" key of another section keeps its section line, so that it reads back there.
  SettingFileWriter named;
  named.Add("Firm", "Version", "2");
  named.Add("Firm", "A", "1");
  EXPECT_EQ(named.Bytes(), "[Firm]\r\nVersion=2\r\nA=1\r\n");
  EXPECT_EQ(Flatten(ParseSettingFile(named.Bytes())), (std::vector<std::string>{"Firm/Version=2", "Firm/A=1"}));
  EXPECT_EQ(SettingFileWriter().Bytes(), "");
}

}  // namespace
}  // namespace vx
