/*
 * Runs the menu commands that edit terminal settings, firmware registrations and phone book
 * templates, with their outer ends replaced: a scripted editor window, scripted file choices and
 * message answers, and recorders for programs started and documents opened. A test puts files into
 * the fixture's folder, queues its answers, calls OnCommand with a menu number, and then looks at
 * what reached the editor, the files, the log and the engine's queue. Answers must be queued
 * before the command, because the questions are asked while it runs. Where a terminal read comes
 * first, the test also plays the engine and posts the finished request back to the UI thread.
 */
#include "ui/editor/setting_file_commands.h"

#include <QPushButton>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "../editor/editor_test_support.h"
#include "app/codes.h"
#include "engine/firmware_registration.h"
#include "maintenance_fixture.h"
#include "platform/cp932.h"
#include "ui/maintenance/maintenance_commands.h"
#include "ui/common/progress_dialog.h"
#include "ui/editor/setting_editor_dialog.h"
#include "ui_test_util.h"
#include "view_fixture.h"
#include "support/log_files.h"

namespace vx {
namespace {

using test::DataXml;
using test::DispXml;
using test::Ole;
using test::SectionXml;
using test::VersionSection;
using test::WaitFor;

// The editor window of an edit, answered by script: it records what the
// editor would show, then saves (optionally asking for the terminal write) or
// cancels.
struct EditorScript {
  // Counted on entry to Exec, even when the model then fails to build, so 0 means that no editor
  // window was run at all.
  int opened = 0;
  // The section is not part of the key: if two sections share a key, the later row overwrites the
  // earlier one.
  std::map<std::string, std::string> values;  // key -> value shown
  std::string iniPath, title, machineName;
  bool save = true;
  // Only reported back through WriteToTerminalChecked; the scripted window itself sends nothing to
  // a terminal.
  bool writeToTerminal = false;
  // Runs after the shown values are recorded and before the save or cancel, so a test can change
  // the list under an open editor.
  std::function<void()> whileOpen;
};

// Runs the real model without widgets, so a saved edit leaves a real file to compare. The script
// is held by reference: it must outlive the window, and its records can still be read once the
// command has dropped the window.
class ScriptedEditorWindow : public SettingEditorWindow {
 public:
  explicit ScriptedEditorWindow(EditorScript& script) : m_script(script) {}
  bool Exec(SettingEditorModel& model) override {
    ++m_script.opened;
    // A model that cannot be built ends like a cancel, with nothing recorded except the count.
    if (!model.Build(nullptr)) return false;
    // Items without a row are left out, so the values hold only what a user would see.
    for (int i = 0; i < model.ItemCount(); ++i)
      if (model.HasRow(i)) m_script.values[model.Item(i).key] = model.Item(i).value;
    m_script.iniPath = model.Params().iniPath;
    m_script.title = model.Params().title;
    m_script.machineName = model.Params().machineName;
    if (m_script.whileOpen) m_script.whileOpen();
    if (!m_script.save) return false;
    // A failed write still returns true from Exec; the command learns the result of the write from
    // Saved().
    m_saved = model.WriteFile(model.Params().iniPath);
    return true;
  }
  bool Saved() const override { return m_saved; }
  bool WriteToTerminalChecked() const override { return m_script.writeToTerminal; }

