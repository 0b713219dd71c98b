/*
 * Builds the settings form from the current values of the hub and its drift check, and writes the
 * edited values back on OK. The keyring and drift groups are built only when their objects exist,
 * so their widget pointers can stay null. The constructor only reads settings; accept() does all
 * the writing. It saves to the file first and hands values to the running objects only after the
 * saves succeeded.
 */
#include "ui/extras/extras_settings_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimeEdit>
#include <QVBoxLayout>

#include "app/message_service.h"
#include "extras/extras_hub.h"
#include "ui/extras/keyring_switch.h"

namespace vx {

namespace {

const char kTitle[] = "拡張設定";
const std::string kSaveFailed = "拡張設定を保存できませんでした。\n";

// The range is set before the value because QSpinBox clamps to the range in force; in the other
// order, a value above the default maximum of 99 would be cut. A null suffix leaves the number
// bare.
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

  // Without a switch the group is left out and m_keyringBox stays null, so accept() tests
  // m_keyring before it touches the box.
  if (m_keyring != nullptr) {
    auto* keyringGroup = new QGroupBox(QStringLiteral("FTP パスワード"), this);
    auto* keyringLayout = new QVBoxLayout(keyringGroup);
    m_keyringBox = new QCheckBox(QString::fromUtf8(KeyringSwitch::Caption()), keyringGroup);
    m_keyringBox->setObjectName(QStringLiteral("keyring"));
    m_keyringBox->setChecked(m_keyring->Enabled());
    keyringLayout->addWidget(m_keyringBox);
    layout->addWidget(keyringGroup);
  }

  // 設定ドリフト検査: 「毎日 hh:mm に実行」 and the keys whose differences do not count.
  if (DriftCheck* drift = m_hub.Drift()) {
    const DriftSettings d = drift->Settings();
    auto* group = new QGroupBox(QStringLiteral("設定ドリフト検査"), this);
    auto* form = new QFormLayout(group);
    auto* daily = new QHBoxLayout;
    m_driftDaily = new QCheckBox(QStringLiteral("毎日(&D)"), group);
    m_driftDaily->setObjectName(QStringLiteral("driftDaily"));
    // A negative dailyMinute means no daily run; 0 is midnight and counts as on.
    m_driftDaily->setChecked(d.dailyMinute >= 0);
    m_driftTime = new QTimeEdit(group);
    m_driftTime->setObjectName(QStringLiteral("driftTime"));
    m_driftTime->setDisplayFormat(QStringLiteral("HH:mm"));
    // dailyMinute counts minutes from midnight: 205 shows as 03:25 (205 / 60 = 3, 205 % 60 = 25).
    // When the daily run is off, 03:00 is only a starting proposal.
    m_driftTime->setTime(d.dailyMinute >= 0 ? QTime(d.dailyMinute / 60, d.dailyMinute % 60) : QTime(3, 0));
    // Set by hand once, because the box got its state before the connection below existed and
    // toggled reports only later changes.
    m_driftTime->setEnabled(m_driftDaily->isChecked());
    connect(m_driftDaily, &QCheckBox::toggled, m_driftTime, &QWidget::setEnabled);
    daily->addWidget(m_driftDaily);
    daily->addWidget(m_driftTime);
    daily->addWidget(new QLabel(QStringLiteral("に実行"), group));
    daily->addStretch(1);
    form->addRow(daily);
    std::string keys;
    // Joins the keys with a comma before each one but the first; accept() splits the text at the
    // same character.
    for (const std::string& k : d.volatileKeys) keys += (keys.empty() ? "" : ",") + k;
    m_driftVolatile = new QLineEdit(QString::fromStdString(keys), group);
    m_driftVolatile->setObjectName(QStringLiteral("driftVolatile"));
    m_driftVolatile->setPlaceholderText(QStringLiteral("キー または セクション/キー を「,」で区切る"));
    const QFontMetrics metrics = m_driftVolatile->fontMetrics();
    // Wide enough to show the whole placeholder in the current font, plus 16 pixels for the frame
    // and margins.
    m_driftVolatile->setMinimumWidth(metrics.horizontalAdvance(m_driftVolatile->placeholderText()) + 16);
    form->addRow(QStringLiteral("比較しないキー(&K):"), m_driftVolatile);
    layout->addWidget(group);
  }

  auto* buttons = new QDialogButtonBox(this);
  buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole)->setObjectName(QStringLiteral("ok"));
  buttons->addButton(QStringLiteral("ｷｬﾝｾﾙ"), QDialogButtonBox::RejectRole)->setObjectName(QStringLiteral("cancel"));
  // QDialog::accept is virtual, so OK runs the override below and the dialog closes only if that
  // reaches the base call.
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
}

void ExtrasSettingsDialog::accept() {
  // A value typed but not yet committed by the spin box counts as entered.
  for (QSpinBox* spin : {m_reportWait, m_queryRounds, m_queryInterval, m_threshold}) spin->interpretText();
  // Starts from the hub's current settings, so any field this dialog does not show keeps its
  // value.
  ExtrasSettings s = m_hub.Settings();
  s.reportWaitSec = m_reportWait->value();
  s.queryRounds = m_queryRounds->value();
  s.queryIntervalSec = m_queryInterval->value();
  s.guardThreshold = m_threshold->value();
  // Returning here leaves the hub, the drift check and the keyring switch as they were.
  if (!SaveExtrasParameters(m_programFolder, s)) {
    m_messages.AppMessageBox(1, 2, kSaveFailed + ExtrasIniPath(m_programFolder), kTitle, MB_ICONSTOP | MB_OK);
    return;
  }
  DriftCheck* drift = m_hub.Drift();
  DriftSettings d;
  // The widgets are tested too, as they exist only if the hub had a drift check when the dialog
  // was built.
  if (drift != nullptr && m_driftDaily != nullptr) {
    d = drift->Settings();
    const QTime t = m_driftTime->time();
    // Reverse of the constructor's split: 03:25 becomes 3 * 60 + 25 = 205. Unchecked stores -1, so
    // the chosen time is not kept.
    d.dailyMinute = m_driftDaily->isChecked() ? t.hour() * 60 + t.minute() : -1;
    d.volatileKeys.clear();
    // SkipEmptyParts drops only parts with no characters; a part of blanks is caught after
    // trimming. "a, ,b" gives "a" and "b", and an empty field clears the list.
    for (const QString& part : m_driftVolatile->text().split(QLatin1Char(','), Qt::SkipEmptyParts)) {
      const QString key = part.trimmed();
      if (!key.isEmpty()) d.volatileKeys.push_back(key.toStdString());
    }
    if (!SaveDriftSettings(m_programFolder, d)) {
      m_messages.AppMessageBox(1, 2, kSaveFailed + ExtrasIniPath(m_programFolder), kTitle, MB_ICONSTOP | MB_OK);
      return;
    }
  }
  // Reached only once the needed saves have succeeded, so a failed save never leaves the hub
  // running with values from this dialog.
  m_hub.ApplySettings(s);
  // The switch asks its own questions; off stays off when no keyring answers.
  if (m_keyring != nullptr) m_keyringBox->setChecked(m_keyring->Apply(m_keyringBox->isChecked()));
  if (drift != nullptr && m_driftDaily != nullptr) drift->ApplySettings(d);
  QDialog::accept();
}

}  // namespace vx
