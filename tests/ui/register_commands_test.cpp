// The register commands on a real register in a temporary program folder:
// the pure rules as tables, then each command's flow with scripted answers.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include <gtest/gtest.h>

#include "app/messages.h"
#include "platform/cp932.h"
#include "platform/file_util.h"
#include "ui/app/main_menu.h"
#include "ui/common/progress_dialog.h"
#include "ui/register/register_commands.h"
#include "ui/register/register_dialogs.h"
#include "ui/register/register_rules.h"
#include "view_fixture.h"

namespace vx {
namespace {

using test::Ole;

// Digits are raised from the right: in "0099" both nines turn to 0 and the carry makes the next 0
// a 1, giving "0100". When all digits are nines a 1 is put in front, so "99" becomes "100" and 63
// nines become 64 characters. At 64 there is no room left and the ID wraps to zeros.
TEST(RegisterRules, TerminalIdIncrementKeepsWidthAndCarries) {
  const std::string nines64(64, '9');
  const std::string nines63(63, '9');
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"0098", "0099"}, {"0099", "0100"}, {"9", "10"},   {"99", "100"},
      {"0", "1"},       {"1909", "1910"}, {nines63, "1" + std::string(63, '0')},
      {nines64, std::string(64, '0')},  // at 64 characters the carry is dropped
  };
  for (const auto& [from, to] : cases) EXPECT_EQ(NextTerminalId(from), to) << from;

  // The start ID itself is the first of the list, so 3 from "0098" ends at "0100". An empty start
  // or a count of 0 gives an empty list, not an error.
  EXPECT_EQ(TerminalIdsFrom("0098", 3), (std::vector<std::string>{"0098", "0099", "0100"}));
  EXPECT_EQ(TerminalIdsFrom("9", 2), (std::vector<std::string>{"9", "10"}));
  EXPECT_TRUE(TerminalIdsFrom("", 5).empty());
  EXPECT_TRUE(TerminalIdsFrom("1", 0).empty());
}

