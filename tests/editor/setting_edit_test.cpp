#include "editor/setting_edit.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "app/log.h"
#include "app/message_service.h"
#include "editor_test_support.h"
#include "platform/cp932.h"
#include "support/temp_folder.h"

namespace vx {
namespace {

// Remembers every message and answers by script (IDOK when no answer is left).
class RecordingMessages : public MessageService {
 public:
  // The two numbers are ignored, so both kinds of box end up in the same record.
  int AppMessageBox(int, int, const std::string& text, const std::string& caption, unsigned type) override {
    return Record(text, caption, type);
  }
  int SystemMessageBox(const std::string& text, const std::string& caption, unsigned type) override {
    return Record(text, caption, type);
  }
  std::vector<std::string> shown;
  std::vector<unsigned> types;
  std::deque<int> answers;

 private:
  // Appends to shown and types together, so the same index in both belongs to one box.
  int Record(const std::string& text, const std::string& caption, unsigned type) {
    shown.push_back(caption + ":" + text);
    types.push_back(type);
    // IDOK is neither yes nor no, so a test that expects a yes/no question has to script its
    // answer first.
    if (answers.empty()) return IDOK;
    const int answer = answers.front();
    answers.pop_front();
    return answer;
  }
};

// A window that acts on the model by script instead of a user.
class ScriptedWindow : public SettingEditorWindow {
 public:
  // Has to be set before a run gets as far as the window, since calling an empty std::function
  // throws.
  std::function<bool(SettingEditorModel&)> script;
  bool checked = true;
  bool saved = false;
  int opened = 0;
  bool Exec(SettingEditorModel& model) override {
    // Counted before the build, so zero proves that Run() never got to the window.
    ++opened;
    if (!model.Build(nullptr)) return false;
    const bool ok = script(model);
    // When the script returns false, saved keeps its value from the run before. A cancelled run
    // after a saved one is told apart only by the result of Exec().
    if (ok) saved = model.WriteFile(model.Params().iniPath);
    return ok;
  }
  bool Saved() const override { return saved; }
  bool WriteToTerminalChecked() const override { return checked; }
};

struct RunFixture : ::testing::Test {
  // Has to stay above log, which takes its path when it is constructed. Members are destroyed in
  // reverse order, so the folder also outlives the log.
  test::TempProgramFolder folder;
  AppLog log{folder.Path()};
  RecordingMessages messages;
  ScriptedWindow window;

  void SetUp() override {
    // The fixed date decides the name of the log file that LogText() reads, Log_20261215.txt.
    log.SetClock([] { return LocalTime{2026, 12, 15, 10, 0, 0, 0, 2}; });
  }
  std::string LogText() { return folder.ReadFile("Log/Log_20261215.txt"); }
  // Every use gets the same two paths and terminal ID, so runs with different uses differ only in
  // what ParamsForUse() sets.
  SettingEditParams Params(SettingFileUse use) {
    auto p = ParamsForUse(use);
    p.definitionPath = folder / "Config/Sys/sysconfig_VX_1.xml";
    p.iniPath = folder / "Data/Sys/vex_sysT1.ini";
    p.termId = "T1";
    p.programFolder = folder.Path();
    return p;
  }
};

// Version is item 0 and Port is item 1, which is the index the scripts pass to the model.
const std::string kDefinition =
    test::DispXml(test::VersionSection() + test::SectionXml("SIP", test::DataXml("Port", 2)));

TEST_F(RunFixture, SavedTerminalFileAsksForTheWriteWhenChecked) {
  folder.WriteFile("Config/Sys/sysconfig_VX_1.xml", kDefinition);
  folder.WriteFile("Data/Sys/vex_sysT1.ini", "Version=1.00\r\n\r\n\r\n[SIP]\r\nPort=5060\r\n");
  window.script = [](SettingEditorModel& m) { return m.OnTextEdited(1, "5070") == EditOutcome::kAccepted; };
  SettingEdit edit(Params(SettingFileUse::TerminalSystem), log, messages);
  EXPECT_TRUE(edit.Run(window));
  EXPECT_EQ(folder.ReadFile("Data/Sys/vex_sysT1.ini"), "Version=1.00\r\n\r\n\r\n[SIP]\r\nPort=5070\r\n");

  // The file is still saved here, but with the box unchecked Run() must not ask for the write to
  // the terminal.
  window.checked = false;
  EXPECT_FALSE(edit.Run(window));
  window.checked = true;
  window.script = [](SettingEditorModel&) { return false; };  // Cancel
  EXPECT_FALSE(edit.Run(window));
  // A common file is never written to a terminal.
  SettingEdit common(Params(SettingFileUse::CommonSystem), log, messages);
  window.script = [](SettingEditorModel&) { return true; };
  EXPECT_FALSE(common.Run(window));
  EXPECT_TRUE(messages.shown.empty());
}

TEST_F(RunFixture, FaultyDefinitionOrMissingFileOpensNoWindow) {
  // Without a Version section the definition breaks the version rule, so the run ends before the
  // window opens.
  folder.WriteFile("Config/Sys/sysconfig_VX_1.xml", test::DispXml(test::SectionXml("SIP", test::DataXml("Port", 2))));
  folder.WriteFile("Data/Sys/vex_sysT1.ini", "Version=1\r\n");
  SettingEdit edit(Params(SettingFileUse::TerminalSystem), log, messages);
  EXPECT_FALSE(edit.Run(window));
  EXPECT_EQ(window.opened, 0);
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0], std::string(kConfigErrorCaption) + ":" + kConfigErrorText);
  const std::string text = LogText();
  // The log is written in CP932, so the expected text is converted before the search.
  EXPECT_NE(text.find(Utf8ToCp932("SECTION[0] DATA[0] [section], [data]の１個目に[Version]がありません。")), std::string::npos);
  EXPECT_NE(text.find("sysconfig_VX_1.xml"), std::string::npos);

