// The extras' windows: the 拡張 menu only with the switch on (off, the menu
// bar is the specified one, item for item), 「拡張設定」 with its ranges and its
// failed save, and 「検証結果一覧」: its table, summary, filter, live rows,
// CSV files, and its buttons acting on copies of the selected rows.
// Loopback 127.0.53.1.
#include <arpa/inet.h>

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTableWidget>
#include <QSpinBox>
#include <QTableView>

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/codes.h"
#include "app/terminal_report.h"
#include "db/register_schema.h"
#include "extras/extras_hub.h"
#include "maintenance_fixture.h"
#include "platform/cp932.h"
#include "support/termsim_process.h"
#include "ui/app/main_frame.h"
#include "ui/app/vextor_app.h"
#include "ui/common/progress_dialog.h"
#include "ui/extras/audit_window.h"
#include "ui/extras/extras_settings_dialog.h"
#include "ui/extras/extras_ui.h"
#include "ui/extras/fleet_report_window.h"
#include "ui/extras/verification_model.h"
#include "ui/extras/verification_query_queue.h"
#include "ui/extras/verification_window.h"
#include "ui_test_util.h"
#include "view_fixture.h"

namespace vx {
namespace {

namespace fs = std::filesystem;
using test::WaitFor;

// Every menu item as "path|text|id", separators as "path|-".
QStringList MenuLines(QMenuBar* bar) {
  QStringList lines;
  // A std::function rather than a plain auto lambda, because the walk has to call itself by name
  // for submenus. Path and item order are both kept, so two menu bars give equal lists only if
  // they match in nesting and sequence too.
  std::function<void(const QList<QAction*>&, const QString&)> walk = [&](const QList<QAction*>& actions,
                                                                         const QString& path) {
    for (QAction* a : actions) {
      if (a->isSeparator()) {
        lines << path + "|-";
      } else if (a->menu() != nullptr) {
        // A submenu gives a line of its own, ending in "menu", before its items, whose path is
        // then one level deeper. A top-level 拡張(&X) gives "|拡張(&X)|menu", and its first item
        // "/拡張(&X)|検証結果一覧...|40001|action40001".
        lines << path + "|" + a->text() + "|menu";
        walk(a->menu()->actions(), path + "/" + a->text());
      } else {
        // The object name is the fourth field. It is compared as well because the test below finds
        // the item by that name to trigger it.
        lines << path + "|" + a->text() + "|" + a->data().toString() + "|" + a->objectName();
      }
    }
  };
  walk(bar->actions(), QString());
  return lines;
}

const char kAccounts[] = "[System]\r\nCount=1\r\n[ModelSet1]\r\nMODEL=VX-100\r\nID=vexuser\r\nPW=vexpass\r\n";

// Each case starts the whole application on a fresh program folder and compares its menu bar, line
// by line, with that of a bare frame. With the switch on, the extras' lines must follow the last
// specified line, so an extras item mixed into another menu, or the menu placed elsewhere on the
// bar, fails.
TEST(ExtrasMenu, OffTheMenuBarIsTheSpecifiedOneAndOnTheExtrasMenuComesLast) {
  // The menu bar of a frame built without any extras code path.
  QStringList specified;
  {
    AppState bare("/nonexistent/");
    CMainFrame frame(bare);
    specified = MenuLines(frame.menuBar());
  }
  // Guards the comparison below: if the walk found next to nothing, two nearly empty lists would
  // agree and the test would prove nothing.
  ASSERT_GT(specified.size(), 30);
  // In the order of the menu, which is not the order of the command numbers: 40004 comes before
  // 40003, and the settings item 40002 is last, after the separator.
  const QStringList extrasLines = {"|拡張(&X)|menu", "/拡張(&X)|検証結果一覧...|40001|action40001",
                                   "/拡張(&X)|段階ロールアウト...|40004|action40004",
                                   "/拡張(&X)|運用レポート...|40003|action40003",
                                   "/拡張(&X)|設定ドリフト検査...|40005|action40005",
                                   "/拡張(&X)|監査ログ...|40006|action40006", "/拡張(&X)|-",
                                   "/拡張(&X)|拡張設定...|40002|action40002"};
  const struct {
    const char* ini;  // nullptr: no Extras.ini at all
    bool on;
  } cases[] = {{nullptr, false}, {"[Extras]\r\nEnabled=0\r\n", false}, {"[Extras]\r\nEnabled=1\r\n", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ini ? c.ini : "no Extras.ini");
    test::TempProgramFolder folder;
    std::string error;
    ASSERT_TRUE(CreateRegisterFile(folder / kDatabaseFileName, error)) << error;
    folder.WriteFile("Config/FTPauth.ini", kAccounts);
    if (c.ini) folder.WriteFile("Config/Extras.ini", c.ini);
    // The port is looked up on the same address that the application is told to bind below; a port
    // free on another address would say nothing about this one.
    const std::uint16_t port = test::FreeUdpPort("127.0.53.1");
    ASSERT_NE(port, 0);
    {
      // The inner block ends this connection before the application starts on the same register
      // file.
      DbConnection db;
      ASSERT_TRUE(db.OpenExisting(folder / kDatabaseFileName, error)) << error;
      db.Exec("UPDATE ConfigInfo SET UDPPort=" + std::to_string(port) + ", EditerPath=''");
    }
    StartupOptions o;
    o.programFolder = folder.Path();
    // The lock goes into the case's own temporary folder, so the three starts in this loop do not
    // share a lock folder with each other or with anything outside the test.
    o.lockFolder = folder.Path();
    o.closeGraceMs = 0;
    o.tickMs = 10;
    o.showWindow = false;
    o.watchSignals = false;
    o.commOptions.bindAddress = inet_addr("127.0.53.1");
    test::ScriptedMessageService messages;
    VextorApp app(&messages);
    ASSERT_TRUE(app.Start(o));
    QStringList expected = specified;
    if (c.on) expected += extrasLines;
    EXPECT_EQ(MenuLines(app.Frame()->menuBar()), expected);
    // The extras' UI object is created as a descendant of the view, so its absence there, together
    // with the missing Data/Extras folder, shows that the switch keeps the extras from starting at
    // all and does not merely hide their menu.
    EXPECT_EQ(app.View()->findChild<ExtrasUi*>() != nullptr, c.on);
    EXPECT_EQ(fs::exists(folder / "Data/Extras"), c.on);
    if (c.on) {
      // The items run their commands as the other menu items do.
      app.Frame()->findChild<QAction*>(QStringLiteral("action40001"))->trigger();
      // The window is waited for, since the triggered item need not have run its command by the
      // time trigger() returns.
      ASSERT_TRUE(WaitFor([&] { return app.View()->findChild<ExtrasUi*>()->Window() != nullptr; }));
      EXPECT_TRUE(app.View()->findChild<ExtrasUi*>()->Window()->isVisible());
    }
    // Shut down explicitly while the case's folder and message service still exist; both are local
    // to this pass of the loop.
    app.Shutdown();
  }
}

// Answers the save dialog by script.
class ScriptedSaveDialogs : public test::ScriptedFileDialogs {
 public:
  // Answers are used up first in, first out, one for each SaveFile call. A queued nullopt acts as
  // a cancelled dialog, and so does an empty queue.
  void AnswerSave(std::optional<std::string> path) { m_saves.push_back(std::move(path)); }
  // The request is recorded before the answer is looked up, so a cancelled dialog leaves its
  // request in m_saveRequests too.
  std::optional<std::string> SaveFile(const SaveFileRequest& request) override {
    m_saveRequests.push_back(request);
    if (m_saves.empty()) return std::nullopt;
    std::optional<std::string> next = m_saves.front();
    m_saves.pop_front();
    return next;
  }
  std::vector<SaveFileRequest> m_saveRequests;

