#pragma once
// What every list filter dialog shares: the caption, OK, "ｷｬﾝｾﾙ", the optional
// "解除", and the input error message with the focus on the offending edit.
#include <QDialog>

#include <string>
#include <vector>

#include "ui/list/filter_rules.h"

class QBoxLayout;
class QComboBox;
class QPushButton;
class QWidget;

namespace vx {

class MessageService;

class FilterDialogBase : public QDialog {
  Q_OBJECT
 public:
  QPushButton* okButton() const { return m_ok; }
  QPushButton* cancelButton() const { return m_cancel; }
  // Null in the dialogs without "解除".
  QPushButton* clearButton() const { return m_clear; }
  // Whether the dialog ended through "解除".
  bool Cleared() const { return m_cleared; }

 protected:
  FilterDialogBase(MessageService& messages, const QString& caption, bool withClear, QWidget* parent);
  // Adds the buttons below the dialog's own rows; call at the end of construction.
  void FinishLayout(QBoxLayout* body);
  // Shows the error with caption "入力エラー" and focuses `edit`.
  void ShowInputError(const FilterInputError& error, QWidget* edit);
  // A drop-down list of the texts, without selection.
  static QComboBox* MakeList(const std::vector<std::string>& texts, QWidget* parent);

  // OK: validate and accept() or stay open; "解除": empty the copy.
  virtual void OnOk() = 0;
  virtual void OnClear() {}

  MessageService& m_messages;

 private:
  QPushButton* m_ok = nullptr;
  QPushButton* m_cancel = nullptr;
  QPushButton* m_clear = nullptr;
  bool m_cleared = false;
};

}  // namespace vx
