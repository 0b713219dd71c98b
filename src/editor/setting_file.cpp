#include "editor/setting_file.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace vx {

SettingFileContent ParseSettingFile(std::string_view bytes) {
  SettingFileContent content;
  // Most lines are key lines: room for them up front, so they are not moved while the list grows.
  content.keys.reserve(static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n')) + 1);
  bool inSection = false;
  std::string section;
  std::size_t pos = 0;
  std::string line;  // reused, so reading a line allocates nothing
  while (pos < bytes.size()) {
    // One line as a text-mode read of 511 bytes takes it: CR LF is one byte
    // and ends the line.
    line.clear();
    bool ended = false;
    while (pos < bytes.size() && line.size() < kSettingFileLineBytes) {
      char ch = bytes[pos];
      if (ch == '\r' && pos + 1 < bytes.size() && bytes[pos + 1] == '\n') {
        ++pos;
        ch = '\n';
      }
      ++pos;
      line.push_back(ch);
      if (ch == '\n') {
        ended = true;
        break;
      }
    }
    (void)ended;
    if (line.empty() || line[0] == '\n' || line[0] == '\r' || line[0] == ' ') continue;
    if (const auto lf = line.find('\n'); lf != std::string::npos) line.erase(lf);
    // A lone CR would add a line in a file sent to a terminal.
    std::erase(line, '\r');
    if (line[0] == '[') {
      const auto close = line.find(']');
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
    const auto eq = line.find('=');
    SettingFileKey key;
    key.section = section;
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
    if (key == "Version") {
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
