#pragma once
// "表示条件設定": the popup of a column header, offering the sort directions
// and the column's filter dialog as far as the column allows them.
#include <QDialog>

class QPushButton;

namespace vx {

class ColumnPopupDialog : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kDescending = 11;
  static constexpr int kAscending = 12;
  static constexpr int kFilter = 13;

  // `capabilities`: bit 0 filter allowed, bit 1 sort allowed.
  explicit ColumnPopupDialog(int capabilities, QWidget* owner = nullptr);

  QPushButton* descendingButton() const { return m_descending; }
  QPushButton* ascendingButton() const { return m_ascending; }
  QPushButton* filterButton() const { return m_filter; }

 private:
  QPushButton* m_descending = nullptr;
  QPushButton* m_ascending = nullptr;
  QPushButton* m_filter = nullptr;
};

}  // namespace vx
