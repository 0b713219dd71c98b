#pragma once
// The keys a setting-file edit changed, for the audit trail: both contents
// parsed as the terminals' setting files, compared key by key (section and
// key, the first line of a key as the reader takes it), and labelled by the
// edit's definition. A key of input kind 3 (masked) is a secret: it is named,
// its values are never kept.
#include <string>
#include <vector>

#include "extras/audit_trail.h"

namespace vx {

// `before` and `after` are file bytes (CP932); the result's texts are UTF-8.
// An unreadable definition gives changes without labels and no secret known.
std::vector<AuditKeyChange> SettingFileChanges(const std::string& before, const std::string& after,
                                               const std::string& definitionPath);

}  // namespace vx
