#pragma once
// "一覧表示項目選択": one check box per column of the list, initialised from
// the display condition; the result column is always on and cannot be changed.
#include <QDialog>

#include <array>

#include "ui/list/list_columns.h"

class QCheckBox;
class QPushButton;

namespace vx {

class ColumnSelectDialog : public QDialog {
  Q_OBJECT
 public:
  explicit ColumnSelectDialog(const ColumnFlags& flags, QWidget* owner = nullptr);

  // The flags as the boxes stand.
  ColumnFlags Flags() const;
  QCheckBox* Box(ListColumn column) const { return m_boxes[static_cast<int>(column)]; }
  QPushButton* okButton() const { return m_ok; }
  QPushButton* cancelButton() const { return m_cancel; }

 private:
  std::array<QCheckBox*, kListColumnCount> m_boxes{};
  QPushButton* m_ok = nullptr;
  QPushButton* m_cancel = nullptr;
};

}  // namespace vx