 private:
  std::deque<std::optional<std::string>> m_saves;
};

// Builds an entry whose addresses follow from the terminal ID: the last two characters end both,
// so "5302" gets 00:53:00:00:00:02 and 192.168.053.002. The ID therefore needs at least two
// characters (substr throws on a shorter one), and the last two should be digits. The file path
// stays unset; a test that rewrites has to fill it in.
VerificationEntry Entry(std::int64_t id, std::int64_t writtenMs, const std::string& termId, Verdict verdict,
                        const std::string& reported, FirmwareTarget target = FirmwareTarget::kApplication) {
  VerificationEntry e;
  e.id = id;
  e.writtenUtcMs = writtenMs;
  e.termId = termId;
  e.mac = "00:53:00:00:00:" + termId.substr(termId.size() - 2);
  e.ip = "192.168.053.0" + termId.substr(termId.size() - 2);
  // Derived from the text form, so the two forms of the address cannot disagree.
  e.ipAddress = IpValueFromText(e.ip);
  e.udpPort = 4321;
  e.model = "VX-100";
  e.target = target;
  e.expected = "A2.01";
  e.reported = reported;
  e.verdict = verdict;
  return e;
}

// A view with two registered terminals, an Extras.ini with the switch on, and no hub yet. A test
// first calls Start with the entries it wants stored, then Open or a menu command. Start uses
// fatal assertions, which only leave Start itself, so callers wrap it in ASSERT_NO_FATAL_FAILURE;
// otherwise a test would go on with a null hub.
class ExtrasWindowsTest : public test::ViewFixture {
 protected:
  static constexpr std::int64_t kBase = 1'700'000'000'000;

