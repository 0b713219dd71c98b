#include "ui/setting_editor_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTest>

#include <gtest/gtest.h>

#include <deque>
#include <optional>

#include "../editor/editor_test_support.h"
#include "scripted_message_service.h"
#include "support/temp_folder.h"
#include "ui/file_dialog_service.h"
#include "ui/ip_address_edit.h"
#include "ui/setting_page_dialog.h"
#include "ui_test_util.h"

namespace vx {
namespace {

using test::DataXml;
using test::DispXml;
using test::SectionXml;
using test::VersionSection;

class ScriptedSaveDialogs : public FileDialogService {
 public:
  std::deque<std::optional<std::string>> answers;
  std::vector<SaveFileRequest> saves;
  std::optional<std::string> OpenFile(const OpenFileRequest&) override { return Next(); }
  std::optional<std::string> SaveFile(const SaveFileRequest& request) override {
    saves.push_back(request);
    return Next();
  }

 private:
  std::optional<std::string> Next() {
    if (answers.empty()) return std::nullopt;
    auto next = answers.front();
    answers.pop_front();
    return next;
  }
};

std::string Opt(const std::string& no, const std::string& text) { return "<o no=\"" + no + "\">" + text + "</o>"; }

const std::string kDefinition = DispXml(
    VersionSection() +
    SectionXml("SIP",
               DataXml("Mode", 1, "<combooption>" + Opt("1", "A") + Opt("2", "B") + "</combooption><groupparent>GA|GB</groupparent>") +
                   DataXml("Port", 2, "<inputmin>1</inputmin><inputmax>65535</inputmax><groupchild>GA</groupchild><explain>番号</explain>") +
                   DataXml("Pass", 3, "<texttype>1</texttype><inputmax>8</inputmax><groupchild>GB</groupchild>") +
                   DataXml("Image", 5) + DataXml("Gw", 4, "<inputmin>10.0.0.0</inputmin><inputmax>10.255.255.255</inputmax>") +
                   DataXml("Name", 2, "<texttype>1</texttype><inputneed>1</inputneed>")) +
    SectionXml("Net", DataXml("Dns", 4)));
const std::string kFile =
    "Version=1.00\r\n\r\n\r\n[SIP]\r\nMode=1\r\nPort=5060\r\nPass=x\r\nImage=a.s\r\nGw=10.0.0.1\r\nName=n\r\n\r\n[Net]\r\nDns=\r\n";

struct DialogFixture : ::testing::Test {
  test::TempProgramFolder folder;
  test::ScriptedMessageService messages;
  ScriptedSaveDialogs files;
  std::unique_ptr<SettingEditorModel> model;
  std::unique_ptr<SettingEditorDialog> dialog;

