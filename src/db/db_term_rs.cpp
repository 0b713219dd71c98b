/*
 * Moves terminal rows between the table and two in-memory forms. DoFieldExchange serves the base
 * class's loading and writing through the members. CopyTo passes those members on as a full
 * record, while ReadEntry goes past them and takes a smaller set of columns straight from the
 * current row.
 */
#include "db/db_term_rs.h"

#include "db/term_id.h"

namespace vx {

void CDBTermRS::DoFieldExchange(FieldExchange& fx) {
  fx.Long("ID", m_ID);
  fx.Text("TermID", m_TermID);
  fx.Text("IPAddr", m_IPAddr);
  fx.Text("Vendor", m_Vendor);
  fx.Text("MachineName", m_MachineName);
  fx.Text("MachineType", m_MachineType);
  fx.Text("Info03", m_Info03);
  fx.Text("Info04", m_Info04);
  fx.Text("VerBoot", m_VerBoot);
  fx.Text("VerApli", m_VerApli);
  fx.Text("VerInfo1", m_VerInfo1);
  fx.Text("VerInfo2", m_VerInfo2);
  fx.Text("VerInfo3", m_VerInfo3);
  fx.Text("TermTypeInfo1", m_TermTypeInfo1);
  fx.Text("TermTypeInfo2", m_TermTypeInfo2);
  fx.Text("UserInfo1", m_UserInfo1);
  fx.Text("UserInfo2", m_UserInfo2);
  fx.Long("Regist", m_Regist);
  fx.Date("EntryDate", m_EntryDate);
  fx.Long("TermIDAlert", m_TermIDAlert);
  fx.Long("IPAddrAlert", m_IPAddrAlert);
  fx.Long("TermEntryType", m_TermEntryType);
  fx.Long("ResultKind", m_ResultKind);
  fx.Long("ResultCode", m_ResultCode);
  fx.Date("ResultDate", m_ResultDate);
}

namespace {
// Field positions in DoFieldExchange order.
enum Field {
  // These must follow the DoFieldExchange calls one for one, since ColumnOf takes the position:
  // Regist is the eighteenth call and kRegist is 17. A column added to only one of the two lists
  // makes ReadEntry read the wrong columns from there on.
  kID, kTermID, kIPAddr, kVendor, kMachineName, kMachineType, kInfo03, kInfo04, kVerBoot, kVerApli,
  kVerInfo1, kVerInfo2, kVerInfo3, kTermTypeInfo1, kTermTypeInfo2, kUserInfo1, kUserInfo2, kRegist,
  kEntryDate, kTermIDAlert, kIPAddrAlert, kTermEntryType, kResultKind, kResultCode, kResultDate
};
}  // namespace

// Works with field loading switched off, because it does not touch the members. The recordset must
// stand on a row, and columns missing from the query give 0 or empty text.
void CDBTermRS::ReadEntry(TerminalEntry& e) const {
  const Statement& row = Row();
  auto text = [&](int field, std::string& out) {
    const int col = ColumnOf(field);
    if (col < 0) {
      out.clear();
    } else {
      // Copies the bytes, as the view ends with the next step; assigning into the existing string
      // can reuse its storage.
      out.assign(row.Text(col));
    }
  };
  auto number = [&](int field) { const int col = ColumnOf(field); return col < 0 ? 0 : static_cast<std::int32_t>(row.Int(col)); };
  auto date = [&](int field) { const int col = ColumnOf(field); return col < 0 ? 0.0 : row.Real(col); };
  e.ID = number(kID);
  {
    const int col = ColumnOf(kTermID);
    if (col < 0) {
      e.TermID.clear();
    } else {
      // The identifier goes through TrimTermId here, whereas CopyTo hands it over just as it was
      // loaded.
      e.TermID.assign(TrimTermId(row.Text(col)));
    }
  }
  text(kIPAddr, e.IPAddr);
  text(kVendor, e.Vendor);
  text(kMachineName, e.MachineName);
  text(kMachineType, e.MachineType);
  text(kVerBoot, e.VerBoot);
  text(kVerApli, e.VerApli);
  text(kUserInfo1, e.UserInfo1);
  text(kUserInfo2, e.UserInfo2);
  e.Regist = number(kRegist);
  e.EntryDate = date(kEntryDate);
  e.TermIDAlert = number(kTermIDAlert);
  e.IPAddrAlert = number(kIPAddrAlert);
  e.TermEntryType = number(kTermEntryType);
  e.ResultKind = number(kResultKind);
  e.ResultCode = number(kResultCode);
  e.ResultDate = date(kResultDate);
}

// Reads the members, so the row must have been loaded with field loading on or by Edit. It also
// carries columns that ReadEntry leaves out, such as Info03, VerInfo1 and TermTypeInfo1.
void CDBTermRS::CopyTo(TermInfoRecord& r) const {
  r.ID = m_ID;
  r.TermID = m_TermID;
  r.IPAddr = m_IPAddr;
  r.Vendor = m_Vendor;
  r.MachineName = m_MachineName;
  r.MachineType = m_MachineType;
  r.Info03 = m_Info03;
  r.Info04 = m_Info04;
  r.VerBoot = m_VerBoot;
  r.VerApli = m_VerApli;
  r.VerInfo1 = m_VerInfo1;
  r.VerInfo2 = m_VerInfo2;
  r.VerInfo3 = m_VerInfo3;
  r.TermTypeInfo1 = m_TermTypeInfo1;
  r.TermTypeInfo2 = m_TermTypeInfo2;
  r.UserInfo1 = m_UserInfo1;
  r.UserInfo2 = m_UserInfo2;
  r.Regist = m_Regist;
  r.EntryDate = m_EntryDate;
  r.TermIDAlert = m_TermIDAlert;
  r.IPAddrAlert = m_IPAddrAlert;
  r.TermEntryType = m_TermEntryType;
  r.ResultKind = m_ResultKind;
  r.ResultCode = m_ResultCode;
  r.ResultDate = m_ResultDate;
}

}  // namespace vx