  ExtrasWindowsTest() {
    // The four values 7, 3, 9 and 50 all differ, so a field of the settings dialog wired to the
    // wrong setting shows up.
    folder.WriteFile("Config/Extras.ini", "[Extras]\r\nEnabled=1\r\n[Verify]\r\nReportWaitSec=7\r\nQueryRounds=3\r\n"
                                          "QueryIntervalSec=9\r\n[Guard]\r\nThreshold=50\r\n");
    folder.WriteFile("Apli/app_v2.s", "S0\r\n");
    // Of the terminals in Fleet(), only 5310 is in the register. The others exist as verification
    // entries alone, so the tests cover rows with and without a register entry.
    Insert({{"5310", "192.168.053.010", test::Ole(2024, 3, 1), "00:53:00:00:00:10"},
            {"5311", "192.168.053.011", test::Ole(2024, 3, 1), "00:53:00:00:00:11"}});
    Exec("UPDATE ConfigInfo SET UDPPort=4321");
    view->OnInitialUpdate();
    commands = new MaintenanceCommands(*view, &files);
  }
  ~ExtrasWindowsTest() override {
    // The UI object was given a reference to the hub, so it has to go first. If Start was never
    // reached the pointer is still null and the delete does nothing.
    delete extras;
    hub.reset();
  }
  // The store holds these entries before the hub starts, as after an earlier run.
  void Start(const std::vector<VerificationEntry>& entries) {
    std::string error;
    {
      // The store lives only in this block: its rows are flushed and its handle released before
      // the hub opens the same file.
      auto store = ExtrasStore::Open(ExtrasStorePath(folder.Path()), error);
      ASSERT_NE(store, nullptr) << error;
      for (const VerificationEntry& e : entries) store->PutVerification(e);
      store->Flush();
    }
    hub = ExtrasHub::Start(folder.Path(), error);
    ASSERT_NE(hub, nullptr) << error;
    extras = new ExtrasUi(*hub, *view, *commands, &files);
  }
  VerificationWindow* Open() {
    state->menuBusy.store(1);  // the menu was open; the command's end lets the flag fall
    view->OnCommand(ID_EXTRAS_VERIFICATIONS);
    return extras->Window();
  }
  // Clears first and then adds row by row, so the result is exactly the given rows. The numbers
  // are positions in the table as currently sorted and filtered, not entry ids.
  static void SelectRows(QTableView* table, const std::vector<int>& rows) {
    table->selectionModel()->clearSelection();
    for (int r : rows)
      table->selectionModel()->select(table->model()->index(r, 0),
                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
  // Takes what has been posted to the engine's manager. Messages that are not requests are dropped
  // along the way, and a later call returns only what was posted since, so a test that polls has
  // to collect the blocks itself.
  std::vector<std::unique_ptr<RequestBlock>> Requests() {
    std::vector<std::unique_ptr<RequestBlock>> blocks;
    for (Message& m : manager->Take())
      if (m.number == UM_REQUEST) blocks.push_back(TakeBlock<RequestBlock>(m));
    return blocks;
  }
  // Plays the manager's part: the block, and its ownership, go back to the UI thread as a message,
  // which is handled only when that thread's events are next processed.
  void Answer(std::unique_ptr<RequestBlock> block) {
    state->router.PostToThread(state->uiThreadId.load(), Message{UM_REQUEST, 0, 0, std::move(block)});
  }
  // Ids and write times run in different orders on purpose. By time, newest first, the terminals
  // are 5310, 5302, 5304, 5303, 5305, 5301; by descending id, 5305 would come second. The tests'
  // row numbers rest on the order by time: row 1 is 5302, row 4 is 5305. No entry is a failed
  // write, so that count starts at 0.
  std::vector<VerificationEntry> Fleet() const {
    return {Entry(1, kBase + 1000, "5301", Verdict::kMatch, "A2.01"),
            Entry(2, kBase + 5000, "5302", Verdict::kMismatch, "A1.00"),
            Entry(3, kBase + 3000, "5303", Verdict::kNoAnswer, ""),
            Entry(4, kBase + 4000, "5304", Verdict::kPending, ""),
            Entry(5, kBase + 2000, "5305", Verdict::kUnknownVersion, "", FirmwareTarget::kBoot),
            Entry(6, kBase + 6000, "5310", Verdict::kMatch, "A2.01")};
  }

  ScriptedSaveDialogs files;
  MaintenanceCommands* commands = nullptr;
  std::unique_ptr<ExtrasHub> hub;
  ExtrasUi* extras = nullptr;
};

TEST_F(ExtrasWindowsTest, SettingsShowTheStoredValuesSaveThemAndHandThemToTheHub) {
  ASSERT_NO_FATAL_FAILURE(Start({}));
  ExtrasSettingsDialog dialog(*hub, messages, folder.Path(), frame.get());
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("拡張設定"));
  const struct {
    QSpinBox* spin;
    int stored;
    ExtrasRange range;
  } fields[] = {{dialog.ReportWait(), 7, kReportWaitRange},
                {dialog.QueryRounds(), 3, kQueryRoundsRange},
                {dialog.QueryInterval(), 9, kQueryIntervalRange},
                {dialog.GuardThreshold(), 50, kGuardThresholdRange}};
  // Both ends of each spin box are compared with the range constants, so the dialog cannot offer a
  // value outside them.
  for (const auto& f : fields) {
    EXPECT_EQ(f.spin->value(), f.stored);
    EXPECT_EQ(f.spin->minimum(), f.range.low);
    EXPECT_EQ(f.spin->maximum(), f.range.high);
  }
  dialog.show();
  // QSpinBox::setValue clamps to the box's range. That the file holds exactly 30, 0, 86400 and 1
  // afterwards also shows that the ranges admit these values.
  dialog.ReportWait()->setValue(30);
  dialog.QueryRounds()->setValue(0);
  dialog.QueryInterval()->setValue(86400);
  dialog.GuardThreshold()->setValue(1);
  dialog.accept();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_TRUE(messages.Calls().empty());
  // Read back from the file, not from the dialog, to prove the save. The hub is asked separately
  // below, because it holds its own copy and has to take the new values without a restart.
  const ExtrasSettings saved = LoadExtrasSettings(folder.Path());
  EXPECT_TRUE(saved.enabled);
  EXPECT_EQ(saved.reportWaitSec, 30);
  EXPECT_EQ(saved.queryRounds, 0);
  EXPECT_EQ(saved.queryIntervalSec, 86400);
  EXPECT_EQ(saved.guardThreshold, 1);
  const ExtrasSettings running = hub->Settings();
  EXPECT_EQ(running.reportWaitSec, 30);
  EXPECT_EQ(running.guardThreshold, 1);
}

TEST_F(ExtrasWindowsTest, TheSettingsCommandOpensTheDialogModallyOverTheFrame) {
  ASSERT_NO_FATAL_FAILURE(Start({}));
  QString title;
  int shown = -1;
  // Has to be armed before the command: the dialog is modal, so OnCommand returns only after it
  // has closed, and accept() in this callback is what closes it. That is also why the checks after
  // the command need no wait.
  test::WhenModalOpens([&](QWidget* w) {
    title = w->windowTitle();
    if (auto* d = qobject_cast<ExtrasSettingsDialog*>(w)) {
      shown = d->ReportWait()->value();
      d->ReportWait()->setValue(12);
      d->accept();
    }
  });
  view->OnCommand(ID_EXTRAS_SETTINGS);
  EXPECT_EQ(title, QStringLiteral("拡張設定"));
  EXPECT_EQ(shown, 7);
  EXPECT_EQ(LoadExtrasSettings(folder.Path()).reportWaitSec, 12);
  EXPECT_EQ(hub->Settings().reportWaitSec, 12);
}

TEST_F(ExtrasWindowsTest, TheReportCommandOpensOneNonModalReportWindow) {
  ASSERT_NO_FATAL_FAILURE(Start({}));
  view->OnCommand(ID_EXTRAS_REPORTS);
  // The second command must find the window of the first and not create another; the count of 1
  // below rests on this.
  view->OnCommand(ID_EXTRAS_REPORTS);
  const auto windows = view->findChildren<FleetReportWindow*>();
  ASSERT_EQ(windows.size(), 1);
  EXPECT_EQ(windows[0]->windowTitle(), QStringLiteral("運用レポート"));
  EXPECT_TRUE(windows[0]->isVisible());
  EXPECT_FALSE(windows[0]->isModal());
  EXPECT_TRUE(frame->IsFrameEnabled());
  delete windows[0];  // before the hub goes: its build thread reads the hub's store
}

TEST_F(ExtrasWindowsTest, TheAuditCommandOpensOneNonModalAuditWindowThatShowsNewRowsWhenRaised) {
  ASSERT_NO_FATAL_FAILURE(Start({}));
  hub->Flush();  // the start's own rows are on disk before the window reads them
  view->OnCommand(ID_EXTRAS_AUDIT);
  const auto windows = view->window()->findChildren<AuditWindow*>();
  ASSERT_EQ(windows.size(), 1);
  EXPECT_EQ(windows[0]->windowTitle(), QStringLiteral("監査ログ"));
  EXPECT_TRUE(windows[0]->isVisible());
  EXPECT_FALSE(windows[0]->isModal());
  EXPECT_TRUE(frame->IsFrameEnabled());
  // The count has to grow by exactly the one row recorded below, so raising the window again must
  // re-read the table and must not leave an audit row of its own.
  const int before = windows[0]->Table()->rowCount();
  hub->Audit().Record(AuditOperation::kDriftImport, "raised");
  hub->Flush();
  view->OnCommand(ID_EXTRAS_AUDIT);
  EXPECT_EQ(view->window()->findChildren<AuditWindow*>().size(), 1);
  EXPECT_EQ(windows[0]->Table()->rowCount(), before + 1);
}

TEST_F(ExtrasWindowsTest, AFailedSaveSaysSoAndKeepsTheDialogOpen) {
  ASSERT_NO_FATAL_FAILURE(Start({}));
  ExtrasSettingsDialog dialog(*hub, messages, folder.Path(), frame.get());
  dialog.show();
  // The file cannot be replaced: a folder stands in its place.
  fs::remove(folder / "Config/Extras.ini");
  // With a directory at the path of Extras.ini the save fails whatever the user's file permissions
  // are, which a read-only file would not ensure for a privileged user.
  fs::create_directory(folder / "Config/Extras.ini");
  dialog.ReportWait()->setValue(44);
  dialog.accept();
  ASSERT_EQ(messages.Calls().size(), 1u);
  EXPECT_EQ(messages.Calls()[0].caption, "拡張設定");
  EXPECT_EQ(messages.Calls()[0].text, "拡張設定を保存できませんでした。\n" + ExtrasIniPath(folder.Path()));
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_NE(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.ReportWait()->value(), 44);
  // The hub still runs with 7: the settings reach it only after the file has been saved, so a
  // failure leaves file and hub on the same side while the dialog keeps the 44 for another try.
  EXPECT_EQ(hub->Settings().reportWaitSec, 7);
  dialog.reject();
}

TEST_F(ExtrasWindowsTest, TheListShowsEveryEntryNewestFirstWithItsSummaryAndFilter) {
  ASSERT_NO_FATAL_FAILURE(Start(Fleet()));
  VerificationWindow* window = Open();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->windowTitle(), QStringLiteral("検証結果一覧"));
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->windowModality(), Qt::NonModal);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_TRUE(frame->IsFrameEnabled());

