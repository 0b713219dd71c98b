#pragma once
// The two-condition date filters: registration date and result date. Year,
// month and day edits per row, two comparison lists, "または"/"かつ".
#include <array>

#include "ui/list/filter_dialog_base.h"

class QLineEdit;
class QRadioButton;

namespace vx {

class FilterDateDialog : public FilterDialogBase {
  Q_OBJECT
 public:
  // `columnNumber` is 13 (registration date) or 16 (result date).
  FilterDateDialog(MessageService& messages, int columnNumber, const DateFilterValues& values,
                   QWidget* parent = nullptr);

  const DateFilterValues& Values() const { return m_values; }

  // The edit of a DateField.
  QLineEdit* edit(DateField field) const { return m_edits[field - 1]; }
  QComboBox* list1() const { return m_list1; }
  QComboBox* list2() const { return m_list2; }
  QRadioButton* orRadio() const { return m_or; }
  QRadioButton* andRadio() const { return m_and; }

 protected:
  void OnOk() override;
  void OnClear() override { m_values = {}; }

 private:
  DateFilterValues m_values;
  std::array<QLineEdit*, 6> m_edits{};
  QComboBox* m_list1 = nullptr;
  QComboBox* m_list2 = nullptr;
  QRadioButton* m_or = nullptr;
  QRadioButton* m_and = nullptr;
};

}  // namespace vx
