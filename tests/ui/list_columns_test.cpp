// The list's columns: which exist, header texts with markers, widths from
// CP932 byte lengths, every cell text, and the column selection repair.
#include <gtest/gtest.h>

#include "app/codes.h"
#include "platform/local_time.h"
#include "ui/list/list_columns.h"

namespace vx {
namespace {

// Makes the date value the list entries hold out of local date and time. Parts left out are zero,
// so a date alone means midnight.
double Ole(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  LocalTime t;
  t.year = y, t.month = mo, t.day = d, t.hour = h, t.minute = mi, t.second = s;
  return LocalTimeToOleDate(t);
}

TEST(ListColumns, ResultColumnAlwaysExistsAndCreatesRowsWhenTheFirstAreHidden) {
  ListCondition c;
  c.SetStandardConditions();
  // Cleared so that the expected list below holds just the standard columns without the result
  // date.
  c.ColResultDate = 0;
  EXPECT_EQ(ExistingColumns(c),
            (std::vector<ListColumn>{ListColumn::TermId, ListColumn::IpAddr, ListColumn::Result, ListColumn::MachineName,
                                     ListColumn::ApliVer, ListColumn::SipEntry, ListColumn::EntryDate,
                                     ListColumn::EntryTime, ListColumn::Alert}));
  // The columns are hidden one after the other from the left, and the next one shown moves to the
  // front. With both gone it is the result column, which has no flag and so cannot be hidden.
  c.ColTermID = 0;
  EXPECT_EQ(ExistingColumns(c).front(), ListColumn::IpAddr);
  c.ColIPAddr = 0;
  EXPECT_EQ(ExistingColumns(c).front(), ListColumn::Result);

  // Every flag off leaves the result column alone; every flag on gives all 16 in order.
  ListCondition off = c;
  for (const ListColumnDef& def : ListColumnTable()) {
    // The result column has no flag and gives a null pointer here, so it is skipped.
    if (std::int32_t* flag = ColumnFlag(off, def.column)) *flag = 0;
  }
  EXPECT_EQ(ExistingColumns(off), std::vector<ListColumn>{ListColumn::Result});
  ListCondition all = c;
  for (const ListColumnDef& def : ListColumnTable()) {
    if (std::int32_t* flag = ColumnFlag(all, def.column)) *flag = 1;
  }
  const auto columns = ExistingColumns(all);
  ASSERT_EQ(columns.size(), 16u);
  // The expected order is that of the enum values, 0 to 15. Moving an enum value therefore also
  // moves the column.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(columns[i], static_cast<ListColumn>(i));
}

TEST(ListColumns, FlagsMapToTheirColumns) {
  const struct {
    // A pointer to the member, so that one loop can set and compare each flag. ColUserInfo1
    // belongs to the MAC address column and ColUserInfo2 to the user information column.
    std::int32_t ListCondition::*flag;
    ListColumn column;
  } cases[] = {
      {&ListCondition::ColTermID, ListColumn::TermId},       {&ListCondition::ColIPAddr, ListColumn::IpAddr},
      {&ListCondition::ColResultDate, ListColumn::ResultDate}, {&ListCondition::ColEntryKind, ListColumn::EntryKind},
      {&ListCondition::ColVendorInfo, ListColumn::Vendor},   {&ListCondition::ColMachineName, ListColumn::MachineName},
      {&ListCondition::ColMachineType, ListColumn::MachineType}, {&ListCondition::ColBootVer, ListColumn::BootVer},
      {&ListCondition::ColApliVer, ListColumn::ApliVer},     {&ListCondition::ColUserInfo1, ListColumn::MacAddr},
      {&ListCondition::ColUserInfo2, ListColumn::UserInfo},  {&ListCondition::ColSipSvrEntry, ListColumn::SipEntry},
      {&ListCondition::ColEntryDate, ListColumn::EntryDate}, {&ListCondition::ColEntryTime, ListColumn::EntryTime},
      {&ListCondition::ColAlert, ListColumn::Alert},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.column));
    ListCondition cond;
    // Compares addresses and not values, so a flag of another column that happens to hold the same
    // number would not pass.
    EXPECT_EQ(ColumnFlag(cond, c.column), &(cond.*c.flag));
    cond.*c.flag = 0;
    EXPECT_FALSE(ColumnExists(cond, c.column));
    cond.*c.flag = 1;
    EXPECT_TRUE(ColumnExists(cond, c.column));
    // The column selection's flag order is the table's field order.
    ColumnFlags flags = FlagsOf(cond);
    // The flag was set to 1 just before, so a 1 at this index shows that FlagsOf and FlagIndex
    // agree on this column's place.
    EXPECT_EQ(flags[FlagIndex(c.column)], 1);
  }
  // Without a flag there is no index, so -1 must not be used to reach into the flags.
  EXPECT_EQ(FlagIndex(ListColumn::Result), -1);
}

