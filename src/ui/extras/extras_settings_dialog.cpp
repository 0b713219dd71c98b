#include "ui/extras/extras_settings_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "app/message_service.h"
#include "extras/extras_hub.h"
#include "ui/extras/keyring_switch.h"

namespace vx {

namespace {

const char kTitle[] = "拡張設定";
const std::string kSaveFailed = "拡張設定を保存できませんでした。\n";

QSpinBox* NewSpin(const char* name, ExtrasRange range, int value, const char* suffix, QWidget* parent) {
  auto* spin = new QSpinBox(parent);
  spin->setObjectName(QString::fromUtf8(name));
  spin->setRange(range.low, range.high);
  spin->setValue(value);
  if (suffix != nullptr) spin->setSuffix(QString::fromUtf8(suffix));
  return spin;
}

}  // namespace

ExtrasSettingsDialog::ExtrasSettingsDialog(ExtrasHub& hub, MessageService& messages, std::string programFolder,
                                           QWidget* parent, KeyringSwitch* keyring)
    : QDialog(parent),
      m_hub(hub),
      m_messages(messages),
      m_programFolder(std::move(programFolder)),
      m_keyring(keyring) {
  setWindowTitle(QString::fromUtf8(kTitle));
  const ExtrasSettings s = m_hub.Settings();
  auto* layout = new QVBoxLayout(this);

  auto* verify = new QGroupBox(QStringLiteral("書込後検証"), this);
  auto* verifyForm = new QFormLayout(verify);
  m_reportWait = NewSpin("reportWait", kReportWaitRange, s.reportWaitSec, " 秒", verify);
  m_queryRounds = NewSpin("queryRounds", kQueryRoundsRange, s.queryRounds, " 回", verify);
  m_queryInterval = NewSpin("queryInterval", kQueryIntervalRange, s.queryIntervalSec, " 秒", verify);
  verifyForm->addRow(QStringLiteral("再起動後の報告を待つ時間(&T):"), m_reportWait);
  verifyForm->addRow(QStringLiteral("端末情報取得の回数(&Q):"), m_queryRounds);
  verifyForm->addRow(QStringLiteral("端末情報取得の間隔(&R):"), m_queryInterval);
  layout->addWidget(verify);

  auto* guard = new QGroupBox(QStringLiteral("一括操作の確認"), this);
  auto* guardForm = new QFormLayout(guard);
  m_threshold = NewSpin("guardThreshold", kGuardThresholdRange, s.guardThreshold, " 台", guard);
  guardForm->addRow(QStringLiteral("これより多い端末で確認する(&G):"), m_threshold);
  layout->addWidget(guard);

  if (m_keyring != nullptr) {
    auto* keyringGroup = new QGroupBox(QStringLiteral("FTP パスワード"), this);
    auto* keyringLayout = new QVBoxLayout(keyringGroup);
    m_keyringBox = new QCheckBox(QString::fromUtf8(KeyringSwitch::Caption()), keyringGroup);
    m_keyringBox->setObjectName(QStringLiteral("keyring"));
    m_keyringBox->setChecked(m_keyring->Enabled());
    keyringLayout->addWidget(m_keyringBox);
    layout->addWidget(keyringGroup);
  }

  auto* buttons = new QDialogButtonBox(this);
  buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole)->setObjectName(QStringLiteral("ok"));
  buttons->addButton(QStringLiteral("ｷｬﾝｾﾙ"), QDialogButtonBox::RejectRole)->setObjectName(QStringLiteral("cancel"));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
}

void ExtrasSettingsDialog::accept() {
  // A value typed but not yet committed by the spin box counts as entered.
  for (QSpinBox* spin : {m_reportWait, m_queryRounds, m_queryInterval, m_threshold}) spin->interpretText();
  ExtrasSettings s = m_hub.Settings();
  s.reportWaitSec = m_reportWait->value();
  s.queryRounds = m_queryRounds->value();
  s.queryIntervalSec = m_queryInterval->value();
  s.guardThreshold = m_threshold->value();
  if (!SaveExtrasParameters(m_programFolder, s)) {
    m_messages.AppMessageBox(1, 2, kSaveFailed + ExtrasIniPath(m_programFolder), kTitle, MB_ICONSTOP | MB_OK);
    return;
  }
  m_hub.ApplySettings(s);
  // The switch asks its own questions; off stays off when no keyring answers.
  if (m_keyring != nullptr) m_keyringBox->setChecked(m_keyring->Apply(m_keyringBox->isChecked()));
  QDialog::accept();
}

}  // namespace vx
