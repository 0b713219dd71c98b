// The audit trail's structured fields as compact JSON, and their reading back
// (only the shapes written here: arrays of flat objects, an object of counts).
#include <cstdio>
#include <cstdlib>

#include "extras/audit_trail.h"

namespace vx {

namespace {

void AppendString(std::string& out, const std::string& text) {
  out += '"';
  for (const char ch : text) {
    // Where `char` is signed, UTF-8 bytes from 0x80 up are negative and would pass the test for
    // control characters without this cast.
    const auto byte = static_cast<unsigned char>(ch);
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += ch;
    } else if (byte < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", byte);
      out += buf;
    } else {
      out += ch;
    }
  }
  out += '"';
}

// `first` belongs to one object: the caller sets it to true after each "{" and passes it to every
// member, so that only later members get a comma.
void AppendPair(std::string& out, const char* name, const std::string& value, bool& first) {
  if (!first) out += ',';
  first = false;
  AppendString(out, name);
  out += ':';
  AppendString(out, value);
}

void AppendFlag(std::string& out, const char* name, bool value, bool& first) {
  if (!first) out += ',';
  first = false;
  AppendString(out, name);
  out += value ? ":true" : ":false";
}

// A small reader of the shapes above; anything else ends the reading.
class Reader {
 public:
  // Keeps a reference to the text, which must outlive the reader.
  explicit Reader(const std::string& text) : m_text(text) {}
  // Consumes the character only on a match. After a mismatch only blanks have been passed, so the
  // caller can try another character at the same place.
  bool Eat(char ch) {
    Blanks();
    if (m_pos < m_text.size() && m_text[m_pos] == ch) {
      ++m_pos;
      return true;
    }
    return false;
  }
  // Succeeds only at the closing quote. Text that ends earlier gives false and leaves the part
  // read so far in `out`.
  bool String(std::string& out) {
    out.clear();
    if (!Eat('"')) return false;
    while (m_pos < m_text.size()) {
      const char ch = m_text[m_pos++];
      if (ch == '"') return true;
      if (ch != '\\') {
        out += ch;
        continue;
      }
      if (m_pos >= m_text.size()) return false;
      const char esc = m_text[m_pos++];
      if (esc == 'u') {
        // Needs four digits after the "u": "000a" is read as 10, a line feed.
        if (m_pos + 4 > m_text.size()) return false;
        const long code = std::strtol(m_text.substr(m_pos, 4).c_str(), nullptr, 16);
        m_pos += 4;
        out += static_cast<char>(code & 0x7f);  // only control characters are written this way
      } else {
        out += esc == 'n' ? '\n' : esc == 't' ? '\t' : esc == 'r' ? '\r' : esc;
      }
    }
    return false;
  }
  // A string, true, false or an integer, as text.
  bool Value(std::string& out) {
    // An unquoted value runs up to the next comma or closing bracket and is not checked further:
    // from `5}` it takes "5" and leaves the brace for `Object`. An empty one is a failure.
    Blanks();
    if (m_pos < m_text.size() && m_text[m_pos] == '"') return String(out);
    const std::size_t start = m_pos;
    while (m_pos < m_text.size() && m_text[m_pos] != ',' && m_text[m_pos] != '}' && m_text[m_pos] != ']') ++m_pos;
    out = m_text.substr(start, m_pos - start);
    return !out.empty();
  }
  // `{"name":value,...}` into pairs.
  bool Object(std::vector<std::pair<std::string, std::string>>& pairs) {
    // Clearing first lets `ParseArray` reuse one vector for all objects. After a failure the
    // vector may still hold the pairs read before it.
    pairs.clear();
    if (!Eat('{')) return false;
    if (Eat('}')) return true;
    do {
      std::string name, value;
      if (!String(name) || !Eat(':') || !Value(value)) return false;
      pairs.emplace_back(std::move(name), std::move(value));
    } while (Eat(','));
    return Eat('}');
  }

