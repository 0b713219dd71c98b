#include "platform/profile_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/cp932.h"
#include "platform/file_util.h"

namespace vx {
namespace {

// The system's read buffer is 512 bytes, one of them for the terminator.
constexpr std::size_t kMaxValueBytes = 511;
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

bool IsLead(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// Trail bytes never fall below 0x40, so trimming blanks byte-wise is safe.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Names compare without case for ASCII letters only; the second byte of a
// double-byte character is kept as it is (it may look like a letter). Two
// names are the same name when their folded forms are equal.
std::string Folded(std::string_view name) {
  std::string out(name);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto c = static_cast<unsigned char>(out[i]);
    if (IsLead(c) && i + 1 < out.size()) {
      ++i;
    } else if (c >= 'A' && c <= 'Z') {
      out[i] = static_cast<char>(c + 32);
    }
  }
  return out;
}

// Position of the last ']' that is a character of its own, not the second byte
// of a double-byte character.
std::size_t LastCloseBracket(std::string_view s) {
  std::size_t found = std::string_view::npos;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (IsLead(static_cast<unsigned char>(s[i])) && i + 1 < s.size()) {
      ++i;
    } else if (s[i] == ']') {
      found = i;
    }
  }
  return found;
}

// Cut to at most `max` bytes without leaving half of a double-byte character.
std::string_view CutCp932(std::string_view s, std::size_t max) {
  if (s.size() <= max) return s;
  std::size_t i = 0;
  while (i < max) {
    const std::size_t step = IsLead(static_cast<unsigned char>(s[i])) && i + 1 < s.size() ? 2 : 1;
    if (i + step > max) break;
    i += step;
  }
  return s.substr(0, i);
}

// A removed line stays in place, empty, until lines are next inserted: a run of
// deletions then moves no other line.
enum class LineKind { Other, Section, Key, Removed };

struct Line {
  std::string text;  // raw bytes without the line end
  std::string eol;   // "\r\n", "\n" or "" (last line without an end)
  LineKind kind = LineKind::Other;
  std::string name;    // section or key name, trimmed (raw CP932)
  std::string folded;  // the name as it compares
  std::string value;   // key value, trimmed (raw CP932)
};

void Classify(Line& line) {
  line.kind = LineKind::Other;
  line.name.clear();
  line.folded.clear();
  line.value.clear();
  const std::string_view body = Trim(line.text);
  if (body.empty() || body.front() == ';') return;
  if (body.front() == '[') {
    const std::size_t close = LastCloseBracket(body);
    if (close != std::string_view::npos) {
      line.kind = LineKind::Section;
      line.name = Trim(body.substr(1, close - 1));
      line.folded = Folded(line.name);
      return;
    }
  }
  // '=' (0x3D) is never the second byte of a double-byte character.
  const std::size_t eq = body.find('=');
  if (eq == std::string_view::npos) return;
  const std::string_view key = Trim(body.substr(0, eq));
  if (key.empty()) return;
  line.kind = LineKind::Key;
  line.name = key;
  line.folded = Folded(key);
  line.value = Trim(body.substr(eq + 1));
}

// A key line as the lookup knows it: its section's header line and its name.
struct KeyRef {
  std::size_t header;
  std::string folded;
  bool operator==(const KeyRef&) const = default;
};
struct KeyRefHash {
  std::size_t operator()(const KeyRef& k) const {
    return std::hash<std::string>()(k.folded) ^ (k.header * 0x9E3779B97F4A7C15ull);
  }
};

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

// Writes that read, change and replace a file are serialised within the
// process so that two threads updating one file do not lose each other's key.
std::mutex& WriteMutex() {
  static std::mutex m;
  return m;
}

// The system's decimal reading: blanks, a sign, digits up to the first other
// character, wrapping at 32 bits; an empty value gives the default.
long DecimalValue(std::string_view text, long def) {
  if (text.empty()) return def;
  std::size_t i = 0;
  while (i < text.size() && static_cast<unsigned char>(text[i]) <= ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::uint32_t n = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    n = n * 10u + static_cast<std::uint32_t>(text[i] - '0');
  }
  if (negative) n = 0u - n;
  return static_cast<std::int32_t>(n);
}

}  // namespace

