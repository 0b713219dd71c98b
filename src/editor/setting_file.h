#pragma once
// The setting-file format that goes to the terminals: CP932 text with CR LF
// lines, an optional "Version=" line before any section, "[name]" section
// lines and "key=value" lines. Unlike the tool's own profile files, keys match
// exactly (the first line of a key wins), values keep their quotes and blanks
// on reading, and every byte is kept as read.
#include <string>
#include <string_view>
#include <vector>

namespace vx {

struct SettingFileKey {
  std::string section;  // CP932 bytes; "Version" for a version line before any section
  std::string key;      // CP932 bytes
  std::string value;    // CP932 bytes, untrimmed
  bool cut = false;     // the line was longer than the reader's buffer: its rest was read as another line
};

struct SettingFileContent {
  std::vector<std::string> sections;  // section names in file order (CP932 bytes)
  std::vector<SettingFileKey> keys;   // key lines in file order
};

// Longest line the reader takes at once; a longer line goes on as the next line.
constexpr std::size_t kSettingFileLineBytes = 511;

// Splits file bytes into setting-file lines: CR LF counts as one byte (the
// line end), a line holds at most 511 bytes (a double-byte character that
// does not fit goes on in the next line), lines that begin with LF, CR or a
// space are skipped, and no CR stays in a line. A file without any LF has CR
// line ends; a UTF-8 byte order mark in front is skipped. Delimiters are
// found by character, never inside a double-byte character.
SettingFileContent ParseSettingFile(std::string_view bytes);

// Reads the file at `path`; false when it cannot be opened or read.
bool ReadSettingFile(const std::string& path, SettingFileContent& content);

// Builds file bytes line by line in the written layout: the version line and
// an empty line, then an empty line before every section line.
class SettingFileWriter {
 public:
  // `value` is written after trimming blanks at both ends. All texts are CP932 bytes.
  void Add(const std::string& section, const std::string& key, const std::string& value);
  const std::string& Bytes() const { return m_bytes; }

 private:
  std::string m_bytes;
  std::string m_section;
  bool m_first = true;
};

// Position of the first `ch` that is a character of its own in CP932 text
// (not the second byte of a double-byte character), or npos.
std::size_t FindCp932(std::string_view text, char ch);

// Trims blanks (space, tab) at both ends; CP932 never uses these as trail bytes.
std::string TrimBlanks(std::string_view text);

}  // namespace vx
