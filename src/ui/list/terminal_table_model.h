#pragma once
// The terminal list as a table model: one row per entry of the loaded list,
// one column per existing list column. Cell texts are computed when the view
// asks for them, so a fill costs the same for ten rows or a hundred thousand.
#include <QAbstractTableModel>
#include <QString>

#include <vector>

#include "db/terminal_records.h"
#include "ui/list/list_columns.h"

namespace vx {

class TerminalTableModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit TerminalTableModel(QObject* parent = nullptr);

  // New columns with their header texts; the rows stay.
  void SetColumns(std::vector<ListColumn> columns, std::vector<QString> headers);
  // The entry list shown from now on; the model owns it.
  void SetEntries(std::vector<TerminalEntry> entries);
  // Puts `entries` in and gives the earlier rows back (to be freed elsewhere).
  std::vector<TerminalEntry> SwapEntries(std::vector<TerminalEntry> entries);
  // Deletes every entry.
  void Clear();

  const std::vector<TerminalEntry>& Entries() const { return m_entries; }
  std::vector<TerminalEntry>& MutableEntries() { return m_entries; }
  const std::vector<ListColumn>& Columns() const { return m_columns; }
  // Model column of a list column, or -1 when it does not exist.
  int ColumnIndex(ListColumn column) const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  std::vector<ListColumn> m_columns;
  std::vector<QString> m_headers;
  std::vector<TerminalEntry> m_entries;
};

}  // namespace vx
