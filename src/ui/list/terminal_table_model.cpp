/*
 * Serves the terminal list to a Qt view as a flat, read-only table. Columns with their headers and
 * the rows are replaced independently, each inside a model reset, so views drop their old indexes
 * and selection. Cell texts are not stored: data() asks CellText for the entry and column each
 * time a view needs one.
 */
#include "ui/list/terminal_table_model.h"

namespace vx {

TerminalTableModel::TerminalTableModel(QObject* parent) : QAbstractTableModel(parent) {}

void TerminalTableModel::SetColumns(std::vector<ListColumn> columns, std::vector<QString> headers) {
  beginResetModel();
  m_columns = std::move(columns);
  m_headers = std::move(headers);
  // headerData checks the section only against m_columns, so both vectors must have the same size:
  // missing headers become empty, surplus ones are cut.
  m_headers.resize(m_columns.size());
  endResetModel();
}

void TerminalTableModel::SetEntries(std::vector<TerminalEntry> entries) {
  beginResetModel();
  m_entries = std::move(entries);
  endResetModel();
}

// Puts the new rows in and hands the previous ones back to the caller without copying any entry.
std::vector<TerminalEntry> TerminalTableModel::SwapEntries(std::vector<TerminalEntry> entries) {
  beginResetModel();
  std::swap(m_entries, entries);
  endResetModel();
  return entries;
}

void TerminalTableModel::Clear() {
  // An empty model sends no reset, so views keep their state.
  if (m_entries.empty()) return;
  beginResetModel();
  m_entries.clear();
  // clear() alone keeps the capacity; this asks for the memory of a long list to be given back.
  m_entries.shrink_to_fit();
  endResetModel();
}

// Position among the shown columns, which shifts as others are hidden; -1 when the column isn't
// shown.
int TerminalTableModel::ColumnIndex(ListColumn column) const {
  for (std::size_t i = 0; i < m_columns.size(); ++i) {
    if (m_columns[i] == column) return static_cast<int>(i);
  }
  return -1;
}

int TerminalTableModel::rowCount(const QModelIndex& parent) const {
  // A valid parent is a cell, and cells have no children in a flat table.
  return parent.isValid() ? 0 : static_cast<int>(m_entries.size());
}

int TerminalTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
}

QVariant TerminalTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount()) return {};
  if (role == Qt::DisplayRole) {
    return QString::fromStdString(CellText(m_entries[index.row()], m_columns[index.column()]));
  }
  if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
  return {};
}

QVariant TerminalTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // Vertical headers get no data from here, so rows carry no numbers.
  if (orientation != Qt::Horizontal || section < 0 || section >= columnCount()) return {};
  if (role == Qt::DisplayRole) return m_headers[section];
  if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
  return {};
}

Qt::ItemFlags TerminalTableModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

}  // namespace vx
