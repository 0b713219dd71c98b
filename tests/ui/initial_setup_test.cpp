// Dialog 188 and its command: the edit checks on leaving each edit, "実行"
// and "終了" with the menu-busy timer, the frame and the log, a second use of
// the menu during the mode, and the refresh that ends a full range.
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "app/codes.h"
#include "engine/comm_mgr_thread.h"
#include "engine/initial_setup_state.h"
#include "engine/timer_thread.h"
#include "engine_fixture.h"
#include "maintenance_fixture.h"
#include "platform/cp932.h"
#include "platform/file_util.h"
#include "platform/local_time.h"
#include "platform/udp_socket.h"
#include "support/log_files.h"
#include "support/termsim_process.h"
#include "ui/maintenance/initial_setup_command.h"
#include "ui/maintenance/initial_setup_dialog.h"
#include "ui/app/main_menu.h"
#include "ui_test_util.h"
#include "view_fixture.h"

namespace vx {
namespace {

using test::WaitFor;

// Drives the initial setup dialog through the view's menu command and checks what it leaves in the
// database, the shared state, the frame and the log. A typed value is checked when its edit loses
// the focus and, if accepted, goes to the stored start and range. Run turns that range into free
// numbers and sets the mode flag; the mode ends by the end button or when a list refresh finds no
// number left. The later fixture repeats this with a running engine and simulated phones, which
// take the numbers themselves.
class InitialSetupTest : public test::ViewFixture {
 protected:
  InitialSetupTest() {
    commands = new MaintenanceCommands(*view, &files);
    command = new InitialSetupCommand(*view, *commands);
  }
  // A test that stops at a failed ASSERT can leave the mode on, so it is cleared here while the
  // base fixture's state still exists.
  ~InitialSetupTest() override { state->initialSetupMode = 0; }

  // Takes the same route as the menu. The result is null when no dialog came up, so callers check
  // it before use.
  InitialSetupDialog* Open() {
    view->OnCommand(ID_INITIAL_SETUP);
    return command->Dialog();
  }
  static test::RegisterRow Row(const std::string& termId) {
    test::RegisterRow row;
    row.termId = termId;
    return row;
  }
  // Sends the focus loss straight to the edit. sendEvent is synchronous, so the check and any
  // message box are over on return, whether or not the test window has the real focus.
  static void Leave(QLineEdit* edit) {
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(edit, &out);
  }
  // Setting the text does not count as leaving the edit; the focus event is what starts the check.
  static void Type(QLineEdit* edit, const QString& text) {
    edit->setText(text);
    Leave(edit);
  }
  // The range starts at -1, outside the accepted 1 to 1000, so a read that fills in nothing does
  // not look like a stored value.
  std::pair<std::string, int> Stored() {
    std::string start;
    std::int32_t range = -1;
    view->Database().ReadInitInfo(start, range);
    return {start, range};
  }
  // Counts occurrences, so a line holding the text twice counts twice. The logs are CP932 and are
  // converted first, because the search text is UTF-8.
  int LogLinesWith(const std::string& part) const {
    const std::string text = Cp932ToUtf8(test::ReadLogs(state->programFolder));
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }

