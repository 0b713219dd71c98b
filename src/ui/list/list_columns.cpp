/*
 * Holds the fixed table of list columns and derives from it and a ListCondition what the list
 * shows: existing columns, header texts, widths and cell texts. Three keys are in use and must not
 * be mixed: the ListColumn value is the position in kColumns, the column number identifies sort
 * and filter, and the flag index is the position in ColumnFlags. ApplyColumnSelection ties them
 * together: it stores new flags, then adjusts the sort and drops filters according to the columns
 * that remain.
 */
#include "ui/list/list_columns.h"

#include <algorithm>
#include <cstdio>

#include "app/codes.h"
#include "platform/cp932.h"
#include "platform/local_time.h"

namespace vx {

namespace {

// Rows must stay in the order of the ListColumn enum, because ColumnDef uses the enum value as the
// index. The number is independent of the position: ResultDate stands fourth but has number 16.
constexpr std::array<ListColumnDef, kListColumnCount> kColumns = {{
    {ListColumn::TermId, "端末ID", 1, true, "端末ＩＤフィルタ設定"},
    {ListColumn::IpAddr, "IPｱﾄﾞﾚｽ", 2, false, "ＩＰアドレスフィルタ設定"},
    {ListColumn::Result, "処理結果", 3, true, "処理結果フィルタ設定"},
    {ListColumn::ResultDate, "処理結果日時", 16, true, "処理結果日付フィルタ設定"},
    {ListColumn::EntryKind, "端末登録種別", 4, false, "端末登録種別フィルタ設定"},
    {ListColumn::Vendor, "ﾍﾞﾝﾀﾞ情報", 5, false, "ベンダ情報フィルタ設定"},
    {ListColumn::MachineName, "機器名称", 6, false, "機器名称フィルタ設定"},
    {ListColumn::MachineType, "機器ﾀｲﾌﾟ", 0, false, nullptr},
    {ListColumn::BootVer, "ﾌﾞｰﾄVer", 8, true, "ブートプログラムバージョンフィルタ設定"},
    {ListColumn::ApliVer, "ｱﾌﾟﾘｹｰｼｮﾝVer", 9, true, "ｱﾌﾟﾘｹｰｼｮﾝﾌﾟﾛｸﾞﾗﾑﾊﾞｰｼﾞｮﾝﾌｨﾙﾀ設定"},
    {ListColumn::MacAddr, "MACｱﾄﾞﾚｽ", 10, true, "MACアドレスフィルタ設定"},
    {ListColumn::UserInfo, "ﾕｰｻﾞ情報", 0, false, nullptr},
    {ListColumn::SipEntry, "SIPｻｰﾊﾞ登録状態", 12, false, "ＳＩＰサーバ登録状態フィルタ設定"},
    {ListColumn::EntryDate, "管理PC登録日付", 13, true, "管理ＰＣ登録日付フィルタ設定"},
    {ListColumn::EntryTime, "管理PC登録時刻", 0, false, nullptr},
    {ListColumn::Alert, "ｱﾗｰﾄ情報", 15, false, "アラート情報フィルタ設定"},
}};

// Pointer to the flag at a ColumnFlags position; for a const condition the decltype yields a
// pointer to const. The order must match kOrder in FlagIndex, or a choice would land on another
// column. `index` is not checked and must be 0 to 14.
template <class C>
auto FlagByIndex(C& c, int index) -> decltype(&c.ColTermID) {
  decltype(&c.ColTermID) flags[] = {&c.ColTermID,   &c.ColEntryKind,   &c.ColIPAddr,     &c.ColVendorInfo, &c.ColMachineName,
                           &c.ColMachineType, &c.ColBootVer,  &c.ColApliVer,    &c.ColUserInfo1,  &c.ColUserInfo2,
                           &c.ColSipSvrEntry, &c.ColEntryDate, &c.ColEntryTime, &c.ColAlert,      &c.ColResultDate};
  return flags[index];
}

}  // namespace

const std::array<ListColumnDef, kListColumnCount>& ListColumnTable() { return kColumns; }

const ListColumnDef& ColumnDef(ListColumn column) { return kColumns[static_cast<int>(column)]; }

const ListColumnDef* ColumnByNumber(int number) {
  // Number 0 is shared by the columns without one, so a search for it would wrongly return the
  // first of them, MachineType.
  if (number <= 0) return nullptr;
  for (const ListColumnDef& def : kColumns) {
    if (def.number == number) return &def;
  }
  return nullptr;
}

namespace {
// The flag of a column for const and non-const conditions alike.
template <class C>
auto FlagOf(C& c, ListColumn column) -> decltype(&c.ColTermID) {
  switch (column) {
    case ListColumn::TermId: return &c.ColTermID;
    case ListColumn::IpAddr: return &c.ColIPAddr;
    // The result column has no flag; null tells ColumnExists that it is always there.
    case ListColumn::Result: return nullptr;
    case ListColumn::ResultDate: return &c.ColResultDate;
    case ListColumn::EntryKind: return &c.ColEntryKind;
    case ListColumn::Vendor: return &c.ColVendorInfo;
    case ListColumn::MachineName: return &c.ColMachineName;
    case ListColumn::MachineType: return &c.ColMachineType;
    case ListColumn::BootVer: return &c.ColBootVer;
    case ListColumn::ApliVer: return &c.ColApliVer;
    case ListColumn::MacAddr: return &c.ColUserInfo1;
    case ListColumn::UserInfo: return &c.ColUserInfo2;
    case ListColumn::SipEntry: return &c.ColSipSvrEntry;
    case ListColumn::EntryDate: return &c.ColEntryDate;
    case ListColumn::EntryTime: return &c.ColEntryTime;
    case ListColumn::Alert: return &c.ColAlert;
  }
  return nullptr;
}
}  // namespace

std::int32_t* ColumnFlag(ListCondition& c, ListColumn column) { return FlagOf(c, column); }

bool ColumnExists(const ListCondition& condition, ListColumn column) {
  const std::int32_t* flag = FlagOf(condition, column);
  // Only the value 1 shows a column; any other flag value hides it.
  return flag == nullptr || *flag == 1;
}

// Follows the table order, not the flag order. The result is never empty: with all flags 0 it
// still holds the Result column.
std::vector<ListColumn> ExistingColumns(const ListCondition& condition) {
  std::vector<ListColumn> columns;
  for (const ListColumnDef& def : kColumns) {
    if (ColumnExists(condition, def.column)) columns.push_back(def.column);
  }
  return columns;
}

int PopupCapabilities(ListColumn column) {
  const ListColumnDef& def = ColumnDef(column);
  // TermId gives 1 | 2 = 3, IpAddr with a filter but no sort gives 1, MachineType gives 0.
  return (def.filterDialog != nullptr ? 1 : 0) | (def.sortable ? 2 : 0);
}

// For two-condition filters the first code decides alone, in line with the text dialog, which
// shows no second condition without a first.
bool IsFilterSet(const ListCondition& c, int columnNumber) {
  switch (columnNumber) {
    case 1: return c.FCndTermID1 != 0;
    case 2: return c.FCndIPAddr1 != 0;
    // The result filter takes two codes and counts as set only when both are chosen.
    case 3: return c.FInfoResult != 0 && c.FCndResult != 0;
    case 4: return c.FCndTermEntry != 0;
    case 5: return c.FCndVendor != 0;
    case 6: return c.FCndMachin != 0;
    case 8: return c.FCndBtVer1 != 0;
    case 9: return c.FCndApVer1 != 0;
    case 10: return c.FCndMACAddr1 != 0;
    case 12: return c.FCndSipEntry != 0;
    case 13: return c.FCndEntryDt1 != 0;
    case 15: return c.FCndAlert != 0;
    case 16: return c.FCndResultDt1 != 0;
    default: return false;
  }
}

// Resets texts, codes and join together, so that no leftover second condition or join comes back
// when a first condition is set again. Numbers without a filter change nothing.
void ClearFilter(ListCondition& c, int columnNumber) {
  switch (columnNumber) {
    case 1:
      c.FInfoTermID1.clear(), c.FInfoTermID2.clear();
      c.FCndTermID1 = c.FCndTermID2 = c.FJoinTermID = 0;
      break;
    case 2:
      c.FInfoIPAddr1.clear(), c.FInfoIPAddr2.clear();
      c.FCndIPAddr1 = c.FCndIPAddr2 = c.FJoinIPAddr = 0;
      break;
    case 3: c.FInfoResult = c.FCndResult = 0; break;
    case 4: c.FCndTermEntry = 0; break;
    case 5:
      c.FInfoVendor.clear();
      c.FCndVendor = 0;
      break;
    case 6:
      c.FInfoMachin.clear();
      c.FCndMachin = 0;
      break;
    case 8:
      c.FInfoBtVer1.clear(), c.FInfoBtVer2.clear();
      c.FCndBtVer1 = c.FCndBtVer2 = c.FJoinBtVer = 0;
      break;
    case 9:
      c.FInfoApVer1.clear(), c.FInfoApVer2.clear();
      c.FCndApVer1 = c.FCndApVer2 = c.FJoinApVer = 0;
      break;
    case 10:
      c.FInfoMACAddr1.clear(), c.FInfoMACAddr2.clear();
      c.FCndMACAddr1 = c.FCndMACAddr2 = c.FJoinMACAddr = 0;
      break;
    case 12: c.FCndSipEntry = 0; break;
    case 13:
      c.FInfoEntryDt1 = c.FInfoEntryDt2 = 0.0;
      c.FCndEntryDt1 = c.FCndEntryDt2 = c.FJoinEntryDt = 0;
      break;
    case 15: c.FInfoAlert = c.FCndAlert = 0; break;
    case 16:
      c.FInfoResultDt1 = c.FInfoResultDt2 = 0.0;
      c.FCndResultDt1 = c.FCndResultDt2 = c.FJoinResultDt = 0;
      break;
    default: break;
  }
}

std::string HeaderText(const ListCondition& c, ListColumn column) {
  const ListColumnDef& def = ColumnDef(column);
  std::string text = def.header;
  // Leaves early because a SortColNo of 0 would otherwise match every column without a number.
  if (def.number == 0) return text;
  // The sort marker goes before the filter marker: terminal ID sorted with direction 1 and
  // filtered reads "端末ID▼◇". Other directions than 1 and 2 add no arrow.
  if (c.SortColNo == def.number && column != ListColumn::Alert) {
    if (c.SortDirect == 1) text += "▼";
    if (c.SortDirect == 2) text += "▲";
  }
  if (IsFilterSet(c, def.number)) text += "◇";
  return text;
}

// Needs the text from HeaderText with its markers, since each marker lengthens the text and may
// widen the column.
int ColumnWidth(ListColumn column, const std::string& headerText) {
  const int L = static_cast<int>(Cp932Length(headerText));
  // About 7.5 pixels per byte, in integer arithmetic. "管理PC登録日付" has 14 bytes: 112 - 7 = 105, and
  // the EntryDate case makes it 99. With a sort marker L is 16 and the width 114.
  const int half = 8 * L - L / 2;
  switch (column) {
    // "端末ID" has 6 bytes, 48 pixels, so the minimum of 68 applies; with both markers it has 10
    // bytes and gets 80.
    case ListColumn::TermId: return std::max(8 * L, 68);
    case ListColumn::IpAddr: return std::max(half, 90);
    case ListColumn::Result: return std::max(half, 195);
    case ListColumn::ResultDate: return std::max(half - 6, 120);
    case ListColumn::EntryKind: return half;
    case ListColumn::Vendor: return std::max(half, 80);
    case ListColumn::MachineName: return std::max(half, 110);
    case ListColumn::MachineType: return 60;
    case ListColumn::BootVer: return 8 * L - L / 3 + 1;
    case ListColumn::ApliVer: return 130;
    case ListColumn::MacAddr: return 120;
    case ListColumn::UserInfo: return 90;
    case ListColumn::SipEntry: return 7 * L;
    case ListColumn::EntryDate: return half - 6;
    case ListColumn::EntryTime: return 105;
    case ListColumn::Alert: return std::max(half, 143);
  }
  return 100;
}

namespace {

// The text starts with a space; a date that OleDateToLocalTime can't convert gives an empty cell.
std::string DateText(double oleDate) {
  const std::optional<LocalTime> t = OleDateToLocalTime(oleDate);
  if (!t) return {};
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, " %04d/%02d/%02d", t->year, t->month, t->day);
  return buffer;
}

std::string TimeText(double oleDate) {
  const std::optional<LocalTime> t = OleDateToLocalTime(oleDate);
  if (!t) return {};
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, " %02d：%02d", t->hour, t->minute);
  return buffer;
}

