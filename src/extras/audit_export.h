#pragma once
// The audit trail's rows as files for the administrator: CSV (RFC 4180, CR LF,
// UTF-8 with a byte order mark) and JSON Lines (one object per row, LF), each
// with every stored field, the hashes included, so that an export can be
// checked against the chain; written whole or not at all.
#include <string>
#include <vector>

#include "extras/audit_trail.h"

namespace vx {

std::string AuditCsvBytes(const std::vector<AuditEntry>& rows);
std::string AuditJsonlBytes(const std::vector<AuditEntry>& rows);
// The targets, outcomes and key changes as one line of text each, for the
// table, the detail pane and the CSV.
std::string AuditTargetsText(const std::vector<AuditTarget>& targets);
std::string AuditOutcomesText(const std::map<std::int32_t, std::int32_t>& outcomes);
std::string AuditChangeText(const AuditKeyChange& change);
bool WriteAuditFile(const std::string& path, const std::string& bytes);

}  // namespace vx