struct ProfileDocument::Impl {
  static constexpr std::size_t npos = std::string::npos;

  std::string path;
  std::string bom;  // a UTF-8 byte order mark the file began with
  std::string newline = "\r\n";  // the end of lines added: the file's own
  std::vector<Line> lines;
  bool readable = true;
  bool changed = false;
  std::size_t removed = 0;  // removed lines still held

  // Where names are found, so that a file of a thousand keys is not searched
  // line by line for each of them. Built when first needed after lines moved;
  // kept up to date by removals and by lines added at the end.
  mutable bool indexed = false;
  mutable std::unordered_map<std::string, std::size_t> sections;  // first header of each name
  mutable std::unordered_map<KeyRef, std::vector<std::size_t>, KeyRefHash> keys;  // key lines in order
  mutable std::size_t lastHeader = npos;  // the header of the file's last section

  void Index() const {
    if (indexed) return;
    sections.clear();
    keys.clear();
    lastHeader = npos;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].kind == LineKind::Section) {
        sections.try_emplace(lines[i].folded, i);
        lastHeader = i;
      } else if (lines[i].kind == LineKind::Key && lastHeader != npos) {
        keys[KeyRef{lastHeader, lines[i].folded}].push_back(i);
      }
    }
    indexed = true;
  }

  // Index of the first section header with that name, or npos.
  std::size_t FindSection(const std::string& name) const {
    Index();
    const auto it = sections.find(Folded(name));
    return it == sections.end() ? npos : it->second;
  }
  // The first key line of that name in the section starting at `header`.
  std::size_t FindKey(std::size_t header, const std::string& key) const {
    Index();
    const auto it = keys.find(KeyRef{header, Folded(key)});
    return it == keys.end() || it->second.empty() ? npos : it->second.front();
  }
  // One past the last line of the section starting at `header`.
  std::size_t SectionEnd(std::size_t header) const {
    Index();
    if (header == lastHeader) return lines.size();
    std::size_t i = header + 1;
    while (i < lines.size() && lines[i].kind != LineKind::Section) ++i;
    return i;
  }
  // Where a new key of the section goes: after its last key line.
  std::size_t KeyInsertPoint(std::size_t header) const {
    for (std::size_t i = SectionEnd(header); i > header + 1; --i) {
      if (lines[i - 1].kind == LineKind::Key) return i;
    }
    return header + 1;
  }
  void RemoveKey(std::size_t header, std::size_t at) {
    Index();
    std::vector<std::size_t>& found = keys[KeyRef{header, lines[at].folded}];
    found.erase(std::remove(found.begin(), found.end(), at), found.end());
    lines[at] = Line{};
    lines[at].kind = LineKind::Removed;
    ++removed;
  }
  // Drops the removed lines; the lines after them move up.
  void Compact() {
    if (removed == 0) return;
    std::erase_if(lines, [](const Line& line) { return line.kind == LineKind::Removed; });
    removed = 0;
    indexed = false;
  }
  // Call with no removed line held (see Compact).
  void Insert(std::size_t at, std::string text) {
    // The line before a new one must end; files of the tool end lines in CR
    // LF, a file of CR line ends keeps them (one LF would make it another kind).
    if (at > 0 && lines[at - 1].eol.empty()) lines[at - 1].eol = newline;
    Line line;
    line.text = std::move(text);
    line.eol = newline;
    Classify(line);
    if (at != lines.size()) {
      indexed = false;  // the lines after it move
    } else if (indexed && line.kind == LineKind::Section) {
      sections.try_emplace(line.folded, at);
      lastHeader = at;
    } else if (indexed && line.kind == LineKind::Key && lastHeader != npos) {
      keys[KeyRef{lastHeader, line.folded}].push_back(at);
    }
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
  }
};

