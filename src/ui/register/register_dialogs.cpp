#include "ui/register/register_dialogs.h"

#include <QButtonGroup>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <cstdio>

#include "app/message_service.h"
#include "platform/local_time.h"
#include "ui/register/register_rules.h"

namespace vx {

namespace {

QHBoxLayout* ButtonRow(QPushButton* a, QPushButton* b) {
  auto* row = new QHBoxLayout;
  row->addStretch();
  row->addWidget(a);
  if (b != nullptr) row->addWidget(b);
  return row;
}

}  // namespace

TerminalAddDialog::TerminalAddDialog(MessageService& messages, QWidget* parent) : QDialog(parent), m_messages(messages) {
  setWindowTitle("端末情報登録");
  m_start = new QLineEdit(this);
  m_start->setMaxLength(64);
  m_countEdit = new QLineEdit(this);
  m_countEdit->setMaxLength(5);
  m_register = new QPushButton("登録", this);
  m_register->setDefault(true);
  auto* cancel = new QPushButton("ｷｬﾝｾﾙ", this);
  auto* form = new QFormLayout;
  form->addRow("登録開始端末ＩＤ", m_start);
  form->addRow("登録端末数", m_countEdit);
  auto* body = new QVBoxLayout(this);
  body->addLayout(form);
  body->addLayout(ButtonRow(m_register, cancel));
  connect(m_register, &QPushButton::clicked, this, &TerminalAddDialog::OnRegister);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TerminalAddDialog::OnRegister() {
  long count = 0;
  const std::string start = m_start->text().toStdString();
  if (const auto error = CheckAddInput(start, m_countEdit->text().toStdString(), count)) {
    m_messages.AppMessageBox(error->width, error->lines, error->text, "入力エラー", MB_ICONEXCLAMATION);
    (error->field == 1 ? m_start : m_countEdit)->setFocus(Qt::OtherFocusReason);
    return;
  }
  m_startId = start;
  m_count = count;
  accept();
}

SystemSettingsDialog::SystemSettingsDialog(MessageService& messages, const SystemSettings& settings, QWidget* parent)
    : QDialog(parent), m_messages(messages), m_settings(settings), m_openedPort(settings.UDPPort) {
  setWindowTitle("システム設定");
  m_port = new QLineEdit(QString::number(settings.UDPPort), this);
  m_port->setMaxLength(5);
  m_interval = new QLineEdit(QString::number(settings.EntryInt), this);
  m_interval->setMaxLength(3);
  m_passive = new QRadioButton("パッシブモード", this);
  m_normal = new QRadioButton("通常モード", this);
  auto* modes = new QButtonGroup(this);
  modes->addButton(m_passive);
  modes->addButton(m_normal);
  (settings.FTPMode != 0 ? m_passive : m_normal)->setChecked(true);
  m_editorPath = new QLineEdit(QString::fromStdString(settings.EditerPath), this);
  m_editorPath->setMaxLength(255);

  auto* body = new QVBoxLayout(this);
  auto* portBox = new QGroupBox("通信ポート番号", this);
  auto* portRow = new QHBoxLayout(portBox);
  portRow->addWidget(m_port);
  portRow->addWidget(new QLabel("（ 1～65535 ）", portBox));
  auto* modeBox = new QGroupBox("ＦＴＰ動作モード", this);
  auto* modeRow = new QHBoxLayout(modeBox);
  modeRow->addWidget(m_passive);
  modeRow->addWidget(m_normal);
  auto* intervalBox = new QGroupBox("端末登録リフレッシュ間隔", this);
  auto* intervalRow = new QHBoxLayout(intervalBox);
  intervalRow->addWidget(m_interval);
  intervalRow->addWidget(new QLabel("（ 0～255　時間）", intervalBox));
  // The editor path group exists but stays hidden; the path passes through unchanged.
  auto* editorBox = new QGroupBox("設定ファイル編集ツールパス名", this);
  auto* editorRow = new QHBoxLayout(editorBox);
  editorRow->addWidget(m_editorPath);
  editorBox->setVisible(false);
  body->addWidget(portBox);
  body->addWidget(modeBox);
  body->addWidget(intervalBox);
  body->addWidget(editorBox);
  m_ok = new QPushButton("OK", this);
  m_ok->setDefault(true);
  auto* cancel = new QPushButton("ｷｬﾝｾﾙ", this);
  body->addLayout(ButtonRow(m_ok, cancel));
  connect(m_ok, &QPushButton::clicked, this, &SystemSettingsDialog::OnOk);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void SystemSettingsDialog::OnOk() {
  int port = 0;
  int interval = 0;
  if (const auto error =
          CheckSettingsInput(m_port->text().toStdString(), m_interval->text().toStdString(), port, interval)) {
    m_messages.AppMessageBox(error->width, error->lines, error->text, "入力エラー", MB_ICONEXCLAMATION);
    (error->field == 1 ? m_port : m_interval)->setFocus(Qt::OtherFocusReason);
    return;
  }
  m_settings.UDPPort = port;
  m_settings.EntryInt = interval;
  m_settings.FTPMode = m_normal->isChecked() ? 0 : 1;
  m_settings.EditerPath = m_editorPath->text().toStdString();
  if (port != m_openedPort) {
    m_messages.AppMessageBox(680, 1, "通信ポート番号の変更を反映するには、ロメリア 管理用ツールを再起動する必要があります。",
                             "ポート番号変更", MB_ICONINFORMATION);
  }
  accept();
}

TerminalDetailsDialog::TerminalDetailsDialog(const TerminalEntry& e, QWidget* parent) : QDialog(parent) {
  setWindowTitle("端末情報詳細表示");
  auto blank = [](const std::string& v) { return QString::fromStdString(" " + v); };
  const LocalTime t = OleDateToLocalTime(e.EntryDate).value_or(LocalTime{});
  char date[32];
  char time[32];
  std::snprintf(date, sizeof date, " %04d/%02d/%02d", t.year, t.month, t.day);
  std::snprintf(time, sizeof time, " %02d：%02d", t.hour, t.minute);
  const QString alert = QString(e.TermIDAlert == 1 ? " 端末ID異常" : " 端末ID正常") +
                        (e.IPAddrAlert == 1 ? " / IPｱﾄﾞﾚｽ異常" : " / IPｱﾄﾞﾚｽ正常");
  struct Group {
    const char* title;
    std::vector<std::pair<const char*, QString>> rows;
  };
  const std::vector<Group> groups = {
      {"端末情報", {{"端末ＩＤ", blank(e.TermID)}, {"ＩＰアドレス", blank(e.IPAddr)}, {"MACアドレス", blank(e.UserInfo1)}}},
      {"機種情報",
       {{"ベンダ情報", blank(e.Vendor)}, {"機器名称", blank(e.MachineName)}, {"機器タイプ", blank(e.MachineType)}}},
      {"ファイルバージョン", {{"ブート", blank(e.VerBoot)}, {"アプリケーション", blank(e.VerApli)}}},
      {"ユーザ情報", {{"ユーザ情報", blank(e.UserInfo2)}}},
      {"運用状況",
       {{"SIPサーバ登録状態", e.Regist == 1 ? " プライマリ" : e.Regist == 2 ? " セカンダリ" : " 未登録"},
        {"管理PC登録日付", QString::fromUtf8(date)},
        {"管理PC登録時刻", QString::fromUtf8(time)}}},
      {"その他", {{"アラート情報", alert}, {"端末登録種別", e.TermEntryType != 0 ? " 運用中" : " 仮登録"}}},
  };
  auto* body = new QVBoxLayout(this);
  for (const Group& g : groups) {
    auto* box = new QGroupBox(QString::fromUtf8(g.title), this);
    auto* form = new QFormLayout(box);
    for (const auto& [label, value] : g.rows) {
      auto* shown = new QLabel(value, box);
      shown->setObjectName(QString::fromUtf8(label));
      form->addRow(QString::fromUtf8(label), shown);
    }
    body->addWidget(box);
  }
  auto* close = new QPushButton("閉じる", this);
  body->addLayout(ButtonRow(close, nullptr));
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
}

QString TerminalDetailsDialog::ValueOf(const QString& label) const {
  const QLabel* shown = findChild<QLabel*>(label);
  return shown != nullptr ? shown->text() : QString();
}

VersionDialog::VersionDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle("ロメリア管理用ツール のﾊﾞｰｼﾞｮﾝ情報");
  auto* body = new QVBoxLayout(this);
  auto* row = new QHBoxLayout;
  auto* icon = new QLabel(this);
  icon->setPixmap(windowIcon().pixmap(32, 32));
  row->addWidget(icon);
  auto* lines = new QVBoxLayout;
  lines->addWidget(new QLabel("ロメリア 管理用ツール  Version 3.2.0.0", this));
  lines->addWidget(new QLabel("Copyright (C) The Vextor developers", this));
  row->addLayout(lines);
  body->addLayout(row);
  auto* ok = new QPushButton("OK", this);
  ok->setDefault(true);
  body->addLayout(ButtonRow(ok, nullptr));
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

}  // namespace vx