// Both checks return no error for accepted input and write the parsed numbers to their output
// arguments. Otherwise the error names the field, 1 for the first and 2 for the second, which the
// dialogs need to place the focus.
TEST(RegisterRules, AddAndSettingsInputChecks) {
  const std::string kId = "追加する端末IDは半角数字のみで入力してください。";
  const std::string kCount = "追加する件数は半角数字のみ0～65535の範囲で入力してください。";
  struct AddCase {
    std::string start, count;
    int field;  // 0 accepted
    long value;
  };
  // Empty fields are accepted, and an empty count reads as 0. Full-width digits are refused
  // although they look numeric, and so are a sign and a trailing blank. 65535 is the last accepted
  // count.
  const std::vector<AddCase> adds = {
      {"0098", "3", 0, 3},    {"", "0", 0, 0},       {"1", "65535", 0, 65535}, {"", "", 0, 0},
      {"12a", "1", 1, 0},     {"１２", "1", 1, 0},   {"1", "65536", 2, 0},     {"1", "-1", 2, 0},
      {"1", "99999", 2, 0},   {"1", "1 ", 2, 0},
  };
  for (const AddCase& c : adds) {
    SCOPED_TRACE(c.start + "/" + c.count);
    // Starts at -1 so that the rows expecting 0 prove the check wrote the value.
    long count = -1;
    const auto error = CheckAddInput(c.start, c.count, count);
    if (c.field == 0) {
      ASSERT_FALSE(error.has_value());
      EXPECT_EQ(count, c.value);
    } else {
      ASSERT_TRUE(error.has_value());
      EXPECT_EQ(error->field, c.field);
      EXPECT_EQ(error->text, c.field == 1 ? kId : kCount);
      EXPECT_EQ(error->width, c.field == 1 ? 380 : 450);
      EXPECT_EQ(error->lines, 1);
    }
  }

  const std::string kPort = "『通信ポート番号』は半角数字、1～65535の範囲で入力してください。";
  const std::string kInterval = "『端末登録リフレッシュ間隔』は半角数字、0～255の範囲で入力してください。";
  struct SettingsCase {
    std::string port, interval;
    int field;
  };
  // The two fields treat empty input differently: an empty interval means 0, an empty port is
  // refused. Port 0 is refused as well, while interval 0 is valid.
  const std::vector<SettingsCase> settings = {
      {"4000", "24", 0}, {"1", "0", 0},   {"65535", "255", 0}, {"4000", "", 0},  {"0", "1", 1},
      {"65536", "1", 1}, {"", "1", 1},    {"40a0", "1", 1},     {"4000", "256", 2}, {"4000", "x", 2},
  };
  for (const SettingsCase& c : settings) {
    SCOPED_TRACE(c.port + "/" + c.interval);
    int port = 0;
    // Preset to a value outside 0 to 255, so an interval of 0 must come from the check.
    int interval = -1;
    const auto error = CheckSettingsInput(c.port, c.interval, port, interval);
    if (c.field == 0) {
      ASSERT_FALSE(error.has_value());
      EXPECT_EQ(port, std::stoi(c.port));
      EXPECT_EQ(interval, c.interval.empty() ? 0 : std::stoi(c.interval));
    } else {
      ASSERT_TRUE(error.has_value());
      EXPECT_EQ(error->field, c.field);
      EXPECT_EQ(error->text, c.field == 1 ? kPort : kInterval);
      EXPECT_EQ(error->width, c.field == 1 ? 470 : 1);
    }
  }

  // The wrapper is removed only when the text begins with "USB(". In the third line it begins one
  // character later, so the text comes back whole, closing bracket included.
  EXPECT_EQ(ClearResultAddressText("USB(192.168.001.005)"), "192.168.001.005");
  EXPECT_EQ(ClearResultAddressText("192.168.001.005"), "192.168.001.005");
  EXPECT_EQ(ClearResultAddressText("(USB(1.2.3.4)"), "(USB(1.2.3.4)");
  // The step is at least 1 even for 0 files, so a loop advancing or dividing by it cannot get
  // stuck on zero.
  for (auto [n, step] : std::vector<std::pair<long, long>>{{1, 1}, {199, 1}, {250, 2}, {30000, 250}, {0, 1}}) {
    EXPECT_EQ(FileDeleteStep(n), step) << n;
  }
}

TEST(RegisterRules, ExportLinesFollowTheShownColumns) {
  // ResultDate is not set, and the export prints it as 1899/12/30 00:00, day zero of OLE dates,
  // rather than leaving the cell empty.
  TerminalEntry e;
  e.TermID = "0001";
  e.IPAddr = "010.000.000.001";
  e.EntryDate = Ole(2024, 2, 3, 4, 5);
  e.TermIDAlert = 1;
  e.Regist = 2;
  const std::vector<ListColumn> columns = {ListColumn::TermId, ListColumn::ResultDate, ListColumn::EntryDate,
                                           ListColumn::EntryTime, ListColumn::SipEntry, ListColumn::Alert,
                                           ListColumn::EntryKind};
  // Cells come in the order of the column list, not of the entry's fields. The single EntryDate
  // feeds two columns, 2024/02/03 and 04:05, and the alert cell joins the ID state and the address
  // state in one text.
  EXPECT_EQ(ExportLine(e, columns),
            "0001,1899/12/30 00:00,2024/02/03,04:05,ｾｶﾝﾀﾞﾘ,端末ID異常 / IPｱﾄﾞﾚｽ正常,仮登録");
  EXPECT_EQ(ExportHeaderLine({ListColumn::TermId, ListColumn::Result}), "端末ID,処理結果");
}

