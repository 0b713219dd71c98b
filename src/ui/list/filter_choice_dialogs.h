#pragma once
// The filters without free-form checks: one-condition text (vendor, machine
// name), two-list choices (alert, result) and radio choices (entry kind, SIP
// registration).
#include <vector>

#include "ui/list/filter_dialog_base.h"

class QLineEdit;
class QRadioButton;

namespace vx {

// Vendor (column 5) and machine name (column 6): one edit and a two-entry list.
class FilterSingleDialog : public FilterDialogBase {
  Q_OBJECT
 public:
  FilterSingleDialog(MessageService& messages, int columnNumber, const std::string& value, int code,
                     QWidget* parent = nullptr);
  const std::string& Value() const { return m_value; }
  int Code() const { return m_code; }
  QLineEdit* edit() const { return m_edit; }
  QComboBox* list() const { return m_list; }

 protected:
  void OnOk() override;
  void OnClear() override;

 private:
  std::string m_value;
  int m_code = 0;
  QLineEdit* m_edit = nullptr;
  QComboBox* m_list = nullptr;
};

// Alert (column 15) and result (column 3): both codes are set only when both lists have a selection.
class FilterListsDialog : public FilterDialogBase {
  Q_OBJECT
 public:
  FilterListsDialog(MessageService& messages, int columnNumber, int code1, int code2, QWidget* parent = nullptr);
  int Code1() const { return m_code1; }
  int Code2() const { return m_code2; }
  QComboBox* list1() const { return m_list1; }
  QComboBox* list2() const { return m_list2; }

 protected:
  void OnOk() override;
  void OnClear() override { m_code1 = m_code2 = 0; }

 private:
  int m_code1 = 0;
  int m_code2 = 0;
  QComboBox* m_list1 = nullptr;
  QComboBox* m_list2 = nullptr;
};

// Entry kind (column 4) and SIP registration (column 12); no "解除".
class FilterRadioDialog : public FilterDialogBase {
  Q_OBJECT
 public:
  FilterRadioDialog(MessageService& messages, int columnNumber, int code, QWidget* parent = nullptr);
  int Code() const { return m_code; }
  // The radios in the dialog's order.
  const std::vector<QRadioButton*>& radios() const { return m_radios; }

 protected:
  void OnOk() override;

 private:
  int m_code = 0;
  std::vector<QRadioButton*> m_radios;
  std::vector<int> m_codes;  // code of each radio; the last one stands for 0
};

}  // namespace vx
