#pragma once
// The columns of the terminal list: which exist under a display condition,
// their header texts with the sort and filter markers, their widths, and the
// text of every cell. Texts are UTF-8; widths count code page 932 bytes of the
// header text, marker included, as the list always has.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "db/list_condition.h"
#include "db/terminal_records.h"

namespace vx {

// The sixteen columns in their fixed order.
enum class ListColumn : int {
  TermId,
  IpAddr,
  Result,
  ResultDate,
  EntryKind,
  Vendor,
  MachineName,
  MachineType,
  BootVer,
  ApliVer,
  MacAddr,
  UserInfo,
  SipEntry,
  EntryDate,
  EntryTime,
  Alert,
};
constexpr int kListColumnCount = 16;

struct ListColumnDef {
  ListColumn column;
  const char* header;        // base text
  int number;                // sort/filter number (`SortColNo`); 0 when the column has none
  bool sortable;
  const char* filterDialog;  // caption of its filter dialog; null when it has none
};
const std::array<ListColumnDef, kListColumnCount>& ListColumnTable();
const ListColumnDef& ColumnDef(ListColumn column);
// The column with this number, or null.
const ListColumnDef* ColumnByNumber(int number);

// The condition's flag of a column; null for the result column, which always exists.
std::int32_t* ColumnFlag(ListCondition& condition, ListColumn column);
bool ColumnExists(const ListCondition& condition, ListColumn column);
std::vector<ListColumn> ExistingColumns(const ListCondition& condition);

// Popup capabilities of a header: bit 0 filter allowed, bit 1 sort allowed.
int PopupCapabilities(ListColumn column);

// Whether the filter of the column with this number is set, and clearing it
// (texts emptied, numbers and dates 0).
bool IsFilterSet(const ListCondition& condition, int columnNumber);
void ClearFilter(ListCondition& condition, int columnNumber);

// Header text: base text, then "▼"/"▲" on the sort column, then "◇" when filtered.
std::string HeaderText(const ListCondition& condition, ListColumn column);
// Width in pixels from the header text as shown.
int ColumnWidth(ListColumn column, const std::string& headerText);

std::string CellText(const TerminalEntry& entry, ListColumn column);
// The status bar text after every fill.
std::string CountText(long count);

// The column selection: the fifteen flags, in `ListCondInfo` order.
using ColumnFlags = std::array<std::int32_t, 15>;
ColumnFlags FlagsOf(const ListCondition& condition);
// Position of a column's flag in ColumnFlags; -1 for the result column.
int FlagIndex(ListColumn column);
// Stores chosen flags when any differs: repairs the sort column and clears the
// filters of filterable columns now hidden. False when nothing changed.
bool ApplyColumnSelection(ListCondition& condition, const ColumnFlags& chosen);

}  // namespace vx
