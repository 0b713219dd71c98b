#pragma once
// Profile (INI) files with the semantics the tool's files were written for:
// section and key names compare without case, values are trimmed and lose one
// pair of surrounding quotes on read, writes change the one line concerned and
// keep every other line, a missing file reads as defaults and is created on
// write, text is CP932 on disk and UTF-8 here. Every write replaces the whole
// file through a temporary file and a rename.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vx {

// Low-level access, the counterpart of the system's private-profile calls.
// `value` nullopt on write deletes the key. All return false on I/O failure.
namespace profile {
std::optional<std::string> ReadValue(const std::string& path, std::string_view section, std::string_view key);
bool WriteValue(const std::string& path, std::string_view section, std::string_view key,
                std::optional<std::string_view> value);
bool DeleteSection(const std::string& path, std::string_view section);
// Decimal integer as the system reads it: optional blanks and sign, digits up to
// the first non-digit; no digits gives 0; missing key gives `def`.
long ReadInt(const std::string& path, std::string_view section, std::string_view key, long def);
}  // namespace profile

class ProfileFile {
 public:
  void SetPath(std::string path) { m_path = std::move(path); }
  const std::string& Path() const { return m_path; }

  std::string GetString(std::string_view section, std::string_view key, std::string_view def,
                        int useAlternative = 0, int writeBack = 0, std::string_view alternative = {});
  bool WriteString(std::string_view section, std::string_view key, std::string_view text);
  long GetInt(std::string_view section, std::string_view key, long def, int useAlternative = 0,
              int writeBack = 0, long alternative = 0, int hexadecimal = 0);
  bool WriteInt(std::string_view section, std::string_view key, long number, int hexadecimal = 0);
  bool DeleteKey(std::string_view section, std::string_view key);
  void SetReadOnly(int on);
  void SetHidden(int on);

 private:
  std::string m_path;
};

}  // namespace vx
