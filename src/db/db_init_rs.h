/*
 * Ties the setup range's columns to plain members, which the base recordset loads and, after Edit
 * or AddNew, writes back where changed.
 */
#pragma once
// Recordset of table `InitInfo`, the initial-setup range.
#include <cstdint>
#include <string>

#include "db/dao_recordset.h"

namespace vx {

class CDBInitRS : public DaoRecordset {
 public:
  explicit CDBInitRS(DbConnection& db) : DaoRecordset(db) {}
  const char* TableName() const override { return "InitInfo"; }

  std::int32_t m_ID = 0;
  std::string m_StartNo;
  std::int32_t m_SetRange = 0;

 protected:
  void DoFieldExchange(FieldExchange& fx) override {
    fx.Long("ID", m_ID);
    // Exchanged as text, so leading zeros survive.
    fx.Text("StartNo", m_StartNo);
    fx.Long("SetRange", m_SetRange);
  }
};

}  // namespace vx
