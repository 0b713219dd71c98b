// The main frame: size rule, menu table, menu-busy flag, status bar and the
// close request with and without a busy engine.
#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <map>
#include <mutex>
#include <set>

#include "app/app_state.h"
#include "app/messages.h"
#include "support/temp_folder.h"
#include "ui/common/close_signal_watcher.h"
#include "ui/common/keyboard_locks.h"
#include "ui/app/main_frame.h"
#include "ui/app/main_menu.h"
#include "ui/common/system_beep.h"
#include "ui_test_util.h"

namespace vx {
namespace {

using test::WaitFor;

// The frame takes the smaller of 1024x768 and the work area in each direction, then halves the
// space left over with integer division. For 1920x1040 that gives x = (1920 - 1024) / 2 = 448 and
// y = (1040 - 768) / 2 = 136. In the last row the area starts at y = 40, so its bottom edge lies
// at 1024 and y = (1024 - 768) / 2 = 128; the 40 is not added on top.
TEST(MainFrameGeometry, NeverLargerThan1024By768AndCentred) {
  const struct {
    QRect workArea;
    QRect frame;
  } cases[] = {
      {QRect(0, 0, 1280, 1024), QRect(128, 128, 1024, 768)},
      {QRect(0, 0, 800, 600), QRect(0, 0, 800, 600)},
      {QRect(0, 0, 1024, 768), QRect(0, 0, 1024, 768)},
      {QRect(0, 0, 1920, 1040), QRect(448, 136, 1024, 768)},
      {QRect(0, 0, 1025, 769), QRect(0, 0, 1024, 768)},  // (1 / 2) truncates to 0
      // The rule takes the right and bottom edges as if the work area began at the origin.
      {QRect(0, 40, 1280, 984), QRect(128, 128, 1024, 768)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.workArea.width() << "x" << c.workArea.height());
    EXPECT_EQ(CMainFrame::GeometryFor(c.workArea), c.frame);
  }
}

struct FrameFixture : testing::Test {
  FrameFixture() {
    state.uiThreadId = state.router.NewThreadId();
    for (auto* t : {&comm, &timer}) {
      *t = state.router.RegisterThread([this, t](Message&& m) {
        std::lock_guard<std::mutex> lock(mutex);
        // The cast gives null for a message without a block or with another type of block. Such a
        // post is noted with sender 0 and command -1, so it fails a comparison in the test instead
        // of crashing the handler.
        auto* b = dynamic_cast<StartStopBlock*>(m.block.get());
        posted.push_back({*t == comm ? "comm" : "timer", m.number, b ? b->sender : 0, b ? b->command : -1});
      });
    }
    state.commMgrThreadId = comm;
    state.timerThreadId = timer;
    // The observer captures this fixture but is installed outside it. The previous one is kept
    // here and put back by the destructor, as a beep after the test would otherwise call into a
    // destroyed object.
    previousBeep = SetBeepObserver([this](BeepKind k) { beeps.push_back(k); });
  }
  ~FrameFixture() override { SetBeepObserver(std::move(previousBeep)); }

