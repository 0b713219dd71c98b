#include "ui/extras/report_table_model.h"

namespace vx {

void ReportTableModel::SetTable(std::shared_ptr<const void> owner, const ReportTable* table) {
  beginResetModel();
  m_owner = std::move(owner);
  m_table = table;
  endResetModel();
}

int ReportTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() || !m_table ? 0 : static_cast<int>(m_table->rows.size());
}

int ReportTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() || !m_table ? 0 : static_cast<int>(m_table->header.size());
}

QVariant ReportTableModel::data(const QModelIndex& index, int role) const {
  if (!m_table || !index.isValid() || index.row() >= rowCount() || index.column() >= columnCount()) return {};
  const auto column = static_cast<std::size_t>(index.column());
  if (role == Qt::DisplayRole) {
    const auto& row = m_table->rows[static_cast<std::size_t>(index.row())];
    return column < row.size() ? QString::fromStdString(row[column]) : QString();
  }
  if (role == Qt::TextAlignmentRole) {
    const bool numeric = column < m_table->numeric.size() && m_table->numeric[column];
    return QVariant::fromValue(Qt::Alignment((numeric ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter));
  }
  return {};
}

QVariant ReportTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (!m_table || role != Qt::DisplayRole || orientation != Qt::Horizontal) return {};
  if (section < 0 || section >= columnCount()) return {};
  return QString::fromStdString(m_table->header[static_cast<std::size_t>(section)]);
}

}  // namespace vx