  QTableView* table = window->Table();
  QStringList headers;
  for (int c = 0; c < table->model()->columnCount(); ++c)
    headers << table->model()->headerData(c, Qt::Horizontal).toString();
  EXPECT_EQ(headers, (QStringList{"書込日時", "端末ID", "IPｱﾄﾞﾚｽ", "機器名称", "種別", "期待版数", "報告版数", "検証結果"}));
  // Reads through the table's own model, so it sees the rows as shown, after sorting and
  // filtering. It is called again after each change of the filter.
  const auto column = [&](int c) {
    QStringList cells;
    for (int r = 0; r < table->model()->rowCount(); ++r) cells << table->model()->index(r, c).data().toString();
    return cells;
  };
  EXPECT_EQ(column(1), (QStringList{"5310", "5302", "5304", "5303", "5305", "5301"}));
  EXPECT_EQ(column(4), (QStringList{"ｱﾌﾟﾘ", "ｱﾌﾟﾘ", "ｱﾌﾟﾘ", "ｱﾌﾟﾘ", "ﾌﾞｰﾄ", "ｱﾌﾟﾘ"}));
  EXPECT_EQ(column(7), (QStringList{"一致", "版数不一致", "検証中", "応答なし", "版数不明", "一致"}));
  EXPECT_EQ(column(6)[1], QStringLiteral("A1.00"));
  QLabel* summary = window->findChild<QLabel*>(QStringLiteral("summary"));
  // All six verdicts are named even when a count is 0, and the six counts add up to the six
  // entries.
  EXPECT_EQ(summary->text(), QStringLiteral("一致 2 / 版数不一致 1 / 応答なし 1 / 検証中 1 / 書込失敗 0 / 版数不明 1"));

