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
#include "ui/close_signal_watcher.h"
#include "ui/keyboard_locks.h"
#include "ui/main_frame.h"
#include "ui/main_menu.h"
#include "ui/system_beep.h"
#include "ui_test_util.h"

namespace vx {
namespace {

using test::WaitFor;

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
        auto* b = dynamic_cast<StartStopBlock*>(m.block.get());
        posted.push_back({*t == comm ? "comm" : "timer", m.number, b ? b->sender : 0, b ? b->command : -1});
      });
    }
    state.commMgrThreadId = comm;
    state.timerThreadId = timer;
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

QAction* FindAction(QMenuBar* bar, int id) {
  for (QAction* a : bar->findChildren<QAction*>()) {
    if (a->data().toInt() == id && a->menu() == nullptr) return a;
  }
  return nullptr;
}

TEST_F(FrameFixture, MenuBarFollowsTheMenuTable) {
  CMainFrame frame(state);
  QMenuBar* bar = frame.menuBar();
  QStringList top;
  for (QAction* a : bar->actions()) top << a->text();
  EXPECT_EQ(top, (QStringList{"ﾌｧｲﾙ(&F)", "編集(&E)", "表示(&V)", "保守(&M)", "ｽｹｼﾞｭｰﾘﾝｸﾞ(&S)", "ﾍﾙﾌﾟ(&H)"}));

  // Every item sits under its pop-up path with its text; identifiers are unique.
  std::set<int> ids;
  for (const MenuItemDef& def : MainMenuTable()) {
    if (def.id == 0) continue;
    SCOPED_TRACE(def.id);
    EXPECT_TRUE(ids.insert(def.id).second);
    QList<QAction*> level = bar->actions();
    for (const QString& title : def.path) {
      QMenu* sub = nullptr;
      for (QAction* a : level) {
        if (a->menu() != nullptr && a->text() == title) sub = a->menu();
      }
      ASSERT_NE(sub, nullptr) << title.toStdString();
      level = sub->actions();
    }
    QAction* action = nullptr;
    for (QAction* a : level) {
      if (a->data().toInt() == def.id) action = a;
    }
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->text(), def.text);
    EXPECT_TRUE(action->isEnabled());
    EXPECT_TRUE(action->statusTip().isEmpty());
  }
  EXPECT_EQ(ids.size(), 33u);

  // The file pop-up: two items, a separator, exit.
  QMenu* file = bar->actions()[0]->menu();
  ASSERT_EQ(file->actions().size(), 4);
  EXPECT_TRUE(file->actions()[2]->isSeparator());
  EXPECT_EQ(file->actions()[3]->data().toInt(), 57665);
  // The edit pop-up: add, delete, separator, two sub-menus, separator, clear results.
  QMenu* edit = bar->actions()[1]->menu();
  QStringList editTexts;
  for (QAction* a : edit->actions()) editTexts << (a->isSeparator() ? QStringLiteral("—") : a->text());
  EXPECT_EQ(editTexts, (QStringList{"端末追加(&A)", "端末削除(&D)", "—", "端末ファイル編集(&E)", "共通ファイル編集(&C)", "—",
                                    "処理結果のクリア(&C)"}));
}

TEST_F(FrameFixture, ChosenItemsReachTheCommandHandlerAfterTheMenuCloses) {
  CMainFrame frame(state);
  std::vector<int> commands;
  frame.SetCommandHandler([&](int id) { commands.push_back(id); });
  for (int id : {32780, 57665, 32784, 32786, 32802, 32777, 32806}) FindAction(frame.menuBar(), id)->trigger();
  EXPECT_TRUE(commands.empty());  // queued behind the menu's own closing
  ASSERT_TRUE(WaitFor([&] { return commands.size() == 7; }));
  EXPECT_EQ(commands, (std::vector<int>{32780, 57665, 32784, 32786, 32802, 32777, 32806}));
}

TEST_F(FrameFixture, OpeningAndDismissingAMenuClearsTheBusyFlag) {
  CMainFrame frame(state);
  frame.show();
  QMenu* view = frame.menuBar()->actions()[2]->menu();
  view->popup(QPoint(10, 10));
  ASSERT_TRUE(WaitFor([&] { return view->isVisible(); }));
  EXPECT_EQ(state.menuBusy.load(), 1);
  view->hide();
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
    frame.StopMenuBusyTimer();
    test::Pump(150);  // longer than the 50 ms timer
    flagDuringCommand = state.menuBusy.load() == 1;
    frame.StartMenuBusyTimer();
  });
  QMenu* view = frame.menuBar()->actions()[2]->menu();
  view->popup(QPoint(10, 10));
  ASSERT_TRUE(WaitFor([&] { return view->isVisible(); }));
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
  EXPECT_FALSE(frame.IndicatorPane(LockKey::Caps)->isVisible());
}

TEST(KeyboardLocks, ReadsTheKeyboardLedsAndLeavesUnknownLocksEmpty) {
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
  frame.EnableFrame(false);
  frame.RequestClose();
  EXPECT_FALSE(frame.isVisible());
}

TEST(CloseSignalWatcher, TerminationSignalsBecomeACloseRequest) {
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    int requests = 0;
    CloseSignalWatcher watcher([&] { ++requests; });
    ASSERT_TRUE(watcher.IsActive());
    ::raise(sig);
    EXPECT_TRUE(WaitFor([&] { return requests == 1; }));
  }
}

}  // namespace
}  // namespace vx
