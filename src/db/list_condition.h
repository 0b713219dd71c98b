#pragma once
// The display condition of the terminal list: which columns are shown, the
// sort column and direction, and one filter per filterable column. The same
// values under the same names as the one `ListCondInfo` row.
#include <cstdint>
#include <string>

namespace vx {

struct ListCondition {
  // A new condition holds the standard conditions, with the result-date column shown.
  ListCondition();

  // The standard conditions: default columns, registration date descending,
  // no filter. `ColResultDate` is left as it is.
  void SetStandardConditions();
  // The clear-all reset: registration date descending (`SortDirect` 1), no
  // filter; the column flags are left as they are.
  void ClearAll();
  // Every filter text empty, every code 0, every date 0.
  void ClearFilters();

  bool operator==(const ListCondition&) const = default;

  // Column visibility (0 hidden, 1 shown).
  std::int32_t ColTermID = 0;
  std::int32_t ColEntryKind = 0;
  std::int32_t ColIPAddr = 0;
  std::int32_t ColVendorInfo = 0;
  std::int32_t ColMachineName = 0;
  std::int32_t ColMachineType = 0;
  std::int32_t ColBootVer = 0;
  std::int32_t ColApliVer = 0;
  std::int32_t ColUserInfo1 = 0;
  std::int32_t ColUserInfo2 = 0;
  std::int32_t ColSipSvrEntry = 0;
  std::int32_t ColEntryDate = 0;
  std::int32_t ColEntryTime = 0;
  std::int32_t ColAlert = 0;
  std::int32_t ColResultDate = 0;
  // Sort: list column number; 2 ascending, anything else descending.
  std::int32_t SortColNo = 0;
  std::int32_t SortDirect = 0;
  // Terminal ID filter.
  std::string FInfoTermID1;
  std::string FInfoTermID2;
  std::int32_t FCndTermID1 = 0;
  std::int32_t FCndTermID2 = 0;
  std::int32_t FJoinTermID = 0;
  // IP address filter.
  std::string FInfoIPAddr1;
  std::string FInfoIPAddr2;
  std::int32_t FCndIPAddr1 = 0;
  std::int32_t FCndIPAddr2 = 0;
  std::int32_t FJoinIPAddr = 0;
  // Vendor filter.
  std::string FInfoVendor;
  std::int32_t FCndVendor = 0;
  // Machine name filter.
  std::string FInfoMachin;
  std::int32_t FCndMachin = 0;
  // Application version filter.
  std::string FInfoApVer1;
  std::string FInfoApVer2;
  std::int32_t FCndApVer1 = 0;
  std::int32_t FCndApVer2 = 0;
  std::int32_t FJoinApVer = 0;
  // Boot version filter.
  std::string FInfoBtVer1;
  std::string FInfoBtVer2;
  std::int32_t FCndBtVer1 = 0;
  std::int32_t FCndBtVer2 = 0;
  std::int32_t FJoinBtVer = 0;
  // SIP registration filter.
  std::int32_t FCndSipEntry = 0;
  // Registration date filter (OLE dates).
  double FInfoEntryDt1 = 0.0;
  double FInfoEntryDt2 = 0.0;
  std::int32_t FCndEntryDt1 = 0;
  std::int32_t FCndEntryDt2 = 0;
  std::int32_t FJoinEntryDt = 0;
  // Alert filter.
  std::int32_t FInfoAlert = 0;
  std::int32_t FCndAlert = 0;
  // Entry kind filter.
  std::int32_t FCndTermEntry = 0;
  // Result filter.
  std::int32_t FInfoResult = 0;
  std::int32_t FCndResult = 0;
  // MAC address filter.
  std::string FInfoMACAddr1;
  std::string FInfoMACAddr2;
  std::int32_t FCndMACAddr1 = 0;
  std::int32_t FCndMACAddr2 = 0;
  std::int32_t FJoinMACAddr = 0;
  // Result date filter (OLE dates).
  double FInfoResultDt1 = 0.0;
  double FInfoResultDt2 = 0.0;
  std::int32_t FCndResultDt1 = 0;
  std::int32_t FCndResultDt2 = 0;
  std::int32_t FJoinResultDt = 0;
};

}  // namespace vx