ProfileDocument::ProfileDocument() : m_impl(std::make_unique<Impl>()) {}
ProfileDocument::~ProfileDocument() = default;
ProfileDocument::ProfileDocument(ProfileDocument&&) noexcept = default;
ProfileDocument& ProfileDocument::operator=(ProfileDocument&&) noexcept = default;

bool ProfileDocument::Load(const std::string& path) {
  Impl& d = *m_impl;
  d.path = path;
  d.lines.clear();
  d.changed = false;
  d.readable = true;
  d.removed = 0;
  d.indexed = false;
  d.bom.clear();
  d.newline = "\r\n";
  std::string bytes;
  if (!ReadWholeFile(path, bytes)) {
    struct stat st{};
    // Only a file that is not there may be created from nothing; one we cannot
    // read must not be replaced by what little we would write.
    d.readable = stat(path.c_str(), &st) != 0 && errno == ENOENT;
    return d.readable;
  }
  // A UTF-8 byte order mark in front of the first line is no part of its
  // text; it is written back as it was.
  std::size_t start = 0;
  if (std::string_view(bytes).starts_with(kUtf8Bom)) {
    d.bom = kUtf8Bom;
    start = kUtf8Bom.size();
  }
  // A file with CR but no LF ends its lines with CR alone; lines it gains get the same end.
  const bool crEnds = bytes.find('\n') == std::string::npos && bytes.find('\r') != std::string::npos;
  const char end = crEnds ? '\r' : '\n';
  d.newline = crEnds ? "\r" : "\r\n";
  while (start < bytes.size()) {
    const std::size_t nl = bytes.find(end, start);
    Line line;
    if (nl == std::string::npos) {
      line.text = bytes.substr(start);
      start = bytes.size();
    } else {
      const bool crlf = end == '\n' && nl > start && bytes[nl - 1] == '\r';
      line.text = bytes.substr(start, nl - start - (crlf ? 1 : 0));
      line.eol = crlf ? "\r\n" : std::string(1, end);
      start = nl + 1;
    }
    Classify(line);
    d.lines.push_back(std::move(line));
  }
  return true;
}

bool ProfileDocument::Save() {
  Impl& d = *m_impl;
  if (!d.changed) return true;
  if (!d.readable || d.path.empty()) return false;
  if (!WriteFileAtomically(d.path, Bytes())) return false;
  d.changed = false;
  return true;
}

bool ProfileDocument::Changed() const { return m_impl->changed; }

std::string ProfileDocument::Bytes() const {
  std::string out = m_impl->bom;
  for (const Line& line : m_impl->lines) {
    out += line.text;
    out += line.eol;
  }
  return out;
}

std::optional<std::string> ProfileDocument::Read(std::string_view section, std::string_view key) const {
  const Impl& d = *m_impl;
  const std::string sectionName(Trim(Utf8ToCp932(section)));
  const std::string keyName(Trim(Utf8ToCp932(key)));
  if (keyName.empty()) return std::nullopt;
  const std::size_t header = d.FindSection(sectionName);
  if (header == std::string::npos) return std::nullopt;
  const std::size_t at = d.FindKey(header, keyName);
  if (at == std::string::npos) return std::nullopt;
  std::string_view value = d.lines[at].value;
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return Cp932ToUtf8(CutCp932(value, kMaxValueBytes));
}

std::vector<ProfileDocument::Entry> ProfileDocument::Entries() const {
  const Impl& d = *m_impl;
  std::vector<Entry> entries;
  std::size_t header = Impl::npos;
  bool visible = false;
  for (std::size_t i = 0; i < d.lines.size(); ++i) {
    const Line& line = d.lines[i];
    if (line.kind == LineKind::Section) {
      header = i;
      visible = d.FindSection(line.name) == i;
    } else if (line.kind == LineKind::Key && header != Impl::npos && visible && d.FindKey(header, line.name) == i) {
      std::string_view value = line.value;
      if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
      entries.push_back({d.lines[header].name, line.name, std::string(value)});
    }
  }
  return entries;
}

