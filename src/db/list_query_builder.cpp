/*
 * Turns a ListCondition into the SELECT statement of the terminal list. Each filter function
 * passes its column and codes to a shared helper or writes a small test itself; the fragments are
 * then strung together behind the base query and followed by the sort clause. A filter whose first
 * code is 0 adds nothing, even if its second condition is set. The text uses Jet's Format and '*'
 * wildcards, so the connection that runs it needs the functions of RegisterJetFunctions.
 */
#include "db/list_query_builder.h"

#include <cstdio>
#include <string_view>

#include "db/db_connection.h"
#include "db/term_id.h"
#include "platform/local_time.h"

namespace vx {
namespace {

void TrimInPlace(std::string& s) {
  const char* blanks = " \t\r\n\v\f";
  const std::size_t last = s.find_last_not_of(blanks);
  if (last == std::string::npos) {
    s.clear();
    return;
  }
  s.erase(last + 1);
  s.erase(0, s.find_first_not_of(blanks));
}

// Only '*' turns a comparison into LIKE. A value with '?' or '#' but no '*' is compared literally.
bool HasWildcard(const std::string& value) { return value.find('*') != std::string::npos; }

// The tail after the column for an empty comparison value.
std::string EmptyTail(std::string_view column, int code) {
  // The final parenthesis closes one the caller opened before the column. Code 3 asks for empty
  // values; the other codes, even "<", ask for non-empty ones.
  std::string col(column);
  return code == 3 ? " IS NULL OR " + col + " = '')" : " IS NOT NULL AND " + col + " <> '')";
}

struct TwoConditionFilter {
  const char* column;      // "TermID"
  const char* likeTarget;  // "LTrim(TermID)" or the column
  bool padValue;           // compare in the stored 64-character form
};

std::string TwoConditionSql(const TwoConditionFilter& f, const std::string& value1, const std::string& value2,
                            int code1, int code2, int join) {
  if (code1 == 0) return {};
  const std::string column = f.column;
  std::string s;
  if (value1.empty()) {
    s = " AND (";
    s += "(" + column + EmptyTail(column, code1);
  } else if (!HasWildcard(value1)) {
    s = " AND (" + column + ComparisonOperator(code1) + JetQuote(f.padValue ? PadTermId(value1) : value1);
  } else if (code1 == 3) {
    s = " AND (" + std::string(f.likeTarget) + " LIKE " + JetQuote(value1);
  } else {
    // A wildcard has no order, so with a pattern the codes other than 3 all mean "does not match".
    s = " AND (NOT " + std::string(f.likeTarget) + " LIKE " + JetQuote(value1);
  }
  // The second condition counts only when both its own code and the join code are set.
  if (join != 0 && code2 != 0) {
    const std::string c2 = " " + column;
    std::string t;
    if (value2.empty()) {
      t = "(" + c2 + EmptyTail(column, code2);
    } else if (!HasWildcard(value2)) {
      t = c2 + ComparisonOperator(code2) + JetQuote(f.padValue ? PadTermId(value2) : value2);
    } else {
      const std::string e2 = " " + std::string(f.likeTarget);
      t = code2 == 3 ? e2 + " LIKE " + JetQuote(value2) : " NOT" + e2 + " LIKE " + JetQuote(value2);
    }
    s += JoinText(join) + t;
  }
  return s + ")";
}

// Here code 1 means equal and the rest mean different, unlike the two-condition filters, where 3
// means equal. "ab*" with code 2 on Vendor gives " AND NOT (Vendor LIKE 'ab*')". The value is
// trimmed even when the filter is off.
std::string OneConditionSql(const char* column, std::string& value, int code) {
  TrimInPlace(value);
  if (code == 0) return {};
  const std::string col = column;
  std::string s = " (" + col;
  if (value.empty()) {
    s = code == 1 ? " AND" + s + " IS NULL OR " + col + " = ''" : " AND" + s + " IS NOT NULL AND " + col + " <> ''";
  } else if (!HasWildcard(value)) {
    s = " AND" + s + MatchOperator(code) + JetQuote(value);
  } else {
    s = (code == 1 ? " AND" : " AND NOT") + s + " LIKE " + JetQuote(value);
  }
  return s + ")";
}

// Versions have no wildcard form: a '*' is compared as an ordinary character.
std::string VersionSql(const char* column, std::string& value1, std::string& value2, int code1, int code2,
                       int join) {
  TrimInPlace(value1);
  TrimInPlace(value2);
  if (code1 == 0) return {};
  const std::string col = column;
  // Each empty test carries its own parentheses, since its OR or AND may be joined to a second
  // condition.
  auto empty = [&](int code) {
    return code == 3 ? "(" + col + " IS NULL OR " + col + " = '')" : "(" + col + " IS NOT NULL AND " + col + " <> '')";
  };
  std::string s = value1.empty() ? " AND (" + empty(code1) : " AND (" + col + ComparisonOperator(code1) + JetQuote(value1);
  if (join != 0 && code2 != 0) {
    s += JoinText(join);
    s += value2.empty() ? empty(code2) : col + ComparisonOperator(code2) + JetQuote(value2);
  }
  return s + ")";
}

// Dates are compared as text. Zero-padded year, month and day sort like the dates themselves
// ('2024/02/09' < '2024/10/01'), and dropping the time lets "=" match a whole day.
std::string DateSql(const char* column, double date1, double date2, int code1, int code2, int join) {
  if (code1 == 0) return {};
  const std::string expr = std::string("Format(") + column + ",'YYYY/MM/DD')";
  std::string s = " AND (" + expr + ComparisonOperator(code1) + QuotedFilterDate(date1);
  if (join != 0 && code2 != 0) s += JoinText(join) + expr + ComparisonOperator(code2) + QuotedFilterDate(date2);
  return s + ")";
}

}  // namespace

const char* ComparisonOperator(int code) {
  switch (code) {
    case 1: return ">";
    case 2: return ">=";
    case 3: return "=";
    case 4: return "<=";
    case 5: return "<";
    case 6: return "<>";
    default: return "";
  }
}

// Code 2 is "<>" here but ">=" in ComparisonOperator, so the two tables cannot be exchanged.
const char* MatchOperator(int code) {
  switch (code) {
    case 1: return "=";
    case 2: return "<>";
    default: return "";
  }
}

const char* JoinText(int code) {
  switch (code) {
    case 1: return " OR ";
    case 2: return " AND ";
    default: return "";
  }
}

std::string QuotedFilterDate(double oleDate) {
  const auto t = OleDateToLocalTime(oleDate);
  // A date outside the calendar (damaged stored condition) compares as an
  // empty text rather than breaking the statement.
  if (!t) return "''";
  char buf[32];
  std::snprintf(buf, sizeof buf, "'%04d/%02d/%02d'", t->year, t->month, t->day);
  return buf;
}

// Plain values are padded to the stored form before comparison. A pattern is tested against
// LTrim(TermID) instead, so "12*" applies from the first non-blank character of the ID.
std::string TermIdFilterSql(const ListCondition& c) {
  return TwoConditionSql({"TermID", "LTrim(TermID)", true}, c.FInfoTermID1, c.FInfoTermID2, c.FCndTermID1,
                         c.FCndTermID2, c.FJoinTermID);
}

std::string IpAddrFilterSql(const ListCondition& c) {
  return TwoConditionSql({"IPAddr", "IPAddr", false}, c.FInfoIPAddr1, c.FInfoIPAddr2, c.FCndIPAddr1, c.FCndIPAddr2,
                         c.FJoinIPAddr);
}

// The MAC address filter works on the UserInfo1 column.
std::string MacAddrFilterSql(const ListCondition& c) {
  return TwoConditionSql({"UserInfo1", "UserInfo1", false}, c.FInfoMACAddr1, c.FInfoMACAddr2, c.FCndMACAddr1,
                         c.FCndMACAddr2, c.FJoinMACAddr);
}

std::string VendorFilterSql(ListCondition& c) { return OneConditionSql("Vendor", c.FInfoVendor, c.FCndVendor); }

std::string MachineNameFilterSql(ListCondition& c) {
  return OneConditionSql("MachineName", c.FInfoMachin, c.FCndMachin);
}

std::string ApliVerFilterSql(ListCondition& c) {
  return VersionSql("VerApli", c.FInfoApVer1, c.FInfoApVer2, c.FCndApVer1, c.FCndApVer2, c.FJoinApVer);
}

std::string BootVerFilterSql(ListCondition& c) {
  return VersionSql("VerBoot", c.FInfoBtVer1, c.FInfoBtVer2, c.FCndBtVer1, c.FCndBtVer2, c.FJoinBtVer);
}

// The codes lie one above the stored Regist values, which leaves 0 free for "no filter". Code 4
// covers two values: " AND (Regist=1 OR Regist=2)".
std::string SipEntryFilterSql(const ListCondition& c) {
  if (c.FCndSipEntry == 0) return {};
  std::string s = " AND (Regist=";
  switch (c.FCndSipEntry) {
    case 1: s += "0"; break;
    case 2: s += "1"; break;
    case 3: s += "2"; break;
    case 4: s += "1 OR Regist=2"; break;
    default: break;
  }
  return s + ")";
}

std::string EntryDateFilterSql(const ListCondition& c) {
  return DateSql("EntryDate", c.FInfoEntryDt1, c.FInfoEntryDt2, c.FCndEntryDt1, c.FCndEntryDt2, c.FJoinEntryDt);
}

std::string ResultDateFilterSql(const ListCondition& c) {
  return DateSql("ResultDate", c.FInfoResultDt1, c.FInfoResultDt2, c.FCndResultDt1, c.FCndResultDt2,
                 c.FJoinResultDt);
}

// FInfoAlert picks the test and FCndAlert says whether it must hold (1) or must not. The tests
// bring their own parentheses because NOT is put directly before them: 3 with 2 gives " AND
// NOT(IPAddrAlert<>0)".
std::string AlertFilterSql(const ListCondition& c) {
  if (c.FCndAlert == 0) return {};
  const char* test = "";
  switch (c.FInfoAlert) {
    case 1: test = "(TermIDAlert=0 AND IPAddrAlert=0)"; break;
    case 2: test = "(TermIDAlert<>0 OR IPAddrAlert<>0)"; break;
    case 3: test = "(IPAddrAlert<>0)"; break;
    case 4: test = "(TermIDAlert<>0)"; break;
    default: break;
  }
  return std::string(c.FCndAlert == 1 ? " AND " : " AND NOT") + test;
}

std::string TermEntryFilterSql(const ListCondition& c) {
  if (c.FCndTermEntry == 0) return {};
  std::string s = " AND (TermEntryType=";
  if (c.FCndTermEntry == 1) {
    s += "0";
  } else if (c.FCndTermEntry == 2) {
    s += "1";
  }
  return s + ")";
}

// Both values must be set. Kind 20 stands for every kind above 0, and another kind is matched
// exactly: kind 3 with condition 1 gives " AND (ResultKind=3 AND ResultCode=0)".
std::string ResultFilterSql(const ListCondition& c) {
  if (c.FInfoResult == 0 || c.FCndResult == 0) return {};
  std::string s = c.FInfoResult == 20 ? " AND (ResultKind > 0" : " AND (ResultKind=" + std::to_string(c.FInfoResult);
  return s + (c.FCndResult == 1 ? " AND ResultCode=0)" : " AND ResultCode<>0)");
}

std::string WhereAdditionsSql(ListCondition& c) {
  std::string s;
  s += TermIdFilterSql(c);
  s += IpAddrFilterSql(c);
  s += VendorFilterSql(c);
  s += MachineNameFilterSql(c);
  s += ApliVerFilterSql(c);
  s += BootVerFilterSql(c);
  s += SipEntryFilterSql(c);
  s += EntryDateFilterSql(c);
  s += AlertFilterSql(c);
  s += TermEntryFilterSql(c);
  s += ResultFilterSql(c);
  s += ResultDateFilterSql(c);
  s += MacAddrFilterSql(c);
  return s;
}

std::string SortClauseSql(const ListCondition& c) {
  const bool asc = c.SortDirect == 2;
  const char* dir = asc ? " ASC" : " DESC";
  std::string s = " ORDER BY ";
  switch (c.SortColNo) {
    case 1: s += std::string("TermID") + dir; break;
    case 3:
      s += std::string("ResultCode") + dir + ",ResultKind" + dir;
      // The date takes part in the result sort only while its column is shown.
      if (c.ColResultDate == 1) s += std::string(",ResultDate") + dir;
      break;
    case 8: s += std::string("VerBoot") + dir; break;
    case 9: s += std::string("VerApli") + dir; break;
    case 10: s += std::string("UserInfo1") + dir; break;
    case 16: s += std::string("ResultDate") + dir; break;
    // Column numbers without a case, among them the default 13, sort by registration date.
    default: s += std::string("EntryDate") + dir; break;
  }
  // Ties are broken in ascending order whatever the chosen direction. ID is the primary key, so
  // equal rows keep a fixed order between queries.
  s += c.SortColNo == 1 ? ",ID ASC" : ",TermID ASC,ID ASC";
  return s;
}

// The base query ends in a condition on ID that holds for every row, so a fragment starting with "
// AND" can follow directly, and so can the sort clause if there is none.
std::string TerminalListSql(ListCondition& c) { return kTerminalListBase + WhereAdditionsSql(c) + SortClauseSql(c); }

}  // namespace vx
