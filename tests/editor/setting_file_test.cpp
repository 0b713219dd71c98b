/*
 * Pins the text format of a setting file from both sides. Raw bytes go through ParseSettingFile
 * and come out as ordered section/key/value records, and SettingFileWriter turns Add calls back
 * into exact bytes. Expected values are written out literally, so a change in blanks, CR LF or
 * line splitting shows up here.
 */
#include "editor/setting_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

TEST(SettingFile, WritesVersionEmptyLinesAndSections) {
  // Add trims blanks and tabs around a value. Version gets no header and is followed by two empty
  // lines, while later sections are separated by one.
  SettingFileWriter withVersion;
  withVersion.Add("Version", "Version", " 1.0 ");
  withVersion.Add("SIP", "A", "1");
  withVersion.Add("SIP", "B", "\t2");
  withVersion.Add("Net", "C", "");
  EXPECT_EQ(withVersion.Bytes(), "Version=1.0\r\n\r\n\r\n[SIP]\r\nA=1\r\nB=2\r\n\r\n[Net]\r\nC=\r\n");

  // Without a Version entry the output starts directly at the first header, with no leading empty
  // lines.
  SettingFileWriter firm;
  firm.Add("Firm", "Server", "s");
  firm.Add("Model", "VX", "a.s");
  EXPECT_EQ(firm.Bytes(), "[Firm]\r\nServer=s\r\n\r\n[Model]\r\nVX=a.s\r\n");
  EXPECT_EQ(SettingFileWriter().Bytes(), "");
}

}  // namespace
}  // namespace vx