  // The drop-down offers すべて and each verdict, and shows only the chosen one.
  QComboBox* filter = window->findChild<QComboBox*>(QStringLiteral("verdictFilter"));
  QStringList offered;
  for (int i = 0; i < filter->count(); ++i) offered << filter->itemText(i);
  EXPECT_EQ(offered, (QStringList{"すべて", "検証中", "一致", "版数不一致", "応答なし", "書込失敗", "版数不明"}));
  // QStringList::indexOf compares whole strings, so 一致 does not hit 版数不一致, which contains it.
  filter->setCurrentIndex(offered.indexOf("一致"));
  EXPECT_EQ(column(1), (QStringList{"5310", "5301"}));
  filter->setCurrentIndex(0);
  EXPECT_EQ(table->model()->rowCount(), 6);

  // Every value is shown whole.
  for (int c = 0; c < table->model()->columnCount(); ++c) {
    EXPECT_GE(table->columnWidth(c), table->horizontalHeader()->sectionSizeHint(c)) << c;
    // Strictly wider than the text, since a column of just the text's width would leave no room
    // for the cell's margins and the value would be cut off.
    for (int r = 0; r < table->model()->rowCount(); ++r)
      EXPECT_GT(table->columnWidth(c), table->fontMetrics().horizontalAdvance(table->model()->index(r, c).data().toString()))
          << r << "," << c;
  }
}

TEST_F(ExtrasWindowsTest, NewVerdictsComeInLiveAndTheSelectionStaysOnItsEntry) {
  ASSERT_NO_FATAL_FAILURE(Start(Fleet()));
  VerificationWindow* window = Open();
  ASSERT_NE(window, nullptr);
  QTableView* table = window->Table();
  SelectRows(table, {1});  // 5302
  // A failed write reaches the hub as the engine reports it.
  TargetRecord target;
  target.termId = "5399";
  target.macAddress = "00:53:00:00:00:99";
  target.ipAddress = IpValueFromText("192.168.053.099");
  target.machineName = "VX-100";
  target.localPath = folder / "Apli/app_v2.s";
  // Called on the hub directly, with no engine involved. The window learns of the entry on its
  // own, which is why the row count is waited for.
  hub->OnTargetOutcome(RequestKind::kWriteApp, target, SessionError::kFtpConnect);
  ASSERT_TRUE(WaitFor([&] { return table->model()->rowCount() == 7; }));
  // The new write is the newest, so it takes row 0 and pushes the others down by one: the selected
  // 5302 moves from row 1 to 2, and 5304 from 2 to 3. A selection kept by row number would now be
  // on 5310.
  EXPECT_EQ(table->model()->index(0, 1).data().toString(), QStringLiteral("5399"));
  // Only the start is compared, so the cell may name the cause after the verdict.
  EXPECT_TRUE(table->model()->index(0, 7).data().toString().startsWith(QStringLiteral("書込失敗")));
  EXPECT_EQ(window->findChild<QLabel*>(QStringLiteral("summary"))->text(),
            QStringLiteral("一致 2 / 版数不一致 1 / 応答なし 1 / 検証中 1 / 書込失敗 1 / 版数不明 1"));
  // Gives an empty string unless exactly one row is selected, so a lost selection and a widened
  // one both fail the comparison.
  const auto selectedId = [&] {
    const QModelIndexList selected = table->selectionModel()->selectedRows();
    return selected.size() == 1 ? selected[0].sibling(selected[0].row(), 1).data().toString() : QString();
  };
  EXPECT_EQ(selectedId(), QStringLiteral("5302"));

  // 5304 was waiting: its report judges it, and its row changes in place.
  TerminalReport report;
  report.UserInfo1 = "00:53:00:00:00:04";
  report.TermID = "5304";
  report.IPAddr = IpValueFromText("192.168.053.004");
  // Equal to the entry's expected A2.01, which turns the pending verdict into 一致. The entry keeps
  // its write time, so it stays in row 3 and the row count stays at 7.
  report.VerApli = "A2.01";
  hub->OnTerminalReport(report);
  ASSERT_TRUE(WaitFor([&] { return table->model()->index(3, 7).data().toString() == QStringLiteral("一致"); }));
  EXPECT_EQ(table->model()->index(3, 1).data().toString(), QStringLiteral("5304"));
  EXPECT_EQ(table->model()->rowCount(), 7);
  EXPECT_EQ(selectedId(), QStringLiteral("5302"));
}

TEST_F(ExtrasWindowsTest, CsvFilesInUtf8WithBomOrCp932QuoteWhatNeedsIt) {
  std::vector<VerificationEntry> entries = {Entry(1, kBase, "5301", Verdict::kMismatch, "A1.00")};
  // Comma, quotation mark and line break in one value: each forces the field to be quoted, and the
  // inner quotation marks are doubled. The line break stays a bare \n inside the quotes, while
  // records end in \r\n.
  entries[0].model = "VX,\"改\"\n2";
  ASSERT_NO_FATAL_FAILURE(Start(entries));
  VerificationWindow* window = Open();
  ASSERT_NE(window, nullptr);
  const std::string body = VerificationCsv(window->Model().All());
  EXPECT_EQ(body.substr(0, body.find("\r\n")), "書込日時,端末ID,IPｱﾄﾞﾚｽ,機器名称,種別,期待版数,報告版数,検証結果");
  EXPECT_NE(body.find(",5301,192.168.053.001,\"VX,\"\"改\"\"\n2\",ｱﾌﾟﾘ,A2.01,A1.00,版数不一致\r\n"), std::string::npos)
      << body;
  QComboBox* encoding = window->findChild<QComboBox*>(QStringLiteral("csvEncoding"));
  const struct {
    int encoding;
    // The expected file byte for byte: index 0 of the drop-down is UTF-8 with its byte order mark
    // in front, index 1 is CP932, which has none.
    std::string bytes;
  } cases[] = {{0, "\xEF\xBB\xBF" + body}, {1, Utf8ToCp932(body)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.encoding);
    const std::string path = folder / ("out" + std::to_string(c.encoding) + ".csv");
    // Queued before the click, because the click runs the export to its end, save dialog included,
    // before it returns.
    files.AnswerSave(path);
    encoding->setCurrentIndex(c.encoding);
    window->findChild<QPushButton*>(QStringLiteral("csvExport"))->click();
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.bytes);
  }
  EXPECT_EQ(files.m_saveRequests.back().defaultExtension, "csv");
  // Cancelled: nothing is written.
  window->findChild<QPushButton*>(QStringLiteral("csvExport"))->click();
  EXPECT_TRUE(messages.Calls().empty());
}

