/*
 * Decides which program files a terminal should receive, given its model and the versions it
 * reports. LoadFirmwareRegistration turns the ini file into sections, and ChooseFirmware searches
 * them once for the application and once for the boot program. The version in the head of the
 * candidate file then decides whether its path is returned. Nothing is cached between calls, and
 * an empty string stands for "nothing found" throughout.
 */
#include "engine/firmware_registration.h"

#include <sys/stat.h>

#include <cstdio>

#include "platform/cp932.h"
#include "platform/profile_file.h"

namespace vx {

namespace {

// The version field of a program file's first line.
constexpr std::size_t kVersionFieldAt = 38;
constexpr std::size_t kVersionFieldWidth = 20;
constexpr std::size_t kMinFirstLine = kVersionFieldAt + kVersionFieldWidth;

bool IsRegularFile(const std::string& path) {
  struct stat st{};
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Changes only a to z, so the bytes of multi-byte UTF-8 characters pass through intact.
std::string UpperAscii(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// The section's model part: its name up to the first blank.
std::string ModelPart(const std::string& name) {
  const std::size_t blank = name.find(' ');
  return blank == std::string::npos ? name : name.substr(0, blank);
}

// The first qualifying section's file for one check, or empty.
std::string ChooseOne(const std::vector<FirmwareSection>& sections, const std::string& model,
                      const std::string& nameMark, const std::string& checkedVersion, bool application) {
  const std::string typeMark = LastCharacter(checkedVersion);
  // Searching for an empty string succeeds in any text, so without this test a missing version
  // would match every section.
  if (nameMark.empty() || typeMark.empty()) return {};
  const std::string upperModel = UpperAscii(model);
  for (const FirmwareSection& section : sections) {
    if (UpperAscii(ModelPart(section.name)) != upperModel) continue;
    if (section.name.find(nameMark) == std::string::npos) continue;
    if (section.modelType.find(typeMark) == std::string::npos) continue;
    const std::string& path = application ? section.apliFilePath : section.bootFilePath;
    // A missing file lets the search go on to the next section.
    if (!IsRegularFile(path)) continue;
    const std::string version = FirmwareFileVersion(path);
    // The first section to get this far settles the result: if its version is unreadable or equal
    // to the terminal's, the answer is empty and later sections are not tried.
    return !version.empty() && !SameFirmwareVersion(version, checkedVersion) ? path : std::string();
  }
  return {};
}

}  // namespace

std::optional<std::vector<FirmwareSection>> LoadFirmwareRegistration(const std::string& programFolder) {
  const std::string path = programFolder + kFirmwareRegistrationFile;
  struct stat st{};
  if (stat(path.c_str(), &st) != 0) return std::nullopt;
  ProfileDocument document;
  document.Load(path);  // an unreadable file lists no section: no firmware
  std::vector<FirmwareSection> sections;
  for (const std::string& name : document.SectionNames(kFirmwareSectionListBytes)) {
    auto value = [&](const char* key) {
      // A missing key becomes an empty text; ChooseOne then passes over the section, since an
      // empty ModelType contains no mark and an empty path names no file.
      return TruncateCp932(document.Read(name, key).value_or(std::string()), kFirmwareValueBytes);
    };
    sections.push_back(FirmwareSection{name, value("ModelType"), value("ApliFilePath"), value("BootFilePath")});
  }
  return sections;
}

std::string FirmwareFileVersion(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return {};
  char line[kMinFirstLine];
  const std::size_t got = std::fread(line, 1, sizeof line, file);
  std::fclose(file);
  if (got < kMinFirstLine) return {};
  for (char c : line)
    if (c == '\n' || c == '\r') return {};  // the first line is too short
  std::string bytes;
  // Each pair of digits is one CP932 byte: "312E304100" gives "1.0A", and digits after the "00"
  // are not checked.
  for (std::size_t i = kVersionFieldAt; i < kMinFirstLine; i += 2) {
    const int high = HexValue(line[i]);
    const int low = HexValue(line[i + 1]);
    if (high < 0 || low < 0) return {};
    const int value = high * 16 + low;
    if (value == 0) break;
    bytes.push_back(static_cast<char>(value));
  }
  return Cp932ToUtf8(bytes);
}

// Steps back over UTF-8 continuation bytes (binary 10xxxxxx) to the lead byte: for E3 81 82 it
// passes 82 and 81, stops at E3 and returns all three bytes.
std::string LastCharacter(const std::string& utf8) {
  if (utf8.empty()) return {};
  std::size_t start = utf8.size() - 1;
  while (start > 0 && (static_cast<unsigned char>(utf8[start]) & 0xC0) == 0x80) --start;
  return utf8.substr(start);
}

FirmwareChoice ChooseFirmware(const std::vector<FirmwareSection>& sections, const std::string& modelName,
                              const std::string& verApli, const std::string& verBoot) {
  // The application version supplies the name mark for both searches. With "1.20A" and boot
  // "1.05B", the boot search needs "A" in the section name and "B" in ModelType.
  const std::string nameMark = LastCharacter(verApli);
  FirmwareChoice choice;
  choice.applicationPath = ChooseOne(sections, modelName, nameMark, verApli, true);
  choice.bootPath = ChooseOne(sections, modelName, nameMark, verBoot, false);
  return choice;
}

bool SameFirmwareVersion(const std::string& fileVersion, const std::string& terminalVersion) {
  // An unreadable file version yields false, which alone would look like a difference; ChooseOne
  // therefore tests for an empty version separately.
  return !fileVersion.empty() && fileVersion == terminalVersion;
}

}  // namespace vx
