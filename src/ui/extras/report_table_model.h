#pragma once
// One table of a report tab as a Qt model: texts computed when asked for, so
// a tab of a hundred thousand phones costs no more to show than one of ten.
#include <QAbstractTableModel>

#include <memory>

#include "extras/report_tables.h"

namespace vx {

class ReportTableModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  using QAbstractTableModel::QAbstractTableModel;
  // `owner` keeps `table` alive for as long as the model shows it.
  void SetTable(std::shared_ptr<const void> owner, const ReportTable* table);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

 private:
  std::shared_ptr<const void> m_owner;
  const ReportTable* m_table = nullptr;
};

}  // namespace vx