TEST_F(ExtrasWindowsTest, RewriteRunsTheWriteCommandWithItsFileOnTheSelectedTerminals) {
  std::vector<VerificationEntry> entries = Fleet();
  // One file for all entries but 5305, whose boot program makes it a different write. A rewrite
  // sends one request with one file, so only rows of the same write can go together.
  for (VerificationEntry& e : entries) e.filePath = folder / "Apli/app_v2.s";
  entries[4].filePath = folder / "Boot/boot_v2.s";  // 5305, a boot write
  ASSERT_NO_FATAL_FAILURE(Start(entries));
  VerificationWindow* window = Open();
  ASSERT_NE(window, nullptr);
  QTableView* table = window->Table();
  QPushButton* rewrite = window->findChild<QPushButton*>(QStringLiteral("rewrite"));

  // Rows of two writes: said so, nothing sent.
  SelectRows(table, {0, 4});
  rewrite->click();
  ASSERT_EQ(messages.Calls().size(), 1u);
  EXPECT_EQ(messages.Calls()[0].caption, "再書込");
  EXPECT_TRUE(Requests().empty());

  // 5310 (in the list) and 5302; the selection changes while the question is open.
  messages.Clear();
  SelectRows(table, {0, 1});
  // Moves the selection to row 3 (5303) while the question is up. The request must still carry
  // 5310 and 5302, so the command has to work on copies taken at the click and not read the table
  // again after the answer.
  messages.WhileOpen([&](const test::ScriptedMessageService::Call&) { SelectRows(table, {3}); });
  rewrite->click();
  // Removed again so that no later box changes the selection.
  messages.WhileOpen(nullptr);
  ASSERT_EQ(messages.Calls().size(), 1u);
  EXPECT_EQ(messages.Calls()[0].caption, "アプリケーションプログラムバージョンアップ開始確認");
  auto posted = Requests();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0]->kind, RequestKind::kWriteApp);
  ASSERT_EQ(posted[0]->targets->size(), 2u);
  EXPECT_EQ(posted[0]->targets->targets[0]->termId, "5310");
  EXPECT_EQ(posted[0]->targets->targets[1]->termId, "5302");
  for (const auto& t : posted[0]->targets->targets) {
    EXPECT_EQ(t->localPath, folder / "Apli/app_v2.s");
    EXPECT_EQ(t->udpPort, 4321);
  }
  // A rewrite is a normal command and opens the progress dialog, unlike the re-query in the next
  // test.
  EXPECT_TRUE(view->Progress().IsOpen());
}