  struct Posted {
    std::string to;
    std::uint32_t number;
    ThreadId sender;
    std::int32_t command;
  };
  AppState state;
  ThreadId comm = kNoThread;
  ThreadId timer = kNoThread;
  std::mutex mutex;
  std::vector<Posted> posted;
  std::vector<BeepKind> beeps;
  std::function<void(BeepKind)> previousBeep;
};

// findChildren goes down through nested menus, so items of sub-menus are found too. Returns null
// for an ID no item carries; the caller below uses the result unchecked, so it must pass IDs that
// exist.
QAction* FindAction(QMenuBar* bar, int id) {
  for (QAction* a : bar->findChildren<QAction*>()) {
    if (a->data().toInt() == id && a->menu() == nullptr) return a;
  }
  return nullptr;
}

// Every entry of the menu bar in menu order, as "pop-up › sub-menu › item"
// with its command identifier ("—" a separator, 0 for separators and sub-menus).
void CollectMenu(const QList<QAction*>& actions, const QString& path,
                 std::vector<std::pair<QString, int>>& rows) {
  for (QAction* a : actions) {
    const QString text = a->isSeparator() ? QStringLiteral("—") : a->text();
    const QString here = path.isEmpty() ? text : path + QStringLiteral(" › ") + text;
    // A sub-menu is listed before its own items, and its path becomes their prefix. That
    // depth-first order is the order the expected table is written in.
    if (a->menu() != nullptr) {
      rows.emplace_back(here, 0);
      CollectMenu(a->menu()->actions(), here, rows);
    } else {
      rows.emplace_back(here, a->isSeparator() ? 0 : a->data().toInt());
      // Checked while collecting, so that separators and items at any depth are covered. A failure
      // names the full path and the walk goes on.
      EXPECT_TRUE(a->isEnabled()) << here.toStdString();
      EXPECT_TRUE(a->statusTip().isEmpty()) << here.toStdString();
    }
  }
}

TEST_F(FrameFixture, MenuBarHasTheToolsItemsInOrder) {
  CMainFrame frame(state);
  const std::vector<std::pair<QString, int>> want = {
      {"ﾌｧｲﾙ(&F)", 0},
      {"ﾌｧｲﾙ(&F) › 端末一覧テキスト出力(&T)", 32771},
      {"ﾌｧｲﾙ(&F) › 設定(&S)", 32772},
      {"ﾌｧｲﾙ(&F) › —", 0},
      {"ﾌｧｲﾙ(&F) › ｱﾌﾟﾘｹｰｼｮﾝの終了(&X)", 57665},
      {"編集(&E)", 0},
      {"編集(&E) › 端末追加(&A)", 32773},
      {"編集(&E) › 端末削除(&D)", 32774},
      {"編集(&E) › —", 0},
      {"編集(&E) › 端末ファイル編集(&E)", 0},
      {"編集(&E) › 端末ファイル編集(&E) › システム設定(&S)", 32777},
      {"編集(&E) › 端末ファイル編集(&E) › ユーザ設定(&U)", 32778},
      {"編集(&E) › 端末ファイル編集(&E) › 電話帳(&D)", 32804},
      {"編集(&E) › 共通ファイル編集(&C)", 0},
      {"編集(&E) › 共通ファイル編集(&C) › システム設定(&S)", 32806},
      {"編集(&E) › 共通ファイル編集(&C) › ユーザ設定(&U)", 32805},
      {"編集(&E) › —", 0},
      {"編集(&E) › 処理結果のクリア(&C)", 32796},
      {"表示(&V)", 0},
      {"表示(&V) › 端末詳細表示(&D)", 32779},
      {"表示(&V) › 一覧表示項目選択(&S)", 32780},
      {"表示(&V) › フィルタ・ソート全解除(&Q)", 32781},
      {"保守(&M)", 0},
      {"保守(&M) › 初期設定実行(&U)", 32801},
      {"保守(&M) › 自動更新ファームウェア登録(&F)", 32797},
      {"保守(&M) › 端末情報取得(&S)", 32782},
      {"保守(&M) › 設定ファイル読込(&R)", 0},
      {"保守(&M) › 設定ファイル読込(&R) › システム設定(&S)", 32784},
      {"保守(&M) › 設定ファイル読込(&R) › ユーザ設定(&U)", 32785},
      {"保守(&M) › 設定ファイル読込(&R) › 電話帳(&D)", 32792},
      {"保守(&M) › 設定ファイル書込(&W)", 0},
      {"保守(&M) › 設定ファイル書込(&W) › システム設定(&S)", 32786},
      {"保守(&M) › 設定ファイル書込(&W) › ユーザ設定(&U)", 32787},
      {"保守(&M) › 設定ファイル書込(&W) › 電話帳(&D)", 32793},
      {"保守(&M) › 共通ファイル書込(&C)", 0},
      {"保守(&M) › 共通ファイル書込(&C) › システム設定(&S)", 32802},
      {"保守(&M) › 共通ファイル書込(&C) › ユーザ設定(&U)", 32803},
      {"保守(&M) › ファームバージョンアップ(&V)", 0},
      {"保守(&M) › ファームバージョンアップ(&V) › ブートプログラム(&B)", 32788},
      {"保守(&M) › ファームバージョンアップ(&V) › アプリケーションプログラム(&A)", 32789},
      {"保守(&M) › 端末再起動(&B)", 32790},
      {"保守(&M) › 保守強制終了(&Z)", 32791},
      {"ｽｹｼﾞｭｰﾘﾝｸﾞ(&S)", 0},
      {"ｽｹｼﾞｭｰﾘﾝｸﾞ(&S) › スケジュール設定(&U)", 32798},
      {"ｽｹｼﾞｭｰﾘﾝｸﾞ(&S) › スケジュール実行(&R)", 32799},
      {"ﾍﾙﾌﾟ(&H)", 0},
      {"ﾍﾙﾌﾟ(&H) › ログ表示(&L)", 32776},
      {"ﾍﾙﾌﾟ(&H) › ロメリア 管理用ツールのﾊﾞｰｼﾞｮﾝ情報(&A)...", 57664},
  };
  std::vector<std::pair<QString, int>> got;
  CollectMenu(frame.menuBar()->actions(), QString(), got);
  // A wrong count does not stop the test. The loop runs to the shorter of the two lists, so the
  // first row that differs is still reported and shows where an item was lost or added.
  EXPECT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < std::min(got.size(), want.size()); ++i) {
    EXPECT_EQ(got[i].first.toStdString(), want[i].first.toStdString()) << i;
    EXPECT_EQ(got[i].second, want[i].second) << want[i].first.toStdString();
  }
}

TEST_F(FrameFixture, ChosenItemsReachTheCommandHandlerAfterTheMenuCloses) {
  CMainFrame frame(state);
  std::vector<int> commands;
  frame.SetCommandHandler([&](int id) { commands.push_back(id); });
  // The IDs come from several menus and are in neither menu nor numeric order, so the final
  // comparison proves that the queue keeps the order of triggering.
  for (int id : {32780, 57665, 32784, 32786, 32802, 32777, 32806}) FindAction(frame.menuBar(), id)->trigger();
  EXPECT_TRUE(commands.empty());  // queued behind the menu's own closing
  ASSERT_TRUE(WaitFor([&] { return commands.size() == 7; }));
  EXPECT_EQ(commands, (std::vector<int>{32780, 57665, 32784, 32786, 32802, 32777, 32806}));
}

TEST_F(FrameFixture, OpeningAndDismissingAMenuClearsTheBusyFlag) {
  CMainFrame frame(state);
  frame.show();
  // Index 2 is 表示(&V), after ﾌｧｲﾙ and 編集 in the menu bar.
  QMenu* view = frame.menuBar()->actions()[2]->menu();
  view->popup(QPoint(10, 10));
  ASSERT_TRUE(WaitFor([&] { return view->isVisible(); }));
  EXPECT_EQ(state.menuBusy.load(), 1);
  view->hide();
  // Hiding the menu does not clear the flag, it starts a timer that will. The flag therefore has
  // to be 1 still while the timer is active, and drops to 0 when it expires.
  ASSERT_TRUE(WaitFor([&] { return frame.MenuBusyTimerActive(); }));
  EXPECT_EQ(state.menuBusy.load(), 1);
  ASSERT_TRUE(WaitFor([&] { return state.menuBusy.load() == 0; }));
  EXPECT_FALSE(frame.MenuBusyTimerActive());
}

TEST_F(FrameFixture, ACommandKeepsTheBusyFlagUntilItEnds) {
  CMainFrame frame(state);
  frame.show();
  bool flagDuringCommand = false;
  frame.SetCommandHandler([&](int) {
    // Without this stop the timer started by the closing menu would expire inside the pump below
    // and clear the flag in the middle of the command. Starting it again at the end is what
    // finally lets the flag go to 0.
    frame.StopMenuBusyTimer();
    test::Pump(150);  // longer than the 50 ms timer
    flagDuringCommand = state.menuBusy.load() == 1;
    frame.StartMenuBusyTimer();
  });
  QMenu* view = frame.menuBar()->actions()[2]->menu();
  view->popup(QPoint(10, 10));
  ASSERT_TRUE(WaitFor([&] { return view->isVisible(); }));
  // Activating an action from code does not close its pop-up as a click would, so the menu is
  // hidden by hand afterwards.
  view->actions()[1]->activate(QAction::Trigger);
  view->hide();
  ASSERT_TRUE(WaitFor([&] { return flagDuringCommand; }));
  ASSERT_TRUE(WaitFor([&] { return state.menuBusy.load() == 0; }));
}

TEST_F(FrameFixture, StatusBarStartsReadyAndShowsSimpleText) {
  CMainFrame frame(state);
  frame.show();
  EXPECT_EQ(frame.StatusText(), QStringLiteral("ﾚﾃﾞｨ"));
  for (LockKey k : {LockKey::Kana, LockKey::Caps, LockKey::Num, LockKey::Scroll}) {
    EXPECT_NE(frame.IndicatorPane(k), nullptr);
  }
  frame.SetSimpleText(QStringLiteral(" 全部で 3 件の端末情報を表示しています。"));
  EXPECT_EQ(frame.StatusText(), QStringLiteral(" 全部で 3 件の端末情報を表示しています。"));
  // The pane exists even when it is not shown: the loop above has just found it.
  EXPECT_FALSE(frame.IndicatorPane(LockKey::Caps)->isVisible());
}

TEST_F(FrameFixture, TheMessagePaneIsEmptyWhileAMenuIsOpen) {
  CMainFrame frame(state);
  frame.show();
  const QString count = QStringLiteral(" 全部で 3 件の端末情報を表示しています。");
  const QString reloaded = QStringLiteral(" 全部で 4 件の端末情報を表示しています。");
  frame.SetSimpleText(count);
  QMenu* view = frame.menuBar()->actions()[2]->menu();
  view->popup(QPoint(10, 10));
  ASSERT_TRUE(WaitFor([&] { return view->isVisible(); }));
  // The text set before is kept but not shown while the menu is open; StatusText() tells what the
  // pane displays, not what was last set.
  EXPECT_EQ(frame.StatusText(), QString());
  // A reload under the open menu changes the text the pane shows once it closes.
  frame.SetSimpleText(reloaded);
  EXPECT_EQ(frame.StatusText(), QString());
  view->hide();
  // The text that comes back is the latest one set, not the one the pane had when the menu opened.
  ASSERT_TRUE(WaitFor([&] { return frame.StatusText() == reloaded; }));
}

TEST(KeyboardLocks, ReadsTheKeyboardLedsAndLeavesUnknownLocksEmpty) {
  // The folder imitates Linux's LED directories, where the part after the colons names the lock.
  // Caps reads 1 and is on; Num reads 0 on both keyboards and is off. Scroll has no file and Kana
  // holds no number, so both are unknown rather than off.
  test::TempProgramFolder folder(false);
  folder.WriteFile("input3::capslock/brightness", "1\n");
  folder.WriteFile("input3::numlock/brightness", "0\n");
  folder.WriteFile("input7::numlock/brightness", "0\n");
  folder.WriteFile("input3::kana/brightness", "garbage");
  KeyboardLocks locks(folder.Path());
  EXPECT_EQ(locks.State(LockKey::Caps), std::optional<bool>(true));
  EXPECT_EQ(locks.State(LockKey::Num), std::optional<bool>(false));
  EXPECT_EQ(locks.State(LockKey::Scroll), std::nullopt);
  EXPECT_EQ(locks.State(LockKey::Kana), std::nullopt);
  EXPECT_EQ(KeyboardLocks(folder / "missing").State(LockKey::Caps), std::nullopt);
}

TEST_F(FrameFixture, CloseWhileTheEngineIsBusyOnlyBeeps) {
  CMainFrame frame(state);
  frame.SetCloseGraceMs(0);
  frame.show();
  state.engineBusy = 1;
  EXPECT_FALSE(frame.close());
  EXPECT_TRUE(frame.isVisible());
  EXPECT_EQ(beeps, std::vector<BeepKind>{BeepKind::Exclamation});
  // Gives a stop message posted by mistake the time to arrive before the list is found empty.
  test::Pump(20);
  EXPECT_TRUE(posted.empty());

  state.engineBusy = 0;
  QElapsedTimer elapsed;
  frame.SetCloseGraceMs(200);
  elapsed.start();
  EXPECT_TRUE(frame.close());
  EXPECT_GE(elapsed.elapsed(), 200);
  EXPECT_FALSE(frame.isVisible());
  std::lock_guard<std::mutex> lock(mutex);
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0].to, "comm");
  EXPECT_EQ(posted[1].to, "timer");
  for (const Posted& p : posted) {
    EXPECT_EQ(p.number, UM_START_STOP);
    EXPECT_EQ(p.sender, state.uiThreadId.load());
    EXPECT_EQ(p.command, kStopCommand);
  }
}

