#include "extras/drift_compare.h"

#include <algorithm>
#include <memory>

#include "editor/setting_definition.h"
#include "platform/cp932.h"
#include "platform/file_util.h"
#include "platform/profile_file.h"

namespace vx {

namespace {

constexpr char kSecretMark[] = "{SSHA256}";
constexpr int kSecretInputType = 3;

bool IsLead(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string TrimBlanks(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

std::string PathKey(const std::string& sectionUtf8, const std::string& keyUtf8) {
  return FoldedDriftName(sectionUtf8) + "/" + FoldedDriftName(keyUtf8);
}

bool LooksSecret(const std::string& keyUtf8) {
  const std::string k = FoldedDriftName(keyUtf8);
  return k.find("pass") != std::string::npos || k.find("pwd") != std::string::npos ||
         k.find("secret") != std::string::npos;
}

std::string Quoted(const std::string& field) {
  std::string out = "\"";
  for (std::size_t i = 0; i < field.size(); ++i) {
    // A double-byte character goes whole; only a real '"' is doubled.
    if (IsLead(static_cast<unsigned char>(field[i])) && i + 1 < field.size()) {
      out += field[i];
      out += field[++i];
      continue;
    }
    if (field[i] == '"') out += '"';
    out += field[i];
  }
  return out + "\"";
}

std::string JoinFields(const std::vector<std::string>& fields) {
  std::string out;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i) out += ',';
    out += Cp932ToUtf8(fields[i]);
  }
  return out;
}

}  // namespace

std::string FoldedDriftName(const std::string& name) {
  // ASCII letters only: the profile engine compares names the same way, and
  // a byte of a double-byte character is never folded.
  std::string out = name;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(out[i]);
    if (c >= 0x80) continue;
    if (c >= 'A' && c <= 'Z') out[i] = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

DriftDefinitionKeys LoadDriftDefinitionKeys(const std::string& programFolder, DriftFileKind kind,
                                            const std::string& machineName) {
  DriftDefinitionKeys keys;
  if (kind == DriftFileKind::kPhoneBook || machineName.empty()) return keys;
  const std::string pattern = programFolder + (kind == DriftFileKind::kSystem ? "Config/Sys/sysconfig_"
                                                                                : "Config/User/userconfig_") +
                              machineName + "_*.xml";
  std::string path;
  int count = 0;
  if (FindSingleFile(pattern, &path, &count) != 1 || count != 1) return keys;
  SettingDefinition definition;
  if (!definition.Load(path, true, [](const std::string&) {})) return keys;
  keys.found = true;
  for (const DefinitionItem& item : definition.items) {
    if (item.section < 0 || item.section >= static_cast<int>(definition.sections.size())) continue;
    DriftKeyInfo info{item.label, item.inputType == kSecretInputType};
    keys.keys.emplace(PathKey(definition.sections[item.section].key, item.key), info);
  }
  return keys;
}

DriftContent ParseDriftPhoneBook(const std::string& bytes) {
  DriftContent content;
  content.phoneBook = true;
  std::vector<std::string> row;
  std::string field;
  bool quoted = false;     // inside a quoted field
  bool wasQuoted = false;  // the field began with a quote: its blanks are its own
  bool any = false;        // the row has a character
  const auto endField = [&] {
    row.push_back(wasQuoted ? field : TrimBlanks(field));
    field.clear();
    wasQuoted = false;
  };
  const auto endRow = [&] {
    endField();
    // Blank lines are no rows: line ends and trailing blanks do not count.
    if (any) content.rows.push_back(std::move(row));
    row.clear();
    any = false;
  };
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (IsLead(static_cast<unsigned char>(c)) && i + 1 < bytes.size()) {
      // The second byte may be any of "\\|[]^_` and more: never a delimiter.
      field += c;
      field += bytes[++i];
      any = true;
      continue;
    }
    if (quoted) {
      if (c == '"') {
        if (i + 1 < bytes.size() && bytes[i + 1] == '"') {
          field += '"';
          ++i;
        } else {
          quoted = false;
        }
      } else {
        field += c;
      }
      continue;
    }
    if (c == '"' && TrimBlanks(field).empty()) {
      field.clear();
      quoted = wasQuoted = true;
      any = true;
    } else if (c == ',') {
      endField();
      any = true;
    } else if (c == '\n') {
      endRow();
    } else if (c == '\r') {
      // CR LF and CR alone end a line alike.
      if (i + 1 >= bytes.size() || bytes[i + 1] != '\n') endRow();
    } else {
      if (!IsBlank(c)) any = true;
      field += c;
    }
  }
  endRow();
  return content;
}

bool ReadDriftContent(const std::string& path, DriftFileKind kind, DriftContent& out) {
  out = DriftContent{};
  if (kind == DriftFileKind::kPhoneBook) {
    std::string bytes;
    if (!ReadWholeFile(path, bytes)) {
      if (FileExists(path)) return false;
      bytes.clear();
    }
    out = ParseDriftPhoneBook(bytes);
    return true;
  }
  ProfileDocument doc;
  if (!doc.Load(path)) return false;
  for (ProfileDocument::Entry& e : doc.Entries())
    out.entries.push_back({std::move(e.section), std::move(e.key), std::move(e.value), false});
  std::stable_sort(out.entries.begin(), out.entries.end(), [](const auto& a, const auto& b) {
    const std::string fa = FoldedDriftName(a.section), fb = FoldedDriftName(b.section);
    if (fa != fb) return fa < fb;
    return FoldedDriftName(a.key) < FoldedDriftName(b.key);
  });
  for (auto& e : out.entries) e.secret = e.value.rfind(kSecretMark, 0) == 0;
  return true;
}

void RedactDriftContent(DriftContent& content, const DriftDefinitionKeys& keys, const std::string& salt) {
  for (DriftContent::Entry& e : content.entries) {
    if (e.secret) continue;
    const std::string section = Cp932ToUtf8(e.section), key = Cp932ToUtf8(e.key);
    const auto it = keys.keys.find(PathKey(section, key));
    const bool secret = it != keys.keys.end() ? it->second.secret : !keys.found && LooksSecret(key);
    if (!secret) continue;
    e.value = kSecretMark + Sha256Hex(salt + "\n" + PathKey(section, key) + "\n" + e.value);
    e.secret = true;
  }
}

std::string SerializeDriftContent(const DriftContent& content) {
  std::string out;
  if (content.phoneBook) {
    for (const auto& row : content.rows) {
      for (std::size_t i = 0; i < row.size(); ++i) {
        if (i) out += ',';
        out += Quoted(row[i]);
      }
      out += "\r\n";
    }
    return out;
  }
  std::string current;
  bool first = true;
  for (const auto& e : content.entries) {
    if (first || FoldedDriftName(e.section) != FoldedDriftName(current)) {
      out += "[" + e.section + "]\r\n";
      current = e.section;
      first = false;
    }
    out += e.key + "=\"" + e.value + "\"\r\n";
  }
  return out;
}

DriftContent ParseDriftCanonical(const std::string& bytes, bool phoneBook) {
  if (phoneBook) return ParseDriftPhoneBook(bytes);
  DriftContent content;
  std::string section;
  std::size_t start = 0;
  while (start < bytes.size()) {
    // CR and LF are never a byte of a double-byte character.
    std::size_t end = bytes.find("\r\n", start);
    if (end == std::string::npos) end = bytes.size();
    const std::string line = bytes.substr(start, end - start);
    start = end + 2;
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      section = line.substr(1, line.size() - 2);
      continue;
    }
    // '=' is never the second byte of a double-byte character, and a key has none.
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos || line.size() < eq + 3) continue;
    DriftContent::Entry e{section, line.substr(0, eq), line.substr(eq + 2, line.size() - eq - 3), false};
    e.secret = e.value.rfind(kSecretMark, 0) == 0;
    content.entries.push_back(std::move(e));
  }
  return content;
}