  test::ScriptedFileDialogs files;
  MaintenanceCommands* commands = nullptr;
  InitialSetupCommand* command = nullptr;
};

TEST_F(InitialSetupTest, OpeningReadsTheStoredRangeAndDisablesTheFrame) {
  ASSERT_EQ(view->Database().WriteInitInfo("12340100", 3), 0);
  InitialSetupDialog* d = Open();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->startEdit()->text(), QStringLiteral("12340100"));
  EXPECT_EQ(d->rangeEdit()->text(), QStringLiteral("3"));
  EXPECT_TRUE(d->runButton()->isEnabled());
  EXPECT_FALSE(d->endButton()->isEnabled());
  // The frame is blocked while the dialog is open outside the mode, and the menu-busy timer stays
  // stopped until the dialog closes.
  EXPECT_FALSE(frame->IsFrameEnabled());
  EXPECT_FALSE(frame->MenuBusyTimerActive());
  d->closeButton()->click();
  // The dialog is not necessarily gone when click() returns, so its disappearance is waited for.
  ASSERT_TRUE(WaitFor([&] { return command->Dialog() == nullptr; }));
  EXPECT_TRUE(frame->IsFrameEnabled());
  EXPECT_TRUE(frame->MenuBusyTimerActive());
}

TEST_F(InitialSetupTest, EditChecksOnLeaving) {
  ASSERT_EQ(view->Database().WriteInitInfo("5000", 10), 0);
  InitialSetupDialog* d = Open();
  ASSERT_NE(d, nullptr);
  // The cases share one dialog and run in order, each starting from what the one before stored.
  // The second, for example, falls back to the 12345678 left by the first, so moving or removing a
  // case changes the later expectations.
  struct Case {
    const char* what;
    bool start;  // which edit
    QString typed;
    QString shown;       // the edit afterwards
    std::pair<std::string, int> stored;
    unsigned icon;       // 0: no message
  } cases[] = {
      {"two leading zeros go", true, "0012345678", "12345678", {"12345678", 10}, 0},
      {"not digits: the old text", true, "12a4", "12345678", {"12345678", 10}, 0},
      {"empty: the old text", true, "", "12345678", {"12345678", 10}, 0},
      {"range 0 refused", false, "0", "10", {"12345678", 10}, 0},
      {"range 1", false, "1", "1", {"12345678", 1}, 0},
      {"range 1000", false, "1000", "1000", {"12345678", 1000}, 0},
      {"range 1001 refused", false, "1001", "1000", {"12345678", 1000}, 0},
      {"range with a leading zero", false, "0100", "100", {"12345678", 100}, 0},
      {"9500 + 100 fits", true, "11119500", "11119500", {"11119500", 100}, 0},
      {"9500 + 600 refused (range)", false, "600", "100", {"11119500", 100}, MB_ICONEXCLAMATION},
      {"9950 + 100 refused (start)", true, "11119950", "11119500", {"11119500", 100}, MB_ICONSTOP},
  };
  // The last four digits of the start plus the range must stay within four digits: 9500 + 100 =
  // 9600 is accepted, 9500 + 600 = 10100 and 9950 + 100 = 10050 are not. Only this rule shows a
  // message, with an icon that depends on the edit. Malformed input or a range outside 1 to 1000
  // silently restores the old text.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    messages.Clear();
    Type(c.start ? d->startEdit() : d->rangeEdit(), c.typed);
    EXPECT_EQ((c.start ? d->startEdit() : d->rangeEdit())->text(), c.shown);
    EXPECT_EQ(Stored(), c.stored);
    // ASSERT, because the checks below read the first call, which must exist.
    ASSERT_EQ(messages.Calls().size(), c.icon == 0 ? 0u : 1u);
    if (c.icon != 0) {
      EXPECT_EQ(messages.Calls()[0].caption, "SIPアドレス範囲外");
      EXPECT_EQ(messages.Calls()[0].text, "SIPアドレス範囲外、もしくは登録可能なSIPアドレスがありません。");
      // The type also carries the button bits, so the icon is masked out before comparing.
      EXPECT_EQ(messages.Calls()[0].type & MB_ICONMASK, c.icon);
    }
  }
  // The split the engine uses: the first four digits form the prefix.
  EXPECT_EQ(command->State().Prefix(), std::string(56, ' ') + "1111");
  // The last case typed 11119950 and was refused, so the state still holds the accepted 11119500.
  // The prefix is right-aligned with blanks to 60 characters.
  EXPECT_EQ(command->State().NumberPart(), "9500");