// Sets the filter of a column number so that it counts as set.
void SetFilter(ListCondition& c, int number) {
  // The cases are the column numbers of the table and not the enum values. Numbers without a case,
  // among them the 0 of columns that have no number, change nothing, so callers may pass the
  // number of any column.
  switch (number) {
    case 1: c.FCndTermID1 = 3; break;
    case 2: c.FCndIPAddr1 = 6; break;
    // This filter counts as set only when both codes are there, so both are given.
    case 3: c.FInfoResult = 20, c.FCndResult = 1; break;
    case 4: c.FCndTermEntry = 1; break;
    case 5: c.FCndVendor = 1; break;
    case 6: c.FCndMachin = 2; break;
    case 8: c.FCndBtVer1 = 3; break;
    case 9: c.FCndApVer1 = 3; break;
    case 10: c.FCndMACAddr1 = 3; break;
    case 12: c.FCndSipEntry = 2; break;
    case 13: c.FCndEntryDt1 = 2; break;
    case 15: c.FCndAlert = 1, c.FInfoAlert = 2; break;
    case 16: c.FCndResultDt1 = 4; break;
    default: break;
  }
}

TEST(ListColumns, HeadersCarryMarkersAndWidthsCountCp932Bytes) {
  // Widths worked out from L, the CP932 byte length of the header as shown.
  const struct {
    ListColumn column;
    // The column number to sort by. It is compared with the number of the column shown, so a row
    // with another number here expects no sort marker.
    int sortCol;
    // 1 shows ▼, 2 shows ▲ and 0 shows no marker even on the column sorted by.
    int sortDirect;
    bool filter;
    const char* text;
    // Full-width characters and markers count two bytes, half-width katakana one. Many columns
    // take 8L less L/2 rounded down, with their own correction and minimum: the vendor header with
    // both markers has L = 13, so 104 - 6 = 98, while without markers L = 9 gives 72 - 4 = 68 and
    // is raised to 80.
    int width;
  } cases[] = {
      {ListColumn::TermId, 13, 1, false, "端末ID", 68},         // L 6: 48, at least 68
      {ListColumn::TermId, 1, 1, false, "端末ID▼", 68},         // L 8: 64
      {ListColumn::TermId, 1, 2, true, "端末ID▲◇", 80},        // L 10: 80
      {ListColumn::TermId, 1, 0, false, "端末ID", 68},          // direction 0 shows no marker
      {ListColumn::IpAddr, 2, 1, true, "IPｱﾄﾞﾚｽ▼◇", 90},       // L 11: 88-5 = 83
      {ListColumn::Result, 3, 2, true, "処理結果▲◇", 195},      // L 12: 90
      {ListColumn::ResultDate, 16, 1, true, "処理結果日時▼◇", 120},  // L 16: 128-8-6 = 114
      {ListColumn::EntryKind, 13, 1, false, "端末登録種別", 90},  // L 12: 96-6
      {ListColumn::EntryKind, 4, 1, true, "端末登録種別▼◇", 120},  // L 16: 128-8
      {ListColumn::Vendor, 0, 0, false, "ﾍﾞﾝﾀﾞ情報", 80},       // L 9: 68, at least 80
      {ListColumn::Vendor, 5, 2, true, "ﾍﾞﾝﾀﾞ情報▲◇", 98},     // L 13: 104-6
      {ListColumn::MachineName, 0, 0, true, "機器名称◇", 110},  // L 10: 75, at least 110
      {ListColumn::MachineType, 0, 0, false, "機器ﾀｲﾌﾟ", 60},
      {ListColumn::BootVer, 13, 1, false, "ﾌﾞｰﾄVer", 55},       // L 7: 56-2+1
      {ListColumn::BootVer, 8, 2, false, "ﾌﾞｰﾄVer▲", 70},       // L 9: 72-3+1
      {ListColumn::ApliVer, 9, 1, true, "ｱﾌﾟﾘｹｰｼｮﾝVer▼◇", 130},
      {ListColumn::MacAddr, 10, 2, true, "MACｱﾄﾞﾚｽ▲◇", 120},
      {ListColumn::UserInfo, 0, 0, false, "ﾕｰｻﾞ情報", 90},
      {ListColumn::SipEntry, 13, 1, false, "SIPｻｰﾊﾞ登録状態", 105},  // L 15: 7L
      {ListColumn::SipEntry, 12, 1, true, "SIPｻｰﾊﾞ登録状態▼◇", 133},  // L 19
      {ListColumn::EntryDate, 16, 1, false, "管理PC登録日付", 99},    // L 14: 112-7-6
      {ListColumn::EntryDate, 13, 1, true, "管理PC登録日付▼◇", 129},  // L 18: 144-9-6
      {ListColumn::EntryTime, 13, 1, false, "管理PC登録時刻", 105},    // no number: no marker
      {ListColumn::Alert, 15, 1, true, "ｱﾗｰﾄ情報◇", 143},            // never a sort marker
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.text);
    ListCondition cond;
    cond.SetStandardConditions();
    cond.SortColNo = k.sortCol;
    cond.SortDirect = k.sortDirect;
    // The filter is set before the header is made, because the marker ◇ is part of the text and so
    // of the width.
    if (k.filter) SetFilter(cond, ColumnDef(k.column).number);
    const std::string text = HeaderText(cond, k.column);
    EXPECT_EQ(text, k.text);
    // The width is worked out from the text as shown, markers included, so sorting or filtering by
    // a column can widen it: the terminal ID goes from 68 to 80 with both markers.
    EXPECT_EQ(ColumnWidth(k.column, text), k.width);
  }
}

