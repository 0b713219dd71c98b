/*
 * Fills a display condition with its starting values and resets it in two strengths: the standard
 * conditions also restore most column flags, while the clear-all touches only the sort and the
 * filters. Both end in ClearFilters, so a new filter field has to be reset there.
 */
#include "db/list_condition.h"

namespace vx {

ListCondition::ListCondition() {
  ColResultDate = 1;
  SetStandardConditions();
}

void ListCondition::SetStandardConditions() {
  ColTermID = 1;
  ColEntryKind = 0;
  ColIPAddr = 1;
  ColVendorInfo = 0;
  ColMachineName = 1;
  ColMachineType = 0;
  ColBootVer = 0;
  ColApliVer = 1;
  ColUserInfo1 = 0;
  ColUserInfo2 = 0;
  ColSipSvrEntry = 1;
  ColEntryDate = 1;
  ColEntryTime = 1;
  ColAlert = 1;
  SortColNo = 13;
  SortDirect = 0;
  ClearFilters();
}

void ListCondition::ClearAll() {
  SortColNo = 13;
  // Both 0 and 1 sort descending, since SortClauseSql tests only for 2, but operator== still tells
  // a cleared condition from a standard one.
  SortDirect = 1;
  ClearFilters();
}

void ListCondition::ClearFilters() {
  FInfoTermID1.clear();
  FInfoTermID2.clear();
  FCndTermID1 = FCndTermID2 = FJoinTermID = 0;
  FInfoIPAddr1.clear();
  FInfoIPAddr2.clear();
  FCndIPAddr1 = FCndIPAddr2 = FJoinIPAddr = 0;
  FInfoVendor.clear();
  FCndVendor = 0;
  FInfoMachin.clear();
  FCndMachin = 0;
  FInfoApVer1.clear();
  FInfoApVer2.clear();
  FCndApVer1 = FCndApVer2 = FJoinApVer = 0;
  FInfoBtVer1.clear();
  FInfoBtVer2.clear();
  FCndBtVer1 = FCndBtVer2 = FJoinBtVer = 0;
  FCndSipEntry = 0;
  FInfoEntryDt1 = FInfoEntryDt2 = 0.0;
  FCndEntryDt1 = FCndEntryDt2 = FJoinEntryDt = 0;
  FInfoAlert = FCndAlert = 0;
  FCndTermEntry = 0;
  FInfoResult = FCndResult = 0;
  FInfoMACAddr1.clear();
  FInfoMACAddr2.clear();
  FCndMACAddr1 = FCndMACAddr2 = FJoinMACAddr = 0;
  FInfoResultDt1 = FInfoResultDt2 = 0.0;
  FCndResultDt1 = FCndResultDt2 = FJoinResultDt = 0;
}

}  // namespace vx