std::string DateTimeText(double oleDate) {
  // 0.0 is itself a valid OLE date, 1899-12-30, so it has to be caught before the conversion to
  // show as an empty cell.
  if (oleDate == 0.0) return {};
  const std::optional<LocalTime> t = OleDateToLocalTime(oleDate);
  if (!t) return {};
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, " %04d/%02d/%02d %02d:%02d", t->year, t->month, t->day, t->hour, t->minute);
  return buffer;
}

}  // namespace

std::string CellText(const TerminalEntry& e, ListColumn column) {
  switch (column) {
    case ListColumn::TermId: return e.TermID;
    case ListColumn::IpAddr: return e.IPAddr;
    case ListColumn::Result: return ResultText(e.ResultKind, e.ResultCode);
    case ListColumn::ResultDate: return DateTimeText(e.ResultDate);
    // Only type 0 reads as provisional; every other value shows as in operation.
    case ListColumn::EntryKind: return e.TermEntryType == 0 ? "仮登録" : "運用中";
    case ListColumn::Vendor: return e.Vendor;
    case ListColumn::MachineName: return e.MachineName;
    case ListColumn::MachineType: return e.MachineType;
    case ListColumn::BootVer: return e.VerBoot;
    case ListColumn::ApliVer: return e.VerApli;
    case ListColumn::MacAddr: return e.UserInfo1;
    case ListColumn::UserInfo: return e.UserInfo2;
    case ListColumn::SipEntry: return e.Regist == 1 ? "ﾌﾟﾗｲﾏﾘ" : e.Regist == 2 ? "ｾｶﾝﾀﾞﾘ" : "未登録";
    // Date and time columns are two views of the same EntryDate value.
    case ListColumn::EntryDate: return DateText(e.EntryDate);
    case ListColumn::EntryTime: return TimeText(e.EntryDate);
    case ListColumn::Alert:
      // Both halves are always written, with dashes for the one without an alert: only TermIDAlert
      // set gives "端末ID異常/－－－－－ ".
      return std::string(e.TermIDAlert == 1 ? "端末ID異常" : "－－－－－") +
             (e.IPAddrAlert == 1 ? "/IPｱﾄﾞﾚｽ異常" : "/－－－－－ ");
  }
  return {};
}