class RegisterCommandsTest : public test::ViewFixture {
 protected:
  // Dialogs go through a hook instead of a modal loop: the dialog is shown, the test's script
  // works on it inline, and the hook reports the result. The command then carries on as after a
  // real dialog, and no test blocks waiting for a user.
  RegisterCommandsTest() {
    commands = new RegisterCommands(*view);
    commands->Install();
    commands->SetDialogExec([this](QDialog& d) {
      ++dialogs;
      d.show();
      if (script) script(d);
      // A dialog still visible after the script was not closed by its own buttons, so it counts as
      // rejected. This must be worked out before hide(), which would make every dialog look
      // closed.
      const int result = d.isVisible() ? QDialog::Rejected : d.result();
      d.hide();
      return result;
    });
  }
  // Rows are positions in the list as shown at that moment, so the same number means another
  // terminal after a sort, a delete or a reload.
  void Select(std::initializer_list<int> rows) {
    view->selectionModel()->clearSelection();
    for (int r : rows) {
      view->selectionModel()->select(view->Model().index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
  }
  // The last two numbers of a row are its result kind and code, different per terminal so that a
  // test can tell which row was cleared. T2 is the special one: its address is wrapped in
  // "USB(...)" and it has no MAC address.
  void InsertThree() {
    Insert({{"T1", "010.000.000.001", Ole(2024, 1, 1), "00:00:00:00:00:01", 5, 2},
            {"T2", "USB(010.000.000.002)", Ole(2024, 1, 2), "", 5, 3},
            {"T3", "010.000.000.003", Ole(2024, 1, 3), "", 5, 4}});
    view->OnInitialUpdate();  // registration date descending: T3, T2, T1
  }
  // The path is appended directly, so the folder's path has to end with a separator.
  std::string Read(const std::string& relative) {
    std::string bytes;
    ReadWholeFile(folder.Path() + relative, bytes);
    return bytes;
  }

  RegisterCommands* commands = nullptr;
  // Stays set until a test replaces it, and would also run for later dialogs. While it is empty, a
  // dialog is shown and comes back as rejected. Scripts cast the dialog to the type their command
  // opens.
  std::function<void(QDialog&)> script;
  // Counts over the whole test; set it to 0 before checking a single command.
  int dialogs = 0;
};

TEST_F(RegisterCommandsTest, AddTerminalsIncrementsTheStartId) {
  view->OnInitialUpdate();
  struct Case {
    const char* start;
    const char* count;
    std::vector<std::string> added;
  };
  // The rows run on one register and add up: after the second, 0098, 0099, 0100, 9 and 10 are
  // present. The last two rows are valid input that adds nothing.
  const std::vector<Case> cases = {{"0098", "3", {"0098", "0099", "0100"}}, {"9", "2", {"9", "10"}},
                                   {"500", "0", {}}, {"", "5", {}}};
  std::vector<std::string> all;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    script = [&](QDialog& d) {
      auto& add = static_cast<TerminalAddDialog&>(d);
      add.startEdit()->setText(c.start);
      add.countEdit()->setText(c.count);
      add.registerButton()->click();
    };
    view->OnCommand(ID_TERMINAL_ADD);
    all.insert(all.end(), c.added.begin(), c.added.end());
    // Both lists are sorted as text because the order on screen is not the point here; "10" then
    // comes before "9" on both sides.
    std::vector<std::string> shown = ShownIds();
    std::sort(shown.begin(), shown.end());
    std::vector<std::string> expected = all;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(shown, expected);
    // Also holds for the rows that add nothing: the progress window must be closed and the frame
    // usable again on every path.
    EXPECT_FALSE(view->Progress().IsOpen());
    EXPECT_TRUE(frame->IsFrameEnabled());
  }
  EXPECT_TRUE(messages.Calls().empty());

  // 65536 is refused, the dialog stays with the focus on the number.
  QWidget* focused = nullptr;
  // The pointers leave the script only to be compared as addresses. The dialog belongs to the
  // command and must not be used after it returns.
  QLineEdit* countEdit = nullptr;
  bool stayed = false;
  script = [&](QDialog& d) {
    auto& add = static_cast<TerminalAddDialog&>(d);
    add.startEdit()->setText("1");
    add.countEdit()->setText("65536");
    countEdit = add.countEdit();
    add.registerButton()->click();
    // Has to be read inside the script, since the hook hides the dialog right afterwards.
    stayed = add.isVisible();
    focused = add.focusWidget();
  };
  view->OnCommand(ID_TERMINAL_ADD);
  EXPECT_TRUE(stayed);
  EXPECT_EQ(focused, countEdit);
  ASSERT_EQ(messages.Calls().size(), 1u);
  EXPECT_EQ(messages.Calls()[0].caption, "入力エラー");
  EXPECT_EQ(messages.Calls()[0].widthSelector, 450);
  EXPECT_EQ(ShownIds().size(), all.size());

  // Adding IDs of which one is registered already adds the rest and says so.
  messages.Clear();
  script = [&](QDialog& d) {
    auto& add = static_cast<TerminalAddDialog&>(d);
    // The range is 0100 and 0101. 0100 exists since the first case, so only 0101 is new, which is
    // why the list grows by exactly one although two were asked for.
    add.startEdit()->setText("0100");
    add.countEdit()->setText("2");
    add.registerButton()->click();
  };
  view->OnCommand(ID_TERMINAL_ADD);
  ASSERT_EQ(messages.Calls().size(), 1u);
  EXPECT_EQ(messages.Calls()[0].caption, "端末登録");
  EXPECT_EQ(messages.Calls()[0].text, "一部の端末を追加できませんでした。");
  EXPECT_EQ(messages.Calls()[0].widthSelector, 1);
  EXPECT_EQ(ShownIds().size(), all.size() + 1);
}

// The command asks first about the rows, then about their setting files. The steps go through no,
// yes then no, and yes to both, all on the same three terminals.
TEST_F(RegisterCommandsTest, DeleteAsksTwiceAndDeletesFilesOnlyWhenAsked) {
  InsertThree();
  for (const char* id : {"T1", "T2", "T3"}) {
    for (const std::string& f : {std::string("Data/Sys/vex_sys") + id + ".ini", std::string("Data/User/vex_user") + id + ".ini",
                                 std::string("Data/Dial/vex_dial") + id + ".csv"}) {
      std::filesystem::create_directories(std::filesystem::path(folder.Path() + f).parent_path());
      std::ofstream(folder.Path() + f) << "x";
    }
  }
  // True as soon as one of the three files is left, so a false result means that all three are
  // gone.
  auto exists = [&](const char* id) {
    return std::filesystem::exists(folder.Path() + "Data/Sys/vex_sys" + id + ".ini") ||
           std::filesystem::exists(folder.Path() + "Data/User/vex_user" + id + ".ini") ||
           std::filesystem::exists(folder.Path() + "Data/Dial/vex_dial" + id + ".csv");
  };

  // "いいえ" to the first question: nothing happens.
  Select({0});
  // Answers are used in the order queued; with none queued a question is answered "はい". Each
  // refusal therefore needs its own Answer call.
  messages.Answer(IDNO);
  view->OnCommand(ID_TERMINAL_DELETE);
  EXPECT_EQ(ShownIds().size(), 3u);
  ASSERT_EQ(messages.Calls().size(), 1u);

  // Rows deleted, files kept.
  messages.Clear();
  Select({0});
  messages.Answer(IDYES);
  messages.Answer(IDNO);
  view->OnCommand(ID_TERMINAL_DELETE);
  // Row 0 was T3, the newest. The remaining two keep their order, so they are rows 0 and 1 in the
  // next step.
  EXPECT_EQ(ShownIds(), (std::vector<std::string>{"T2", "T1"}));
  EXPECT_TRUE(exists("T3"));
  ASSERT_EQ(messages.Calls().size(), 2u);
  EXPECT_EQ(messages.Calls()[0].caption, "端末削除確認");
  EXPECT_EQ(messages.Calls()[0].widthSelector, 300);
  EXPECT_EQ(messages.Calls()[1].caption, "設定ファイル削除確認");
  EXPECT_EQ(messages.Calls()[1].widthSelector, 320);
  // The second button is the default, so pressing Enter on this question does not delete files.
  EXPECT_EQ(messages.Calls()[1].type & MB_DEFMASK, MB_DEFBUTTON2);

  // Rows and their three files deleted.
  messages.Clear();
  Select({0, 1});
  view->OnCommand(ID_TERMINAL_DELETE);  // both questions answered "はい"
  EXPECT_TRUE(ShownIds().empty());
  EXPECT_FALSE(exists("T1"));
  EXPECT_FALSE(exists("T2"));
  EXPECT_EQ(messages.Calls().size(), 2u);
  EXPECT_FALSE(view->Progress().IsOpen());
  EXPECT_TRUE(frame->IsFrameEnabled());

  // Nothing selected: no question.
  messages.Clear();
  // The list is empty by now, so no row can be selected and the command has to return before its
  // first question.
  view->OnCommand(ID_TERMINAL_DELETE);
  EXPECT_TRUE(messages.Calls().empty());
}

TEST_F(RegisterCommandsTest, ExportWritesTheShownColumnsInCp932) {
  InsertThree();
  ListCondition& c = view->Condition();
  // Every column flag listed here is switched off and the terminal ID switched on again below. The
  // result column is not in the list and therefore still appears in the export.
  for (std::int32_t* flag : {&c.ColEntryKind, &c.ColIPAddr, &c.ColVendorInfo, &c.ColMachineName,
                             &c.ColMachineType, &c.ColBootVer, &c.ColApliVer, &c.ColUserInfo1, &c.ColUserInfo2,
                             &c.ColSipSvrEntry, &c.ColEntryDate, &c.ColEntryTime, &c.ColAlert, &c.ColResultDate}) {
    *flag = 0;
  }
  c.ColTermID = 1;
  // With this sorting T1 comes first, the reverse of the initial order, so the export can be seen
  // to follow the list on screen.
  c.SortColNo = 1;
  c.SortDirect = 2;
  // This condition drops T3 and keeps T1 and T2: the export must hold the filtered rows, not the
  // whole register.
  c.FInfoTermID1 = "T3";
  c.FCndTermID1 = 6;
  view->Reload(true);
  ASSERT_EQ(ShownIds(), (std::vector<std::string>{"T1", "T2"}));

  view->OnCommand(ID_LIST_EXPORT);
  // The result cells are taken from the model, so this checks layout and encoding, not the wording
  // of results. Each line ends in CR LF, the last one too.
  const std::string expected = "端末ID,処理結果\r\n"
                               "T1," + CellText(view->Model().Entries()[0], ListColumn::Result) + "\r\n"
                               "T2," + CellText(view->Model().Entries()[1], ListColumn::Result) + "\r\n";
  // Compared as CP932 bytes, because the file is not written in the UTF-8 used inside the program.
  EXPECT_EQ(Read("Data/List.txt"), Utf8ToCp932(expected));
  ASSERT_EQ(messages.Calls().size(), 2u);
  EXPECT_EQ(messages.Calls()[0].caption, "端末一覧テキスト出力確認");
  EXPECT_EQ(messages.Calls()[1].caption, "端末一覧テキスト出力完了");

  // "いいえ" writes nothing; a file that cannot be created gives the error message.
  std::filesystem::remove(folder.Path() + "Data/List.txt");
  messages.Clear();
  messages.Answer(IDNO);
  view->OnCommand(ID_LIST_EXPORT);
  EXPECT_FALSE(std::filesystem::exists(folder.Path() + "Data/List.txt"));
  // A directory under the file's name makes creating the file fail. The confirmation is still
  // asked, so the error is the second message.
  std::filesystem::create_directory(folder.Path() + "Data/List.txt");
  messages.Clear();
  view->OnCommand(ID_LIST_EXPORT);
  ASSERT_EQ(messages.Calls().size(), 2u);
  EXPECT_EQ(messages.Calls()[1].caption, "端末一覧テキスト出力異常");
  EXPECT_EQ(messages.Calls()[1].lineCount, 2);
  EXPECT_TRUE(frame->IsFrameEnabled());
}

// A row with a MAC address is cleared through it; one without is cleared through its address text,
// with any "USB(...)" wrapper removed first. That second way can reach a different row than the
// selected one, which is what T4 is there to show.
TEST_F(RegisterCommandsTest, ClearResultsByMacElseByTheAddressText) {
  // T4 has the plain address that T2 carries inside "USB(...)". It is inserted before InsertThree
  // because that call also loads the list, and its date of 4 January puts it on top.
  Insert({{"T4", "010.000.000.002", Ole(2024, 1, 4), "00:00:00:00:00:04", 5, 1}});
  InsertThree();  // shown: T4, T3, T2, T1
  // Builds the map anew from the list at each call. Where two rows have the same ID, the lower one
  // wins, which matters for T2 below.
  auto results = [&] {
    std::map<std::string, std::pair<int, int>> r;
    for (const TerminalEntry& e : view->Model().Entries()) r[e.TermID] = {e.ResultKind, e.ResultCode};
    return r;
  };
  // T3 by its address; T2 ("USB(" address, no MAC) reaches the row stored under that address.
  Select({1, 2});
  view->OnCommand(ID_CLEAR_RESULTS);
  ASSERT_EQ(messages.Calls().size(), 1u);
  EXPECT_EQ(messages.Calls()[0].caption, "処理結果クリア確認");
  EXPECT_EQ(messages.Calls()[0].widthSelector, 370);
  EXPECT_EQ(messages.Calls()[0].lineCount, 2);
  auto r = results();
  EXPECT_EQ(r["T3"], std::make_pair(0, 0));
  EXPECT_EQ(r["T2"], std::make_pair(5, 3));
  EXPECT_EQ(r["T1"], std::make_pair(5, 2));
  ASSERT_EQ(ShownIds().front(), "T2") << "the row found by the USB address carries the clearing terminal's ID";
  EXPECT_EQ(view->Model().Entries().front().ResultKind, 0);

  // T1 by its MAC address; "いいえ" changes nothing.
  const std::vector<std::string> ids = ShownIds();
  const int t1 = static_cast<int>(std::find(ids.begin(), ids.end(), "T1") - ids.begin());
  ASSERT_LT(t1, static_cast<int>(ids.size()));
  Select({t1});
  messages.Answer(IDNO);
  view->OnCommand(ID_CLEAR_RESULTS);
  EXPECT_EQ(results()["T1"], std::make_pair(5, 2));
  Select({t1});
  view->OnCommand(ID_CLEAR_RESULTS);
  // T1 has a MAC address and is found by it. The refusal before shows that the 5 and 2 were still
  // there until this command.
  EXPECT_EQ(results()["T1"], std::make_pair(0, 0));
  EXPECT_TRUE(frame->IsFrameEnabled());
}

TEST_F(RegisterCommandsTest, ClearFiltersAndSorting) {
  InsertThree();
  ListCondition& c = view->Condition();
  c.FInfoTermID1 = "T1";
  c.FCndTermID1 = 3;
  c.SortColNo = 1;
  c.SortDirect = 2;
  c.ColEntryDate = 0;
  // Stored as well as set in the view, so that the record read back at the end begins with a
  // filter and a sort order the command has to undo.
  view->Database().WriteListCondition(c);
  view->Reload(true);
  ASSERT_EQ(ShownIds().size(), 1u);

  // The command asks first; after "いいえ" the filter must still hold the list at one row.
  messages.Answer(IDNO);
  view->OnCommand(ID_CLEAR_FILTERS);
  EXPECT_EQ(ShownIds().size(), 1u);

  view->OnCommand(ID_CLEAR_FILTERS);
  EXPECT_EQ(ShownIds().size(), 3u);
  ListCondition stored;
  ASSERT_EQ(view->Database().ReadListCondition(stored), 0);
  // The stored record is checked, not only the view, since a reset kept in memory alone would come
  // back at the next start.
  EXPECT_EQ(stored.FCndTermID1, 0);
  EXPECT_EQ(stored.SortColNo, 3) << "the registration date column is hidden";
  EXPECT_EQ(stored.SortDirect, 1);
  // Column visibility is not part of the reset: the hidden date column stays hidden, although the
  // default sorting uses it.
  EXPECT_EQ(stored.ColEntryDate, 0);
  for (const QString& h : Headers()) EXPECT_FALSE(h.contains("◇") || h.contains("▲")) << h.toStdString();
}

TEST_F(RegisterCommandsTest, SystemSettingsValidatesStoresAndTellsTheManager) {
  view->OnInitialUpdate();
  struct Case {
    const char* port;
    const char* interval;
    bool passive;
    std::vector<std::string> captions;  // messages in order
    bool stored;
  };
  const std::string notice = "ポート番号変更";
  // The order of the rows matters, as each starts from what the previous ones stored. The refused
  // rows must leave the port alone, so 4000 in the fifth is no change and gives no notice, while
  // 5060 in the last one does.
  const std::vector<Case> cases = {
      {"0", "1", true, {"入力エラー"}, false},
      {"65536", "1", true, {"入力エラー"}, false},
      {"", "1", true, {"入力エラー"}, false},
      {"4000", "256", true, {"入力エラー"}, false},
      {"4000", "0", false, {}, true},  // only the FTP mode and interval change
      {"5060", "12", true, {notice}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.port) + "/" + c.interval);
    // Read afresh for each row, as the base for the prefilled port, the untouched values and the
    // editor path.
    SystemSettings before;
    ASSERT_EQ(view->Database().ReadSystemSettings(before), 0);
    messages.Clear();
    // Empties the manager's queue, so that what is taken after the command was posted by this row
    // alone.
    manager->Take();
    script = [&](QDialog& d) {
      auto& s = static_cast<SystemSettingsDialog&>(d);
      // The dialog must open with the stored port, not with a fixed default or the refused input
      // of the row before.
      EXPECT_EQ(s.portEdit()->text(), QString::number(before.UDPPort));
      s.portEdit()->setText(c.port);
      s.intervalEdit()->setText(c.interval);
      (c.passive ? s.passiveRadio() : s.normalRadio())->setChecked(true);
      s.okButton()->click();
      if (!c.stored) {
        EXPECT_TRUE(s.isVisible());
        // The focus goes to the field that was refused: the interval for 256, the port for the
        // other refused rows.
        EXPECT_EQ(s.focusWidget(), c.captions.empty() || std::string(c.interval) == "256" ? s.intervalEdit()
                                                                                          : s.portEdit());
      }
    };
    view->OnCommand(ID_SYSTEM_SETTINGS);
    std::vector<std::string> captions;
    for (const auto& call : messages.Calls()) captions.push_back(call.caption);
    EXPECT_EQ(captions, c.captions);
    SystemSettings after;
    ASSERT_EQ(view->Database().ReadSystemSettings(after), 0);
    std::vector<Message> posted = manager->Take();
    if (c.stored) {
      EXPECT_EQ(after.UDPPort, std::stoi(c.port));
      EXPECT_EQ(after.EntryInt, std::stoi(c.interval));
      EXPECT_EQ(after.FTPMode, c.passive ? 1 : 0);
      // Saving also fills in the editor path: an empty one is replaced by the default, an existing
      // one is kept, although the script never touches it.
      EXPECT_EQ(after.EditerPath, before.EditerPath.empty() ? kDefaultEditorPath : before.EditerPath);
      ASSERT_EQ(posted.size(), 1u);
      EXPECT_EQ(posted[0].number, UM_START_STOP);
      // The manager gets one block with the complete new settings. Its values are compared with
      // those read back from the register, so the running side and the stored side cannot drift
      // apart.
      auto* block = dynamic_cast<StartStopBlock*>(posted[0].block.get());
      ASSERT_NE(block, nullptr);
      EXPECT_EQ(block->sender, state->uiThreadId);
      EXPECT_EQ(block->command, 3);
      EXPECT_EQ(block->udpPort, after.UDPPort);
      EXPECT_EQ(block->ftpMode, after.FTPMode);
      EXPECT_EQ(block->refreshInterval, after.EntryInt);
    } else {
      EXPECT_EQ(after.UDPPort, before.UDPPort);
      // Refused input must not reach the manager either, or it would run with a port the register
      // does not have.
      EXPECT_TRUE(posted.empty());
    }
  }
  EXPECT_TRUE(frame->IsFrameEnabled());