TEST_F(FrameFixture, DisabledFrameIgnoresTheUsersCloseButNotARequest) {
  CMainFrame frame(state);
  frame.SetCloseGraceMs(0);
  frame.show();
  frame.EnableFrame(false);
  EXPECT_FALSE(frame.menuBar()->isEnabled());
  EXPECT_FALSE(frame.close());
  EXPECT_TRUE(frame.isVisible());
  frame.EnableFrame(true);
  EXPECT_TRUE(frame.menuBar()->isEnabled());
  // Disabled once more on purpose: RequestClose() has to close the frame in the very state in
  // which close() was refused.
  frame.EnableFrame(false);
  frame.RequestClose();
  EXPECT_FALSE(frame.isVisible());
}

TEST(CloseSignalWatcher, TerminationSignalsBecomeACloseRequest) {
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    int requests = 0;
    // One watcher for each signal, gone at the end of its turn, so the second signal is caught by
    // a newly installed watcher and counted from 0.
    CloseSignalWatcher watcher([&] { ++requests; });
    // Has to hold before the signal is raised: with no handler in place SIGTERM or SIGINT would
    // end the test program itself.
    ASSERT_TRUE(watcher.IsActive());
    ::raise(sig);
    EXPECT_TRUE(WaitFor([&] { return requests == 1; }));
  }
}

}  // namespace
}  // namespace vx