TEST(ListColumns, FilterStateFollowsTheCodesOfEachFilter) {
  for (const ListColumnDef& def : ListColumnTable()) {
    // A column without a filter dialog has no filter that could be set or cleared.
    if (def.filterDialog == nullptr) continue;
    SCOPED_TRACE(def.number);
    ListCondition c;
    c.SetStandardConditions();
    // The standard conditions must leave the filters unset. Otherwise the check after SetFilter
    // would pass without SetFilter having done anything.
    EXPECT_FALSE(IsFilterSet(c, def.number));
    SetFilter(c, def.number);
    EXPECT_TRUE(IsFilterSet(c, def.number));
    ClearFilter(c, def.number);
    EXPECT_FALSE(IsFilterSet(c, def.number));
  }
  // The result filter needs both of its codes; clearing empties texts and dates too.
  ListCondition c;
  // Only one of the two codes is given, the other keeps its initial value, so the filter does not
  // count as set.
  c.FCndResult = 1;
  EXPECT_FALSE(IsFilterSet(c, 3));
  c.FInfoTermID1 = "100", c.FInfoTermID2 = "199", c.FCndTermID1 = 2, c.FCndTermID2 = 4, c.FJoinTermID = 2;
  c.FInfoEntryDt1 = 45000.0, c.FCndEntryDt1 = 2;
  // A copy with several filters filled, of which two are cleared. The result code stays in it to
  // show that clearing keeps to its own column.
  ListCondition cleared = c;
  ClearFilter(cleared, 1);
  ClearFilter(cleared, 13);
  EXPECT_TRUE(cleared.FInfoTermID1.empty() && cleared.FInfoTermID2.empty());
  // One sum covers the second term's code, the join of both terms and the date's code. A clear
  // that reset just the first code would leave 4 + 2 here.
  EXPECT_EQ(cleared.FCndTermID2 + cleared.FJoinTermID + cleared.FCndEntryDt1, 0);
  EXPECT_EQ(cleared.FInfoEntryDt1, 0.0);
  EXPECT_EQ(cleared.FCndResult, 1);  // other filters untouched
}