std::string CountText(long count) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%ld", count);
  return std::string(" 全部で ") + buffer + " 件の端末情報を表示しています。";
}

ColumnFlags FlagsOf(const ListCondition& condition) {
  ColumnFlags flags{};
  // Copies the raw values, not just shown or hidden, so ApplyColumnSelection also sees a flag
  // going from 0 to 2 as a change.
  for (int i = 0; i < 15; ++i) flags[i] = *FlagByIndex(condition, i);
  return flags;
}

// Inverse of FlagByIndex: the entry at position i must name the column whose flag FlagByIndex
// returns for i. EntryKind gives 1 here although its enum value is 4.
int FlagIndex(ListColumn column) {
  static constexpr ListColumn kOrder[15] = {
      ListColumn::TermId,      ListColumn::EntryKind, ListColumn::IpAddr,   ListColumn::Vendor,
      ListColumn::MachineName, ListColumn::MachineType, ListColumn::BootVer, ListColumn::ApliVer,
      ListColumn::MacAddr,     ListColumn::UserInfo,  ListColumn::SipEntry, ListColumn::EntryDate,
      ListColumn::EntryTime,   ListColumn::Alert,     ListColumn::ResultDate};
  for (int i = 0; i < 15; ++i) {
    if (kOrder[i] == column) return i;
  }
  return -1;
}

