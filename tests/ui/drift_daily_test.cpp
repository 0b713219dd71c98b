// The settings drift check's reads and its daily time, against stand-in engine
// threads: a read goes out as the read command's request (kind 10 into the
// shadow folder) without a question or progress dialog and only while the
// user's window is idle; a refused one is offered again; 「毎日 hh:mm に実行」
// waits while a schedule runs and while its window is open, starts once that
// window has closed, and only once that day; the 拡張設定 group stores the
// time and the ignored keys and hands them to the check.
// No network: the manager is a recording stand-in.
#include <QCheckBox>
#include <QRadioButton>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimeEdit>

#include <gtest/gtest.h>

#include "app/codes.h"
#include "extras/extras_hub.h"
#include "maintenance_fixture.h"
#include "schedule/schedule_time.h"
#include "ui/common/progress_dialog.h"
#include "ui/extras/drift_daily.h"
#include "ui/extras/drift_read_queue.h"
#include "ui/extras/drift_window.h"
#include "ui/extras/verification_query_queue.h"
#include <QApplication>
#include "ui/extras/extras_settings_dialog.h"
#include "ui/extras/extras_ui.h"
#include "ui/schedule/schedule_commands.h"
#include "ui/schedule/schedule_execution_window.h"
#include "ui_test_util.h"
#include "view_fixture.h"

namespace vx {
namespace {

using test::WaitFor;

LocalTime At(int hour, int minute, int second = 0) {
  LocalTime t;
  t.year = 2024, t.month = 3, t.day = 4, t.hour = hour, t.minute = minute, t.second = second;
  t.dayOfWeek = 1;
  return t;
}

class DriftDailyTest : public test::ViewFixture {
 protected:
  DriftDailyTest() {
    folder.WriteFile("Config/Extras.ini", "[Extras]\r\nEnabled=1\r\n[Drift]\r\nDailyTime=09:00\r\n");
    Insert({{"5761", "192.168.057.061", test::Ole(2024, 3, 1), "00:53:00:00:57:61"},
            {"5762", "192.168.057.062", test::Ole(2024, 3, 1), "00:53:00:00:57:62"}});
    Exec("UPDATE ConfigInfo SET UDPPort=4321");
    view->OnInitialUpdate();
    maintenance = new MaintenanceCommands(*view, &files);
    schedules = new ScheduleCommands(*view, maintenance, *bridge);
    schedules->SetClock(&clock);
    schedules->Install();
    std::string error;
    hub = ExtrasHub::Start(folder.Path(), error);
    EXPECT_NE(hub, nullptr) << error;
    extras = new ExtrasUi(*hub, *view, *maintenance, &files);
    extras->DriftDaily()->SetClock([this] { return now; });
  }
  ~DriftDailyTest() override {
    delete extras;  // before the hub: it tells the check's batches that they did not run
    hub.reset();
  }
  // Schedule 1: restart of both phones at 09:00 on 2024-03-04.
  void StoreRestart() {
    ScheduleEntry e;
    e.Init(1, folder.Path());
    ScheduleSettings s;
    s.OperatTiming = 0;
    s.AppointDateYear = 2024;
    s.AppointDateMonth = 3;
    s.AppointDateDay = 4;
    s.AppointDateHour = 9;
    s.AppointDateSecond = 0;
    s.ProcessKind = ScheduleOperation::kRestart;
    ASSERT_EQ(e.StoreSettings(s), 0);
    e.SetEnabled(true);
    e.Targets().Add(ScheduleTarget{0, "5761", "", "", ""});
    ASSERT_EQ(e.WriteEnabled(), 1);
    ASSERT_EQ(e.WriteSettingsAndTargets(), 1);
  }
  // Requests posted to the manager since the last call, of these kinds.
  std::vector<std::unique_ptr<RequestBlock>> Requests(std::initializer_list<std::int32_t> kinds) {
    std::vector<std::unique_ptr<RequestBlock>> found;
    for (Message& m : manager->Take())
      if (auto* b = BlockAs<RequestBlock>(m);
          b != nullptr && std::find(kinds.begin(), kinds.end(), b->kind) != kinds.end())
        found.push_back(TakeBlock<RequestBlock>(m));
    return found;
  }
  std::unique_ptr<RequestBlock> WaitForRead() {
    std::unique_ptr<RequestBlock> read;
    EXPECT_TRUE(WaitFor([&] {
      for (auto& b : Requests({RequestKind::kReadSystem, RequestKind::kReadUser, RequestKind::kReadPhoneBook}))
        read = std::move(b);
      return read != nullptr;
    }));
    return read;
  }
  void Answer(std::unique_ptr<RequestBlock> block) {
    state->router.PostToThread(state->uiThreadId.load(), Message{UM_REQUEST, 0, 0, std::move(block)});
  }

