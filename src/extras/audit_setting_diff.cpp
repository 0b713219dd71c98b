/*
 * Lists the keys whose values differ between two contents of a setting file. Each content becomes
 * a map from section and key to value, and both add their keys to one shared order list that
 * decides the order of the result. Labels and the secret mark come from the definition file, which
 * is loaded before the comparison.
 */
#include "extras/audit_setting_diff.h"

#include <map>
#include <utility>

#include "editor/setting_definition.h"
#include "editor/setting_file.h"
#include "platform/cp932.h"

namespace vx {

namespace {

using KeyId = std::pair<std::string, std::string>;  // section, key (UTF-8)

// The first line of each key, as the editor's reader takes it.
std::map<KeyId, std::string> Keys(const std::string& bytes, std::vector<KeyId>& order) {
  // `emplace` refuses a key already present, so a repeated line changes neither the value nor the
  // order. The map is new for each call: a key found in both contents enters `order` twice.
  std::map<KeyId, std::string> keys;
  for (const SettingFileKey& k : ParseSettingFile(bytes).keys) {
    KeyId id{Cp932ToUtf8(k.section), Cp932ToUtf8(k.key)};
    if (keys.emplace(id, Cp932ToUtf8(k.value)).second) order.push_back(id);
  }
  return keys;
}

}  // namespace

std::vector<AuditKeyChange> SettingFileChanges(const std::string& before, const std::string& after,
                                               const std::string& definitionPath) {
  struct Label {
    std::string text;
    bool secret = false;
  };
  std::map<KeyId, Label> labels;
  SettingDefinition definition;
  if (!definitionPath.empty() && definition.Load(definitionPath, false, [](const std::string&) {})) {
    for (const DefinitionItem& item : definition.items) {
      // An item whose section index is out of range has no section name to be matched by.
      if (item.section < 0 || item.section >= static_cast<int>(definition.sections.size())) continue;
      labels[{definition.sections[static_cast<std::size_t>(item.section)].key, item.key}] = {item.label,
                                                                                             item.inputType == 3};
    }
  }
  std::vector<KeyId> order;
  const std::map<KeyId, std::string> old = Keys(before, order);
  const std::map<KeyId, std::string> now = Keys(after, order);
  std::vector<AuditKeyChange> changes;
  std::map<KeyId, bool> seen;
  // Before A=1, B=2 and after B=3, C=4 give the order A, B, B, C; `seen` drops the second B. The
  // result is A removed, B changed from 2 to 3, C added.
  for (const KeyId& id : order) {
    if (!seen.emplace(id, true).second) continue;
    const auto o = old.find(id);
    const auto n = now.find(id);
    const bool had = o != old.end();
    const bool has = n != now.end();
    if (had && has && o->second == n->second) continue;
    AuditKeyChange change;
    change.section = id.first;
    change.key = id.second;
    if (const auto l = labels.find(id); l != labels.end()) {
      change.label = l->second.text;
      change.secret = l->second.secret;
    }
    // Every key in `order` came from at least one content, so the two flags are never both true;
    // both false means a changed value.
    change.added = !had;
    change.removed = !has;
    if (!change.secret) {
      if (had) change.before = o->second;
      if (has) change.after = n->second;
    }
    changes.push_back(std::move(change));
  }
  return changes;
}

}  // namespace vx