  // Unchanged text is not written again: a row changed behind the dialog stays.
  view->Database().WriteInitInfo("777", 7);
  // If leaving wrote the unchanged text back, the row would be 11119500 and 100 again instead of
  // 777 and 7.
  Leave(d->startEdit());
  Leave(d->rangeEdit());
  EXPECT_EQ(Stored(), std::make_pair(std::string("777"), 7));
}

TEST_F(InitialSetupTest, MessageBoxFocusChangeDoesNotRepeatTheCheck) {
  ASSERT_EQ(view->Database().WriteInitInfo("11119500", 100), 0);
  InitialSetupDialog* d = Open();
  ASSERT_NE(d, nullptr);
  // The real box takes the focus from the edit while it is shown.
  messages.WhileOpen([&](const test::ScriptedMessageService::Call&) { Leave(d->rangeEdit()); });
  // 9500 + 600 is over the limit, so a box opens, and the hook then leaves the same edit a second
  // time. That nested leave must not open another box.
  Type(d->rangeEdit(), "600");
  // The hook is removed so that the next refusal is a single, ordinary leave.
  messages.WhileOpen(nullptr);
  EXPECT_EQ(messages.Calls().size(), 1u);
  EXPECT_EQ(d->rangeEdit()->text(), QStringLiteral("100"));
  // The next leave is a new one and checks again.
  Type(d->rangeEdit(), "700");
  EXPECT_EQ(messages.Calls().size(), 2u);
}

TEST_F(InitialSetupTest, RunAndEndTheMode) {
  // This number lies inside the range 12340100 to 12340102, so one of the three is taken and two
  // are free after Run.
  Insert({{"12340101", "127.000.000.1", 0.0, "00:00:00:00:00:01"}});
  ASSERT_EQ(view->Database().WriteInitInfo("12340100", 3), 0);
  InitialSetupDialog* d = Open();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->list()->topLevelItemCount(), 1);
  EXPECT_EQ(d->countLabel()->text(), QStringLiteral("1件"));

  d->runButton()->click();
  EXPECT_EQ(state->initialSetupMode.load(), 1);
  EXPECT_EQ(command->State().FreeCount(), 2);
  EXPECT_TRUE(frame->IsFrameEnabled());
  EXPECT_TRUE(frame->MenuBusyTimerActive());  // requests are answered again
  EXPECT_TRUE(d->endButton()->isEnabled());
  EXPECT_FALSE(d->runButton()->isEnabled() || d->closeButton()->isEnabled() || d->startEdit()->isEnabled());
  EXPECT_EQ(LogLinesWith("Ope21:"), 1);

  // In the mode: Esc and the close box do nothing, the menu raises the same dialog.
  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  // Sent directly to the dialog, so the key is handled before the visibility check.
  QApplication::sendEvent(d, &esc);
  d->close();
  EXPECT_TRUE(d->isVisible());
  EXPECT_EQ(Open(), d);
  // Using the menu again must not start the setup over: the free numbers are as they were.
  EXPECT_EQ(command->State().FreeCount(), 2);

  d->endButton()->click();
  EXPECT_EQ(state->initialSetupMode.load(), 0);
  EXPECT_EQ(command->State().FreeCount(), 0);
  // Ending the mode leaves the dialog open, so the state is that of a freshly opened one again:
  // menu busy, its timer stopped and the frame blocked.
  EXPECT_EQ(state->menuBusy.load(), 1);
  EXPECT_FALSE(frame->MenuBusyTimerActive());
  EXPECT_FALSE(frame->IsFrameEnabled());
  EXPECT_TRUE(d->runButton()->isEnabled() && d->closeButton()->isEnabled());
  EXPECT_EQ(LogLinesWith("Ope22:"), 1);
}