  test::ScriptedFileDialogs files;
  MaintenanceCommands* maintenance = nullptr;
  ScheduleCommands* schedules = nullptr;
  ManualScheduleClock clock;
  std::unique_ptr<ExtrasHub> hub;
  ExtrasUi* extras = nullptr;
  LocalTime now = At(8, 59);
};

TEST_F(DriftDailyTest, TheDailyRunWaitsForTheScheduleAndItsWindowThenReadsAsTheReadCommandDoes) {
  ASSERT_NO_FATAL_FAILURE(StoreRestart());
  DriftDailyTimer* daily = extras->DriftDaily();
  ASSERT_NE(daily, nullptr);
  EXPECT_EQ(hub->Drift()->Settings().dailyMinute, 9 * 60);
  // The drift window is open beside the list: the daily run's rows come in there.
  state->menuBusy.store(1);
  view->OnCommand(ID_EXTRAS_DRIFT);
  ASSERT_NE(extras->Drift(), nullptr);
  ASSERT_TRUE(WaitFor([&] { return state->menuBusy.load() == 0; }));
  EXPECT_FALSE(daily->Tick());  // 08:59: not yet
  EXPECT_FALSE(daily->Waiting());

  // The schedule window opens, and at 09:00 its schedule starts.
  clock.SetWall(2024, 3, 4, 8, 59, 59);
  state->menuBusy.store(1);  // the menu was open; the command's end lets the flag fall
  view->OnCommand(ID_SCHEDULE_RUN);
  ScheduleExecutionWindow* window = schedules->Window();
  ASSERT_NE(window, nullptr);
  clock.Advance(1);
  window->OnTick();
  std::vector<std::unique_ptr<RequestBlock>> run = Requests({RequestKind::kSchedRestart});
  ASSERT_EQ(run.size(), 1u);
  ASSERT_TRUE(window->Runner().Running());

  // 09:00:05, the daily time has come: it waits for the schedule.
  now = At(9, 0, 5);
  EXPECT_FALSE(daily->Tick());
  EXPECT_TRUE(daily->Waiting());
  EXPECT_FALSE(hub->Drift()->Running());
  // The schedule ends; its window stays open, and the next one may start at any second.
  run[0]->kind = RequestKind::kSchedRestartDone;
  run[0]->targets->done = 1;
  for (auto& t : run[0]->targets->targets) t->status = 0;
  Answer(std::move(run[0]));
  ASSERT_TRUE(WaitFor([&] { return !window->Runner().Running(); }));
  const std::pair<int, int> scheduled = test::StoredResult(*view, "5761");
  now = At(9, 3);
  EXPECT_FALSE(daily->Tick());
  EXPECT_TRUE(daily->Waiting());
  EXPECT_TRUE(Requests({RequestKind::kReadSystem, RequestKind::kReadUser, RequestKind::kReadPhoneBook}).empty());

  // The window closes: the run starts over every row the list shows.
  window->cancelButton()->click();
  ASSERT_TRUE(WaitFor([&] { return view->FrameEnabled() && !maintenance->ScheduleWindowOpen(); }));
  ASSERT_TRUE(WaitFor([&] { return extras->MayPostDriftRead(); }));  // its reload has ended too
  now = At(9, 4);
  EXPECT_TRUE(daily->Tick());
  EXPECT_FALSE(daily->Waiting());
  EXPECT_TRUE(hub->Drift()->Running());
  const std::size_t asked = messages.Calls().size();

  // Its read: the system files into the shadow folder, no question, no progress dialog.
  std::unique_ptr<RequestBlock> read = WaitForRead();
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->kind, RequestKind::kReadSystem);
  EXPECT_EQ(read->targets->progressWindow, extras->DriftReads()->Handle());
  ASSERT_EQ(read->targets->size(), 2u);
  EXPECT_EQ(read->targets->targets[0]->termId, "5761");
  EXPECT_EQ(read->targets->targets[0]->macAddress, "00:53:00:00:57:61");
  EXPECT_EQ(read->targets->targets[0]->ipAddress, IpValueFromText("192.168.057.061"));
  EXPECT_EQ(read->targets->targets[0]->udpPort, 4321);
  EXPECT_EQ(read->targets->targets[0]->localPath, DriftShadowPath(folder.Path(), DriftFileKind::kSystem, "5761"));
  EXPECT_EQ(read->targets->targets[1]->termId, "5762");
  EXPECT_EQ(messages.Calls().size(), asked);
  EXPECT_TRUE(view->FrameEnabled());
  EXPECT_FALSE(view->Progress().IsOpen());
  EXPECT_TRUE(extras->DriftReads()->Running());

