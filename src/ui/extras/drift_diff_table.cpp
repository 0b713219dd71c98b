#include "ui/extras/drift_diff_table.h"

#include <QHeaderView>
#include <QTableWidget>

namespace vx {

namespace {

const char* const kHeaders[kDriftDiffColumnCount] = {"区分", "セクション", "キー", "項目名", "PC版", "端末版"};

QTableWidgetItem* Cell(const std::string& text) {
  auto* item = new QTableWidgetItem(QString::fromStdString(text));
  item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
  return item;
}

}  // namespace

const char* DriftChangeText(DriftChange change) {
  switch (change) {
    case DriftChange::kAdded: return "追加";
    case DriftChange::kRemoved: return "削除";
    case DriftChange::kChanged: break;
  }
  return "変更";
}

std::string DriftDiffCell(const DriftKeyRow& row, bool pcSide) {
  // Added: only the phone has the row; removed: only the PC copy has it.
  const bool present = row.change == DriftChange::kChanged || (row.change == DriftChange::kAdded) != pcSide;
  if (!row.secret) return pcSide ? row.pcValue : row.phoneValue;
  return present ? SecretDiffText(true) : std::string();
}

QTableWidget* NewDriftDiffTable(const char* objectName, QWidget* parent) {
  auto* table = new QTableWidget(0, kDriftDiffColumnCount, parent);
  table->setObjectName(QString::fromUtf8(objectName));
  QStringList headers;
  for (const char* h : kHeaders) headers << QString::fromUtf8(h);
  table->setHorizontalHeaderLabels(headers);
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->setWordWrap(false);
  table->verticalHeader()->hide();
  // Side by side: the two values share what the other columns leave, equally.
  QHeaderView* header = table->horizontalHeader();
  header->setStretchLastSection(false);
  for (int c = 0; c < kDriftDiffColumnCount; ++c) {
    const bool value = c == static_cast<int>(DriftDiffColumn::kPc) || c == static_cast<int>(DriftDiffColumn::kPhone);
    header->setSectionResizeMode(c, value ? QHeaderView::Stretch : QHeaderView::ResizeToContents);
  }
  return table;
}

void FillDriftDiff(QTableWidget* table, const std::vector<DriftKeyRow>& rows) {
  table->setRowCount(0);
  table->setRowCount(static_cast<int>(rows.size()));
  for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
    const DriftKeyRow& row = rows[r];
    table->setItem(r, static_cast<int>(DriftDiffColumn::kChange), Cell(DriftChangeText(row.change)));
    table->setItem(r, static_cast<int>(DriftDiffColumn::kSection), Cell(row.section));
    table->setItem(r, static_cast<int>(DriftDiffColumn::kKey), Cell(row.key));
    table->setItem(r, static_cast<int>(DriftDiffColumn::kLabel), Cell(row.label));
    table->setItem(r, static_cast<int>(DriftDiffColumn::kPc), Cell(DriftDiffCell(row, true)));
    table->setItem(r, static_cast<int>(DriftDiffColumn::kPhone), Cell(DriftDiffCell(row, false)));
  }
}

}  // namespace vx
