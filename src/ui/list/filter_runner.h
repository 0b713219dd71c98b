#pragma once
// Opens the filter dialog of a list column on the condition's values and,
// when it ends with OK, copies the dialog's values back into the condition.
// Columns without a filter open nothing.
#include <functional>

#include "db/list_condition.h"

class QWidget;

namespace vx {

class FilterDialogBase;
class MessageService;

class FilterRunner {
 public:
  // Runs a dialog modally and returns its result; tests answer by script.
  using Exec = std::function<int(FilterDialogBase&)>;

  FilterRunner(MessageService& messages, QWidget* parent) : m_messages(messages), m_parent(parent) {}
  void SetExec(Exec exec) { m_exec = std::move(exec); }

  // True when the dialog of `columnNumber` ended with OK (also through "解除").
  bool Run(int columnNumber, ListCondition& condition);

 private:
  int ExecDialog(FilterDialogBase& dialog);

  MessageService& m_messages;
  QWidget* m_parent;
  Exec m_exec;
};

}  // namespace vx
