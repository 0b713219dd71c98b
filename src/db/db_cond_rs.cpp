/*
 * Connects the columns of the stored display condition to the members of a single ListCondition,
 * so the base recordset can load it, compare it and write it back. The order of the calls fixes
 * each field's position, by which the base class matches names, result columns and snapshot
 * values. Whether a column is exchanged as number, text or date decides how it is read from the
 * row and bound on Update.
 */
#include "db/db_cond_rs.h"

namespace vx {

void CDBCondRS::DoFieldExchange(FieldExchange& fx) {
  // The exchange works on m_condition itself: a load overwrites it in place, and whatever is
  // changed in it between Edit and Update is what Update finds.
  ListCondition& c = m_condition;
  // Takes position 0 like any other field, but Update leaves it out of the columns it writes.
  fx.Long("ID", m_ID);
  fx.Long("ColTermID", c.ColTermID);
  fx.Long("ColEntryKind", c.ColEntryKind);
  fx.Long("ColIPAddr", c.ColIPAddr);
  fx.Long("ColVendorInfo", c.ColVendorInfo);
  fx.Long("ColMachineName", c.ColMachineName);
  fx.Long("ColMachineType", c.ColMachineType);
  fx.Long("ColBootVer", c.ColBootVer);
  fx.Long("ColApliVer", c.ColApliVer);
  fx.Long("ColUserInfo1", c.ColUserInfo1);
  fx.Long("ColUserInfo2", c.ColUserInfo2);
  fx.Long("ColSipSvrEntry", c.ColSipSvrEntry);
  fx.Long("ColEntryDate", c.ColEntryDate);
  fx.Long("ColEntryTime", c.ColEntryTime);
  fx.Long("ColAlert", c.ColAlert);
  fx.Long("ColResultDate", c.ColResultDate);
  fx.Long("SortColNo", c.SortColNo);
  fx.Long("SortDirect", c.SortDirect);
  // A changed filter text longer than 255 characters makes Update throw before any SQL runs.
  fx.Text("FInfoTermID1", c.FInfoTermID1);
  fx.Text("FInfoTermID2", c.FInfoTermID2);
  fx.Long("FCndTermID1", c.FCndTermID1);
  fx.Long("FCndTermID2", c.FCndTermID2);
  fx.Long("FJoinTermID", c.FJoinTermID);
  fx.Text("FInfoIPAddr1", c.FInfoIPAddr1);
  fx.Text("FInfoIPAddr2", c.FInfoIPAddr2);
  fx.Long("FCndIPAddr1", c.FCndIPAddr1);
  fx.Long("FCndIPAddr2", c.FCndIPAddr2);
  fx.Long("FJoinIPAddr", c.FJoinIPAddr);
  fx.Text("FInfoVendor", c.FInfoVendor);
  fx.Long("FCndVendor", c.FCndVendor);
  fx.Text("FInfoMachin", c.FInfoMachin);
  fx.Long("FCndMachin", c.FCndMachin);
  fx.Text("FInfoApVer1", c.FInfoApVer1);
  fx.Text("FInfoApVer2", c.FInfoApVer2);
  fx.Long("FCndApVer1", c.FCndApVer1);
  fx.Long("FCndApVer2", c.FCndApVer2);
  fx.Long("FJoinApVer", c.FJoinApVer);
  fx.Text("FInfoBtVer1", c.FInfoBtVer1);
  fx.Text("FInfoBtVer2", c.FInfoBtVer2);
  fx.Long("FCndBtVer1", c.FCndBtVer1);
  fx.Long("FCndBtVer2", c.FCndBtVer2);
  fx.Long("FJoinBtVer", c.FJoinBtVer);
  fx.Long("FCndSipEntry", c.FCndSipEntry);
  // Dates travel as doubles and are compared exactly, so the slightest difference from the
  // snapshot causes a write.
  fx.Date("FInfoEntryDt1", c.FInfoEntryDt1);
  fx.Date("FInfoEntryDt2", c.FInfoEntryDt2);
  fx.Long("FCndEntryDt1", c.FCndEntryDt1);
  fx.Long("FCndEntryDt2", c.FCndEntryDt2);
  fx.Long("FJoinEntryDt", c.FJoinEntryDt);
  // A number, unlike the text and date FInfo columns above. Each exchange call takes a typed
  // reference, so a call that does not fit the member fails to compile.
  fx.Long("FInfoAlert", c.FInfoAlert);
  fx.Long("FCndAlert", c.FCndAlert);
  fx.Long("FCndTermEntry", c.FCndTermEntry);
  fx.Long("FInfoResult", c.FInfoResult);
  fx.Long("FCndResult", c.FCndResult);
  fx.Text("FInfoMACAddr1", c.FInfoMACAddr1);
  fx.Text("FInfoMACAddr2", c.FInfoMACAddr2);
  fx.Long("FCndMACAddr1", c.FCndMACAddr1);
  fx.Long("FCndMACAddr2", c.FCndMACAddr2);
  fx.Long("FJoinMACAddr", c.FJoinMACAddr);
  fx.Date("FInfoResultDt1", c.FInfoResultDt1);
  fx.Date("FInfoResultDt2", c.FInfoResultDt2);
  fx.Long("FCndResultDt1", c.FCndResultDt1);
  fx.Long("FCndResultDt2", c.FCndResultDt2);
  fx.Long("FJoinResultDt", c.FJoinResultDt);
}

}  // namespace vx
