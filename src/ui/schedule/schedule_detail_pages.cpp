#include "ui/schedule/schedule_detail_pages.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/common/file_dialog_service.h"

namespace vx {

namespace {

const char kProgramFilter[] = "プログラムファイル (*.s)|*.s||";
const char kSettingFilter[] = "設定ファイル (*.ini)|*.ini|CSVファイル (*.csv)|*.csv|全てのファイル (*.*)|*.*||";

QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

ScheduleFileRow MakeRow(QWidget* parent, QGridLayout* grid, int gridRow, const QString& caption) {
  ScheduleFileRow row;
  row.label = new QLabel(caption, parent);
  row.edit = new QLineEdit(parent);
  row.browse = new QPushButton(QStringLiteral("..."), parent);
  row.browse->setAutoDefault(false);
  grid->addWidget(row.label, gridRow, 1);
  grid->addWidget(row.edit, gridRow, 2);
  grid->addWidget(row.browse, gridRow, 3);
  return row;
}

// Opens the chooser and puts the chosen full path into the row's edit.
void ChooseInto(FileDialogService& files, const ScheduleFileRow& row, std::string initialName,
                const char* extension, const char* filter) {
  OpenFileRequest request;
  request.initialName = std::move(initialName);
  request.defaultExtension = extension;
  request.filter = filter;
  if (const std::optional<std::string> chosen = files.OpenFile(request)) row.edit->setText(Q(*chosen));
}

}  // namespace

void ScheduleFileRow::SetEnabled(bool on) const {
  label->setEnabled(on);
  edit->setEnabled(on);
  browse->setEnabled(on);
}

ScheduleFirmwarePage::ScheduleFirmwarePage(FileDialogService& files, std::string programFolder, QWidget* parent)
    : QWidget(parent), m_files(files), m_folder(std::move(programFolder)) {
  static const char* const kCaptions[3] = {"ファームウェア（ブート）を書き込む", "ファームウェア（アプリ）を書き込む",
                                           "ファームウェア（任意）を書き込む"};
  auto* grid = new QGridLayout(this);
  for (int i = 0; i < 3; ++i) {
    auto& box = m_boxes[static_cast<std::size_t>(i)];
    box = new QCheckBox(QString::fromUtf8(kCaptions[i]), this);
    grid->addWidget(box, i * 2, 0, 1, 4);
    m_rows[static_cast<std::size_t>(i)] = MakeRow(this, grid, i * 2 + 1, QStringLiteral("ファイル"));
    connect(box, &QCheckBox::clicked, this, [this] { ApplyStates(); });
    connect(m_rows[static_cast<std::size_t>(i)].browse, &QPushButton::clicked, this, [this, i] { Choose(i); });
  }
  grid->setColumnMinimumWidth(0, 16);
  grid->setRowStretch(6, 1);
  ApplyStates();
}

void ScheduleFirmwarePage::Fill(const ScheduleSettings& s) {
  m_boxes[0]->setChecked(s.FirmBootWrite != 0);
  m_boxes[1]->setChecked(s.FirmApplWrite != 0);
  m_boxes[2]->setChecked(s.FirmOtherWrite != 0);
  m_rows[0].edit->setText(Q(s.FirmBootFileName));
  m_rows[1].edit->setText(Q(s.FirmApplFileName));
  m_rows[2].edit->setText(Q(s.FirmOtherFileName));
  ApplyStates();
}

void ScheduleFirmwarePage::Store(ScheduleSettings& s) const {
  s.FirmBootWrite = m_boxes[0]->isChecked() ? 1 : 0;
  s.FirmApplWrite = m_boxes[1]->isChecked() ? 1 : 0;
  s.FirmOtherWrite = m_boxes[2]->isChecked() ? 1 : 0;
  s.FirmBootFileName = S(m_rows[0].edit->text());
  s.FirmApplFileName = S(m_rows[1].edit->text());
  s.FirmOtherFileName = S(m_rows[2].edit->text());
}

void ScheduleFirmwarePage::ApplyStates() {
  for (std::size_t i = 0; i < 3; ++i) m_rows[i].SetEnabled(m_boxes[i]->isChecked());
}

void ScheduleFirmwarePage::Choose(int i) {
  static const char* const kPatterns[3] = {"Boot/*.s", "Apli/*.s", "*.s"};
  ChooseInto(m_files, m_rows[static_cast<std::size_t>(i)], m_folder + kPatterns[i], "s", kProgramFilter);
}

ScheduleWritePage::ScheduleWritePage(FileDialogService& files, std::string programFolder, QWidget* parent)
    : QWidget(parent), m_files(files), m_folder(std::move(programFolder)) {
  auto* grid = new QGridLayout(this);
  m_sys = new QCheckBox(QStringLiteral("システム設定ファイルを書き込む"), this);
  m_user = new QCheckBox(QStringLiteral("ユーザ設定ファイルを書き込む"), this);
  m_dial = new QCheckBox(QStringLiteral("電話帳(短縮ダイヤル)設定ファイルを書き込む"), this);
  m_other = new QCheckBox(QStringLiteral("任意のファイルを書き込む"), this);
  grid->addWidget(m_sys, 0, 0, 1, 4);
  grid->addWidget(m_user, 1, 0, 1, 4);
  grid->addWidget(m_dial, 2, 0, 1, 4);
  grid->addWidget(m_other, 3, 0, 1, 4);
  for (int i = 0; i < 3; ++i) {
    m_rows[static_cast<std::size_t>(i)] = MakeRow(this, grid, 4 + i, QStringLiteral("ファイル%1").arg(i + 1));
    connect(m_rows[static_cast<std::size_t>(i)].browse, &QPushButton::clicked, this, [this, i] { Choose(i); });
  }
  grid->setColumnMinimumWidth(0, 16);
  grid->setRowStretch(7, 1);
  connect(m_other, &QCheckBox::clicked, this, [this] { ApplyStates(); });
  ApplyStates();
}

void ScheduleWritePage::Fill(const ScheduleSettings& s) {
  m_sys->setChecked(s.SysSetupFileWrite != 0);
  m_user->setChecked(s.UserSetupFileWrite != 0);
  m_dial->setChecked(s.DialSetupFileWrite != 0);
  m_other->setChecked(s.OtherSetupFileWrite != 0);
  m_rows[0].edit->setText(Q(s.OtherSetupFile1Name));
  m_rows[1].edit->setText(Q(s.OtherSetupFile2Name));
  m_rows[2].edit->setText(Q(s.OtherSetupFile3Name));
  ApplyStates();
}

void ScheduleWritePage::Store(ScheduleSettings& s) const {
  s.SysSetupFileWrite = m_sys->isChecked() ? 1 : 0;
  s.UserSetupFileWrite = m_user->isChecked() ? 1 : 0;
  s.DialSetupFileWrite = m_dial->isChecked() ? 1 : 0;
  s.OtherSetupFileWrite = m_other->isChecked() ? 1 : 0;
  s.OtherSetupFile1Name = S(m_rows[0].edit->text());
  s.OtherSetupFile2Name = S(m_rows[1].edit->text());
  s.OtherSetupFile3Name = S(m_rows[2].edit->text());
}

void ScheduleWritePage::ApplyStates() {
  for (const ScheduleFileRow& row : m_rows) row.SetEnabled(m_other->isChecked());
}

void ScheduleWritePage::Choose(int i) {
  ChooseInto(m_files, m_rows[static_cast<std::size_t>(i)], m_folder + "*.ini", "ini", kSettingFilter);
}

ScheduleReadPage::ScheduleReadPage(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  m_sys = new QCheckBox(QStringLiteral("システム設定ファイルを読み込む"), this);
  m_user = new QCheckBox(QStringLiteral("ユーザ設定ファイルを読み込む"), this);
  m_dial = new QCheckBox(QStringLiteral("電話帳(短縮ダイヤル)設定ファイルを読み込む"), this);
  layout->addWidget(m_sys);
  layout->addWidget(m_user);
  layout->addWidget(m_dial);
  layout->addStretch(1);
}

void ScheduleReadPage::Fill(const ScheduleSettings& s) {
  m_sys->setChecked(s.SysSetupFileRead != 0);
  m_user->setChecked(s.UserSetupFileRead != 0);
  m_dial->setChecked(s.DialSetupFileRead != 0);
}

void ScheduleReadPage::Store(ScheduleSettings& s) const {
  s.SysSetupFileRead = m_sys->isChecked() ? 1 : 0;
  s.UserSetupFileRead = m_user->isChecked() ? 1 : 0;
  s.DialSetupFileRead = m_dial->isChecked() ? 1 : 0;
}

}  // namespace vx
