#pragma once
// Recordset of table `ListCondInfo`, the stored display condition. The fields
// live in a ListCondition, which carries the same names.
#include <cstdint>

#include "db/dao_recordset.h"
#include "db/list_condition.h"

namespace vx {

class CDBCondRS : public DaoRecordset {
 public:
  explicit CDBCondRS(DbConnection& db) : DaoRecordset(db) {}
  const char* TableName() const override { return "ListCondInfo"; }

  std::int32_t m_ID = 0;
  ListCondition m_condition;

 protected:
  void DoFieldExchange(FieldExchange& fx) override;
};

}  // namespace vx
