#include "ui/maintenance/remote_update_dialog.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/app_state.h"
#include "app/messages.h"

namespace vx {

RemoteUpdateDialog::RemoteUpdateDialog(AppState& state, QWidget* owner) : QDialog(owner), m_state(state) {
  setModal(false);
  setWindowTitle(QStringLiteral("リモートファイル更新中"));
  setWindowFlag(Qt::WindowCloseButtonHint, false);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("電話機からの要求により設定ファイルを書き込み中です"), this));
  for (int i = 0; i < kLines; ++i) {
    auto* label = new QLabel(this);
    // A terminal ID must be readable whole; the line grows with it.
    label->setTextFormat(Qt::PlainText);
    label->setObjectName(QStringLiteral("line%1").arg(kFirstLineId + i));
    m_lines[static_cast<std::size_t>(i)] = label;
    layout->addWidget(label);
  }
  auto* buttons = new QHBoxLayout;
  m_ok = new QPushButton(QStringLiteral("OK"), this);
  m_ok->setVisible(false);
  m_ok->setAutoDefault(false);
  m_abort = new QPushButton(QStringLiteral("中止"), this);
  m_abort->setAutoDefault(false);
  buttons->addStretch();
  buttons->addWidget(m_ok);
  buttons->addWidget(m_abort);
  buttons->addStretch();
  layout->addLayout(buttons);
  setMinimumWidth(360);
  connect(m_abort, &QPushButton::clicked, this, &RemoteUpdateDialog::OnAbort);
}

void RemoteUpdateDialog::SetLines(const std::array<std::string, kLines>& lines) {
  for (int i = 0; i < kLines; ++i)
    m_lines[static_cast<std::size_t>(i)]->setText(QString::fromStdString(lines[static_cast<std::size_t>(i)]));
  adjustSize();
}

void RemoteUpdateDialog::EnableAbort() { m_abort->setEnabled(true); }

void RemoteUpdateDialog::OnAbort() {
  m_abort->setEnabled(false);
  const ThreadId ui = m_state.uiThreadId.load();
  m_state.router.PostToThread(ui, Message{UM_REMOTE_UPDATE_ABORT, 0, 0, nullptr});
}

void RemoteUpdateDialog::closeEvent(QCloseEvent* e) { e->ignore(); }

void RemoteUpdateDialog::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) return;
  QDialog::keyPressEvent(e);
}

}  // namespace vx
