#pragma once
// The dialogs of the register commands: adding terminals, the system
// settings, one terminal in detail and the version box.
#include <QDialog>

#include <string>

#include "db/terminal_records.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace vx {

class MessageService;

// "端末情報登録": start terminal ID and number; input errors keep it open.
class TerminalAddDialog : public QDialog {
  Q_OBJECT
 public:
  TerminalAddDialog(MessageService& messages, QWidget* parent = nullptr);
  const std::string& StartId() const { return m_startId; }
  long Count() const { return m_count; }
  QLineEdit* startEdit() const { return m_start; }
  QLineEdit* countEdit() const { return m_countEdit; }
  QPushButton* registerButton() const { return m_register; }

 private:
  void OnRegister();
  MessageService& m_messages;
  QLineEdit* m_start = nullptr;
  QLineEdit* m_countEdit = nullptr;
  QPushButton* m_register = nullptr;
  std::string m_startId;
  long m_count = 0;
};

// "システム設定": port, FTP mode and refresh interval; the editor path rides along unseen.
class SystemSettingsDialog : public QDialog {
  Q_OBJECT
 public:
  SystemSettingsDialog(MessageService& messages, const SystemSettings& settings, QWidget* parent = nullptr);
  const SystemSettings& Settings() const { return m_settings; }
  QLineEdit* portEdit() const { return m_port; }
  QLineEdit* intervalEdit() const { return m_interval; }
  QRadioButton* passiveRadio() const { return m_passive; }
  QRadioButton* normalRadio() const { return m_normal; }
  QPushButton* okButton() const { return m_ok; }

 private:
  void OnOk();
  MessageService& m_messages;
  SystemSettings m_settings;
  int m_openedPort = 0;
  QLineEdit* m_port = nullptr;
  QLineEdit* m_interval = nullptr;
  QRadioButton* m_passive = nullptr;
  QRadioButton* m_normal = nullptr;
  QLineEdit* m_editorPath = nullptr;
  QPushButton* m_ok = nullptr;
};

// "端末情報詳細表示": the values of one entry, each after one blank.
class TerminalDetailsDialog : public QDialog {
  Q_OBJECT
 public:
  TerminalDetailsDialog(const TerminalEntry& entry, QWidget* parent = nullptr);
  // The value shown beside a label ("端末ＩＤ", "SIPサーバ登録状態", ...); empty when unknown.
  QString ValueOf(const QString& label) const;
};

// "ロメリア管理用ツール のﾊﾞｰｼﾞｮﾝ情報".
class VersionDialog : public QDialog {
  Q_OBJECT
 public:
  explicit VersionDialog(QWidget* parent = nullptr);
};

}  // namespace vx