  // A valid definition goes in first, so that the missing setting file is the only fault left.
  folder.WriteFile("Config/Sys/sysconfig_VX_1.xml", kDefinition);
  auto params = Params(SettingFileUse::TerminalSystem);
  params.iniPath = folder / "Data/Sys/missing.ini";
  SettingEdit missing(params, log, messages);
  EXPECT_FALSE(missing.Run(window));
  EXPECT_EQ(window.opened, 0);
  ASSERT_EQ(messages.shown.size(), 2u);
  EXPECT_EQ(messages.shown[1], std::string(kIniErrorCaption) + ":" + kIniErrorText);
}

TEST_F(RunFixture, FatalFaultInTheWindowShowsTheStopBox) {
  folder.WriteFile("Config/Sys/sysconfig_VX_1.xml", kDefinition);
  folder.WriteFile("Data/Sys/vex_sysT1.ini", "Version=1.00\r\n[SIP]\r\nPort=1\r\n");
  window.script = [](SettingEditorModel& m) {
    EXPECT_EQ(m.OnOptionChosen(1, 0), EditOutcome::kFatal);  // an edit has no list entries
    return false;
  };
  SettingEdit edit(Params(SettingFileUse::TerminalSystem), log, messages);
  EXPECT_FALSE(edit.Run(window));
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0], std::string(kConfigErrorCaption) + ":" + kConfigErrorText);
  // The script ended with false, so the file keeps its single line breaks and its old value.
  EXPECT_EQ(folder.ReadFile("Data/Sys/vex_sysT1.ini"), "Version=1.00\r\n[SIP]\r\nPort=1\r\n");
}

// A key twice in a section, or a line longer than the reader's buffer, would
// lose data on the next save: one question names the file and the losses
// before the editor opens, and "いいえ" ends the edit with nothing written.
TEST_F(RunFixture, FileThatASaveWouldShortenAsksFirst) {
  folder.WriteFile("Config/Sys/sysconfig_VX_1.xml",
                   test::DispXml(test::VersionSection() +
                                 test::SectionXml("SIP", test::DataXml("Port", 2) + test::DataXml("Server", 2, "<texttype>1</texttype>"))));
  // "Server=" takes 7 bytes, so the line has 527. With 511 kept, 504 bytes of the value remain.
  const std::string longValue(520, 's');
  // Port stands twice, the first value is kept and the second is named as lost. Other is also
  // repeated but has no item in the definition, so the question leaves it out.
  const std::string bytes = "Version=1.00\r\n[SIP]\r\nPort=5060\r\nOther=1\r\nOther=2\r\nPort=5070\r\nServer=" + longValue + "\r\n";
  folder.WriteFile("Data/Sys/vex_sysT1.ini", bytes);
  const std::string path = folder / "Data/Sys/vex_sysT1.ini";
  const std::string question = std::string(kLossCaption) + ":設定ファイル " + path +
                               " を保存すると、次の内容が失われます。\n"
                               "・[SIP] Port=5070 (重複したキーの行)\n"
                               "・[SIP] Server (511バイトを超えた部分)\n"
                               "編集を続けますか？";
  window.script = [](SettingEditorModel&) { return true; };

  messages.answers = {IDNO};
  SettingEdit edit(Params(SettingFileUse::TerminalSystem), log, messages);
  EXPECT_FALSE(edit.Run(window));
  EXPECT_EQ(window.opened, 0);
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0], question);
  // The second button, No, is the default, so pressing Enter without reading keeps the file as it
  // is.
  EXPECT_EQ(messages.types[0], MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2);
  EXPECT_EQ(folder.ReadFile("Data/Sys/vex_sysT1.ini"), bytes);

  // The first run used up its answer, so the second needs its own.
  messages.answers = {IDYES};
  EXPECT_TRUE(edit.Run(window));
  EXPECT_EQ(window.opened, 1);
  ASSERT_EQ(messages.shown.size(), 2u);
  EXPECT_EQ(messages.shown[1], question);
  // What the question named is what the save lost, and nothing else.
  EXPECT_EQ(folder.ReadFile("Data/Sys/vex_sysT1.ini"),
            "Version=1.00\r\n\r\n\r\n[SIP]\r\nPort=5060\r\nServer=" + longValue.substr(0, 511 - 7) + "\r\n");

  // A clean file, and keys the edit does not write, ask nothing.
  folder.WriteFile("Data/Sys/vex_sysT1.ini", "Version=1.00\r\n[SIP]\r\nPort=5060\r\nOther=1\r\nOther=" + longValue + "\r\n");
  EXPECT_TRUE(edit.Run(window));
  EXPECT_EQ(window.opened, 2);
  // The count is unchanged from the run before, which shows that no question came up.
  EXPECT_EQ(messages.shown.size(), 2u);
}

TEST(SettingFileLoss, LongListsAreCounted) {
  std::vector<std::string> lost;
  // Twelve entries, K0 to K11. The text lists the first ten, up to K9, and gives the other two as
  // a count.
  for (int i = 0; i < 12; ++i) lost.push_back("・[S] K" + std::to_string(i));
  const std::string text = SettingFileLossText("/p/f.ini", lost);
  EXPECT_NE(text.find("・[S] K9\n・ほか 2 件\n編集を続けますか？"), std::string::npos);
  EXPECT_EQ(text.find("K10"), std::string::npos);
}

}  // namespace
}  // namespace vx