 private:
  EditorScript& m_script;
  bool m_saved = false;
};

// A version section plus one SIP section with Server and Port. The tests use it for system and
// user settings alike, since only the file name and folder tell the two apart.
const std::string kSysDefinition =
    DispXml(VersionSection() + SectionXml("SIP", DataXml("Server", 2, "<texttype>1</texttype>") + DataXml("Port", 2)));

class SettingFileCommandsTest : public test::ViewFixture {
 protected:
  // The maintenance commands are created first because the setting file commands take a reference
  // to them. Both get the same scripted file dialogs.
  SettingFileCommandsTest() {
    maintenance = new MaintenanceCommands(*view, &files);
    commands = new SettingFileCommands(*view, *maintenance, &files);
    commands->Install();
    // The factory binds to the member script at the time a window is made, so a test may reassign
    // the whole script between two commands.
    commands->SetWindowFactory([this] { return std::make_unique<ScriptedEditorWindow>(script); });
    // Program, file and working directory are joined with blanks, so one string comparison covers
    // all three. Returning true reports a successful start.
    commands->SetStartDetached([this](const std::string& program, const std::string& file, const std::string& dir) {
      started.push_back(program + " " + file + " " + dir);
      return true;
    });
    commands->SetOpenDocument([this](const std::string& path) {
      opened.push_back(path);
      return true;
    });
  }

