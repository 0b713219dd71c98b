#pragma once
// The SQL text of the terminal list, built from a display condition. Every
// fragment is empty or begins with " AND"; comparison values are quoted with
// single quotes doubled. Building the vendor, machine-name and version
// fragments trims those comparison texts in the condition itself.
#include <string>

#include "db/list_condition.h"

namespace vx {

inline constexpr const char* kTerminalListBase = "SELECT * FROM TermInfo WHERE ID IS NOT NULL ";

// Operators of the comparison codes: general filters (1 ">" … 6 "<>") and the
// vendor and machine-name filters (1 "=", 2 "<>"); other codes give "".
const char* ComparisonOperator(int code);
const char* MatchOperator(int code);
// Join codes: 1 " OR ", 2 " AND ", others "".
const char* JoinText(int code);
// A date as the filters compare it: "'%Y/%m/%d'".
std::string QuotedFilterDate(double oleDate);

std::string TermIdFilterSql(const ListCondition& c);
std::string IpAddrFilterSql(const ListCondition& c);
std::string VendorFilterSql(ListCondition& c);
std::string MachineNameFilterSql(ListCondition& c);
std::string ApliVerFilterSql(ListCondition& c);
std::string BootVerFilterSql(ListCondition& c);
std::string SipEntryFilterSql(const ListCondition& c);
std::string EntryDateFilterSql(const ListCondition& c);
std::string AlertFilterSql(const ListCondition& c);
std::string TermEntryFilterSql(const ListCondition& c);
std::string ResultFilterSql(const ListCondition& c);
std::string ResultDateFilterSql(const ListCondition& c);
std::string MacAddrFilterSql(const ListCondition& c);

// All fragments in their fixed order.
std::string WhereAdditionsSql(ListCondition& c);
std::string SortClauseSql(const ListCondition& c);
// kTerminalListBase + WhereAdditionsSql + SortClauseSql.
std::string TerminalListSql(ListCondition& c);

}  // namespace vx
