#pragma once
// The automatic firmware registration ("Config/FirmFilePath.ini") as a
// terminal's own update request reads it: one section per registered program
// set, named by the model (up to the first blank) and a variant, with the keys
// "ModelType", "ApliFilePath" and "BootFilePath". It is read afresh at every
// request, so a saved registration applies from the next request on.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace vx {

// The registration below the program folder.
constexpr const char* kFirmwareRegistrationFile = "Config/FirmFilePath.ini";
// The section names are listed into a buffer of this size; values are read
// into buffers of 256 bytes (255 CP932 bytes of text).
constexpr std::size_t kFirmwareSectionListBytes = 4096;
constexpr std::size_t kFirmwareValueBytes = 255;

struct FirmwareSection {
  std::string name;
  std::string modelType;
  std::string apliFilePath;
  std::string bootFilePath;
};

// The sections in file order; nullopt when the file does not exist.
std::optional<std::vector<FirmwareSection>> LoadFirmwareRegistration(const std::string& programFolder);

// The version a program file carries in its first line: characters 38-57 of a
// line of at least 58 characters, read as ten hexadecimal pairs; a "00" pair
// ends the text and a pair that is not hexadecimal empties it. Empty for a
// missing file or a shorter line. Only the start of the file is read.
std::string FirmwareFileVersion(const std::string& path);

// Whether a terminal that reports `terminalVersion` runs the program whose
// file carries `fileVersion`: the file's version must be readable and equal.
bool SameFirmwareVersion(const std::string& fileVersion, const std::string& terminalVersion);

// The last character (UTF-8 sequence) of a text; empty for an empty text.
std::string LastCharacter(const std::string& utf8);

// The program files to write to a terminal; an empty path: nothing of that kind.
struct FirmwareChoice {
  std::string applicationPath;
  std::string bootPath;
  bool Any() const { return !applicationPath.empty() || !bootPath.empty(); }
};

// For the application and then the boot program, the first qualifying
// section gives the file: its name up to the first blank equals the model
// name (without regard to case), the name contains the last character of the
// terminal's application version, "ModelType" contains the last character of
// the version being checked, and the path names an existing file. The file is
// chosen when its version is not empty and differs from the terminal's.
// An empty version has no last character: nothing qualifies for it.
FirmwareChoice ChooseFirmware(const std::vector<FirmwareSection>& sections, const std::string& modelName,
                              const std::string& verApli, const std::string& verBoot);

}  // namespace vx
