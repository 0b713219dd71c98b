#include "ui/list/column_popup_dialog.h"

#include <QHBoxLayout>
#include <QPushButton>

namespace vx {

ColumnPopupDialog::ColumnPopupDialog(int capabilities, QWidget* owner) : QDialog(owner) {
  setWindowTitle(QStringLiteral("表示条件設定"));
  m_descending = new QPushButton(QStringLiteral("降順"), this);
  m_ascending = new QPushButton(QStringLiteral("昇順"), this);
  m_filter = new QPushButton(QStringLiteral("フィルタ設定..."), this);
  auto* layout = new QHBoxLayout(this);
  for (QPushButton* b : {m_descending, m_ascending, m_filter}) {
    b->setAutoDefault(false);
    layout->addWidget(b);
  }
  const bool sort = (capabilities & 2) != 0;
  m_descending->setEnabled(sort);
  m_ascending->setEnabled(sort);
  m_filter->setEnabled((capabilities & 1) != 0);
  connect(m_descending, &QPushButton::clicked, this, [this] { done(kDescending); });
  connect(m_ascending, &QPushButton::clicked, this, [this] { done(kAscending); });
  connect(m_filter, &QPushButton::clicked, this, [this] { done(kFilter); });
}

}  // namespace vx
