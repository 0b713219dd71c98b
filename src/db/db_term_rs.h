#pragma once
// Recordset of table `TermInfo`, one row per terminal.
#include <cstdint>
#include <string>

#include "db/dao_recordset.h"
#include "db/terminal_records.h"

namespace vx {

class CDBTermRS : public DaoRecordset {
 public:
  explicit CDBTermRS(DbConnection& db) : DaoRecordset(db) {}
  const char* TableName() const override { return "TermInfo"; }

  // The current row as a list entry (terminal ID trimmed), read straight from
  // the row without passing through the fields.
  void ReadEntry(TerminalEntry& entry) const;
  // The current row's fields as a whole record.
  void CopyTo(TermInfoRecord& record) const;

  std::int32_t m_ID = 0;
  std::string m_TermID;
  std::string m_IPAddr;
  std::string m_Vendor;
  std::string m_MachineName;
  std::string m_MachineType;
  std::string m_Info03;
  std::string m_Info04;
  std::string m_VerBoot;
  std::string m_VerApli;
  std::string m_VerInfo1;
  std::string m_VerInfo2;
  std::string m_VerInfo3;
  std::string m_TermTypeInfo1;
  std::string m_TermTypeInfo2;
  std::string m_UserInfo1;
  std::string m_UserInfo2;
  std::int32_t m_Regist = 0;
  double m_EntryDate = 0.0;
  std::int32_t m_TermIDAlert = 0;
  std::int32_t m_IPAddrAlert = 0;
  std::int32_t m_TermEntryType = 0;
  std::int32_t m_ResultKind = 0;
  std::int32_t m_ResultCode = 0;
  double m_ResultDate = 0.0;

 protected:
  void DoFieldExchange(FieldExchange& fx) override;
};

}  // namespace vx
