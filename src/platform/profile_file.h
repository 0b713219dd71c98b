#pragma once
// Profile (INI) files with the semantics the tool's files were written for:
// section and key names compare without case, values are trimmed and lose one
// pair of surrounding quotes on read, writes change the one line concerned and
// keep every other line, a missing file reads as defaults and is created on
// write, text is CP932 on disk and UTF-8 here. Every write replaces the whole
// file through a temporary file and a rename.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

// A profile file held in memory: raw CP932 lines with their own line ends, so
// that every line not touched (comments, unknown lines, even bytes that are not
// text) is written back exactly as it was. Keys before the first section do
// not count; the first matching section and the first matching key win; a new
// key goes after the last key line of its section, a new section at the end of
// the file, both with CR LF (CR alone in a file whose lines end in CR only).
// A UTF-8 byte order mark in front is kept but is no part of the first line.
// Names are found by character: a "]" that is the second byte of a
// double-byte character does not end a section name. Not thread-safe; one
// document per user.
class ProfileDocument {
 public:
  ProfileDocument();
  ~ProfileDocument();
  ProfileDocument(ProfileDocument&&) noexcept;
  ProfileDocument& operator=(ProfileDocument&&) noexcept;

  // Reads the file. A missing file gives an empty document (true); a file that
  // exists but cannot be read gives an empty document that refuses writes (false).
  bool Load(const std::string& path);
  // Writes the whole file through a temporary file when something changed.
  // False when the file could not be written (read-only file, missing folder).
  bool Save();

  // The value (trimmed, one pair of surrounding quotes removed, cut to 511 CP932
  // bytes), nullopt when the section or key is missing.
  std::optional<std::string> Read(std::string_view section, std::string_view key) const;
  // Sets (or with nullopt deletes) a key. False for names or values that the
  // file cannot hold (line breaks; "=" or a leading "[" or ";" in a key name;
  // "]" in a section name; an empty key name) and when the file was unreadable.
  bool Write(std::string_view section, std::string_view key, std::optional<std::string_view> value);
  bool DeleteSection(std::string_view section);

  // Section names in file order, each once (the first spelling of a name that
  // repeats), as far as they fit whole into a buffer of `bufferBytes` CP932
  // bytes that holds every name with a NUL and one more NUL at the end.
  std::vector<std::string> SectionNames(std::size_t bufferBytes) const;

  bool Changed() const;
  std::string Bytes() const;  // the file's content as it would be saved

  // Every key that Read would find, in file order: of sections that repeat
  // only the first counts, of keys that repeat in it only the first. Names
  // trimmed and values as Read gives them, but raw CP932 and uncut.
  struct Entry {
    std::string section;
    std::string key;
    std::string value;
  };
  std::vector<Entry> Entries() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

// Low-level access, the counterpart of the system's private-profile calls.
// `value` nullopt on write deletes the key. All return false on I/O failure.
namespace profile {
std::optional<std::string> ReadValue(const std::string& path, std::string_view section, std::string_view key);
bool WriteValue(const std::string& path, std::string_view section, std::string_view key,
                std::optional<std::string_view> value);
bool DeleteSection(const std::string& path, std::string_view section);
// Decimal integer as the system reads it: optional blanks and sign, digits up to
// the first non-digit, wrapping at 32 bits; no digits gives 0; a missing key or
// an empty value gives `def`.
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