  // Refused as busy: nothing goes out while the user's window is taken, and
  // the refused phones' file is read after the other files.
  read->kind = RequestKind::kQueryEnd;
  read->targets->done = 0;
  view->EnableFrame(false);  // a command of the user's holds the window meanwhile
  Answer(std::move(read));
  ASSERT_TRUE(WaitFor([&] { return !extras->DriftReads()->Running(); }));
  QTest::qWait(1500);  // longer than the check's pause before it offers a refused batch again
  EXPECT_TRUE(Requests({RequestKind::kReadSystem, RequestKind::kReadUser, RequestKind::kReadPhoneBook}).empty());
  EXPECT_GE(extras->DriftReads()->Waiting(), 1u);
  view->EnableFrame(true);
  std::vector<std::int32_t> kinds;
  while (hub->Drift()->Running() && kinds.size() < 5) {
    read = WaitForRead();
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->targets->size(), 2u);
    kinds.push_back(read->kind);
    // Ended without a file (as a phone that failed): 読込失敗.
    read->kind += 1;
    read->targets->done = 1;
    for (auto& t : read->targets->targets) t->status = SessionError::kCancelled;
    Answer(std::move(read));
    ASSERT_TRUE(WaitFor([&] { return !extras->DriftReads()->Running(); }));
    ASSERT_TRUE(WaitFor([&] { return !hub->Drift()->Running() || extras->DriftReads()->Running() ||
                                     extras->DriftReads()->Waiting() > 0; }));
  }
  // Each file once (the refused one when its pause has passed).
  EXPECT_EQ(kinds.size(), 3u);
  std::sort(kinds.begin(), kinds.end());
  EXPECT_EQ(kinds, (std::vector<std::int32_t>{RequestKind::kReadSystem, RequestKind::kReadUser,
                                              RequestKind::kReadPhoneBook}));
  const std::vector<DriftResult> results = hub->Drift()->Results();
  EXPECT_EQ(results.size(), 6u);
  for (const DriftResult& r : results) EXPECT_EQ(r.state, DriftState::kReadFailed);
  ASSERT_TRUE(WaitFor([&] { return extras->Drift()->Rows().size() == 6u; }));
  EXPECT_EQ(extras->Drift()->Results()->item(0, static_cast<int>(DriftResultColumn::kState))->text(),
            QStringLiteral("読込失敗"));
  // No result of a read that did not happen was stored in the register.
  EXPECT_EQ(test::StoredResult(*view, "5761"), scheduled);
  EXPECT_EQ(test::StoredResult(*view, "5762"), std::make_pair(0, 0));

  // The day's run is taken: later that day nothing starts.
  now = At(18, 0);
  EXPECT_FALSE(daily->Tick());
  EXPECT_FALSE(daily->Waiting());
}

TEST_F(DriftDailyTest, TheSettingsGroupStoresTheDailyTimeAndTheIgnoredKeysAndHandsThemToTheCheck) {
  ExtrasSettingsDialog dialog(*hub, messages, folder.Path(), frame.get());
  ASSERT_NE(dialog.DriftDaily(), nullptr);
  EXPECT_TRUE(dialog.DriftDaily()->isChecked());
  EXPECT_EQ(dialog.DriftTime()->time(), QTime(9, 0));
  EXPECT_EQ(dialog.DriftVolatile()->text(), QString());
  const struct {
    bool daily;
    QTime time;
    const char* keys;
    int minute;
    std::vector<std::string> stored;
  } cases[] = {{true, QTime(23, 59), " Uptime , SIP/LastRegist,,", 23 * 60 + 59, {"Uptime", "SIP/LastRegist"}},
               {false, QTime(7, 30), "", -1, {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.minute);
    dialog.show();
    dialog.DriftDaily()->setChecked(c.daily);
    EXPECT_EQ(dialog.DriftTime()->isEnabled(), c.daily);
    dialog.DriftTime()->setTime(c.time);
    dialog.DriftVolatile()->setText(QString::fromUtf8(c.keys));
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    const DriftSettings saved = LoadDriftSettings(folder.Path());
    EXPECT_EQ(saved.dailyMinute, c.minute);
    EXPECT_EQ(saved.volatileKeys, c.stored);
    EXPECT_EQ(hub->Drift()->Settings().dailyMinute, c.minute);
    EXPECT_EQ(hub->Drift()->Settings().volatileKeys, c.stored);
    EXPECT_TRUE(LoadExtrasSettings(folder.Path()).enabled);
  }
  EXPECT_TRUE(messages.Calls().empty());
}

TEST_F(DriftDailyTest, StartWithoutAFileOrWithoutATargetSaysSoAndReadsNothing) {
  state->menuBusy.store(1);
  view->OnCommand(ID_EXTRAS_DRIFT);
  DriftWindow* w = extras->Drift();
  ASSERT_NE(w, nullptr);
  const struct {
    bool kinds;
    bool selection;  // 選択中の端末, with no row selected
    const char* text;
  } cases[] = {{false, false, "検査する設定ファイルを選んでください。"}, {true, true, "対象の端末がありません。"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    messages.Clear();
    view->clearSelection();
    for (int k = 0; k < kDriftFileKindCount; ++k) w->KindBox(static_cast<DriftFileKind>(k))->setChecked(c.kinds);
    (c.selection ? w->SelectionTargets() : w->ShownTargets())->setChecked(true);
    w->findChild<QPushButton*>(QStringLiteral("start"))->click();
    ASSERT_EQ(messages.Calls().size(), 1u);
    EXPECT_EQ(messages.Calls()[0].caption, "設定ドリフト検査");
    EXPECT_EQ(messages.Calls()[0].text, c.text);
    EXPECT_FALSE(hub->Drift()->Running());
  }
  QTest::qWait(300);  // longer than the read queue's retry
  EXPECT_TRUE(Requests({RequestKind::kReadSystem, RequestKind::kReadUser, RequestKind::kReadPhoneBook}).empty());
}

}  // namespace
}  // namespace vx