TEST_F(InitialSetupTest, RunRefusedWithoutFreeNumbers) {
  struct Case {
    const char* what;
    // Two separate reasons for refusal. Three rows take the numbers 12340100 to 12340102 and use
    // up the range; 1000 rows numbered from 90000 leave the range untouched but fill the register.
    int rows;
  } cases[] = {{"range used up", 3}, {"1000 register rows", 1000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Exec("DELETE FROM TermInfo");
    std::vector<test::RegisterRow> rows;
    for (int i = 0; i < c.rows; ++i) rows.push_back(Row(std::to_string(c.rows == 3 ? 12340100 + i : 90000 + i)));
    Insert(rows);
    ASSERT_EQ(view->Database().WriteInitInfo("12340100", 3), 0);
    InitialSetupDialog* d = Open();
    ASSERT_NE(d, nullptr);
    messages.Clear();
    // The log keeps the entries of the earlier case, so only the increase is checked.
    const int before = LogLinesWith("Err11:");
    d->runButton()->click();
    EXPECT_EQ(state->initialSetupMode.load(), 0);
    ASSERT_EQ(messages.Calls().size(), 1u);
    EXPECT_EQ(messages.Calls()[0].caption, "SIPアドレス範囲外");
    EXPECT_EQ(LogLinesWith("Err11:"), before + 1);
    d->closeButton()->click();
    // The old dialog must be gone before the next case, or Open() could hand back the one that is
    // closing.
    ASSERT_TRUE(WaitFor([&] { return command->Dialog() == nullptr; }));
  }
}

TEST_F(InitialSetupTest, FullRangeEndsTheModeOnRefresh) {
  // After each setup (kind 43) the list is read again; the mode ends once
  // every number of the range is in the register, a doubled row counting once.
  struct Case {
    const char* what;
    std::vector<test::RegisterRow> rows;
    bool ends;
  } cases[] = {
      {"one number still free, one row doubled", {Row("700"), Row("700")}, false},
      {"both numbers taken", {Row("700"), Row("701")}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Exec("DELETE FROM TermInfo");
    // The range is 700 and 701. The doubled row 700 leaves 701 free, so two rows in the list do
    // not mean two numbers used.
    ASSERT_EQ(view->Database().WriteInitInfo("700", 2), 0);
    InitialSetupDialog* d = Open();
    ASSERT_NE(d, nullptr);
    d->runButton()->click();
    ASSERT_EQ(state->initialSetupMode.load(), 1);
    // Inserted after Run, directly in the database, so the dialog can learn of the rows only
    // through the refresh.
    Insert(c.rows);
    messages.Clear();
    // Created before the request is posted, so that the fill it causes cannot be missed.
    QSignalSpy fills(view, &CTerminalView::listFilled);
    auto done = MakeRequest(state->commMgrThreadId.load(), RequestKind::kRemoteDone, true);
    state->router.PostToThread(state->uiThreadId.load(), Message{UM_REQUEST, 0, 0, std::move(done)});
    ASSERT_TRUE(WaitFor([&] { return fills.count() >= 1; }));
    EXPECT_EQ(d->list()->topLevelItemCount(), static_cast<int>(c.rows.size()));
    EXPECT_EQ(state->initialSetupMode.load(), c.ends ? 0 : 1);
    if (c.ends) {
      ASSERT_EQ(messages.Calls().size(), 1u);
      EXPECT_EQ(messages.Calls()[0].caption, "SIPアドレス範囲外");
      EXPECT_FALSE(frame->IsFrameEnabled());
      EXPECT_EQ(state->menuBusy.load(), 1);
      EXPECT_TRUE(d->runButton()->isEnabled());
    } else {
      EXPECT_TRUE(messages.Calls().empty());
      // The close button is disabled during the mode, so the mode has to be ended before the
      // dialog can be closed.
      d->endButton()->click();
    }
    d->closeButton()->click();
    ASSERT_TRUE(WaitFor([&] { return command->Dialog() == nullptr; }));
  }
}

TEST_F(InitialSetupTest, EngineMessagesOpenOneBoxAtATime) {
  // Two boxes from the engine (kind 47): the second waits until the first is
  // closed, even while the first one's event loop runs.
  auto post = [&](const std::string& text) {
    // Builds the request as the engine thread would: the text travels in the extra block, and
    // ownership of the whole request passes to the router with the post.
    auto block = MakeRequest(state->commMgrThreadId.load(), RequestKind::kEngineMessage);
    auto message = std::make_unique<EngineMessageBlock>();
    message->text = text;
    message->caption = "編集エラー";
    message->type = kEngineMessageStop;
    block->extra = std::move(message);
    state->router.PostToThread(state->uiThreadId.load(), Message{UM_REQUEST, 0, 0, std::move(block)});
  };
  std::vector<std::size_t> openAtOnce;
  messages.WhileOpen([&](const test::ScriptedMessageService::Call&) {
    // Gives the second request, already posted, many chances to be handled while the first box is
    // still open.
    for (int i = 0; i < 20; ++i) QApplication::processEvents();
    // Calls so far minus boxes already recorded gives the boxes open now: 1 - 0 = 1, then 2 - 1 =
    // 1. Were the second opened inside the first, the inner hook would record 2 - 0 = 2.
    openAtOnce.push_back(messages.Calls().size() - openAtOnce.size());
  });
  post("設定編集用のConfigファイルが存在しません。");
  post("設定編集用のConfigファイルが複数存在します。\n不要なファイルを削除してから再度実行してください。");
  ASSERT_TRUE(WaitFor([&] { return openAtOnce.size() == 2; }));
  messages.WhileOpen(nullptr);
  EXPECT_EQ(openAtOnce, (std::vector<std::size_t>{1, 1}));
  for (const auto& call : messages.Calls()) {
    EXPECT_TRUE(call.system);  // no owner
    EXPECT_EQ(call.caption, "編集エラー");
    EXPECT_EQ(call.type & MB_ICONMASK, static_cast<unsigned>(MB_ICONSTOP));
  }
}

// ---- With the real engine and simulated terminals (127.0.25.40-59) ----

class InitialSetupEngineTest : public InitialSetupTest {
 protected:
  // The order matters: the simulator is stopped last, so it is still running while the tester and
  // the frame are taken down.
  ~InitialSetupEngineTest() override {
    tester.reset();
    frame.reset();
    simulator.reset();
  }

  // Prepares the configuration, then starts the simulator before the engine, both on the same
  // address and a port found free just before. The FTP accounts have to be loaded first, with an
  // entry for the model the phones use.
  void StartEngine(std::vector<test::SimTerminal> terminals) {
    folder.WriteFile("Config/FTPauth.ini",
                     "[System]\r\nCount=1\r\n[ModelSet1]\r\nMODEL=VX-100\r\nID=vexuser\r\nPW=vexpass\r\n");
    folder.WriteFile("Config/FirmFilePath.ini", "");
    ASSERT_EQ(state->ftpAccounts.Load(folder.Path()), 0);
    state->waitValue = 1;
    state->tickMs = 5;
    const std::string toolIp = "127.0.25.59";
    const std::uint16_t port = test::FreeUdpPort(toolIp);
    ASSERT_NE(port, 0);
    // A fatal failure inside a helper only leaves that helper; the macro makes StartEngine stop as
    // well.
    ASSERT_NO_FATAL_FAILURE(test::StartSimulator(simulator, toolIp, port, std::move(terminals)));
    CCommMgrThread* live = nullptr;
    ASSERT_NO_FATAL_FAILURE(test::StartViewEngine(*state, *view, toolIp, port, live));
  }

  static test::SimTerminal NewPhone(int last) {
    test::SimTerminal t;
    t.ip = "127.0.25." + std::to_string(last);
    t.id = "ERROR";
    char mac[32];
    std::snprintf(mac, sizeof mac, "00:11:22:33:25:%02X", last);
    t.mac = mac;
    return t;
  }

  std::unique_ptr<test::TermsimProcess> simulator;
};

TEST_F(InitialSetupEngineTest, NewTerminalsFillTheRangeAndEndTheMode) {
  std::vector<test::SimTerminal> phones = {NewPhone(40), NewPhone(41), NewPhone(42)};
  StartEngine(phones);
  // The default 3.01 in this definition is where the Version line of each generated file comes
  // from.
  folder.WriteFile("Config/Sys/sysconfig_VX-100_v1.xml",
                   "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\r\n<DISP><section key=\"Version\" name=\"v\">"
                   "<data><key>Version</key><name>v</name><inputtype>6</inputtype><default>3.01</default></data>"
                   "</section></DISP>\r\n");
  // Takes one number of the range 12340100 to 12340103, leaving exactly three for the three
  // phones.
  Insert({{"12340101", "127.000.000.001", 0.0, "00:00:00:00:00:01"}});
  ASSERT_EQ(view->Database().WriteInitInfo("12340100", 4), 0);
  view->OnInitialUpdate();
  InitialSetupDialog* d = Open();
  ASSERT_NE(d, nullptr);
  d->runButton()->click();
  ASSERT_EQ(state->initialSetupMode.load(), 1);
  // The menu-busy state runs out, so the requests are not refused as busy.
  ASSERT_TRUE(WaitFor([&] { return state->menuBusy.load() == 0; }));

  // One phone at a time: the next request is sent only after the simulator has recorded code
  // 0x0050 arriving for the current one.
  for (const test::SimTerminal& t : phones) {
    ASSERT_TRUE(simulator->SendUpdateRequest(t.ip, 3, 1, {"", "", ""}));
    ASSERT_TRUE(WaitFor([&] {
      return simulator->RecordsWhere({{"event", "udp_in"}, {"code", "0x0050"}, {"terminal", t.ip}}).size() == 1;
    }, 20000));
  }
  // Nobody presses the end button; the mode has to end by itself once the third number is used.
  ASSERT_TRUE(WaitFor([&] { return state->initialSetupMode.load() == 0; }, 60000));

  // Each number of the range once, the used one skipped, each stored with
  // the initial-setup result.
  std::set<std::string> received;
  // Which phone gets which number is not fixed. Each file holds its own SipAddress, so its content
  // identifies the number, and the set collects the phones that received one. Three entries mean
  // no phone was left out.
  for (const std::string& id : std::vector<std::string>{"12340100", "12340102", "12340103"}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(test::StoredResult(*view, id), std::make_pair(19, 0));
    const std::string expected = "Version=3.01\r\n\r\n[SIP]\r\nSipAddress=" + id + "\r\n";
    EXPECT_EQ(folder.ReadFile("Data/Sys/vex_sys" + id + ".ini"), expected);
    FileStamp stamp;
    // The name under which a phone holds the file contains the stamp of the local copy, so the
    // stamp is read before looking there.
    ASSERT_TRUE(FileStampRecord(stamp, folder / ("Data/Sys/vex_sys" + id + ".ini")));
    for (const test::SimTerminal& t : phones)
      if (simulator->TerminalFile(t.ip, "vex_sys" + stamp.stamp + ".ini").value_or("") == expected) received.insert(t.ip);
  }
  EXPECT_EQ(received.size(), 3u);
  for (const test::SimTerminal& t : phones) {
    const auto closes = simulator->RecordsWhere({{"event", "udp_in"}, {"name", "RemoteClose"}, {"terminal", t.ip}});
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(closes[0].at("close_mode"), "1");
  }
  // The row that existed before the run must keep its result; only the three new ones carry 19.
  EXPECT_EQ(test::StoredResult(*view, "12340101"), std::make_pair(0, 0));
  EXPECT_EQ(d->list()->topLevelItemCount(), 4);
  bool rangeMessage = false;
  // Searched by caption, because other messages may have been shown during the run.
  for (const auto& call : messages.Calls()) rangeMessage = rangeMessage || call.caption == "SIPアドレス範囲外";
  EXPECT_TRUE(rangeMessage);
  EXPECT_EQ(LogLinesWith("Ope22:"), 3);  // one per uploaded file
}

}  // namespace
}  // namespace vx
