// The tool's own text viewer on the offscreen platform: CP932 decoded (trail
// bytes that look like ASCII included), the search field (case, wrapping,
// nothing found), and the two commands that open text files: the log viewer
// and a setting file without definition, in the viewer unless an
// administrator configured an editor, with a message when that editor cannot
// start.
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>

#include <gtest/gtest.h>

#include "db/terminal_records.h"
#include "platform/cp932.h"
#include "support/temp_folder.h"
#include "ui/app/main_menu.h"
#include "ui/maintenance/maintenance_commands.h"
#include "ui/register/register_commands.h"
#include "ui/editor/setting_file_commands.h"
#include "ui/common/text_file_opener.h"
#include "ui/common/text_viewer_dialog.h"
#include "ui_test_util.h"
#include "maintenance_fixture.h"
#include "view_fixture.h"

namespace vx {
namespace {

// "ソ", "表", "能" end in the byte of "\"; "－" in a byte above 0x7f.
const char kLogText[] =
    "2024/01/01 10:00:00,操作,1001,端末情報取得,ソフト表示能力\\\r\n"
    "2024/01/01 10:00:01,エラー,1002,通信ﾀｲﾑｱｳﾄ,－－－－－\r\n";

TEST(TextViewer, ShowsCp932TextDecoded) {
  test::TempProgramFolder folder;
  folder.WriteFile("Log/Log_20240101.txt", Utf8ToCp932(kLogText) + "tail \x81");  // a cut-off last character
  TextViewerDialog viewer(QStringLiteral("ログ表示"), folder / "Log/Log_20240101.txt");
  QString expected = QString::fromUtf8(kLogText) + QStringLiteral("tail \uFFFD");
  expected.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  EXPECT_EQ(viewer.textView()->toPlainText(), expected);
  EXPECT_TRUE(viewer.textView()->isReadOnly());
  EXPECT_EQ(viewer.textView()->document()->blockCount(), 3);

  // The day's log grows while it is shown: "再読込" reads it again.
  folder.WriteFile("Log/Log_20240101.txt", Utf8ToCp932("新しい行\r\n"));
  viewer.reloadButton()->click();
  EXPECT_EQ(viewer.textView()->toPlainText(), QStringLiteral("新しい行\n"));
  // A file that is gone shows nothing, and says so.
  std::filesystem::remove(folder / "Log/Log_20240101.txt");
  EXPECT_FALSE(viewer.Reload());
  EXPECT_TRUE(viewer.textView()->toPlainText().isEmpty());
  EXPECT_FALSE(viewer.searchStatus()->text().isEmpty());
}

TEST(TextViewer, SearchFindsIgnoringCaseWrapsAndSaysWhenNothingMatches) {
  test::TempProgramFolder folder;
  folder.WriteFile("t.txt", Utf8ToCp932("Alpha ERROR one\r\nbeta error two\r\n端末 Error 三\r\n"));
  TextViewerDialog viewer(QStringLiteral("t"), folder / "t.txt");
  viewer.show();
  QPlainTextEdit* text = viewer.textView();
  auto selection = [text] {
    const QTextCursor c = text->textCursor();
    return std::make_pair(c.blockNumber(), c.selectedText());
  };
  QTest::keyClicks(viewer.searchField(), "error");
  QTest::keyClick(viewer.searchField(), Qt::Key_Return);  // Enter finds the next
  EXPECT_EQ(selection(), std::make_pair(0, QStringLiteral("ERROR")));
  struct Step {
    bool backward;
    int block;
    const char* found;
  };
  const Step steps[] = {
      {false, 1, "error"}, {false, 2, "Error"},
      {false, 0, "ERROR"},  // past the end: from the top again
      {true, 2, "Error"},   // before the first: from the bottom again
      {true, 1, "error"},
  };
  for (const Step& s : steps) {
    (s.backward ? viewer.previousButton() : viewer.nextButton())->click();
    EXPECT_EQ(selection(), std::make_pair(s.block, QString::fromUtf8(s.found))) << s.block << s.found;
    EXPECT_TRUE(viewer.searchStatus()->text().isEmpty());
  }
  // Japanese text is found as well.
  viewer.searchField()->setText(QStringLiteral("三"));
  EXPECT_TRUE(viewer.Find());
  EXPECT_EQ(selection(), std::make_pair(2, QStringLiteral("三")));

  // Nothing matches: said beside the field, the selection stays.
  viewer.searchField()->setText(QStringLiteral("warning"));
  viewer.nextButton()->click();
  EXPECT_EQ(viewer.searchStatus()->text(), QStringLiteral("見つかりません"));
  EXPECT_EQ(selection(), std::make_pair(2, QStringLiteral("三")));
  viewer.searchField()->setText(QStringLiteral("one"));  // a new search text clears the notice
  EXPECT_TRUE(viewer.searchStatus()->text().isEmpty());
}

TEST(TextViewer, OnlyAnEditorOfTheAdministratorsChoiceCountsAsConfigured) {
  const std::pair<const char*, bool> cases[] = {
      {"", false},
      {kDefaultEditorPath, false},
      {"C:\\WINDOWS\\system32\\Notepad.exe", false},
      {"C:\\Windows\\System32\\NOTEPAD.EXE", false},
      {"/usr/bin/mousepad", true},
      {"/opt/notepad.exe.sh", true},
      {"/usr/bin/xdg-open-other", true},
  };
  for (const auto& [path, configured] : cases) EXPECT_EQ(IsConfiguredEditor(path), configured) << path;
}

// The two commands that open a text file, on a real register and frame.
class TextFileCommands : public test::ViewFixture {
 protected:
  TextFileCommands() {
    registerCommands = new RegisterCommands(*view);
    registerCommands->Install();
    auto* maintenance = new MaintenanceCommands(*view, &files);
    settingCommands = new SettingFileCommands(*view, *maintenance, &files);
    settingCommands->Install();
    Insert({{"T1", "192.168.001.011", test::Ole(2024, 3, 3), "", 0, 0, "VX-100"}});
    view->OnInitialUpdate();
    view->selectRow(0);
    folder.WriteFile("Log/Log_20240101.txt", Utf8ToCp932(kLogText));
    folder.WriteFile("Data/Sys/vex_sysT1.ini", Utf8ToCp932("[SIP]\r\nName=受付表示\r\n"));
    registerCommands->SetOpenFile([this](const std::string&) { return folder / "Log/Log_20240101.txt"; });
  }
  void SetEditor(const std::string& path) { Exec("UPDATE ConfigInfo SET EditerPath='" + path + "'"); }
  std::vector<TextViewerDialog*> Viewers() const {
    std::vector<TextViewerDialog*> open;
    for (TextViewerDialog* v : frame->findChildren<TextViewerDialog*>())
      if (v->isVisible()) open.push_back(v);
    return open;
  }
  void CloseViewers() {
    for (TextViewerDialog* v : Viewers()) v->close();
    test::WaitFor([this] { return frame->findChildren<TextViewerDialog*>().isEmpty(); });
  }