  // T1 and T2 with addresses, model VX-100; T1 newest, so first in the list.
  void InsertTwo() {
    Insert({{"T1", "192.168.001.011", Ole(2024, 3, 3), "00:AA:00:00:00:01", 0, 0, "VX-100"},
            {"T2", "192.168.001.012", Ole(2024, 3, 2), "00:AA:00:00:00:02", 0, 0, "VX-100"}});
    // The rows go in before this call because the first update loads the list that the tests then
    // select from.
    view->OnInitialUpdate();
  }
  // Takes everything out of the engine's queue, so a later Take shows only what was posted since.
  // Anything but exactly one UM_REQUEST gives null, which means that a surplus message fails the
  // caller's check too.
  std::unique_ptr<RequestBlock> TakeRequest() {
    auto posted = manager->Take();
    if (posted.size() != 1 || posted[0].number != UM_REQUEST) return nullptr;
    return TakeBlock<RequestBlock>(posted[0]);
  }
  // Plays the engine by posting the block to the UI thread, which owns it from then on. The view
  // handles it only when events are processed, so callers have to wait for the effect.
  void Answer(std::unique_ptr<RequestBlock> block) {
    state->router.PostToThread(state->uiThreadId.load(), Message{UM_REQUEST, 0, 0, std::move(block)});
  }
  // Converts the log from CP932 first so that the UTF-8 literals of the tests can match. A last
  // line without a line end is kept: "a\r\nb" gives "a", then start is 3, no further end is found,
  // "b" is added and start moves past the end of the text.
  std::vector<std::string> LogLines() const {
    std::vector<std::string> lines;
    const std::string text = Cp932ToUtf8(test::ReadLogs(state->programFolder));
    for (std::size_t start = 0; start < text.size();) {
      std::size_t end = text.find("\r\n", start);
      if (end == std::string::npos) end = text.size();
      lines.push_back(text.substr(start, end - start));
      start = end + 2;
    }
    return lines;
  }
  // Looks within single lines, so a part that spans a line break is never found. The log is read
  // anew on each call.
  bool Logged(const std::string& part) const {
    for (const auto& line : LogLines())
      if (line.find(part) != std::string::npos) return true;
    return false;
  }
  // Reads from the source tree in binary mode, which keeps line ends and encoding as they are
  // stored. A file that cannot be opened gives an empty string, not an error.
  std::string Shipped(const std::string& relative) const {
    std::ifstream in(std::string(VEXTOR_SOURCE_DIR) + "/res/home/" + relative, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  test::ScriptedFileDialogs files;
  MaintenanceCommands* maintenance = nullptr;
  SettingFileCommands* commands = nullptr;
  EditorScript script;
  std::vector<std::string> started, opened;
};

// Runs the command twice, with the real dialog saved by "OK" and with the scripted window
// cancelled. The timer and the busy mark have to be sampled inside the modal window, because the
// timer runs again once the command has returned.
TEST_F(SettingFileCommandsTest, FirmwareRegistrationWritesTheRegistrationAndPostsNothing) {
  folder.WriteFile("Config/FirmConfig.xml", Shipped("Config/FirmConfig.xml"));
  folder.WriteFile("Config/FirmFilePath.ini", "");
  view->OnInitialUpdate();
  // The real window: "OK" saves the defaults of every section.
  commands->SetWindowFactory(nullptr);
  state->menuBusy.store(1);  // the menu was opened
  bool timerStopped = false;
  int busy = 0;
  // Must be set up before OnCommand, which does not return until the dialog is closed by the click
  // made here.
  test::WhenModalOpens([&](QWidget* modal) {
    timerStopped = !frame->MenuBusyTimerActive();
    busy = state->menuBusy.load();
    modal->findChild<QPushButton*>("1")->click();
  });
  view->OnCommand(32797);
  EXPECT_TRUE(timerStopped);
  EXPECT_EQ(busy, 1);
  std::string expected;
  // The model type is the last letter of the section name, so "VX-200 B" expects ModelType=B. The
  // line end placed before every bracket but the first makes the blank line between sections.
  for (const char* section : {"VX-100 A", "VX-100 B", "VX-200 A", "VX-200 B"}) {
    const std::string name = section;
    expected += (expected.empty() ? "[" : "\r\n[") + name + "]\r\nModelType=" + name.substr(name.size() - 1) +
                "\r\nApliFilePath=\r\nBootFilePath=\r\n";
  }
  EXPECT_EQ(folder.ReadFile("Config/FirmFilePath.ini"), expected);
  EXPECT_TRUE(manager->Take().empty());
  EXPECT_TRUE(frame->IsFrameEnabled());
  EXPECT_TRUE(frame->MenuBusyTimerActive());
  EXPECT_TRUE(Logged("設定ファイル編集") && Logged(folder / "Config/FirmFilePath.ini"));

  // "キャンセル" leaves the file, yet the edit was logged.
  const std::size_t lines = LogLines().size();
  commands->SetWindowFactory([this] { return std::make_unique<ScriptedEditorWindow>(script); });
  script.save = false;
  view->OnCommand(32797);
  EXPECT_EQ(script.title, "自動更新ファームウェア登録");
  EXPECT_EQ(folder.ReadFile("Config/FirmFilePath.ini"), expected);
  // The count was taken just before the cancelled edit, so one more line is the entry of that edit
  // alone.
  EXPECT_EQ(LogLines().size(), lines + 1);
}

// The shipped definition names its sections as a terminal's own request looks
// them up: a saved registration is found for a VX-100 whose application
// version ends in A.
TEST_F(SettingFileCommandsTest, ShippedRegistrationIsFoundByATerminalsRequest) {
  SettingDefinition def;
  auto loaded = test::LoadDefinition(def, Shipped("Config/FirmConfig.xml"), false);
  ASSERT_TRUE(loaded.ok) << (loaded.lines.empty() ? "" : loaded.lines.front());
  // A program file whose first line carries the version "2.0A" at characters 38-57.
  const std::string program = std::string(38, ' ') + "322E3041000000000000" + "\r\n";
  // The hex digits 32 2E 30 41 are the character codes of "2.0A", filled with zeros to the twenty
  // characters of the field.
  folder.WriteFile("Apli/vx100.s", program);
  // The definition is moved into the model, so def must not be used after this line.
  SettingEditorModel model(ParamsForUse(SettingFileUse::FirmwareRegistration), std::move(def), nullptr);
  model.Merge(ParseSettingFile(""));
  ASSERT_TRUE(model.Build(nullptr));
  int apli = -1;
  // The key occurs in every section; the search stops at the first one, which belongs to "VX-100
  // A".
  for (int i = 0; i < model.ItemCount() && apli < 0; ++i)
    if (model.Item(i).key == "ApliFilePath") apli = i;
  ASSERT_EQ(model.OnTextEdited(apli, folder / "Apli/vx100.s"), EditOutcome::kAccepted);
  ASSERT_TRUE(model.WriteFile(folder / "Config/FirmFilePath.ini"));
  const auto sections = LoadFirmwareRegistration(folder.Path());
  ASSERT_TRUE(sections.has_value());
  // The model name matches regardless of case, and the section letter comes from the application
  // version "1.2A", not from "0.9B".
  EXPECT_EQ(ChooseFirmware(*sections, "vx-100", "1.2A", "0.9B").applicationPath, folder / "Apli/vx100.s");
  // The "VX-200 A" section exists, but its paths were saved empty, so there is nothing to offer.
  EXPECT_FALSE(ChooseFirmware(*sections, "VX-200", "1.2A", "0.9B").Any());
}

// With two terminals selected the edit opens T1, the first in the list. The command has to
// remember that terminal: by the time the editor closes the selection has moved to T2, and a write
// aimed at the current selection would send T1's edit to the wrong terminal.
TEST_F(SettingFileCommandsTest, LocalEditSavedWithTheTerminalWriteGoesToTheEditedTerminalOnly) {
  InsertTwo();
  folder.WriteFile("Config/Sys/sysconfig_VX-100_1.xml", kSysDefinition);
  folder.WriteFile("Data/Sys/vex_sysT1.ini", "Version=1.00\r\n\r\n\r\n[SIP]\r\nServer=sip.local\r\nPort=5060\r\n");
  test::SelectTerminals(*view, {"T1", "T2"});
  messages.Answer(IDNO);  // no read from the terminal
  script.writeToTerminal = true;
  // While the editor is open the list changes under it: only T2 is selected.
  script.whileOpen = [&] { test::SelectTerminals(*view, {"T2"}); };
  view->OnCommand(32777);
  ASSERT_EQ(script.opened, 1);
  EXPECT_EQ(script.values["Server"], "sip.local");
  EXPECT_EQ(script.title, "システム設定ファイル編集");
  EXPECT_EQ(script.machineName, "VX-100");
  ASSERT_GE(messages.Calls().size(), 2u);
  EXPECT_EQ(messages.Calls()[0].text, "選択した端末からファイルを読み込みますか。");
  EXPECT_EQ(messages.Calls()[0].caption, "端末システム設定読み込み開始確認");
  // "No" is the default button, so pressing Enter does not start a read over the local file.
  EXPECT_EQ(messages.Calls()[0].type, static_cast<unsigned>(MB_ICONQUESTION | MB_YESNO | MB_DEFBUTTON2));
  EXPECT_EQ(messages.Calls()[1].caption, "端末システム設定書き込み開始確認");
  EXPECT_EQ(messages.Calls()[1].widthSelector, 410);
  auto request = TakeRequest();
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(request->kind, RequestKind::kWriteSystem);
  ASSERT_EQ(request->targets->targets.size(), 1u);
  EXPECT_EQ(request->targets->targets[0]->termId, "T1");
  EXPECT_EQ(request->targets->targets[0]->localPath, folder / "Data/Sys/vex_sysT1.ini");
  EXPECT_FALSE(frame->IsFrameEnabled());  // until the write ends
  EXPECT_TRUE(Logged(folder / "Data/Sys/vex_sysT1.ini"));
}

TEST_F(SettingFileCommandsTest, ReadFirstOpensTheEditorOnlyAfterASuccessfulRead) {
  // Both passes share one fixture, so the script is reset each time.
  for (const bool success : {true, false}) {
    SCOPED_TRACE(success ? "read succeeded" : "read failed everywhere");
    script = EditorScript{};
    script.save = false;
    // The second pass finds T1 and T2 already listed and must not insert them again.
    if (view->Model().Entries().empty()) InsertTwo();
    folder.WriteFile("Config/User/userconfig_VX-100_1.xml", kSysDefinition);
    // The local file is put back to "old" in each pass; seeing "from-phone" later proves that the
    // editor loaded the file after the read had ended.
    folder.WriteFile("Data/User/vex_userT1.ini", "Version=1.00\r\n[SIP]\r\nServer=old\r\n");
    test::SelectTerminals(*view, {"T1", "T2"});
    messages.Answer(IDYES);
    view->OnCommand(32778);
    auto read = TakeRequest();
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->kind, RequestKind::kReadUser);
    ASSERT_EQ(read->targets->targets.size(), 2u);
    EXPECT_EQ(read->targets->targets[1]->localPath, folder / "Data/User/vex_userT2.ini");
    EXPECT_EQ(script.opened, 0);
    EXPECT_TRUE(maintenance->EditWaiting());
    EXPECT_FALSE(frame->IsFrameEnabled());
    // The phone's file arrives, then the end of the read.
    folder.WriteFile("Data/User/vex_userT1.ini", "Version=1.00\r\n[SIP]\r\nServer=from-phone\r\n");
    // The request that was taken is itself turned into the answer: its kind becomes the "done"
    // kind and each target gets a status, 0 for success.
    read->kind = RequestKind::kReadUserDone;
    read->targets->targets[0]->status = success ? 0 : 6;
    // T2 fails in both passes, so the successful pass also shows that one failed terminal does not
    // hold back the edit of T1.
    read->targets->targets[1]->status = 6;
    Answer(std::move(read));
    // The posted answer is handled while this waits; the scripted editor, if it opens, has run by
    // the time the waiting mark is cleared.
    ASSERT_TRUE(WaitFor([&] { return !maintenance->EditWaiting(); }));
    EXPECT_EQ(script.opened, success ? 1 : 0);
    if (success) {
      EXPECT_EQ(script.values["Server"], "from-phone");
    }
    EXPECT_FALSE(commands->EditPending());
    EXPECT_TRUE(frame->IsFrameEnabled());
    EXPECT_TRUE(frame->MenuBusyTimerActive());
    EXPECT_TRUE(manager->Take().empty());  // cancelled: no write
  }
}

// Edits that end before the editor: the read refused by the pre-check (a
// terminal without an address), and "いいえ" without a local file.
TEST_F(SettingFileCommandsTest, EditsThatEndBeforeTheEditor) {
  Insert({{"T1", "192.168.001.011", Ole(2024, 3, 3), "", 0, 0, "VX-100"},
          {"N1", "", Ole(2024, 3, 2), "", 0, 0, "VX-100"}});
  view->OnInitialUpdate();
  folder.WriteFile("Config/Sys/sysconfig_VX-100_1.xml", kSysDefinition);
  struct Case {
    const char* id;
    int answer;
    const char* caption;  // of the last box
    const char* logged;   // part of the error line
  };
  const Case cases[] = {
      {"N1", IDYES, "対象端末IPアドレスエラー", "sysconfig_VX-100_1.xml"},
      {"T1", IDNO, "設定ファイルエラー", "  Err10:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    // Drops the boxes of the case before, so back() below belongs to this case.
    messages.Clear();
    test::SelectTerminals(*view, {c.id});
    messages.Answer(c.answer);
    view->OnCommand(32777);
    EXPECT_EQ(script.opened, 0);
    EXPECT_TRUE(manager->Take().empty());
    ASSERT_FALSE(messages.Calls().empty());
    EXPECT_EQ(messages.Calls().back().caption, c.caption);
    EXPECT_TRUE(Logged(c.logged));
    EXPECT_FALSE(commands->EditPending());
    EXPECT_TRUE(frame->IsFrameEnabled());
    EXPECT_TRUE(frame->MenuBusyTimerActive());
  }
}

TEST_F(SettingFileCommandsTest, HostileIdsAndModelNamesOpenNothing) {
  // Parent folder, both path separators, a drive colon and wildcard characters. Wildcards count
  // because files of a model are searched by pattern, as with the phone book template.
  const char* const hostile[] = {"../x", "a/b", "a\\b", "c:x", "a*", "a?", "a[1]"};
  for (const char* name : hostile) {
    SCOPED_TRACE(name);
    Exec("DELETE FROM TermInfo");
    // Each name is tried in both places that go into a file name: as a terminal ID and as the
    // model name of T9.
    Insert({{name, "192.168.001.011", Ole(2024, 3, 3), "", 0, 0, "VX-100"},
            {"T9", "192.168.001.019", Ole(2024, 3, 2), "", 0, 0, name}});
    view->OnInitialUpdate();
    folder.WriteFile("Config/Sys/sysconfig_VX-100_1.xml", kSysDefinition);
    for (const char* id : {name, "T9"}) {
      test::SelectTerminals(*view, {id});
      view->OnCommand(32777);
      view->OnCommand(32804);
    }
    EXPECT_EQ(script.opened, 0);
    EXPECT_TRUE(started.empty());
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(frame->IsFrameEnabled());
    // The maintenance read leaves the hostile terminal out of its request.
    test::SelectTerminals(*view, {name});
    messages.Answer(IDYES);
    view->OnCommand(32784);
    auto request = TakeRequest();
    ASSERT_NE(request, nullptr);
    // The request is still posted, only without targets.
    EXPECT_TRUE(request->targets->targets.empty());
    // No engine answers that request here, so the progress window and the disabled frame are reset
    // by hand before the next name.
    view->Progress().Destroy();
    view->EnableFrame(true);
    messages.Clear();
  }
}

TEST_F(SettingFileCommandsTest, WithoutOneDefinitionTheFileOpensAsText) {
  InsertTwo();
  // The program comes from the ConfigInfo table; the blank in its path must reach the start call
  // unchanged.
  Exec("UPDATE ConfigInfo SET EditerPath='/opt/ed it/editor'");
  folder.WriteFile("Config/Sys/sysconfig_VX-100_1.xml", kSysDefinition);
  folder.WriteFile("Config/Sys/sysconfig_VX-100_2.xml", kSysDefinition);  // two count as none
  test::SelectTerminals(*view, {"T1"});
  view->OnCommand(32777);  // no local file yet: nothing happens
  EXPECT_TRUE(started.empty());
  folder.WriteFile("Data/Sys/vex_sysT1.ini", "Version=1\r\n");
  view->OnCommand(32777);
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0], "/opt/ed it/editor " + (folder / "Data/Sys/vex_sysT1.ini") + " " + folder.Path());
  EXPECT_EQ(script.opened, 0);
  EXPECT_TRUE(messages.Calls().empty());
  EXPECT_TRUE(frame->IsFrameEnabled());
}

TEST_F(SettingFileCommandsTest, PhoneBookTemplateOfTheModel) {
  InsertTwo();
  test::SelectTerminals(*view, {"T1"});
  const std::string pattern = folder / "Config/電話帳_VX-100_*.xlt";
  struct Case {
    const char* what;
    std::vector<std::string> files;
    const char* caption;  // "" when the template opens
  };
  // The order matters: files written for one case stay for the next, so the folder holds none,
  // then one, then two templates.
  const Case cases[] = {
      {"none", {}, "電話帳テンプレートファイルエラー"},
      {"one", {"Config/電話帳_VX-100_1.xlt"}, ""},
      {"two", {"Config/電話帳_VX-100_1.xlt", "Config/電話帳_VX-100_2.xlt"}, "電話帳テンプレート複数エラー"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& f : c.files) folder.WriteFile(f, "template");
    messages.Clear();
    opened.clear();
    view->OnCommand(32804);
    if (*c.caption == '\0') {
      ASSERT_EQ(opened.size(), 1u);
      EXPECT_EQ(opened[0], folder / c.files[0]);
      EXPECT_TRUE(messages.Calls().empty());
    } else {
      EXPECT_TRUE(opened.empty());
      ASSERT_EQ(messages.Calls().size(), 1u);
      EXPECT_EQ(messages.Calls()[0].caption, c.caption);
      // The log gets the search pattern, since with no match or two matches there is no single
      // file to name.
      EXPECT_TRUE(Logged(pattern));
    }
  }
}

TEST_F(SettingFileCommandsTest, CommonEditWithANewFile) {
  folder.WriteFile("Config/Sys/sysconfig_XYZ_2.xml", kSysDefinition);
  view->OnInitialUpdate();
  // A missing definition is refused; then the definition, and no setting file (a new one).
  files.Answer(folder / "Config/Sys/missing.xml");
  view->OnCommand(32806);
  ASSERT_EQ(messages.Calls().size(), 1u);
  EXPECT_EQ(messages.Calls()[0].text, "設定ファイルを選択してください。");
  EXPECT_EQ(script.opened, 0);
  // Only the definition is answered. The request for a setting file that follows finds no answer,
  // which the command takes as a new file with an empty path.
  files.Answer(folder / "Config/Sys/sysconfig_XYZ_2.xml");
  script.save = false;
  view->OnCommand(32806);
  ASSERT_EQ(script.opened, 1);
  // Taken from the file name: "sysconfig_XYZ_2.xml" gives "XYZ".
  EXPECT_EQ(script.machineName, "XYZ");
  EXPECT_EQ(script.iniPath, "");
  EXPECT_EQ(script.title, "共通システム設定ファイル編集");
  // Request 0 belongs to the refused attempt; 1 and 2 are the definition and the setting file of
  // the second.
  ASSERT_GE(files.Requests().size(), 3u);
  EXPECT_EQ(files.Requests()[1].initialName, folder / "Config/Sys/*.xml");
  EXPECT_EQ(files.Requests()[2].initialName, folder / "Data/Sys/*.ini");
  EXPECT_EQ(files.Requests()[2].filter, "設定ファイル(*.ini)|*.ini|");
  EXPECT_TRUE(Logged("共通ファイル編集"));
  EXPECT_TRUE(frame->IsFrameEnabled());
}

// A file that the save would shorten: the question names it before the
// editor opens; "いいえ" ends the command with the file and the window as they were.
TEST_F(SettingFileCommandsTest, LossQuestionBeforeTheEditorCanEndTheEdit) {
  InsertTwo();
  folder.WriteFile("Config/Sys/sysconfig_VX-100_1.xml", kSysDefinition);
  const std::string bytes = "Version=1.00\r\n[SIP]\r\nServer=a\r\nServer=b\r\n";
  folder.WriteFile("Data/Sys/vex_sysT1.ini", bytes);
  test::SelectTerminals(*view, {"T1"});
  for (const int answer : {IDNO, IDYES}) {
    SCOPED_TRACE(answer == IDYES ? "go on" : "stop");
    messages.Clear();
    script = EditorScript{};
    script.save = false;
    // Answers are used up in the order the questions appear, so this one must be queued before the
    // loss answer.
    messages.Answer(IDNO);    // no read from the terminal
    messages.Answer(answer);  // the loss question
    view->OnCommand(32777);
    ASSERT_EQ(messages.Calls().size(), 2u);
    EXPECT_EQ(messages.Calls()[1].caption, kLossCaption);
    EXPECT_NE(messages.Calls()[1].text.find(folder / "Data/Sys/vex_sysT1.ini"), std::string::npos);
    // Server occurs twice in the file; the question names the second line, "Server=b", as the one
    // that would go.
    EXPECT_NE(messages.Calls()[1].text.find("・[SIP] Server=b (重複したキーの行)"), std::string::npos);
    EXPECT_EQ(script.opened, answer == IDYES ? 1 : 0);
    // Holds in both passes, because the editor that opens after "go on" is cancelled.
    EXPECT_EQ(folder.ReadFile("Data/Sys/vex_sysT1.ini"), bytes);
    EXPECT_TRUE(manager->Take().empty());
    EXPECT_TRUE(frame->IsFrameEnabled());
    EXPECT_TRUE(frame->MenuBusyTimerActive());
  }
}

}  // namespace
}  // namespace vx