 private:
  void Blanks() {
    while (m_pos < m_text.size() && (m_text[m_pos] == ' ' || m_text[m_pos] == '\n')) ++m_pos;
  }
  const std::string& m_text;
  std::size_t m_pos = 0;
};

// Hands every pair of each object to `fill`, which picks the names it knows. A malformed object
// ends the reading without an error, and the items completed before it are returned.
template <typename Item, typename Fill>
std::vector<Item> ParseArray(const std::string& json, Fill fill) {
  std::vector<Item> items;
  Reader reader(json);
  // An empty array and a text that is no array both give an empty list.
  if (!reader.Eat('[') || reader.Eat(']')) return items;
  std::vector<std::pair<std::string, std::string>> pairs;
  do {
    if (!reader.Object(pairs)) break;
    Item item;
    for (const auto& [name, value] : pairs) fill(item, name, value);
    items.push_back(std::move(item));
  } while (reader.Eat(','));
  return items;
}

}  // namespace

std::string AuditJsonString(const std::string& text) {
  std::string out;
  AppendString(out, text);
  return out;
}

// This text is both stored and hashed. The canonical bytes of an entry are made by serializing it
// again, so member order and escaping must not change for lists already stored.
std::string AuditTargetsJson(const std::vector<AuditTarget>& targets) {
  std::string out = "[";
  for (std::size_t i = 0; i < targets.size(); ++i) {
    if (i) out += ',';
    out += '{';
    bool first = true;
    AppendPair(out, "id", targets[i].termId, first);
    AppendPair(out, "mac", targets[i].mac, first);
    AppendPair(out, "ip", targets[i].ip, first);
    out += '}';
  }
  return out + "]";
}

// JSON allows only strings as member names, so the code is quoted and the count is not: {0: 5, 3:
// 1} gives {"0":5,"3":1}.
std::string AuditOutcomesJson(const std::map<std::int32_t, std::int32_t>& outcomes) {
  std::string out = "{";
  bool first = true;
  for (const auto& [outcome, count] : outcomes) {
    if (!first) out += ',';
    first = false;
    AppendString(out, std::to_string(outcome));
    out += ':' + std::to_string(count);
  }
  return out + "}";
}

std::string AuditChangesJson(const std::vector<AuditKeyChange>& changes) {
  std::string out = "[";
  for (std::size_t i = 0; i < changes.size(); ++i) {
    // The member order is fixed because this text is hashed too. The three flags are written even
    // when false.
    const AuditKeyChange& c = changes[i];
    if (i) out += ',';
    out += '{';
    bool first = true;
    AppendPair(out, "section", c.section, first);
    AppendPair(out, "key", c.key, first);
    AppendPair(out, "label", c.label, first);
    AppendFlag(out, "secret", c.secret, first);
    // A secret's values are never stored, not even as empty fields.
    if (!c.secret) {
      AppendPair(out, "before", c.before, first);
      AppendPair(out, "after", c.after, first);
    }
    AppendFlag(out, "added", c.added, first);
    AppendFlag(out, "removed", c.removed, first);
    out += '}';
  }
  return out + "]";
}

// A missing member leaves the field as the item was constructed, and unknown names are ignored.
std::vector<AuditTarget> ParseAuditTargets(const std::string& json) {
  return ParseArray<AuditTarget>(json, [](AuditTarget& t, const std::string& name, const std::string& value) {
    if (name == "id") t.termId = value;
    if (name == "mac") t.mac = value;
    if (name == "ip") t.ip = value;
  });
}

// Unlike the arrays, a text malformed anywhere in the object gives an empty map, not the pairs
// before the fault.
std::map<std::int32_t, std::int32_t> ParseAuditOutcomes(const std::string& json) {
  std::map<std::int32_t, std::int32_t> outcomes;
  Reader reader(json);
  std::vector<std::pair<std::string, std::string>> pairs;
  if (!reader.Object(pairs)) return outcomes;
  for (const auto& [name, value] : pairs)
    outcomes[static_cast<std::int32_t>(std::atol(name.c_str()))] = static_cast<std::int32_t>(std::atol(value.c_str()));
  return outcomes;
}

// Only the exact text "true" sets a flag. A secret's object has no before or after member, so both
// stay empty.
std::vector<AuditKeyChange> ParseAuditChanges(const std::string& json) {
  return ParseArray<AuditKeyChange>(json, [](AuditKeyChange& c, const std::string& name, const std::string& value) {
    if (name == "section") c.section = value;
    if (name == "key") c.key = value;
    if (name == "label") c.label = value;
    if (name == "secret") c.secret = value == "true";
    if (name == "before") c.before = value;
    if (name == "after") c.after = value;
    if (name == "added") c.added = value == "true";
    if (name == "removed") c.removed = value == "true";
  });
}

}  // namespace vx
