/*
 * Formats audit entries as text. The two byte builders assemble a whole document in memory as one
 * string, and a separate call writes it to disk. The CSV flattens each entry's lists into single
 * cells with the text helpers, while JSON Lines nests them through the audit JSON serializers. No
 * hash is calculated here: both copy the link and row hash held in the entry.
 */
#include "extras/audit_export.h"

#include "extras/report_csv.h"
#include "platform/file_util.h"

namespace vx {

namespace {

// Spreadsheet programs commonly need this mark to read the Japanese text as UTF-8 instead of the
// local code page.
constexpr char kBom[] = "\xEF\xBB\xBF";

// The leading comma means this can only follow an earlier member. `name` goes out unescaped, so it
// must be a plain literal.
void JsonText(std::string& out, const char* name, const std::string& value) {
  out += std::string(",\"") + name + "\":" + AuditJsonString(value);
}

void JsonNumber(std::string& out, const char* name, std::int64_t value) {
  out += std::string(",\"") + name + "\":" + std::to_string(value);
}

}  // namespace

// A target without an ID shows "-", so its MAC is not read as an ID: {"0012", "AA", ""} and {"",
// "BB", ""} give "0012 AA; - BB".
std::string AuditTargetsText(const std::vector<AuditTarget>& targets) {
  std::string text;
  for (const AuditTarget& t : targets) {
    if (!text.empty()) text += "; ";
    text += t.termId.empty() ? std::string("-") : t.termId;
    if (!t.mac.empty()) text += " " + t.mac;
    if (!t.ip.empty()) text += " " + t.ip;
  }
  return text;
}

// The map sorts by outcome code, so equal counts give equal text: {0: 5, 3: 1} gives "0:5 3:1".
std::string AuditOutcomesText(const std::map<std::int32_t, std::int32_t>& outcomes) {
  std::string text;
  for (const auto& [outcome, count] : outcomes) {
    if (!text.empty()) text += " ";
    text += std::to_string(outcome) + ":" + std::to_string(count);
  }
  return text;
}

// The secret test must stay first: the returns below it print values.
std::string AuditChangeText(const AuditKeyChange& c) {
  std::string text = "[" + c.section + "] " + c.key;
  if (!c.label.empty()) text += " (" + c.label + ")";
  if (c.secret) return text + (c.added ? " 追加" : c.removed ? " 削除" : " 変更") + " （秘密の値は記録しません）";
  if (c.added) return text + " 追加: " + c.after;
  if (c.removed) return text + " 削除: " + c.before;
  return text + ": " + c.before + " → " + c.after;
}

std::string AuditCsvBytes(const std::vector<AuditEntry>& rows) {
  static const char* const kHeader[] = {"seq",         "utc_ms",     "local_time", "os_user",   "host",
                                        "pid",         "op_code",    "op_name",    "detail",    "text",
                                        "request_kind", "target_count", "targets",  "outcomes",  "file_path",
                                        "sha_before",  "sha_after",  "changes",    "prev_hash", "row_hash"};
  std::string out = kBom;
  const auto line = [&out](const std::vector<std::string>& fields) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i) out += ',';
      out += CsvField(fields[i]);
    }
    out += "\r\n";
  };
  line(std::vector<std::string>(std::begin(kHeader), std::end(kHeader)));
  for (const AuditEntry& e : rows) {
    std::string changes;
    for (const AuditKeyChange& c : e.changes) changes += (changes.empty() ? "" : "; ") + AuditChangeText(c);
    // These fields must stay in the order of `kHeader`; nothing pairs names with values.
    line({std::to_string(e.seq), std::to_string(e.utcMs), e.localTime, e.osUser, e.host, std::to_string(e.pid),
          std::to_string(e.opCode), e.opName, std::to_string(e.detail), e.text, std::to_string(e.requestKind),
          std::to_string(e.targets.size()), AuditTargetsText(e.targets), AuditOutcomesText(e.outcomes), e.filePath,
          e.shaBefore, e.shaAfter, changes, e.prevHash, e.rowHash});
  }
  return out;
}

std::string AuditJsonlBytes(const std::vector<AuditEntry>& rows) {
  std::string out;
  for (const AuditEntry& e : rows) {
    // `seq` is written by hand because it opens the object; the helpers put a comma before each
    // member.
    out += "{\"seq\":" + std::to_string(e.seq);
    JsonNumber(out, "utc_ms", e.utcMs);
    JsonText(out, "local_time", e.localTime);
    JsonText(out, "os_user", e.osUser);
    JsonText(out, "host", e.host);
    JsonNumber(out, "pid", e.pid);
    JsonNumber(out, "op_code", e.opCode);
    JsonText(out, "op_name", e.opName);
    JsonNumber(out, "detail", e.detail);
    JsonText(out, "text", e.text);
    JsonNumber(out, "request_kind", e.requestKind);
    JsonNumber(out, "target_count", static_cast<std::int64_t>(e.targets.size()));
    out += ",\"targets\":" + AuditTargetsJson(e.targets);
    out += ",\"outcomes\":" + AuditOutcomesJson(e.outcomes);
    JsonText(out, "file_path", e.filePath);
    JsonText(out, "sha_before", e.shaBefore);
    JsonText(out, "sha_after", e.shaAfter);
    out += ",\"changes\":" + AuditChangesJson(e.changes);
    JsonText(out, "prev_hash", e.prevHash);
    JsonText(out, "row_hash", e.rowHash);
    out += "}\n";
  }
  return out;
}

bool WriteAuditFile(const std::string& path, const std::string& bytes) { return WriteFileAtomically(path, bytes); }

}  // namespace vx
