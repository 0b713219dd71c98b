// Storing what terminals report and the results of operations on them.
#include <memory>

#include "app/log.h"
#include "db/db_term_rs.h"
#include "db/term_id.h"
#include "db/terminal_database.h"
#include "platform/file_util.h"

namespace vx {
namespace {

constexpr int kResultKindFetching = 13;  // terminal information being fetched

void FillFromReport(CDBTermRS& rs, const TerminalReport& r, const std::string& ip, double now, bool setTermId) {
  if (setTermId) rs.m_TermID = r.TermID;
  rs.m_IPAddr = ip;
  rs.m_Vendor = r.Vendor;
  rs.m_MachineName = r.MachineName;
  rs.m_MachineType = r.MachineType;
  rs.m_VerBoot = r.VerBoot;
  rs.m_VerApli = r.VerApli;
  rs.m_VerInfo1 = r.VerInfo1;
  rs.m_VerInfo2 = r.VerInfo2;
  rs.m_VerInfo3 = r.VerInfo3;
  rs.m_TermTypeInfo1 = r.TermTypeInfo1;
  rs.m_TermTypeInfo2 = r.TermTypeInfo2;
  rs.m_UserInfo1 = r.UserInfo1;
  rs.m_UserInfo2 = r.UserInfo2;
  rs.m_Regist = r.Regist;
  rs.m_EntryDate = now;
  rs.m_TermEntryType = 1;
}

// A row that a report creates or takes over starts without alerts or result.
void ClearAlertsAndResult(CDBTermRS& rs, double now) {
  rs.m_TermIDAlert = 0;
  rs.m_IPAddrAlert = 0;
  rs.m_ResultKind = 0;
  rs.m_ResultCode = 0;
  rs.m_ResultDate = now;
}

std::int64_t CountRows(DbConnection& db, const std::string& sql, const std::string& value) {
  Statement st = db.Prepare(sql);
  st.Bind(1, std::string_view(value));
  return st.Step() ? st.Int(0) : 0;
}

// The statements of one shared-value alert (terminal ID or IP address).
struct SharedAlert {
  std::string count;
  std::string update;
};

SharedAlert AlertStatements(const std::string& alertCol, const std::string& key) {
  return {"SELECT count(*) FROM TermInfo WHERE " + key + "=?",
          "UPDATE TermInfo SET " + alertCol + "=? WHERE " + key + "=? AND " + alertCol + " IS NOT ?"};
}

const SharedAlert& TermIdAlert() {
  static const SharedAlert statements = AlertStatements("TermIDAlert", "TermID");
  return statements;
}

const SharedAlert& IpAddrAlert() {
  static const SharedAlert statements = AlertStatements("IPAddrAlert", "IPAddr");
  return statements;
}

// Alert of every row sharing a value: 1 on each of two or more rows, 0 on a
// single row. Rows that already hold the value are left alone.
void SetSharedAlert(DbConnection& db, const SharedAlert& statements, const std::string& value) {
  const std::int64_t rows = CountRows(db, statements.count, value);
  if (rows == 0) return;
  const std::int64_t alert = rows >= 2 ? 1 : 0;
  Statement st = db.Prepare(statements.update);
  st.Bind(1, alert);
  st.Bind(2, std::string_view(value));
  st.Bind(3, alert);
  st.Step();
}

}  // namespace

int TerminalDatabase::MergeTerminalReport(TerminalReport& report, MergeOutcome* outcomeOut) {
  if (outcomeOut) *outcomeOut = MergeOutcome::kNone;
  if (!IsOpen()) return 9;
  if (!IsFileNameSafeTermId(report.TermID)) {
    if (outcomeOut) *outcomeOut = MergeOutcome::kRefused;
    return 2;
  }
  report.TermID = PadTermId(report.TermID);
  const std::string ip = IpText(report.IPAddr);
  const double now = Now();
  int result = 0;
  MergeOutcome outcome = MergeOutcome::kNone;
  try {
    // One report is one transaction: the row and the alerts it affects change together.
    DbTransaction transaction(m_db);
    const bool hasMac = !report.UserInfo1.empty();
    {
      // An empty MAC address identifies nothing: a terminal without one is
      // known by the row that its own reports created under its terminal ID
      // and address, without a MAC address. The same ID from another address
      // is another phone: it gets a row of its own, and the duplicate shows.
      // One that later reports its MAC address takes its row over by the ID.
      CDBTermRS rs(m_db);
      const char* const macLess =
          "SELECT * FROM TermInfo WHERE TermID=? AND TermEntryType=1 AND (UserInfo1 IS NULL OR UserInfo1='')";
      if (hasMac) {
        rs.Open("SELECT * FROM TermInfo WHERE UserInfo1=? ORDER BY ID ASC", {report.UserInfo1});
        if (rs.IsEOF()) rs.Open(std::string(macLess) + " ORDER BY ID ASC", {report.TermID});
      } else {
        rs.Open(std::string(macLess) + " AND IPAddr=? ORDER BY ID ASC", {report.TermID, ip});
      }
      if (!rs.IsEOF()) {
        outcome = MergeOutcome::kUpdatedByMac;
        if (rs.CanUpdate()) {
          rs.Edit();
          FillFromReport(rs, report, ip, now, true);
          if (rs.m_ResultKind == kResultKindFetching) {
            rs.m_ResultKind = 1;
            rs.m_ResultCode = 0;
            rs.m_ResultDate = now;
          }
          rs.Update();
        } else {
          result = 1;
        }
      }
    }
    if (outcome == MergeOutcome::kNone) {
      std::int64_t provisionalId = 0;
      int provisionalRows = 0;
      {
        Statement st = m_db.Prepare("SELECT ID FROM TermInfo WHERE TermID=? AND TermEntryType=0 ORDER BY ID ASC LIMIT 2");
        st.Bind(1, std::string_view(report.TermID));
        while (st.Step()) {
          if (provisionalRows++ == 0) provisionalId = st.Int(0);
        }
      }
      if (provisionalRows == 1) {
        CDBTermRS rs(m_db);
        rs.Open("SELECT * FROM TermInfo WHERE ID=?", {provisionalId});
        if (!rs.IsEOF() && rs.CanUpdate()) {
          rs.Edit();
          FillFromReport(rs, report, ip, now, false);
          ClearAlertsAndResult(rs, now);
          rs.Update();
          outcome = MergeOutcome::kProvisionalTakenOver;
        } else {
          result = 1;
        }
      } else {
        CDBTermRS rs(m_db);
        if (rs.CanAppend()) {
          rs.AddNew();
          FillFromReport(rs, report, ip, now, true);
          ClearAlertsAndResult(rs, now);
          rs.Update();
          outcome = MergeOutcome::kAdded;
        } else {
          result = 1;
        }
        const std::int64_t c1 = CountRows(m_db, TermIdAlert().count, report.TermID);
        const std::int64_t c2 = CountRows(m_db, IpAddrAlert().count, ip);
        if (c1 > 1) outcome = MergeOutcome::kDuplicateTermId;
        if (c2 > 1) outcome = MergeOutcome::kDuplicateIpAddr;
        if (c1 == 1 && c2 == 1) outcome = MergeOutcome::kAdded;
      }
    }
    if (!hasMac && !m_db.IsReadOnly()) {
      // Stored one way only: no MAC address is NULL, as on a row added by hand.
      Statement st = m_db.Prepare("UPDATE TermInfo SET UserInfo1=NULL WHERE TermID=? AND UserInfo1=''");
      st.Bind(1, std::string_view(report.TermID));
      st.Step();
    }
    if (m_db.IsReadOnly()) {
      result = 1;
    } else {
      SetSharedAlert(m_db, TermIdAlert(), report.TermID);
      SetSharedAlert(m_db, IpAddrAlert(), ip);
    }
    transaction.Commit();
  } catch (const DbError& e) {
    if (outcomeOut) *outcomeOut = outcome;
    return Fail(e);
  }
  if (outcomeOut) *outcomeOut = outcome;
  switch (outcome) {
    case MergeOutcome::kProvisionalTakenOver:
    case MergeOutcome::kDuplicateTermId:
      m_state.log.WriteErrorLog(std::make_unique<ErrorLogRecord>(report.TermID, 1));
      break;
    case MergeOutcome::kDuplicateIpAddr:
      m_state.log.WriteErrorLog(std::make_unique<ErrorLogRecord>(report.TermID, 2, 0, ip));
      break;
    default:
      break;
  }
  return result;
}

namespace {

// Selects the first row by `sql` (one bound text) and stores the result on it.
// `termId` is stored as well when given.
int StoreResult(DbConnection& db, const std::string& sql, const std::string& key, const std::string* termId,
                int resultKind, int resultCode, double now) {
  CDBTermRS rs(db);
  rs.Open(sql, {key});
  if (rs.IsEOF()) return 2;
  if (!rs.CanUpdate()) return 1;
  rs.Edit();
  rs.m_ResultKind = resultKind;
  rs.m_ResultCode = resultCode;
  if (termId) rs.m_TermID = PadTermId(*termId);
  if (!(resultKind == 1 && resultCode == 0)) {
    rs.m_EntryDate = now;
    rs.m_ResultDate = now;
  }
  rs.Update();
  return 0;
}

}  // namespace

int TerminalDatabase::UpdateResultByIp(const std::string& termId, std::uint32_t ipAddress, int resultKind,
                                       int resultCode) {
  if (!IsOpen()) return 9;
  try {
    // An ID that cannot be part of a file name never enters the register.
    const bool storeId = resultCode == 0 && IsFileNameSafeTermId(termId);
    return StoreResult(m_db, "SELECT * FROM TermInfo WHERE IPAddr=? ORDER BY ID ASC", IpText(ipAddress),
                       storeId ? &termId : nullptr, resultKind, resultCode, Now());
  } catch (const DbError& e) {
    return Fail(e);
  }
}

int TerminalDatabase::UpdateResultByMac(const std::string& macAddress, int resultKind, int resultCode) {
  if (!IsOpen()) return 9;
  try {
    return StoreResult(m_db, "SELECT * FROM TermInfo WHERE UserInfo1=? ORDER BY ID ASC", macAddress, nullptr,
                       resultKind, resultCode, Now());
  } catch (const DbError& e) {
    return Fail(e);
  }
}

}  // namespace vx
