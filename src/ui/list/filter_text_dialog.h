#pragma once
// The two-condition text filters: terminal ID, IP address, MAC address and
// the boot and application versions. Two edits, two comparison lists and the
// "または"/"かつ" radios; the values are stored exactly as typed.
#include "ui/list/filter_dialog_base.h"

class QLineEdit;
class QRadioButton;

namespace vx {

class FilterTextDialog : public FilterDialogBase {
  Q_OBJECT
 public:
  // `columnNumber` is 1, 2, 8, 9 or 10 (list column numbers).
  FilterTextDialog(MessageService& messages, int columnNumber, const TextFilterValues& values,
                   QWidget* parent = nullptr);

  const TextFilterValues& Values() const { return m_values; }

  QLineEdit* edit1() const { return m_edit1; }
  QLineEdit* edit2() const { return m_edit2; }
  QComboBox* list1() const { return m_list1; }
  QComboBox* list2() const { return m_list2; }
  QRadioButton* orRadio() const { return m_or; }
  QRadioButton* andRadio() const { return m_and; }

 protected:
  void OnOk() override;
  void OnClear() override { m_values = {}; }

 private:
  const TextFilterRules& m_rules;
  TextFilterValues m_values;
  QLineEdit* m_edit1 = nullptr;
  QLineEdit* m_edit2 = nullptr;
  QComboBox* m_list1 = nullptr;
  QComboBox* m_list2 = nullptr;
  QRadioButton* m_or = nullptr;
  QRadioButton* m_and = nullptr;
};

}  // namespace vx