  // Settings that cannot be read: no dialog, nothing posted.
  Exec("DROP TABLE ConfigInfo");
  messages.Clear();
  dialogs = 0;
  view->OnCommand(ID_SYSTEM_SETTINGS);
  EXPECT_EQ(dialogs, 0);
  ASSERT_FALSE(messages.Calls().empty());  // the register's own error comes first
  // The last message is checked because the register reports its own error before the command adds
  // this one.
  EXPECT_EQ(messages.Calls().back().caption, "システム設定取得");
  EXPECT_EQ(messages.Calls().back().text, "システム設定データを読み込めませんでした。");
  EXPECT_EQ(messages.Calls().back().type & MB_ICONMASK, MB_ICONSTOP);
  EXPECT_TRUE(manager->Take().empty());
  EXPECT_TRUE(frame->IsFrameEnabled());
}

TEST_F(RegisterCommandsTest, DetailsLogViewerAndVersionBox) {
  InsertThree();
  // Row 0 is T3, the terminal with the latest registration date.
  Select({0});
  std::map<QString, QString> shown;
  script = [&](QDialog& d) {
    auto& details = static_cast<TerminalDetailsDialog&>(d);
    for (const char* label : {"端末ＩＤ", "ＩＰアドレス", "SIPサーバ登録状態", "管理PC登録日付", "管理PC登録時刻",
                              "アラート情報", "端末登録種別"}) {
      // Values are copied out while the dialog is up, as it cannot be asked after the command
      // returns.
      shown[label] = details.ValueOf(label);
    }
    d.accept();
  };
  view->OnCommand(ID_TERMINAL_DETAILS);
  // Each value starts with a blank that belongs to the displayed text. The time uses a full-width
  // colon here, unlike the export, which writes 04:05 with a plain one.
  EXPECT_EQ(shown["端末ＩＤ"], " T3");
  EXPECT_EQ(shown["ＩＰアドレス"], " 010.000.000.003");
  EXPECT_EQ(shown["SIPサーバ登録状態"], " 未登録");
  EXPECT_EQ(shown["管理PC登録日付"], " 2024/01/03");
  EXPECT_EQ(shown["管理PC登録時刻"], " 00：00");
  EXPECT_EQ(shown["アラート情報"], " 端末ID正常 / IPｱﾄﾞﾚｽ正常");
  EXPECT_EQ(shown["端末登録種別"], " 運用中");

  // The log viewer starts the stored editor with the chosen file as its only argument.
  std::vector<std::string> started;
  std::string offered;
  commands->SetOpenFile([&](const std::string& pattern) {
    offered = pattern;
    return started.empty() ? folder.Path() + "Log/Log_20240101.txt" : std::string();
  });
  commands->SetStartDetached([&](const std::string& program, const std::string& file, const std::string& dir) {
    // Holds the program, the file and the working folder of one start, so its size of 3 is not a
    // number of starts.
    started = {program, file, dir};
    return true;
  });
  SystemSettings settings;
  view->Database().ReadSystemSettings(settings);
  // The blank in the path shows that the program is passed on as one string and not split into a
  // program and arguments.
  settings.EditerPath = "/opt/editor with blank";
  view->Database().WriteSystemSettings(settings);
  view->OnCommand(ID_LOG_VIEW);
  EXPECT_EQ(offered, folder.Path() + "Log/Log_*.txt");
  EXPECT_EQ(started, (std::vector<std::string>{"/opt/editor with blank", folder.Path() + "Log/Log_20240101.txt",
                                               folder.Path()}));
  view->OnCommand(ID_LOG_VIEW);  // cancelled: nothing more started
  EXPECT_EQ(started.size(), 3u);

  // The details dialog has already been counted, so the counter starts again for the version box.
  dialogs = 0;
  QString versionText;
  script = [&](QDialog& d) {
    // Collects the text of all labels at any depth, so the check does not depend on which label
    // holds the version line.
    for (QLabel* l : d.findChildren<QLabel*>()) versionText += l->text() + "\n";
    d.accept();
  };
  view->OnCommand(ID_APP_ABOUT);
  EXPECT_EQ(dialogs, 1);
  EXPECT_TRUE(versionText.contains("ロメリア 管理用ツール  Version 3.2.0.0"));
  EXPECT_TRUE(frame->IsFrameEnabled());
  // Covers the whole test: details, log viewer and version box all finish without a message, the
  // cancelled file choice included.
  EXPECT_TRUE(messages.Calls().empty());
}

}  // namespace
}  // namespace vx