TEST_F(ExtrasWindowsTest, QueriesWaitForAnIdleWindowAndARefusedOneIsSentAgain) {
  ASSERT_NO_FATAL_FAILURE(Start(Fleet()));
  VerificationWindow* window = Open();
  ASSERT_NE(window, nullptr);
  VerificationQueryQueue& queries = extras->Queries();
  QLabel* status = window->findChild<QLabel*>(QStringLiteral("queryStatus"));
  // Open() raised the menu flag. It has to fall first, so that the disabled frame below is the
  // only thing that holds the query back.
  ASSERT_TRUE(WaitFor([&] { return state->menuBusy.load() == 0; }));

  // A command holds the window: the query waits for it.
  frame->EnableFrame(false);
  SelectRows(window->Table(), {1, 2});  // 5302, 5304
  window->findChild<QPushButton*>(QStringLiteral("requery"))->click();
  EXPECT_TRUE(Requests().empty());
  EXPECT_EQ(queries.Waiting(), 2u);
  EXPECT_EQ(status->text(), QStringLiteral("書込後検証: 2 台の端末情報取得を待機中"));
  frame->EnableFrame(true);

  // The first pass answers the request as refused, and the second expects the same two terminals
  // in a new request without another click. Only the second pass lets the queue run empty.
  for (const bool refused : {true, false}) {
    SCOPED_TRACE(refused);
    std::vector<std::unique_ptr<RequestBlock>> posted;
    ASSERT_TRUE(WaitFor([&] {
      // Each poll takes the messages away, so they are gathered across polls. The count of 1 below
      // then also catches a request posted twice.
      for (auto& b : Requests()) posted.push_back(std::move(b));
      return !posted.empty();
    }));
    ASSERT_EQ(posted.size(), 1u);
    // The request of 端末情報取得, without its question or progress dialog.
    EXPECT_EQ(posted[0]->kind, RequestKind::kQueryInfo);
    EXPECT_EQ(posted[0]->targets->progressWindow, kNoWindow);
    ASSERT_EQ(posted[0]->targets->size(), 2u);
    EXPECT_EQ(posted[0]->targets->targets[0]->termId, "5302");
    EXPECT_EQ(posted[0]->targets->targets[0]->macAddress, "00:53:00:00:00:02");
    EXPECT_EQ(posted[0]->targets->targets[0]->ipAddress, IpValueFromText("192.168.053.002"));
    EXPECT_EQ(posted[0]->targets->targets[0]->udpPort, 4321);
    EXPECT_EQ(posted[0]->targets->targets[1]->termId, "5304");
    EXPECT_TRUE(messages.Calls().empty());
    EXPECT_TRUE(frame->IsFrameEnabled());
    EXPECT_FALSE(view->Progress().IsOpen());
    EXPECT_TRUE(queries.Running());
    EXPECT_EQ(status->text(), QStringLiteral("書込後検証: 2 台の端末情報を取得中"));
    // The manager's end: refused as busy (done 0), or run.
    std::unique_ptr<RequestBlock> end = std::move(posted[0]);
    end->kind = RequestKind::kQueryEnd;
    end->targets->done = refused ? 0 : 1;
    Answer(std::move(end));
    // After a refusal the queue is not idle for long, since it sends again by itself, so there is
    // nothing stable to check here; the next pass waits for that new request instead.
    if (!refused) {
      ASSERT_TRUE(WaitFor([&] { return !queries.Running(); }));
      EXPECT_EQ(queries.Waiting(), 0u);
      EXPECT_EQ(status->text(), QString());
    }
  }
  EXPECT_TRUE(frame->IsFrameEnabled());
}

}  // namespace
}  // namespace vx