bool IsVolatileDriftKey(const std::vector<std::string>& volatileKeys, const std::string& section,
                        const std::string& key) {
  const std::string k = FoldedDriftName(key);
  const std::string sk = FoldedDriftName(section) + "/" + k;
  for (const std::string& v : volatileKeys) {
    const std::string f = FoldedDriftName(v);
    if (f == k || f == sk) return true;
  }
  return false;
}

std::vector<DriftKeyRow> DiffDriftContent(const DriftContent& pc, const DriftContent& phone,
                                          const DriftDefinitionKeys& keys,
                                          const std::vector<std::string>& volatileKeys) {
  std::vector<DriftKeyRow> rows;
  if (pc.phoneBook || phone.phoneBook) {
    // Rows pair up by their first field, in order; what is left over was
    // added on the phone or removed there.
    std::multimap<std::string, std::size_t> phoneByKey;
    for (std::size_t i = 0; i < phone.rows.size(); ++i)
      phoneByKey.emplace(phone.rows[i].empty() ? std::string() : phone.rows[i][0], i);
    std::vector<bool> paired(phone.rows.size(), false);
    for (const auto& row : pc.rows) {
      const std::string key = row.empty() ? std::string() : row[0];
      DriftKeyRow r;
      r.key = Cp932ToUtf8(key);
      r.pcValue = JoinFields(row);
      const auto it = phoneByKey.find(key);
      if (it == phoneByKey.end()) {
        r.change = DriftChange::kRemoved;
        rows.push_back(std::move(r));
        continue;
      }
      const std::vector<std::string>& other = phone.rows[it->second];
      paired[it->second] = true;
      phoneByKey.erase(it);
      if (other == row) continue;
      r.phoneValue = JoinFields(other);
      rows.push_back(std::move(r));
    }
    for (std::size_t i = 0; i < phone.rows.size(); ++i) {
      if (paired[i]) continue;
      DriftKeyRow r;
      r.key = phone.rows[i].empty() ? std::string() : Cp932ToUtf8(phone.rows[i][0]);
      r.phoneValue = JoinFields(phone.rows[i]);
      r.change = DriftChange::kAdded;
      rows.push_back(std::move(r));
    }
    return rows;
  }
  const auto order = [](const DriftContent::Entry& e) {
    return std::make_pair(FoldedDriftName(e.section), FoldedDriftName(e.key));
  };
  std::size_t i = 0, j = 0;
  while (i < pc.entries.size() || j < phone.entries.size()) {
    const DriftContent::Entry* a = i < pc.entries.size() ? &pc.entries[i] : nullptr;
    const DriftContent::Entry* b = j < phone.entries.size() ? &phone.entries[j] : nullptr;
    const DriftContent::Entry* named = a;
    DriftKeyRow r;
    if (a && b && order(*a) == order(*b)) {
      ++i, ++j;
      if (a->value == b->value) continue;
      r.change = DriftChange::kChanged;
    } else if (a && (!b || order(*a) < order(*b))) {
      ++i;
      b = nullptr;
      r.change = DriftChange::kRemoved;
    } else {
      ++j;
      named = b;
      a = nullptr;
      r.change = DriftChange::kAdded;
    }
    r.section = Cp932ToUtf8(named->section);
    r.key = Cp932ToUtf8(named->key);
    if (IsVolatileDriftKey(volatileKeys, r.section, r.key)) continue;
    const auto info = keys.keys.find(PathKey(r.section, r.key));
    if (info != keys.keys.end()) r.label = info->second.label;
    r.secret = (a && a->secret) || (b && b->secret) || (info != keys.keys.end() && info->second.secret);
    if (!r.secret) {
      if (a) r.pcValue = Cp932ToUtf8(a->value);
      if (b) r.phoneValue = Cp932ToUtf8(b->value);
    }
    rows.push_back(std::move(r));
  }
  return rows;
}

}  // namespace vx
