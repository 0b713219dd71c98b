/*
 * Walks a query's rows and turns changes to plain C++ fields into INSERT, UPDATE and DELETE
 * statements. The derived class lists its fields in DoFieldExchange, and the mode of the
 * FieldExchange passed in decides what that one list does: collect names, load, clear, snapshot or
 * compare. Open prepares, binds, maps columns and steps to the first row; Edit or AddNew then
 * takes a snapshot, and Update writes what differs from it. Names, column map and snapshot are
 * matched by field position, so the list must run in the same order on each call.
 */
#include "db/dao_recordset.h"

#include <strings.h>

namespace vx {
namespace {
enum Kind { kLong = 0, kText = 1, kDate = 2 };
}

std::size_t Utf8Length(std::string_view text) {
  std::size_t n = 0;
  for (char c : text) {
    // UTF-8 continuation bytes look like 10xxxxxx and are skipped. "é" is C3 A9: C3 masks to C0
    // and counts, A9 masks to 80 and does not, giving 1.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  }
  return n;
}

void FieldExchange::Long(const char* column, std::int32_t& value) { Field(column, &value, kLong); }
void FieldExchange::Text(const char* column, std::string& value) { Field(column, &value, kText); }
void FieldExchange::Date(const char* column, double& value) { Field(column, &value, kDate); }

namespace {

DbValue ValueOf(const void* target, int kind) {
  // Widened because DbValue has no 32-bit alternative; SameAsSnapshot relies on finding an int64
  // here.
  if (kind == kLong) return std::int64_t{*static_cast<const std::int32_t*>(target)};
  if (kind == kText) return *static_cast<const std::string*>(target);
  return *static_cast<const double*>(target);
}

// The field still holds what the snapshot took (compared without a copy).
bool SameAsSnapshot(const DbValue& snapshot, const void* target, int kind) {
  if (kind == kLong) {
    const auto* v = std::get_if<std::int64_t>(&snapshot);
    return v != nullptr && *v == *static_cast<const std::int32_t*>(target);
  }
  if (kind == kText) {
    const auto* v = std::get_if<std::string>(&snapshot);
    return v != nullptr && *v == *static_cast<const std::string*>(target);
  }
  const auto* v = std::get_if<double>(&snapshot);
  return v != nullptr && *v == *static_cast<const double*>(target);
}

}  // namespace

void FieldExchange::Field(const char* column, void* target, int kind) {
  // Advances in every mode, even for ID, which kCompare then skips; otherwise later fields would
  // be compared with the wrong snapshot entry.
  const int index = m_index++;
  switch (m_mode) {
    case Mode::kNames:
      m_rs.m_names.push_back(column);
      m_rs.m_kinds.push_back(kind);
      break;
    case Mode::kLoad: {
      // A field the query did not select becomes 0, empty or 0.0, so nothing from an earlier row
      // lingers in it.
      const int col = m_rs.ColumnOf(index);
      const Statement& st = m_rs.m_stmt;
      if (kind == kLong) {
        *static_cast<std::int32_t*>(target) = col < 0 ? 0 : static_cast<std::int32_t>(st.Int(col));
      } else if (kind == kText) {
        auto& s = *static_cast<std::string*>(target);
        if (col < 0) {
          s.clear();
        } else {
          s.assign(st.Text(col));
        }
      } else {
        *static_cast<double*>(target) = col < 0 ? 0.0 : st.Real(col);
      }
      break;
    }
    case Mode::kDefaults:
      if (kind == kLong) {
        *static_cast<std::int32_t*>(target) = 0;
      } else if (kind == kText) {
        static_cast<std::string*>(target)->clear();
      } else {
        *static_cast<double*>(target) = 0.0;
      }
      break;
    case Mode::kSnapshot:
      m_rs.m_snapshot.push_back(ValueOf(target, kind));
      break;
    case Mode::kCompare:
      if (strcasecmp(column, "ID") == 0) break;  // the counter key is never written
      // Equality is tested before the length, so an over-long text already in the table does not
      // block an update that leaves it alone.
      if (index < static_cast<int>(m_rs.m_snapshot.size()) && SameAsSnapshot(m_rs.m_snapshot[index], target, kind)) {
        break;
      }
      // The limit counts characters, not bytes: 255 two-byte characters (510 bytes) pass. The
      // throw leaves Update before it resets m_editMode, so the caller can shorten the text and
      // call Update again.
      if (kind == kText && Utf8Length(*static_cast<const std::string*>(target)) > DaoRecordset::kMaxTextLength) {
        throw DbError(std::string("The text for the field '") + column + "' is longer than 255 characters.");
      }
      m_rs.m_dirty.push_back(index);
      m_rs.m_dirtyValues.push_back(ValueOf(target, kind));
      break;
  }
}

void DaoRecordset::NameFields() {
  // The names are gathered once per recordset. Only the pointers are kept, so column names must
  // outlive it, as string literals do.
  if (!m_names.empty()) return;
  m_names.reserve(32);
  m_kinds.reserve(32);
  FieldExchange fx(*this, FieldExchange::Mode::kNames);
  DoFieldExchange(fx);
}

void DaoRecordset::MapColumns() {
  NameFields();
  m_columnOf.assign(m_names.size(), -1);
  m_idColumn = -1;
  const int count = m_stmt.ColumnCount();
  for (int col = 0; col < count; ++col) {
    const std::string_view name = m_stmt.ColumnName(col);  // ends in a NUL, as SQLite gives it
    // SELECT * gives the columns in field order; look there first.
    if (col < static_cast<int>(m_names.size()) && strcasecmp(m_names[col], name.data()) == 0) {
      if (m_columnOf[col] < 0) m_columnOf[col] = col;
    } else {
      for (std::size_t f = 0; f < m_names.size(); ++f) {
        // A field keeps the first column that matches it; a repeated column name is ignored. For
        // "SELECT TermID, ID" with ID as field 0 and TermID as field 1, the map becomes {1, 0} and
        // m_idColumn is 1.
        if (m_columnOf[f] < 0 && strcasecmp(m_names[f], name.data()) == 0) {
          m_columnOf[f] = col;
          break;
        }
      }
    }
    if (m_idColumn < 0 && strcasecmp(name.data(), "ID") == 0) m_idColumn = col;
  }
}

void DaoRecordset::Open(const std::string& sql, std::initializer_list<DbValue> params) {
  // Hands the previous statement back first, so reopening with the same text can reuse the cached
  // one. If a later step throws before the first row is reached, m_eof is already true.
  Close();
  m_stmt = m_db.Prepare(sql);
  int index = 1;
  for (const auto& p : params) m_stmt.Bind(index++, p);
  MapColumns();
  m_eof = !m_stmt.Step();
  if (!m_eof) Load(m_loadFields);
}

void DaoRecordset::Close() {
  m_stmt = Statement();
  m_eof = true;
  m_editMode = EditMode::kNone;
}

void DaoRecordset::Load(bool fields) {
  if (fields) {
    FieldExchange fx(*this, FieldExchange::Mode::kLoad);
    DoFieldExchange(fx);
  }
  // The key is read even with field loading off, because Delete and Update address the row through
  // it.
  m_currentId = m_idColumn >= 0 ? m_stmt.Int(m_idColumn) : 0;
}

void DaoRecordset::MoveNext() {
  if (m_eof) throw DbError("No current record.");
  // Moving on drops a pending edit without writing it.
  m_editMode = EditMode::kNone;
  m_eof = !m_stmt.Step();
  if (!m_eof) Load(m_loadFields);
}

void DaoRecordset::Edit() {
  if (m_eof || m_idColumn < 0) throw DbError("No current record.");
  // With loading off the members may hold another row's values. They are filled before the
  // snapshot, or Update would compare against stale data.
  if (!m_loadFields) Load(true);
  if (!CanUpdate()) throw DbError("Cannot update. Database or object is read-only.");
  m_snapshot.clear();
  m_snapshot.reserve(m_names.size());
  FieldExchange fx(*this, FieldExchange::Mode::kSnapshot);
  DoFieldExchange(fx);
  m_editMode = EditMode::kEdit;
}

void DaoRecordset::AddNew() {
  if (!CanAppend()) throw DbError("Cannot update. Database or object is read-only.");
  // AddNew needs no open query, so the names may not have been collected yet.
  NameFields();
  FieldExchange defaults(*this, FieldExchange::Mode::kDefaults);
  DoFieldExchange(defaults);
  // The snapshot holds the cleared values, so a field set to 0 or empty text counts as unchanged
  // and is left out of the INSERT; the table default applies to it.
  m_snapshot.clear();
  m_snapshot.reserve(m_names.size());
  FieldExchange fx(*this, FieldExchange::Mode::kSnapshot);
  DoFieldExchange(fx);
  m_editMode = EditMode::kAdd;
}

void DaoRecordset::Update() {
  if (m_editMode == EditMode::kNone) throw DbError("Update or CancelUpdate without AddNew or Edit.");
  m_dirty.clear();
  m_dirtyValues.clear();
  FieldExchange fx(*this, FieldExchange::Mode::kCompare);
  DoFieldExchange(fx);
  const EditMode mode = m_editMode;
  // Cleared before the SQL runs: if the statement fails, a new Edit or AddNew is needed before the
  // next Update.
  m_editMode = EditMode::kNone;
  std::string sql;
  if (mode == EditMode::kEdit) {
    if (m_dirty.empty()) return;
    sql = std::string("UPDATE ") + TableName() + " SET ";
    for (std::size_t k = 0; k < m_dirty.size(); ++k) {
      if (k) sql += ',';
      sql += m_names[m_dirty[k]];
      sql += "=?";
    }
    // Changed Vendor and Regist give "UPDATE TermInfo SET Vendor=?,Regist=? WHERE ID=?", with the
    // values bound at 1 and 2 and the key at 3.
    sql += " WHERE ID=?";
  } else if (m_dirty.empty()) {
    // SQLite does not accept an empty column list, so a row without any set field needs this form.
    sql = std::string("INSERT INTO ") + TableName() + " DEFAULT VALUES";
  } else {
    sql = std::string("INSERT INTO ") + TableName() + " (";
    std::string values;
    for (std::size_t k = 0; k < m_dirty.size(); ++k) {
      if (k) {
        sql += ',';
        values += ',';
      }
      sql += m_names[m_dirty[k]];
      values += '?';
    }
    sql += ") VALUES (" + values + ")";
  }
  Statement st = m_db.Prepare(sql);
  int index = 1;
  for (const auto& v : m_dirtyValues) st.Bind(index++, v);
  // The loop left index one past the last value, which is the place of the key.
  if (mode == EditMode::kEdit) st.Bind(index, m_currentId);
  st.Step();
}

void DaoRecordset::Delete() {
  if (m_eof || m_idColumn < 0) throw DbError("No current record.");
  if (!CanUpdate()) throw DbError("Cannot update. Database or object is read-only.");
  Statement st = m_db.Prepare(std::string("DELETE FROM ") + TableName() + " WHERE ID=?");
  st.Bind(1, m_currentId);
  // Only the table row goes; the fields and m_currentId keep their values until MoveNext.
  st.Step();
}

}  // namespace vx