  test::ScriptedFileDialogs files;
  RegisterCommands* registerCommands = nullptr;
  SettingFileCommands* settingCommands = nullptr;
};

TEST_F(TextFileCommands, OpenInTheViewerUnlessAnEditorIsConfiguredAndSayWhenItCannotStart) {
  struct Case {
    std::string editor;
    bool started;  // the editor runs: no viewer, no message
    bool message;
  };
  const Case cases[] = {
      {"", false, false},
      {kDefaultEditorPath, false, false},
      {"C:\\WINDOWS\\system32\\Notepad.exe", false, false},
      {"/nonexistent/editor", false, true},
      {"/bin/true", true, false},
  };
  struct Command {
    int id;
    const char* title;
    std::string file;
    QString firstLine;
  };
  const Command commands[] = {
      {ID_LOG_VIEW, "ログ表示 - Log_20240101.txt", folder / "Log/Log_20240101.txt",
       QString::fromUtf8(kLogText).section(QStringLiteral("\r\n"), 0, 0)},
      {ID_EDIT_TERMINAL_SYS, "設定ファイル表示 - vex_sysT1.ini", folder / "Data/Sys/vex_sysT1.ini",
       QStringLiteral("[SIP]")},
  };
  for (const Command& command : commands) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(command.id) + " " + c.editor);
      SetEditor(c.editor);
      messages.Clear();
      view->OnCommand(command.id);
      EXPECT_TRUE(frame->IsFrameEnabled());
      if (c.message) {
        ASSERT_EQ(messages.Calls().size(), 1u);
        EXPECT_EQ(messages.Calls()[0].caption, kEditorStartCaption);
        EXPECT_EQ(messages.Calls()[0].text, EditorStartFailureText(c.editor));
        EXPECT_NE(messages.Calls()[0].text.find(c.editor), std::string::npos);
        EXPECT_EQ(messages.Calls()[0].type & MB_ICONMASK, MB_ICONEXCLAMATION);
      } else {
        EXPECT_TRUE(messages.Calls().empty());
      }
      const std::vector<TextViewerDialog*> viewers = Viewers();
      if (c.started) {
        EXPECT_TRUE(viewers.empty());
        continue;
      }
      // Shown after the message, modeless, over a frame that takes input again.
      ASSERT_EQ(viewers.size(), 1u);
      EXPECT_EQ(viewers[0]->windowTitle(), QString::fromUtf8(command.title));
      EXPECT_EQ(viewers[0]->Path(), command.file);
      EXPECT_FALSE(viewers[0]->isModal());
      EXPECT_EQ(viewers[0]->textView()->document()->firstBlock().text(), command.firstLine);
      CloseViewers();
    }
  }
}

}  // namespace
}  // namespace vx