std::vector<std::string> ProfileDocument::SectionNames(std::size_t bufferBytes) const {
  const Impl& d = *m_impl;
  std::vector<std::string> names;
  std::vector<const std::string*> seen;
  std::size_t used = 1;  // the closing NUL of the list
  for (const Line& line : d.lines) {
    if (line.kind != LineKind::Section) continue;
    bool repeat = false;
    for (const std::string* folded : seen) repeat = repeat || *folded == line.folded;
    if (repeat) continue;
    // A name that does not fit whole ends the list: half a name would name
    // another section.
    if (used + line.name.size() + 1 > bufferBytes) break;
    used += line.name.size() + 1;
    seen.push_back(&line.folded);
    names.push_back(Cp932ToUtf8(line.name));
  }
  return names;
}

bool ProfileDocument::Write(std::string_view section, std::string_view key, std::optional<std::string_view> value) {
  Impl& d = *m_impl;
  if (!d.readable) return false;
  const std::string sectionName(Trim(Utf8ToCp932(section)));
  const std::string keyName(Trim(Utf8ToCp932(key)));
  // A line break would let a value add lines of its own to the file; names
  // that could never be read back are refused as well.
  if (HasLineBreak(sectionName) || HasLineBreak(keyName) || (value && HasLineBreak(*value))) return false;
  if (keyName.empty() || keyName.find('=') != std::string::npos || keyName.front() == '[' || keyName.front() == ';')
    return false;
  if (LastCloseBracket(sectionName) != std::string::npos) return false;

  std::size_t header = d.FindSection(sectionName);
  if (header == std::string::npos) {
    if (!value) return true;
    d.Compact();
    d.Insert(d.lines.size(), "[" + sectionName + "]");
    header = d.lines.size() - 1;
  }
  const std::size_t at = d.FindKey(header, keyName);
  if (!value) {
    if (at == std::string::npos) return true;
    // The line before keeps its own end; a removed last line takes none along.
    d.RemoveKey(header, at);
    d.changed = true;
    return true;
  }
  const std::string valueBytes = Utf8ToCp932(*value);
  if (at != std::string::npos) {
    Line& line = d.lines[at];
    std::string text = line.name + "=" + valueBytes;
    if (text != line.text) {
      line.text = std::move(text);
      Classify(line);  // still a key of that name: names never start with "[" or ";"
      d.changed = true;
    }
    return true;
  }
  if (d.removed != 0) {
    d.Compact();
    header = d.FindSection(sectionName);
  }
  d.Insert(d.KeyInsertPoint(header), keyName + "=" + valueBytes);
  d.changed = true;
  return true;
}

bool ProfileDocument::DeleteSection(std::string_view section) {
  Impl& d = *m_impl;
  if (!d.readable) return false;
  d.Compact();
  const std::size_t header = d.FindSection(std::string(Trim(Utf8ToCp932(section))));
  if (header == std::string::npos) return true;
  const std::size_t end = d.SectionEnd(header);
  d.lines.erase(d.lines.begin() + static_cast<std::ptrdiff_t>(header), d.lines.begin() + static_cast<std::ptrdiff_t>(end));
  d.indexed = false;
  d.changed = true;
  return true;
}