  void Open(SettingFileUse use, const std::string& file = kFile) {
    SettingDefinition def;
    ASSERT_TRUE(test::LoadDefinition(def, kDefinition, use != SettingFileUse::FirmwareRegistration).ok);
    auto params = ParamsForUse(use);
    params.programFolder = folder.Path();
    params.iniPath = folder / "Data/Sys/vex_sysT1.ini";
    params.machineName = "VX-100";
    params.title = "システム設定";
    folder.WriteFile("Data/Sys/vex_sysT1.ini", file);
    model = std::make_unique<SettingEditorModel>(params, std::move(def), nullptr);
    model->Merge(ParseSettingFile(file));
    dialog = std::make_unique<SettingEditorDialog>(nullptr, messages, files);
    ASSERT_TRUE(dialog->Build(*model));
  }
  template <typename T>
  T* Control(int id) const {
    return dialog->findChild<T*>(QString::number(id));
  }
  int Input(int item) const { return model->Item(item).inputId; }
};

TEST_F(DialogFixture, WindowIsLaidOutByTheBuildingSteps) {
  Open(SettingFileUse::CommonSystem);
  EXPECT_EQ(dialog->size(), QSize(800, 600));
  EXPECT_EQ(dialog->findChild<QWidget*>("1306")->geometry(), QRect(5, 5, 790, 400));  // two thirds, even
  EXPECT_TRUE(dialog->findChild<QWidget*>("1115")->isVisibleTo(dialog.get()));
  EXPECT_FALSE(dialog->findChild<QWidget*>("1308")->isVisibleTo(dialog.get()));
  ASSERT_EQ(dialog->Tabs()->count(), 3);
  EXPECT_EQ(dialog->Tabs()->tabText(1), "SIP設定");
  // Rows 40 px apart from y = 40; the columns of a row.
  struct Geometry {
    int id;
    QRect rect;
  };
  const Geometry rows[] = {
      {model->Item(1).labelId, QRect(5, 40, 200, 20)},  {model->Item(1).inputId, QRect(231, 40, 310, 20)},
      {model->Item(2).labelId, QRect(5, 80, 200, 20)},  {model->Item(2).inputId, QRect(231, 80, 310, 20)},
      {model->Item(2).explainId, QRect(231, 103, 310, 16)}, {model->Item(4).extraId, QRect(544, 160, 20, 20)},
      {model->Item(5).inputId, QRect(231, 200, 310, 20)},
  };
  for (const auto& g : rows) {
    QWidget* w = Control<QWidget>(g.id);
    ASSERT_NE(w, nullptr) << g.id;
    EXPECT_EQ(w->geometry(), g.rect) << g.id;
  }
  auto* check = dialog->findChild<QCheckBox*>(QStringLiteral("check%1").arg(Input(1)));
  ASSERT_NE(check, nullptr);
  EXPECT_EQ(check->geometry(), QRect(208, 40, 20, 20));
  EXPECT_TRUE(check->isChecked());
  EXPECT_EQ(Control<QLabel>(model->Item(6).labelId)->text(), "* Name");
  EXPECT_EQ(Control<QLabel>(model->Item(1).labelId)->text(), "  Mode");
  EXPECT_EQ(Control<QLineEdit>(Input(3))->echoMode(), QLineEdit::Password);
  EXPECT_NE(dialog->Page(1)->Content()->findChild<QLabel*>(), nullptr);

  // Firmware registration: no message area, the tab takes the height less 81.
  Open(SettingFileUse::FirmwareRegistration);
  EXPECT_EQ(dialog->findChild<QWidget*>("1306")->geometry(), QRect(5, 5, 790, 519));
  EXPECT_FALSE(dialog->findChild<QWidget*>("1115")->isVisibleTo(dialog.get()));
  EXPECT_EQ(dialog->findChild<QPushButton*>("1")->text(), "OK");
  Open(SettingFileUse::TerminalSystem);
  EXPECT_TRUE(dialog->findChild<QWidget*>("1308")->isVisibleTo(dialog.get()));
}

TEST_F(DialogFixture, ListChoiceSwitchesDependentsAndInvalidTextIsPutBack) {
  Open(SettingFileUse::TerminalSystem);
  auto* mode = Control<QComboBox>(Input(1));
  auto* port = Control<QLineEdit>(Input(2));
  auto* pass = Control<QLineEdit>(Input(3));
  EXPECT_TRUE(port->isEnabled());
  EXPECT_FALSE(pass->isEnabled());
  mode->setCurrentIndex(1);
  emit mode->activated(1);
  EXPECT_FALSE(port->isEnabled());
  EXPECT_TRUE(pass->isEnabled());
  EXPECT_FALSE(Control<QLabel>(model->Item(2).explainId)->isEnabled());
  EXPECT_EQ(model->Item(1).value, "2");

  dialog->show();
  pass->clear();
  QTest::keyClicks(pass, "123456789");  // the limit is 8 bytes
  EXPECT_EQ(pass->text(), "12345678");
  port->setEnabled(true);
  port->setText("0");
  emit port->editingFinished();
  ASSERT_TRUE(test::WaitFor([&] { return port->text() == "5060"; }));
  EXPECT_TRUE(model->Refocused());
  // The IP control: blank is valid, a value outside the limits is put back.
  auto* gw = Control<IpAddressEdit>(Input(5));
  EXPECT_EQ(gw->text(), "10.0.0.1");
  gw->setText("11.0.0.1");
  emit gw->editingFinished();
  ASSERT_TRUE(test::WaitFor([&] { return gw->text() == "10.0.0.1"; }));
  gw->setText("");
  emit gw->editingFinished();
  ASSERT_TRUE(test::WaitFor([&] { return model->Item(5).value.empty(); }));
  dialog->hide();
}

TEST_F(DialogFixture, EnterSavesTheLastEditAndAsksForTheTerminalWrite) {
  Open(SettingFileUse::TerminalSystem);
  auto* name = Control<QLineEdit>(Input(6));
  bool closed = false;
  test::WhenModalOpens([&](QWidget*) {
    dialog->findChild<QCheckBox*>("1308")->setChecked(true);
    name->setFocus();
    name->setText("new");
    QTest::keyClick(name, Qt::Key_Return);
    closed = !dialog->isVisible();
    if (!closed) dialog->reject();
  });
  EXPECT_TRUE(dialog->Exec(*model));
  EXPECT_TRUE(closed);
  EXPECT_TRUE(dialog->Saved());
  EXPECT_TRUE(dialog->WriteToTerminalChecked());
  EXPECT_NE(folder.ReadFile("Data/Sys/vex_sysT1.ini").find("Name=new\r\n"), std::string::npos);
}

TEST_F(DialogFixture, RequiredItemKeepsTheWindowOpenAndEscapeCancels) {
  Open(SettingFileUse::TerminalSystem);
  auto* name = Control<QLineEdit>(Input(6));
  std::string message;
  test::WhenModalOpens([&](QWidget*) {
    name->setFocus();
    name->setText("");
    QTest::keyClick(name, Qt::Key_Return);
    message = dialog->findChild<QPlainTextEdit*>("1115")->toPlainText().toStdString();
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
  });
  EXPECT_FALSE(dialog->Exec(*model));
  EXPECT_EQ(message, "SIP設定 Nameが入力されていません。\n");
  EXPECT_EQ(folder.ReadFile("Data/Sys/vex_sysT1.ini"), kFile);
}

TEST_F(DialogFixture, TwoInvalidFieldsDoNotBounceTheFocus) {
  Open(SettingFileUse::TerminalSystem);
  auto* port = Control<QLineEdit>(Input(2));
  auto* name = Control<QLineEdit>(Input(6));
  dialog->show();
  dialog->activateWindow();
  port->setFocus();
  port->setText("0");
  name->setFocus();  // port ends its edit: refused, the focus goes back to it
  ASSERT_TRUE(test::WaitFor([&] { return port->text() == "5060"; }));
  test::Pump(100);
  EXPECT_EQ(port->text(), "5060");
  EXPECT_EQ(name->text(), "n");
  EXPECT_FALSE(model->Failed());
  dialog->hide();
}

TEST_F(DialogFixture, CommonFileAsksForANameUntilItFits) {
  Open(SettingFileUse::CommonSystem);
  files.answers = {folder / "Data/Sys/office.ini", folder / "Data/Sys/vex_sys_office.ini"};
  test::WhenModalOpens([&](QWidget*) { dialog->findChild<QPushButton*>("1")->click(); });
  EXPECT_TRUE(dialog->Exec(*model));
  ASSERT_EQ(files.saves.size(), 2u);
  EXPECT_EQ(files.saves[0].initialName, folder / "Data/Sys/");
  EXPECT_EQ(files.saves[0].defaultExtension, "ini");
  ASSERT_EQ(messages.Calls().size(), 1u);
  EXPECT_EQ(messages.Calls()[0].caption, "ファイル選択エラー");
  EXPECT_EQ(messages.Calls()[0].text, "ファイル名はvex_sys～という形式で保存してください。");
  EXPECT_EQ(folder.ReadFile("Data/Sys/vex_sys_office.ini"), kFile);
  EXPECT_FALSE(dialog->WriteToTerminalChecked());
}

}  // namespace
}  // namespace vx