TEST(ListColumns, PopupCapabilitiesFollowTheColumnTable) {
  const struct {
    ListColumn column;
    // Expected values are 1 or 3, depending on the column. The three columns left out of this list
    // are those checked below for having no number.
    int caps;
  } cases[] = {{ListColumn::TermId, 3},    {ListColumn::IpAddr, 1},   {ListColumn::Result, 3},
               {ListColumn::ResultDate, 3}, {ListColumn::EntryKind, 1}, {ListColumn::Vendor, 1},
               {ListColumn::MachineName, 1}, {ListColumn::BootVer, 3}, {ListColumn::ApliVer, 3},
               {ListColumn::MacAddr, 3},   {ListColumn::SipEntry, 1}, {ListColumn::EntryDate, 3},
               {ListColumn::Alert, 1}};
  for (const auto& k : cases) EXPECT_EQ(PopupCapabilities(k.column), k.caps) << static_cast<int>(k.column);
  for (ListColumn none : {ListColumn::MachineType, ListColumn::UserInfo, ListColumn::EntryTime}) {
    // Number 0 marks a column that cannot be named as the sort column or in a filter, which is why
    // SetFilter ignores it.
    EXPECT_EQ(ColumnDef(none).number, 0);
  }
}

TEST(ListCells, ResultTextsForEveryKindAndCode) {
  const char* kinds[] = {"　－　",        "端末情報取得 ",  "ｼｽﾃﾑ設定読込 ", "ﾕｰｻﾞ設定読込 ", "電話帳読込",
                         "ｼｽﾃﾑ設定書込 ", "ﾕｰｻﾞ設定書込 ", "電話帳書込",    "ブート書込　 ",  "アプリ書込　 ",
                         "端末再起動　 ", "保守強制終了 ", "共通ﾌｧｲﾙ書込 ", "端末情報取得中", "ﾘﾓｰﾄﾌｧｲﾙ書込 ",
                         "ｽｹｼﾞｭｰﾙ実行(ﾌｧｰﾑｳｪｱ書込)", "ｽｹｼﾞｭｰﾙ実行(設定ﾌｧｲﾙ書込)", "ｽｹｼﾞｭｰﾙ実行(設定ﾌｧｲﾙ読込)",
                         "ｽｹｼﾞｭｰﾙ実行(端末再起動)", "初期設定実行"};
  const char* codes[] = {"(正常終了)",          "(ｴﾗｰ：電話機使用中)", "(ｴﾗｰ：ﾘﾓｰﾄ多重接続)", "(ｴﾗｰ：通信ﾀｲﾑｱｳﾄ)",
                         "(ｴﾗｰ：通信異常)",     "(ｴﾗｰ：FTP接続異常)",  "(ｴﾗｰ：FTP通信異常)",  "(ｴﾗｰ：キャンセル)",
                         "(ｴﾗｰ：対象ﾌｧｲﾙ無)",  "(ｴﾗｰ：その他異常)"};
  TerminalEntry e;
  for (int kind = 0; kind <= 19; ++kind) {
    // Goes one past the known codes at both ends: -1 is a session still running, and 10 has no
    // text of its own and gets the dashes.
    for (int code = -1; code <= 10; ++code) {
      SCOPED_TRACE(testing::Message() << kind << "/" << code);
      e.ResultKind = kind;
      e.ResultCode = code;
      // -1: an accepted terminal request whose session has not ended yet.
      const std::string codeText = code >= 0 && code <= 9 ? codes[code] : code == -1 ? "(処理中)" : "(ｴﾗｰ：－－－－－)";
      // Kinds 0 and 13 stand alone, without any code text. For the others both parts are joined as
      // they are: kind 4 with code 3 gives "電話帳読込(ｴﾗｰ：通信ﾀｲﾑｱｳﾄ)". The blanks at the end of some
      // kinds belong to the text.
      const std::string expected = (kind == 0 || kind == 13) ? kinds[kind] : kinds[kind] + codeText;
      EXPECT_EQ(CellText(e, ListColumn::Result), expected);
    }
  }
  // A kind outside 0 to 19 gets a common text, on either side of the range, and still shows its
  // code.
  e.ResultKind = 25;
  e.ResultCode = 3;
  EXPECT_EQ(CellText(e, ListColumn::Result), "その他　　　 (ｴﾗｰ：通信ﾀｲﾑｱｳﾄ)");
  e.ResultKind = -1;
  e.ResultCode = 0;
  EXPECT_EQ(CellText(e, ListColumn::Result), "その他　　　 (正常終了)");
}