namespace profile {

std::optional<std::string> ReadValue(const std::string& path, std::string_view section, std::string_view key) {
  if (path.empty()) return std::nullopt;
  ProfileDocument doc;
  doc.Load(path);
  return doc.Read(section, key);
}

bool WriteValue(const std::string& path, std::string_view section, std::string_view key,
                std::optional<std::string_view> value) {
  if (path.empty()) return false;
  std::lock_guard lock(WriteMutex());
  ProfileDocument doc;
  return doc.Load(path) && doc.Write(section, key, value) && doc.Save();
}

bool DeleteSection(const std::string& path, std::string_view section) {
  if (path.empty()) return false;
  std::lock_guard lock(WriteMutex());
  ProfileDocument doc;
  return doc.Load(path) && doc.DeleteSection(section) && doc.Save();
}

long ReadInt(const std::string& path, std::string_view section, std::string_view key, long def) {
  const std::optional<std::string> text = ReadValue(path, section, key);
  return text ? DecimalValue(*text, def) : def;
}

}  // namespace profile

namespace {

// "0x" or "&h" (any case) followed by up to eight hexadecimal digits; the
// digits that parse count, so "0x1G" is 1.
std::optional<long> HexValue(std::string_view text) {
  if (text.size() < 2) return std::nullopt;
  const char a = text[0];
  const char b = static_cast<char>(text[1] | 0x20);
  if (!((a == '0' && b == 'x') || (a == '&' && b == 'h'))) return std::nullopt;
  std::uint32_t n = 0;
  for (std::size_t i = 2; i < text.size() && i < 10; ++i) {
    const char c = text[i];
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else break;
    n = (n << 4) | static_cast<std::uint32_t>(digit);
  }
  return static_cast<std::int32_t>(n);
}

}  // namespace

std::string ProfileFile::GetString(std::string_view section, std::string_view key, std::string_view def,
                                   int useAlternative, int writeBack, std::string_view alternative) {
  const std::string trimmedDefault(Trim(def));
  if (m_path.empty()) return trimmedDefault;
  std::string result = profile::ReadValue(m_path, section, key).value_or(trimmedDefault);
  if (result != trimmedDefault) return result;
  // An alternative counts as given even when empty, as long as one was passed.
  if (useAlternative == 1 && alternative.data() != nullptr) result = std::string(alternative);
  if (writeBack == 1) WriteString(section, key, result);
  return result;
}

bool ProfileFile::WriteString(std::string_view section, std::string_view key, std::string_view text) {
  if (m_path.empty()) return false;
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted.append("\"").append(text).append("\"");
  return profile::WriteValue(m_path, section, key, quoted);
}

long ProfileFile::GetInt(std::string_view section, std::string_view key, long def, int useAlternative, int writeBack,
                         long alternative, int hexadecimal) {
  long result = def;
  if (!m_path.empty()) {
    const std::optional<std::string> raw = profile::ReadValue(m_path, section, key);
    const std::optional<long> hex = raw ? HexValue(*raw) : std::nullopt;
    result = hex ? *hex : raw ? DecimalValue(*raw, def) : def;
  }
  if (result != def) return result;
  if (useAlternative == 1) result = alternative;
  if (writeBack == 1) WriteInt(section, key, result, hexadecimal);
  return result;
}

bool ProfileFile::WriteInt(std::string_view section, std::string_view key, long number, int hexadecimal) {
  if (m_path.empty()) return false;
  char text[32];
  if (hexadecimal == 1) {
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(static_cast<std::uint32_t>(number)));
  } else {
    std::snprintf(text, sizeof text, "%ld", number);
  }
  return profile::WriteValue(m_path, section, key, std::string_view(text));
}

bool ProfileFile::DeleteKey(std::string_view section, std::string_view key) {
  if (m_path.empty()) return false;
  return profile::WriteValue(m_path, section, key, std::nullopt);
}

void ProfileFile::SetReadOnly(int on) {
  if (m_path.empty() || !FileExists(m_path)) return;
  SetReadOnlyAttribute(m_path, on == 1);
  SetHidden(1);
}

void ProfileFile::SetHidden(int on) {
  // Linux has no hidden attribute; a file's name decides whether it is shown.
  (void)on;
}

}  // namespace vx
