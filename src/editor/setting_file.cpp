#include "editor/setting_file.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace vx {
namespace {

bool IsCp932Lead(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
// A lead byte and the byte after it form one character when that byte can be a trail byte.
bool IsPairAt(std::string_view text, std::size_t i) {
  return IsCp932Lead(static_cast<unsigned char>(text[i])) && i + 1 < text.size() &&
         static_cast<unsigned char>(text[i + 1]) >= 0x40;
}

// The UTF-8 byte order mark an editor may put in front of the first line.
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

}  // namespace

std::size_t FindCp932(std::string_view text, char ch) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The second byte of a double-byte character may equal an ASCII delimiter.
    if (IsPairAt(text, i)) {
      ++i;
      continue;
    }
    if (text[i] == ch) return i;
  }
  return std::string_view::npos;
}

SettingFileContent ParseSettingFile(std::string_view bytes) {
  SettingFileContent content;
  if (bytes.starts_with(kUtf8Bom)) bytes.remove_prefix(kUtf8Bom.size());
  // A file without any LF ends its lines with CR alone (old Mac editors);
  // elsewhere a lone CR is no line end, as in a text-mode read.
  const bool crEnds = bytes.find('\n') == std::string_view::npos;
  auto lineEndAt = [&](std::size_t at) -> std::size_t {  // bytes of the line end at `at`, 0 when none
    if (bytes[at] == '\n' || (crEnds && bytes[at] == '\r')) return 1;
    return bytes[at] == '\r' && at + 1 < bytes.size() && bytes[at + 1] == '\n' ? 2 : 0;
  };
  // Most lines are key lines: room for them up front, so they are not moved while the list grows.
  content.keys.reserve(static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), crEnds ? '\r' : '\n')) + 1);
  bool inSection = false;
  std::string section;
  std::size_t pos = 0;
  std::string line;  // reused, so reading a line allocates nothing
  while (pos < bytes.size()) {
    // One line as a text-mode read of 511 bytes takes it (the line end counts
    // as one byte). A double-byte character is never split: one that does not
    // fit goes on in the next line.
    line.clear();
    bool ended = false;
    while (pos < bytes.size() && line.size() < kSettingFileLineBytes) {
      if (const std::size_t end = lineEndAt(pos)) {
        pos += end;
        ended = true;
        break;
      }
      const bool pair = IsPairAt(bytes, pos);
      if (pair && line.size() + 2 > kSettingFileLineBytes) break;
      line.append(bytes.substr(pos, pair ? 2 : 1));
      pos += pair ? 2 : 1;
    }
    bool cut = false;
    if (!ended && pos < bytes.size()) {
      // A full buffer: a line end right after it still ends this line;
      // anything else is read as the next line.
      const std::size_t end = lineEndAt(pos);
      pos += end;
      cut = end == 0;
    }
    if (line.empty() || line[0] == '\r' || line[0] == ' ') continue;
    // A lone CR would add a line in a file sent to a terminal.
    std::erase(line, '\r');
    if (line[0] == '[') {
      const auto close = FindCp932(line, ']');
      section = line.substr(1, close == std::string::npos ? std::string::npos : close - 1);
      inSection = true;
      content.sections.push_back(section);
      continue;
    }
    // Only a version line before the first section opens the version
    // pseudo-section; "VersionUpServer=" inside a section is a plain key.
    if (!inSection && line.starts_with("Version")) {
      section = "Version";
      inSection = true;
    }
    if (!inSection) continue;
    const auto eq = FindCp932(line, '=');
    SettingFileKey key;
    key.section = section;
    key.cut = cut;
    if (eq == std::string::npos) {
      key.key = line;
    } else {
      key.key = line.substr(0, eq);
      key.value = line.substr(eq + 1);
    }
    content.keys.push_back(std::move(key));
  }
  return content;
}

bool ReadSettingFile(const std::string& path, SettingFileContent& content) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) return false;
  content = ParseSettingFile(buffer.str());
  return true;
}

std::string TrimBlanks(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return std::string(text.substr(first, last - first + 1));
}

void SettingFileWriter::Add(const std::string& section, const std::string& key, const std::string& value) {
  const std::string line = key + "=" + TrimBlanks(value) + "\r\n";
  if (m_first) {
    m_first = false;
    m_section = section;
    // Only a version item of the version section goes before any section
    // line: the reader puts a bare "Version" line into that section.
    if (key == "Version" && section == "Version") {
      m_bytes += line + "\r\n";
    } else {
      m_bytes += "[" + section + "]\r\n" + line;
    }
    return;
  }
  if (section != m_section) {
    m_section = section;
    m_bytes += "\r\n[" + section + "]\r\n";
  }
  m_bytes += line;
}

}  // namespace vx
