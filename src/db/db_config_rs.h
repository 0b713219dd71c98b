/*
 * Maps the settings columns onto plain members, so that Open fills them and Edit followed by
 * Update writes back just the changed ones.
 */
#pragma once
// Recordset of table `ConfigInfo`, the one row of system settings.
#include <cstdint>
#include <string>

#include "db/dao_recordset.h"

namespace vx {

class CDBConfigRS : public DaoRecordset {
 public:
  explicit CDBConfigRS(DbConnection& db) : DaoRecordset(db) {}
  const char* TableName() const override { return "ConfigInfo"; }

  std::int32_t m_ID = 0;
  std::int32_t m_UDPPort = 0;
  std::int32_t m_FTPMode = 0;
  std::int32_t m_EntryInt = 0;
  std::string m_EditerPath;

 protected:
  void DoFieldExchange(FieldExchange& fx) override {
    // Loaded with the rest, yet skipped when Update collects changes.
    fx.Long("ID", m_ID);
    fx.Long("UDPPort", m_UDPPort);
    fx.Long("FTPMode", m_FTPMode);
    fx.Long("EntryInt", m_EntryInt);
    fx.Text("EditerPath", m_EditerPath);
  }
};

}  // namespace vx
