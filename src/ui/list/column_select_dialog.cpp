#include "ui/list/column_select_dialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace vx {

ColumnSelectDialog::ColumnSelectDialog(const ColumnFlags& flags, QWidget* owner) : QDialog(owner) {
  setWindowTitle(QStringLiteral("一覧表示項目選択"));
  auto* grid = new QGridLayout;
  int i = 0;
  for (const ListColumnDef& def : ListColumnTable()) {
    auto* box = new QCheckBox(QString::fromUtf8(def.header), this);
    const int flag = FlagIndex(def.column);
    if (flag < 0) {
      box->setChecked(true);
      box->setEnabled(false);
    } else {
      box->setChecked(flags[flag] == 1);
    }
    m_boxes[static_cast<int>(def.column)] = box;
    grid->addWidget(box, i % 8, i / 8);
    ++i;
  }
  m_ok = new QPushButton(QStringLiteral("設定"), this);
  m_cancel = new QPushButton(QStringLiteral("キャンセル"), this);
  m_ok->setDefault(true);
  connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(m_ok);
  buttons->addWidget(m_cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addLayout(buttons);
}

ColumnFlags ColumnSelectDialog::Flags() const {
  ColumnFlags flags{};
  for (const ListColumnDef& def : ListColumnTable()) {
    const int flag = FlagIndex(def.column);
    if (flag >= 0) flags[flag] = m_boxes[static_cast<int>(def.column)]->isChecked() ? 1 : 0;
  }
  return flags;
}

}  // namespace vx