TEST(ListCells, DatesTimesRegistrationAlertsAndStoredTexts) {
  TerminalEntry e;
  e.TermID = "1001";
  e.IPAddr = "192.168.001.010";
  e.Vendor = "VEXTOR";
  e.MachineName = "VX-100";
  e.MachineType = "T1";
  e.VerBoot = "B1.00";
  e.VerApli = "A2.10";
  e.UserInfo1 = "00:11:22:33:44:55";
  e.UserInfo2 = "受付";
  // The 59 seconds show that the time is cut and not rounded: 09:05:59 has to appear as 09：05.
  e.EntryDate = Ole(2024, 1, 31, 9, 5, 59);
  // This column shows date and time together with a plain colon, while the time column uses the
  // full-width one. Both begin with a blank.
  e.ResultDate = Ole(2023, 12, 1, 23, 59, 0);
  const struct {
    ListColumn column;
    const char* text;
  } stored[] = {
      {ListColumn::TermId, "1001"},     {ListColumn::IpAddr, "192.168.001.010"},
      {ListColumn::Vendor, "VEXTOR"},   {ListColumn::MachineName, "VX-100"},
      {ListColumn::MachineType, "T1"},  {ListColumn::BootVer, "B1.00"},
      {ListColumn::ApliVer, "A2.10"},   {ListColumn::MacAddr, "00:11:22:33:44:55"},
      {ListColumn::UserInfo, "受付"},   {ListColumn::EntryDate, " 2024/01/31"},
      {ListColumn::EntryTime, " 09：05"}, {ListColumn::ResultDate, " 2023/12/01 23:59"},
  };
  for (const auto& k : stored) EXPECT_EQ(CellText(e, k.column), k.text) << static_cast<int>(k.column);

  // Zero stands for no date yet and must not appear as the first day of the calendar.
  e.ResultDate = 0.0;
  EXPECT_EQ(CellText(e, ListColumn::ResultDate), "");
  e.ResultDate = 1e12;  // not a date: shown empty, not a crash
  EXPECT_EQ(CellText(e, ListColumn::ResultDate), "");

  const struct {
    int regist;
    const char* text;
  } regist[] = {{0, "未登録"}, {1, "ﾌﾟﾗｲﾏﾘ"}, {2, "ｾｶﾝﾀﾞﾘ"}, {3, "未登録"}, {-1, "未登録"}};
  // Only 1 and 2 have a text of their own. Other values, negative ones included, count as not
  // registered.
  for (const auto& k : regist) {
    e.Regist = k.regist;
    EXPECT_EQ(CellText(e, ListColumn::SipEntry), k.text);
  }
  for (auto [type, text] : {std::pair{0, "仮登録"}, {1, "運用中"}, {2, "運用中"}}) {
    e.TermEntryType = type;
    EXPECT_EQ(CellText(e, ListColumn::EntryKind), text);
  }
  // Both halves are always shown, dashes standing for no alert. An alert counts only with the
  // value exactly 1, so 2 gives dashes like 0.
  const struct {
    int idAlert;
    int ipAlert;
    const char* text;
  } alerts[] = {{0, 0, "－－－－－/－－－－－ "},
                {1, 0, "端末ID異常/－－－－－ "},
                {0, 1, "－－－－－/IPｱﾄﾞﾚｽ異常"},
                {1, 1, "端末ID異常/IPｱﾄﾞﾚｽ異常"},
                {2, 2, "－－－－－/－－－－－ "}};
  for (const auto& k : alerts) {
    e.TermIDAlert = k.idAlert;
    e.IPAddrAlert = k.ipAlert;
    EXPECT_EQ(CellText(e, ListColumn::Alert), k.text);
  }
  EXPECT_EQ(CountText(3), " 全部で 3 件の端末情報を表示しています。");
  // Zero entries use the same sentence, with no special text for an empty list.
  EXPECT_EQ(CountText(0), " 全部で 0 件の端末情報を表示しています。");
}

