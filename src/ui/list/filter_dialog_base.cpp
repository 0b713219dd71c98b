#include "ui/list/filter_dialog_base.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/message_service.h"

namespace vx {

FilterDialogBase::FilterDialogBase(MessageService& messages, const QString& caption, bool withClear, QWidget* parent)
    : QDialog(parent), m_messages(messages) {
  setWindowTitle(caption);
  setModal(true);
  m_ok = new QPushButton("OK", this);
  m_ok->setDefault(true);
  m_cancel = new QPushButton("ｷｬﾝｾﾙ", this);
  if (withClear) m_clear = new QPushButton("解除", this);
  connect(m_ok, &QPushButton::clicked, this, [this] { OnOk(); });
  connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
  if (m_clear != nullptr) {
    connect(m_clear, &QPushButton::clicked, this, [this] {
      OnClear();
      m_cleared = true;
      accept();
    });
  }
}

void FilterDialogBase::FinishLayout(QBoxLayout* body) {
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  if (m_clear != nullptr) buttons->addWidget(m_clear);
  buttons->addWidget(m_ok);
  buttons->addWidget(m_cancel);
  body->addLayout(buttons);
  setLayout(body);
}

void FilterDialogBase::ShowInputError(const FilterInputError& error, QWidget* edit) {
  m_messages.AppMessageBox(error.width, error.lines, error.text, "入力エラー", MB_ICONEXCLAMATION);
  if (edit != nullptr) edit->setFocus(Qt::OtherFocusReason);
}

QComboBox* FilterDialogBase::MakeList(const std::vector<std::string>& texts, QWidget* parent) {
  auto* list = new QComboBox(parent);
  for (const std::string& t : texts) list->addItem(QString::fromStdString(t));
  list->setCurrentIndex(-1);
  return list;
}

}  // namespace vx
