#pragma once
// 拡張 › 「拡張設定...」: the extras' parameters, stored in Config/Extras.ini
// and handed to the running hub. A save that fails says so and keeps the
// dialog open with what the user typed.
#include <QDialog>

#include <string>

#include "extras/extras_settings.h"

class QCheckBox;
class QLineEdit;
class QSpinBox;
class QTimeEdit;

namespace vx {

class ExtrasHub;
class KeyringSwitch;
class MessageService;

class ExtrasSettingsDialog : public QDialog {
  Q_OBJECT
 public:
  ExtrasSettingsDialog(ExtrasHub& hub, MessageService& messages, std::string programFolder,
                       QWidget* parent = nullptr, KeyringSwitch* keyring = nullptr);

  QSpinBox* ReportWait() const { return m_reportWait; }
  QSpinBox* QueryRounds() const { return m_queryRounds; }
  QSpinBox* QueryInterval() const { return m_queryInterval; }
  QSpinBox* GuardThreshold() const { return m_threshold; }
  // 「資格情報をキーリングに保存」; null without a keyring switch.
  QCheckBox* KeyringBox() const { return m_keyringBox; }
  // 設定ドリフト検査 (null when the hub has no drift check).
  QCheckBox* DriftDaily() const { return m_driftDaily; }
  QTimeEdit* DriftTime() const { return m_driftTime; }
  QLineEdit* DriftVolatile() const { return m_driftVolatile; }

  void accept() override;

 private:
  ExtrasHub& m_hub;
  MessageService& m_messages;
  std::string m_programFolder;
  QSpinBox* m_reportWait = nullptr;
  QSpinBox* m_queryRounds = nullptr;
  QSpinBox* m_queryInterval = nullptr;
  QSpinBox* m_threshold = nullptr;
  KeyringSwitch* m_keyring = nullptr;
  QCheckBox* m_keyringBox = nullptr;
  QCheckBox* m_driftDaily = nullptr;
  QTimeEdit* m_driftTime = nullptr;
  QLineEdit* m_driftVolatile = nullptr;
};

}  // namespace vx
