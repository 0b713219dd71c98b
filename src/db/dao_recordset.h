#pragma once
// The common part of the register's recordsets: a query opened on the shared
// connection, walked forward row by row, with the current row's columns in the
// derived class's fields. Edit/AddNew followed by Update write back only the
// fields that changed (so a text column that was never set stays NULL, as the
// table default). Every failure throws DbError; the operation that opened the
// recordset catches it.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "db/db_connection.h"

namespace vx {

class DaoRecordset;

// Passed to DoFieldExchange; the derived class names its fields in table order.
class FieldExchange {
 public:
  void Long(const char* column, std::int32_t& value);
  void Text(const char* column, std::string& value);
  void Date(const char* column, double& value);

 private:
  friend class DaoRecordset;
  enum class Mode { kNames, kLoad, kDefaults, kSnapshot, kCompare };
  FieldExchange(DaoRecordset& rs, Mode mode) : m_rs(rs), m_mode(mode) {}
  void Field(const char* column, void* target, int kind);
  DaoRecordset& m_rs;
  Mode m_mode;
  int m_index = 0;
};

class DaoRecordset {
 public:
  static constexpr std::size_t kMaxTextLength = 255;

  explicit DaoRecordset(DbConnection& db) : m_db(db) {}
  virtual ~DaoRecordset() = default;
  DaoRecordset(const DaoRecordset&) = delete;
  DaoRecordset& operator=(const DaoRecordset&) = delete;

  // Runs the Jet SQL text with its parameters and moves to the first row.
  void Open(const std::string& sql, std::initializer_list<DbValue> params = {});
  void Close();
  bool IsOpen() const { return static_cast<bool>(m_stmt); }
  bool IsEOF() const { return m_eof; }
  void MoveNext();

  bool CanUpdate() const { return !m_db.IsReadOnly(); }
  bool CanAppend() const { return !m_db.IsReadOnly(); }
  void Edit();
  void AddNew();
  void Update();
  void Delete();

  // With field loading off, moving only positions the row (for readers that
  // take the columns straight from the row).
  void SetFieldLoading(bool on) { m_loadFields = on; }

  // Key of the current row (the table's `ID`).
  std::int64_t CurrentId() const { return m_currentId; }
  virtual const char* TableName() const = 0;

 protected:
  virtual void DoFieldExchange(FieldExchange& fx) = 0;
  const Statement& Row() const { return m_stmt; }
  // Result column of a field (by its position in DoFieldExchange), -1 if absent.
  int ColumnOf(int field) const { return field < static_cast<int>(m_columnOf.size()) ? m_columnOf[field] : -1; }

 private:
  friend class FieldExchange;
  enum class EditMode { kNone, kEdit, kAdd };
  void NameFields();
  void MapColumns();
  void Load(bool fields);

  DbConnection& m_db;
  Statement m_stmt;
  bool m_eof = true;
  bool m_loadFields = true;
  std::int64_t m_currentId = 0;
  EditMode m_editMode = EditMode::kNone;
  std::vector<const char*> m_names;
  std::vector<int> m_kinds;
  std::vector<int> m_columnOf;
  int m_idColumn = -1;
  std::vector<DbValue> m_snapshot;
  std::vector<int> m_dirty;
  std::vector<DbValue> m_dirtyValues;
};

// Number of characters (code points) in UTF-8 text.
std::size_t Utf8Length(std::string_view text);

}  // namespace vx