bool ApplyColumnSelection(ListCondition& c, const ColumnFlags& chosen) {
  // An unchanged selection leaves sort and filters alone, too.
  if (FlagsOf(c) == chosen) return false;
  // The flags must be stored first: the sort and filter steps below ask ColumnExists and have to
  // see the new selection.
  for (int i = 0; i < 15; ++i) *FlagByIndex(c, i) = chosen[i];

  // A hidden sort column gives way to the registration date or the result.
  switch (c.SortColNo) {
    case 1:
    case 8:
    case 9:
      if (!ColumnExists(c, ColumnByNumber(c.SortColNo)->column)) {
        // Sorted by 8 with the boot version now hidden, the list goes to 13 if the registration
        // date is shown, else to 3. Column 3 can't be hidden, so the last resort always exists.
        c.SortColNo = c.ColEntryDate == 1 ? 13 : 3;
        c.SortDirect = 1;
      }
      break;
    case 10:
    case 13:
    case 16:
      if (!ColumnExists(c, ColumnByNumber(c.SortColNo)->column)) c.SortColNo = 3;
      c.SortDirect = 1;
      break;
    default: break;
  }

  // Without this a hidden column would go on filtering while its header, and with it the "◇"
  // marker, is gone.
  for (const ListColumnDef& def : kColumns) {
    if (def.filterDialog != nullptr && !ColumnExists(c, def.column)) ClearFilter(c, def.number);
  }
  return true;
}

}  // namespace vx