TEST(ColumnSelection, RepairsTheSortColumnAndClearsHiddenFilters) {
  // Names the columns that a case hides. The last value hides two at once, for the case where the
  // column to fall back on is gone as well.
  enum Hide { kNone, kTermId, kBoot, kApli, kMac, kEntryDate, kResultDate, kEntryDateAndBoot };
  const struct {
    int sortCol;
    int sortDirect;
    Hide hide;
    // The expected sort after the change. Sorting by 8 and hiding the boot version gives 13 with
    // direction 1, or 3 with direction 1 if the registration date is hidden too.
    int wantCol;
    int wantDirect;
  } cases[] = {
      {1, 2, kTermId, 13, 1},             // hidden: registration date shown → 13
      {8, 2, kBoot, 13, 1},
      {9, 2, kApli, 13, 1},
      {8, 2, kEntryDateAndBoot, 3, 1},    // registration date hidden too → result
      {1, 2, kBoot, 1, 2},                // the sort column stays shown: unchanged
      {10, 2, kMac, 3, 1},                // hidden: result
      {13, 2, kEntryDate, 3, 1},
      {16, 2, kResultDate, 3, 1},
      {10, 2, kBoot, 10, 1},              // shown: stays, but descending
      {13, 2, kTermId, 13, 1},
      {16, 2, kApli, 16, 1},
      {3, 2, kTermId, 3, 2},              // other columns are left alone
      {5, 1, kTermId, 5, 1},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::Message() << "sort " << k.sortCol << " hide " << k.hide);
    ListCondition c;
    c.SetStandardConditions();
    // These three are switched on so that hiding them is a real change. Hiding a column that is
    // already hidden would leave the flags equal and the call would do nothing.
    c.ColBootVer = c.ColUserInfo1 = c.ColResultDate = 1;
    c.SortColNo = k.sortCol;
    c.SortDirect = k.sortDirect;
    // The selection is made on a copy, and just its flags are handed over. The sort column and
    // direction in c are therefore changed by the call alone.
    ListCondition chosen = c;
    switch (k.hide) {
      case kNone: break;
      case kTermId: chosen.ColTermID = 0; break;
      case kBoot: chosen.ColBootVer = 0; break;
      case kApli: chosen.ColApliVer = 0; break;
      case kMac: chosen.ColUserInfo1 = 0; break;
      case kEntryDate: chosen.ColEntryDate = 0; break;
      case kResultDate: chosen.ColResultDate = 0; break;
      case kEntryDateAndBoot: chosen.ColEntryDate = 0, chosen.ColBootVer = 0; break;
    }
    EXPECT_TRUE(ApplyColumnSelection(c, FlagsOf(chosen)));
    EXPECT_EQ(FlagsOf(c), FlagsOf(chosen));
    EXPECT_EQ(c.SortColNo, k.wantCol);
    // For the columns 10, 13 and 16 the direction becomes 1 on a change even if the column itself
    // stays shown, while 1, 3 and 5 keep theirs.
    EXPECT_EQ(c.SortDirect, k.wantDirect);
  }

  // Unchanged flags: nothing at all happens.
  ListCondition same;
  same.SetStandardConditions();
  // Column 8 is the boot version, which the standard conditions do not show. The sort is still not
  // repaired, because equal flags end the call before any repair.
  same.SortColNo = 8;
  same.SortDirect = 2;
  const ListCondition before = same;
  EXPECT_FALSE(ApplyColumnSelection(same, FlagsOf(same)));
  // Compares the whole condition, so no field may change, not even the sort direction.
  EXPECT_EQ(same, before);

  // Filters of columns now hidden are cleared; filters of shown columns stay.
  ListCondition f;
  f.SetStandardConditions();
  // Sets a filter on every column that has one. Columns without a number fall through SetFilter
  // unchanged.
  for (const ListColumnDef& def : ListColumnTable()) SetFilter(f, def.number);
  // SetFilter gives codes only. These texts are added to show that hiding a column also empties
  // what was typed into its filter.
  f.FInfoVendor = "ABC";
  f.FInfoMACAddr1 = "00:*";
  ListCondition hideAll = f;
  for (const ListColumnDef& def : ListColumnTable()) {
    if (std::int32_t* flag = ColumnFlag(hideAll, def.column)) *flag = 0;
  }
  ASSERT_TRUE(ApplyColumnSelection(f, FlagsOf(hideAll)));
  for (const ListColumnDef& def : ListColumnTable()) {
    if (def.filterDialog == nullptr) continue;
    // The result column cannot be hidden, so its filter is the one that must survive when all
    // flags are off.
    EXPECT_EQ(IsFilterSet(f, def.number), def.column == ListColumn::Result) << def.number;
  }
  EXPECT_TRUE(f.FInfoVendor.empty());
  EXPECT_TRUE(f.FInfoMACAddr1.empty());
}

}  // namespace
}  // namespace vx
