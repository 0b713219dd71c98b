// The list query text, character for character, for each filter and sort order.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "db/list_condition.h"
#include "db/list_query_builder.h"
#include "platform/local_time.h"

namespace vx {
namespace {

// Right-aligns an ID in 64 characters: "100" gets 61 leading spaces. Text comparison then orders
// numbers by value, since a padded "5" sorts before a padded "12". The ID must not be longer than
// 64, because the unsigned subtraction would wrap; the case with a longer ID therefore spells out
// its expected text.
std::string Padded(const std::string& id) { return std::string(64 - id.size(), ' ') + id; }

// The whole part of the result is the day and the fraction the time of day, which lets cases pass
// a time and show that it does not reach the query.
double Date(int y, int m, int d, int hh = 0, int mm = 0) {
  LocalTime t;
  t.year = y;
  t.month = m;
  t.day = d;
  t.hour = hh;
  t.minute = mm;
  return LocalTimeToOleDate(t);
}

// One filter setting and its SQL. The name becomes part of the test's name, so it must be unique
// and consist of letters, digits and underscores only.
struct FragmentCase {
  const char* name;
  std::function<void(ListCondition&)> set;
  std::string expected;  // all WHERE additions together
};

class WhereAdditions : public ::testing::TestWithParam<FragmentCase> {};

TEST_P(WhereAdditions, ProducesTheExactText) {
  // A new condition for each case, so that only the fields set by the case differ from the
  // defaults.
  ListCondition c;
  GetParam().set(c);
  EXPECT_EQ(WhereAdditionsSql(c), GetParam().expected);
}

// The codes can be read off the cases. For IDs, addresses, versions and dates, 1 to 6 mean >, >=,
// =, <=, < and <>, and 0 switches the condition off. Vendor and machine name know only 1 for equal
// and 2 for not equal. A join of 1 gives OR and 2 gives AND.
const FragmentCase kFragments[] = {
    // The worked examples.
    {"IpWildcardEqual", [](ListCondition& c) { c.FInfoIPAddr1 = "192.168.001.*"; c.FCndIPAddr1 = 3; },
     " AND (IPAddr LIKE '192.168.001.*')"},
    {"MacEmptyNotEqual", [](ListCondition& c) { c.FCndMACAddr1 = 6; },
     " AND ((UserInfo1 IS NOT NULL AND UserInfo1 <> ''))"},
    {"TermIdRangeJoinedByAnd",
     [](ListCondition& c) {
       // Codes 2 and 4 make an inclusive range from 100 to 199, with both ends padded. The two
       // spaces after AND belong to the exact text for terminal IDs and addresses; versions and
       // dates have one.
       c.FInfoTermID1 = "100"; c.FCndTermID1 = 2; c.FInfoTermID2 = "199"; c.FCndTermID2 = 4; c.FJoinTermID = 2;
     },
     " AND (TermID>='" + Padded("100") + "' AND  TermID<='" + Padded("199") + "')"},
    {"VendorEqual", [](ListCondition& c) { c.FInfoVendor = "ABC"; c.FCndVendor = 1; }, " AND (Vendor='ABC')"},
    {"MachineNameNotLike", [](ListCondition& c) { c.FInfoMachin = "SIP*"; c.FCndMachin = 2; },
     " AND NOT (MachineName LIKE 'SIP*')"},
    {"VendorEqualEmpty", [](ListCondition& c) { c.FCndVendor = 1; }, " AND (Vendor IS NULL OR Vendor = '')"},
    {"EntryDateRange",
     [](ListCondition& c) {
       // The time 13:45 vanishes because both sides are compared as formatted days, so a row
       // entered at 08:00 on 1 January still matches. Year, month, day order with leading zeros
       // makes the text comparison follow the calendar.
       c.FInfoEntryDt1 = Date(2024, 1, 1, 13, 45); c.FCndEntryDt1 = 2;
       c.FInfoEntryDt2 = Date(2024, 3, 31); c.FCndEntryDt2 = 4; c.FJoinEntryDt = 2;
     },
     " AND (Format(EntryDate,'YYYY/MM/DD')>='2024/01/01' AND Format(EntryDate,'YYYY/MM/DD')<='2024/03/31')"},
    // Terminal ID: empty values, wildcards, every operator, the second condition's forms.
    {"TermIdEmptyEqual", [](ListCondition& c) { c.FCndTermID1 = 3; }, " AND ((TermID IS NULL OR TermID = ''))"},
    {"TermIdWildcardEqual", [](ListCondition& c) { c.FInfoTermID1 = "12*"; c.FCndTermID1 = 3; },
     " AND (LTrim(TermID) LIKE '12*')"},
    {"TermIdWildcardNotEqual", [](ListCondition& c) { c.FInfoTermID1 = "12*"; c.FCndTermID1 = 6; },
     " AND (NOT LTrim(TermID) LIKE '12*')"},
    {"TermIdGreater", [](ListCondition& c) { c.FInfoTermID1 = "5"; c.FCndTermID1 = 1; },
     " AND (TermID>'" + Padded("5") + "')"},
    {"TermIdLess", [](ListCondition& c) { c.FInfoTermID1 = "5"; c.FCndTermID1 = 5; },
     " AND (TermID<'" + Padded("5") + "')"},
    {"TermIdNotEqual", [](ListCondition& c) { c.FInfoTermID1 = "5"; c.FCndTermID1 = 6; },
     " AND (TermID<>'" + Padded("5") + "')"},
    {"TermIdSecondEmpty",
     [](ListCondition& c) { c.FInfoTermID1 = "7"; c.FCndTermID1 = 3; c.FCndTermID2 = 3; c.FJoinTermID = 1; },
     " AND (TermID='" + Padded("7") + "' OR ( TermID IS NULL OR TermID = ''))"},
    {"TermIdSecondEmptyNotEqual",
     [](ListCondition& c) { c.FCndTermID1 = 6; c.FCndTermID2 = 6; c.FJoinTermID = 2; },
     " AND ((TermID IS NOT NULL AND TermID <> '') AND ( TermID IS NOT NULL AND TermID <> ''))"},
    {"TermIdSecondWildcard",
     [](ListCondition& c) {
       // With a wildcard the value is not padded; instead LTrim strips the column's leading
       // spaces, since '1*' could not match an ID that starts with blanks.
       c.FInfoTermID1 = "1*"; c.FCndTermID1 = 3; c.FInfoTermID2 = "2*"; c.FCndTermID2 = 3; c.FJoinTermID = 1;
     },
     " AND (LTrim(TermID) LIKE '1*' OR  LTrim(TermID) LIKE '2*')"},
    {"TermIdSecondWildcardNot",
     [](ListCondition& c) {
       // Code 6 with a wildcard becomes NOT in front of the LIKE, where a plain value would use
       // <>. Joined by AND, the pair leaves out IDs that start with 1 as well as those that start
       // with 2.
       c.FInfoTermID1 = "1*"; c.FCndTermID1 = 6; c.FInfoTermID2 = "2*"; c.FCndTermID2 = 6; c.FJoinTermID = 2;
     },
     " AND (NOT LTrim(TermID) LIKE '1*' AND  NOT LTrim(TermID) LIKE '2*')"},
    {"SecondConditionNeedsJoinAndCode",
     [](ListCondition& c) { c.FInfoTermID1 = "1"; c.FCndTermID1 = 3; c.FInfoTermID2 = "2"; c.FCndTermID2 = 3; },
     " AND (TermID='" + Padded("1") + "')"},
    {"InactiveWhileFirstCodeZero",
     [](ListCondition& c) { c.FInfoTermID1 = "1"; c.FInfoTermID2 = "2"; c.FCndTermID2 = 3; c.FJoinTermID = 1; },
     ""},
    {"LongTermIdKeepsRightmost64",
     [](ListCondition& c) { c.FInfoTermID1 = std::string(6, 'x') + std::string(64, '9'); c.FCndTermID1 = 3; },
     " AND (TermID='" + std::string(64, '9') + "')"},
    {"IpSecondPlain",
     [](ListCondition& c) {
       c.FInfoIPAddr1 = "010.000.000.001"; c.FCndIPAddr1 = 2; c.FInfoIPAddr2 = "010.000.000.009"; c.FCndIPAddr2 = 5;
       c.FJoinIPAddr = 2;
     },
     " AND (IPAddr>='010.000.000.001' AND  IPAddr<'010.000.000.009')"},
    {"MacSecondWildcardNot",
     [](ListCondition& c) {
       // The MAC address filter works on the column UserInfo1. Each half chooses its own form:
       // code 3 gives a LIKE, code 6 a negated one.
       c.FInfoMACAddr1 = "00:11*"; c.FCndMACAddr1 = 3; c.FInfoMACAddr2 = "*FF"; c.FCndMACAddr2 = 6; c.FJoinMACAddr = 2;
     },
     " AND (UserInfo1 LIKE '00:11*' AND  NOT UserInfo1 LIKE '*FF')"},
    // Vendor and machine name.
    {"VendorNotEqual", [](ListCondition& c) { c.FInfoVendor = "ABC"; c.FCndVendor = 2; }, " AND (Vendor<>'ABC')"},
    {"VendorLike", [](ListCondition& c) { c.FInfoVendor = "A*"; c.FCndVendor = 1; }, " AND (Vendor LIKE 'A*')"},
    {"MachineNameNotEqualEmpty", [](ListCondition& c) { c.FCndMachin = 2; },
     " AND (MachineName IS NOT NULL AND MachineName <> '')"},
    // Versions.
    {"ApVerRangeOr",
     [](ListCondition& c) {
       // Versions are compared as quoted text, so in plain text order '10.0' comes before '2.0'.
       // Wildcards have no effect on versions, as the boot version case below shows.
       c.FInfoApVer1 = "1.0"; c.FCndApVer1 = 2; c.FInfoApVer2 = "2.0"; c.FCndApVer2 = 5; c.FJoinApVer = 1;
     },
     " AND (VerApli>='1.0' OR VerApli<'2.0')"},
    {"ApVerEmptyBoth",
     [](ListCondition& c) { c.FCndApVer1 = 3; c.FCndApVer2 = 6; c.FJoinApVer = 1; },
     " AND ((VerApli IS NULL OR VerApli = '') OR (VerApli IS NOT NULL AND VerApli <> ''))"},
    {"BtVerEmptyNotEqual", [](ListCondition& c) { c.FCndBtVer1 = 6; },
     " AND ((VerBoot IS NOT NULL AND VerBoot <> ''))"},
    {"BtVerNoWildcardHandling", [](ListCondition& c) { c.FInfoBtVer1 = "1.*"; c.FCndBtVer1 = 3; },
     " AND (VerBoot='1.*')"},
    // SIP registration, entry kind, alert, result.
    {"SipNotRegistered", [](ListCondition& c) { c.FCndSipEntry = 1; }, " AND (Regist=0)"},
    {"SipPrimary", [](ListCondition& c) { c.FCndSipEntry = 2; }, " AND (Regist=1)"},
    {"SipSecondary", [](ListCondition& c) { c.FCndSipEntry = 3; }, " AND (Regist=2)"},
    {"SipEither", [](ListCondition& c) { c.FCndSipEntry = 4; }, " AND (Regist=1 OR Regist=2)"},
    {"EntryKindProvisional", [](ListCondition& c) { c.FCndTermEntry = 1; }, " AND (TermEntryType=0)"},
    {"EntryKindOperating", [](ListCondition& c) { c.FCndTermEntry = 2; }, " AND (TermEntryType=1)"},
    {"AlertNone", [](ListCondition& c) { c.FInfoAlert = 1; c.FCndAlert = 1; },
     " AND (TermIDAlert=0 AND IPAddrAlert=0)"},
    {"AlertNotAny", [](ListCondition& c) { c.FInfoAlert = 2; c.FCndAlert = 2; },
     " AND NOT(TermIDAlert<>0 OR IPAddrAlert<>0)"},
    {"AlertIp", [](ListCondition& c) { c.FInfoAlert = 3; c.FCndAlert = 1; }, " AND (IPAddrAlert<>0)"},
    {"AlertTermId", [](ListCondition& c) { c.FInfoAlert = 4; c.FCndAlert = 2; }, " AND NOT(TermIDAlert<>0)"},
    {"AlertInactiveWithoutSense", [](ListCondition& c) { c.FInfoAlert = 4; }, ""},
    {"ResultEveryOperationOk", [](ListCondition& c) { c.FInfoResult = 20; c.FCndResult = 1; },
     " AND (ResultKind > 0 AND ResultCode=0)"},
    {"ResultKindWithError", [](ListCondition& c) { c.FInfoResult = 5; c.FCndResult = 2; },
     " AND (ResultKind=5 AND ResultCode<>0)"},
    {"ResultNeedsBoth", [](ListCondition& c) { c.FInfoResult = 5; }, ""},
    {"ResultDateSingle", [](ListCondition& c) { c.FInfoResultDt1 = Date(2023, 12, 9, 23, 59); c.FCndResultDt1 = 3; },
     " AND (Format(ResultDate,'YYYY/MM/DD')='2023/12/09')"},
    // Quoting: a single quote is doubled and hostile text stays inside its quotes.
    {"QuoteDoubled", [](ListCondition& c) { c.FInfoVendor = "O'Neil"; c.FCndVendor = 1; },
     " AND (Vendor='O''Neil')"},
    {"HostileMac",
     [](ListCondition& c) { c.FInfoMACAddr1 = "x'); DROP TABLE TermInfo; --"; c.FCndMACAddr1 = 3; },
     " AND (UserInfo1='x''); DROP TABLE TermInfo; --')"},
    // Every fragment, in the fixed order.
    {"FixedOrder",
     [](ListCondition& c) {
       // The fields are set in exactly the reverse of the expected order, so the result can only
       // come from the builder's own sequence and not from the order of assignment.
       c.FInfoMACAddr1 = "M"; c.FCndMACAddr1 = 3;
       c.FCndResultDt1 = 3; c.FInfoResultDt1 = Date(2024, 2, 3);
       // The first field is the operation, the second the outcome: 1 asks for ResultCode=0 and 2
       // for an error. An operation of 20 is a special value that stands for any kind above 0.
       c.FInfoResult = 1; c.FCndResult = 1;
       // The filter code is one higher than the stored value, because 0 means no filter: 2 asks
       // for TermEntryType=1. The SIP filter below counts the same way up to 3, and its 4 accepts
       // either registration.
       c.FCndTermEntry = 2;
       // The first field picks the kind of alert and the second the sense: 1 takes the test as it
       // is, 2 puts NOT before it. With the sense left at 0 nothing is added.
       c.FInfoAlert = 3; c.FCndAlert = 1;
       c.FCndEntryDt1 = 3; c.FInfoEntryDt1 = Date(2024, 2, 4);
       c.FCndSipEntry = 2;
       c.FInfoBtVer1 = "B"; c.FCndBtVer1 = 3;
       c.FInfoApVer1 = "A"; c.FCndApVer1 = 3;
       c.FInfoMachin = "N"; c.FCndMachin = 1;
       c.FInfoVendor = "V"; c.FCndVendor = 1;
       c.FInfoIPAddr1 = "I"; c.FCndIPAddr1 = 3;
       c.FInfoTermID1 = "T"; c.FCndTermID1 = 3;
     },
     " AND (TermID='" + Padded("T") + "') AND (IPAddr='I') AND (Vendor='V') AND (MachineName='N')"
     " AND (VerApli='A') AND (VerBoot='B') AND (Regist=1)"
     " AND (Format(EntryDate,'YYYY/MM/DD')='2024/02/04') AND (IPAddrAlert<>0) AND (TermEntryType=1)"
     " AND (ResultKind=1 AND ResultCode=0) AND (Format(ResultDate,'YYYY/MM/DD')='2024/02/03')"
     " AND (UserInfo1='M')"},
};

// Takes the test names from the table; otherwise the cases would be reported by index only.
INSTANTIATE_TEST_SUITE_P(Filters, WhereAdditions, ::testing::ValuesIn(kFragments),
                         [](const auto& info) { return std::string(info.param.name); });

// In the table below direction 2 sorts ascending and 0, 1 and 3 sort descending. The third field
// says whether the result date column is shown, which changes the keys for column 3.
struct SortCase {
  int column;
  int direct;
  int colResultDate;
  const char* expected;
};

TEST(SortClause, FollowsTheTableForEveryColumnAndDirection) {
  // The chosen direction applies to the column's own keys only, while TermID and ID follow
  // ascending to settle ties. Column 1 already sorts by TermID and does not repeat it. Column 3
  // expands to code, kind and date, and loses the date when that column is hidden.
  const SortCase cases[] = {
      {1, 2, 1, " ORDER BY TermID ASC,ID ASC"},
      {1, 0, 1, " ORDER BY TermID DESC,ID ASC"},
      {3, 2, 1, " ORDER BY ResultCode ASC,ResultKind ASC,ResultDate ASC,TermID ASC,ID ASC"},
      {3, 1, 1, " ORDER BY ResultCode DESC,ResultKind DESC,ResultDate DESC,TermID ASC,ID ASC"},
      {3, 2, 0, " ORDER BY ResultCode ASC,ResultKind ASC,TermID ASC,ID ASC"},
      {8, 2, 1, " ORDER BY VerBoot ASC,TermID ASC,ID ASC"},
      {8, 3, 1, " ORDER BY VerBoot DESC,TermID ASC,ID ASC"},
      {9, 2, 1, " ORDER BY VerApli ASC,TermID ASC,ID ASC"},
      {10, 0, 1, " ORDER BY UserInfo1 DESC,TermID ASC,ID ASC"},
      {16, 2, 1, " ORDER BY ResultDate ASC,TermID ASC,ID ASC"},
      {13, 2, 1, " ORDER BY EntryDate ASC,TermID ASC,ID ASC"},
      // Columns that are not sortable fall back to the registration date.
      {2, 2, 1, " ORDER BY EntryDate ASC,TermID ASC,ID ASC"},
      {4, 0, 1, " ORDER BY EntryDate DESC,TermID ASC,ID ASC"},
      {12, 0, 1, " ORDER BY EntryDate DESC,TermID ASC,ID ASC"},
      {15, 0, 1, " ORDER BY EntryDate DESC,TermID ASC,ID ASC"},
      {0, 0, 1, " ORDER BY EntryDate DESC,TermID ASC,ID ASC"},
  };
  for (const auto& c : cases) {
    ListCondition cond;
    cond.SortColNo = c.column;
    cond.SortDirect = c.direct;
    cond.ColResultDate = c.colResultDate;
    EXPECT_EQ(SortClauseSql(cond), c.expected) << "column " << c.column << " direct " << c.direct;
  }
}

TEST(ListQuery, StandardAndTypicalQueriesReadExactly) {
  ListCondition standard;
  // The test on ID gives the additions a condition to follow with AND. The fixed part ends in a
  // space and each addition or the sort clause starts with one, hence the two spaces. The default
  // sort, column 13 with direction 0, gives the descending entry date.
  EXPECT_EQ(TerminalListSql(standard),
            "SELECT * FROM TermInfo WHERE ID IS NOT NULL  ORDER BY EntryDate DESC,TermID ASC,ID ASC");

  ListCondition typical;
  typical.FInfoIPAddr1 = "192.168.001.*";
  typical.FCndIPAddr1 = 3;
  typical.SortColNo = 1;
  typical.SortDirect = 2;
  EXPECT_EQ(TerminalListSql(typical),
            "SELECT * FROM TermInfo WHERE ID IS NOT NULL  AND (IPAddr LIKE '192.168.001.*') ORDER BY TermID ASC,ID ASC");
}

TEST(ListQuery, BuildingTrimsVendorMachineAndVersionTextsInTheCondition) {
  ListCondition c;
  c.FInfoVendor = "  ABC \t";
  c.FCndVendor = 1;
  c.FInfoMachin = " SIP* ";
  c.FInfoApVer1 = " 1.0 ";
  c.FInfoApVer2 = "2.0  ";
  c.FInfoBtVer1 = "  ";
  c.FInfoTermID1 = " 12 ";  // not trimmed: padded as typed
  // Building the text also changes the condition passed in, as the checks below show; a caller
  // that needs the text as typed must keep a copy.
  EXPECT_EQ(VendorFilterSql(c), " AND (Vendor='ABC')");
  // Called only for its effect on c, so the returned text is dropped. Texts are trimmed even where
  // the filter is off: the machine name and versions have no operator code here.
  WhereAdditionsSql(c);
  EXPECT_EQ(c.FInfoVendor, "ABC");
  EXPECT_EQ(c.FInfoMachin, "SIP*");
  EXPECT_EQ(c.FInfoApVer1, "1.0");
  EXPECT_EQ(c.FInfoApVer2, "2.0");
  EXPECT_EQ(c.FInfoBtVer1, "");
  EXPECT_EQ(c.FInfoTermID1, " 12 ");
}

TEST(ListCondition, StandardConditionsAndClearAll) {
  ListCondition c;
  EXPECT_EQ(c.ColResultDate, 1);
  EXPECT_EQ(c.SortColNo, 13);
  EXPECT_EQ(c.SortDirect, 0);
  // Matched by position with the expected values below, so a new flag has to go into the same
  // place in both arrays. A failure reports that position.
  const int flags[] = {c.ColTermID, c.ColEntryKind, c.ColIPAddr, c.ColVendorInfo, c.ColMachineName,
                       c.ColMachineType, c.ColBootVer, c.ColApliVer, c.ColUserInfo1, c.ColUserInfo2,
                       c.ColSipSvrEntry, c.ColEntryDate, c.ColEntryTime, c.ColAlert};
  const int expected[] = {1, 0, 1, 0, 1, 0, 0, 1, 0, 0, 1, 1, 1, 1};
  for (std::size_t i = 0; i < std::size(flags); ++i) EXPECT_EQ(flags[i], expected[i]) << "flag " << i;

  // The standard conditions leave ColResultDate; clear-all leaves every flag.
  ListCondition changed;
  changed.ColResultDate = 0;
  changed.ColVendorInfo = 1;
  changed.SortColNo = 9;
  changed.SortDirect = 2;
  changed.FInfoVendor = "X";
  changed.FCndVendor = 1;
  changed.FInfoEntryDt1 = 45000.5;
  changed.FCndAlert = 2;
  // Works on a copy, because the changed condition is needed again for the second half.
  ListCondition cleared = changed;
  cleared.ClearAll();
  EXPECT_EQ(cleared.ColResultDate, 0);
  EXPECT_EQ(cleared.ColVendorInfo, 1);
  EXPECT_EQ(cleared.SortColNo, 13);
  // Differs from the default of 0, though both values sort descending.
  EXPECT_EQ(cleared.SortDirect, 1);
  EXPECT_EQ(WhereAdditionsSql(cleared), "");
  // Checked separately, because a date left behind with its operator code at 0 would not show in
  // the empty text above.
  EXPECT_EQ(cleared.FInfoEntryDt1, 0.0);

  ListCondition standard = changed;
  standard.SetStandardConditions();
  ListCondition fresh;
  // SetStandardConditions does not touch this flag, which was set to 0 earlier, so the fresh
  // object needs the same value before the two can be compared as a whole.
  fresh.ColResultDate = 0;
  EXPECT_EQ(standard, fresh);
}

}  // namespace
}  // namespace vx
