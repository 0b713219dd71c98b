// The schedule windows on the offscreen platform: the execution window opened
// from the menu runs a schedule through the list view's answer path (results
// stored in the register, the answer forwarded), shows and blinks its panel,
// counts skipped terminals, cancels, closes by itself, and clears results; the
// list dialog's control states, delete and result dialog.
#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <cstdlib>
#include <ctime>

#include "app/codes.h"
#include "maintenance_fixture.h"
#include "schedule/schedule_time.h"
#include "ui/app/main_menu.h"
#include "ui/schedule/schedule_commands.h"
#include "ui/schedule/schedule_execution_window.h"
#include "ui/schedule/schedule_list_dialog.h"
#include "ui/schedule/schedule_panel.h"
#include "ui/schedule/schedule_result_dialog.h"
#include "view_fixture.h"

namespace vx::test {
namespace {

// Drives the schedule window and the list dialog against a manual clock, stored schedule files and
// a manager whose messages the tests read by hand. A test stores a schedule, opens a window
// through a menu command, moves the clock and calls OnTick itself, then plays the manager by
// changing the request it took and posting it back to the UI thread. Answers travel through the
// event loop, so the checks that follow them use the QTRY macros.
class ScheduleWindows : public ViewFixture {
 protected:
  ScheduleWindows() {
    // The C library rereads TZ at tzset, so both calls come before anything that works with local
    // time. The setting is for the whole process and is not restored here.
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    // ScheduleCommands takes the maintenance commands by pointer, so those are created first. The
    // fixture keeps both as plain pointers and does not delete them itself.
    maintenance = new MaintenanceCommands(*view, &files);
    commands = new ScheduleCommands(*view, maintenance, *bridge);
    commands->SetClock(&clock);
    commands->Install();
    std::vector<RegisterRow> rows;
    for (int i = 1; i <= 8; ++i) {
      RegisterRow r;
      r.termId = "T" + std::to_string(i);
      r.ip = "127.000.020." + std::string(i < 10 ? "00" : "0") + std::to_string(i);
      r.mac = "00:11:22:33:20:0" + std::to_string(i);
      rows.push_back(r);
    }
    // The rows go into the register before the view's first update, so T1 to T8 are there when it
    // runs. X1 and X2 from StoreRestart are deliberately not among them.
    Insert(rows);
    view->OnInitialUpdate();
  }

  // Schedule 1: restart of T1..T8 and two IDs that are not registered, at 09:00.
  void StoreRestart(int number = 1) {
    // The ASSERT macros leave this helper but not the calling test, so after a failed write the
    // test still runs on and fails again further down.
    ScheduleEntry e;
    e.Init(number, folder.Path());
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
    for (int i = 1; i <= 8; ++i) e.Targets().Add(ScheduleTarget{0, "T" + std::to_string(i), "", "", ""});
    e.Targets().Add(ScheduleTarget{0, "X1", "", "", ""});
    e.Targets().Add(ScheduleTarget{0, "X2", "", "", ""});
    // The enabled flag and the settings with their targets are written by separate calls; both are
    // needed for the schedule to be found on disk as an enabled one with ten targets.
    ASSERT_EQ(e.WriteEnabled(), 1);
    ASSERT_EQ(e.WriteSettingsAndTargets(), 1);
  }

  ScheduleExecutionWindow* OpenWindow() {
    // One second before the stored start of 09:00, so the window opens idle and a single
    // Advance(1) with a tick starts the run. Window() can be null, which the callers check first.
    clock.SetWall(2024, 3, 4, 8, 59, 59);
    view->OnCommand(ID_SCHEDULE_RUN);
    return commands->Window();
  }

  // The colour at the middle of a panel's strip, as drawn.
  static QColor StripColour(SchedulePanel* panel) {
    // Grabbing the widget renders it, so the test sees the colour really painted and not a stored
    // state. The centre pixel keeps clear of any border.
    const QImage image = panel->strip()->grab().toImage();
    return image.pixelColor(image.width() / 2, image.height() / 2);
  }

  // The request the window posted to the manager, and the other messages.
  std::unique_ptr<RequestBlock> TakeRequest(std::int32_t kind) {
    // Messages of another kind in the same batch are passed over and not handed back, so a test
    // cannot ask for them afterwards. If several match, the last one wins; if none does, the
    // result is null.
    std::unique_ptr<RequestBlock> found;
    for (Message& m : manager->Take())
      if (auto* b = BlockAs<RequestBlock>(m); b != nullptr && b->kind == kind) found = TakeBlock<RequestBlock>(m);
    return found;
  }

  ScriptedFileDialogs files;
  MaintenanceCommands* maintenance = nullptr;
  ScheduleCommands* commands = nullptr;
  // Time stands still until a test calls SetWall or Advance, which makes the start second and the
  // blink phase repeatable.
  ManualScheduleClock clock;
};

TEST_F(ScheduleWindows, ARunFromOpeningToTheStoredAndForwardedAnswer) {
  StoreRestart();
  ScheduleExecutionWindow* window = OpenWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_FALSE(view->FrameEnabled());
  EXPECT_EQ(window->parentWidget(), frame.get());
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->statusLabel()->text(), QStringLiteral("スケジュール実行待機中です。"));
  SchedulePanel* panel = window->panel(1);
  EXPECT_EQ(panel->title(), QStringLiteral("スケジュール1(有効)"));
  EXPECT_EQ(panel->targetsLabel()->text(), QStringLiteral("10台"));
  EXPECT_EQ(panel->timingLabel()->text(), QStringLiteral("2024/03/04 09:00"));
  EXPECT_EQ(panel->operationLabel()->text(), QStringLiteral("端末再起動"));
  EXPECT_EQ(panel->stateLabel()->text(), QStringLiteral("未実施"));
  EXPECT_EQ(StripColour(panel), QColor(220, 255, 255));
  // Schedule 2 was never stored, so its strip is grey, while the enabled but idle schedule 1 is
  // pale cyan.
  EXPECT_EQ(StripColour(window->panel(2)), QColor(200, 200, 200));
  EXPECT_TRUE(window->closeAfterCancelBox()->isChecked());

  clock.Advance(1);
  window->OnTick();
  auto request = TakeRequest(RequestKind::kSchedRestart);
  ASSERT_TRUE(request);
  // Ten targets are stored, but X1 and X2 have no register row, so 10 - 2 = 8 go to the manager.
  // The window's own total stays at 10.
  EXPECT_EQ(request->targets->size(), 8u);
  EXPECT_EQ(window->statusLabel()->text(), QStringLiteral("スケジュール1を実行中です。"));
  EXPECT_EQ(window->operationLabel()->text(), QStringLiteral("端末再起動"));
  EXPECT_EQ(window->progressLabel()->text(), QStringLiteral("10台／0台完了"));
  EXPECT_EQ(panel->stateLabel()->text(), QStringLiteral("実行中"));
  EXPECT_EQ(StripColour(panel), QColor(0, 255, 0));
  clock.Advance(1);
  window->OnTick();
  EXPECT_EQ(StripColour(panel), QColor(220, 255, 255));  // blinking

  // Progress from the manager reaches the window through its handle.
  const auto postProgress = [&](int processed) {
    // Each call builds a new block, because posting moves it into the message.
    auto progress = std::make_unique<RequestBlock>(manager->Id(), RequestKind::kProgress);
    progress->progress = std::make_unique<ProgressRecord>("", static_cast<std::uint16_t>(processed), 8);
    state->router.PostMessage(window->Handle(), Message{UM_REQUEST, 0, 0, std::move(progress)});
  };
  postProgress(3);
  QTRY_COMPARE(window->progressLabel()->text(), QStringLiteral("10台／3台完了"));
  // A burst (one message per terminal) ends showing its latest count.
  for (int processed = 4; processed <= 7; ++processed) postProgress(processed);
  QTRY_COMPARE(window->progressLabel()->text(), QStringLiteral("10台／7台完了"));
  EXPECT_EQ(window->progressBar()->value(), 7);
  // The bar runs to the ten stored targets, not to the 8 given in the progress record, so 7 of 10
  // is shown.
  EXPECT_EQ(window->progressBar()->maximum(), 10);
  postProgress(8);  // may still wait for its turn when the run ends

  // The answer arrives at the list view, which stores it and forwards it.
  request->kind = RequestKind::kSchedRestartDone;
  // The request taken earlier is reused as the answer. It must be filled in completely before the
  // post below, which moves it away and leaves the pointer null.
  request->targets->done = 1;
  // T1 gets status 3 and the other seven get 0, which gives the 7 successes and 1 error expected
  // below. One failed terminal is enough to turn the whole panel red.
  for (std::size_t i = 0; i < request->targets->size(); ++i) request->targets->targets[i]->status = i == 0 ? 3 : 0;
  state->router.PostToThread(state->uiThreadId.load(), Message{UM_REQUEST, 0, 0, std::move(request)});
  QTRY_COMPARE(panel->State(), 3);
  EXPECT_EQ(StripColour(panel), QColor(255, 0, 0));
  EXPECT_EQ(panel->countsLabel()->text(), QStringLiteral("成功：7台 エラー：1台 キャンセル：0台"));
  EXPECT_EQ(window->statusLabel()->text(), QStringLiteral("スケジュール実行待機中です。"));
  // The pair is the kind of result and the terminal's status, so this shows that the list view
  // stored the answer as well as forwarding it.
  EXPECT_EQ(StoredResult(*view, "T1"), (std::pair<int, int>{ResultKind::kSchedRestart, 3}));
  EXPECT_EQ(StoredResult(*view, "T2"), (std::pair<int, int>{ResultKind::kSchedRestart, 0}));
  EXPECT_FALSE(view->FrameEnabled());  // a run's end is not a list operation's
  QTest::qWait(250);  // longer than the progress pause: nothing shown late
  EXPECT_EQ(window->progressLabel()->text(), QString());
  EXPECT_EQ(window->statusLabel()->text(), QStringLiteral("スケジュール実行待機中です。"));

  // Clearing all results turns the red panel pale cyan.
  messages.Answer(IDYES);
  window->clearButton()->click();
  EXPECT_EQ(panel->State(), 1);
  EXPECT_EQ(panel->stateLabel()->text(), QStringLiteral("未実施"));

  // Idle, "ｷｬﾝｾﾙ" closes the window and gives the frame back.
  window->cancelButton()->click();
  EXPECT_TRUE(view->FrameEnabled());
  QTRY_VERIFY(commands->Window() == nullptr);
}

TEST_F(ScheduleWindows, CancelAndARefusalEndTheRunInTheWindow) {
  StoreRestart();
  // The first pass ends with a normal answer after the cancel, the second with the manager turning
  // the request down. Both must count all 8 sent terminals as cancelled and leave the window open.
  for (bool refused : {false, true}) {
    SCOPED_TRACE(refused);
    commands->Schedules()[0].ClearResult();  // the once-only start is new again
    ScheduleExecutionWindow* window = OpenWindow();
    ASSERT_NE(window, nullptr);
    // A click toggles the box, so this relies on it starting out checked. That is why the end of
    // each pass writes SchCancelClose=1 back.
    window->closeAfterCancelBox()->click();  // keep the window open after a cancel
    EXPECT_FALSE(window->closeAfterCancelBox()->isChecked());
    clock.Advance(1);
    window->OnTick();
    auto request = TakeRequest(RequestKind::kSchedRestart);
    ASSERT_TRUE(request);
    window->cancelButton()->click();
    EXPECT_FALSE(window->cancelButton()->isEnabled());
    EXPECT_EQ(window->statusLabel()->text(),
              QStringLiteral("実行中の処理の完了を待っています。この処理は数分から数十分かかる場合があります。"));
    // The first click during a run merely asks the manager to cancel. The button stays disabled
    // until the answer arrives.
    EXPECT_TRUE(TakeRequest(RequestKind::kCancel));
    request->kind = refused ? RequestKind::kQueryEnd : RequestKind::kSchedRestartDone;
    request->targets->done = refused ? 0 : 1;
    state->router.PostToThread(state->uiThreadId.load(), Message{UM_REQUEST, 0, 0, std::move(request)});
    QTRY_VERIFY(window->cancelButton()->isEnabled());
    EXPECT_EQ(window->panel(1)->countsLabel()->text(), QStringLiteral("成功：0台 エラー：0台 キャンセル：8台"));
    EXPECT_FALSE(view->FrameEnabled());
    EXPECT_EQ(commands->Window(), window);  // still open
    // With no run left, the same button now closes the window. It goes away through the event
    // loop, hence the wait before the frame is checked.
    window->cancelButton()->click();
    QTRY_VERIFY(commands->Window() == nullptr);
    EXPECT_TRUE(view->FrameEnabled());
    // The option was stored, and the next opening reads it back.
    EXPECT_NE(folder.ReadFile("Schedule/ScheduleMng.ini").find("SchCancelClose=0"), std::string::npos);
    folder.WriteFile("Schedule/ScheduleMng.ini", "[ScheduleMng]\r\nSchCancelClose=1\r\n");
  }
}

TEST_F(ScheduleWindows, ListDialogStatesDeleteAndResult) {
  StoreRestart(2);
  {
    // A separate entry writes the result to the same folder before the dialog opens. Load comes
    // first so that the entry starts from what StoreRestart saved.
    ScheduleEntry e;
    e.Init(2, folder.Path());
    e.Load();
    e.Result().Status = 1;
    e.Result().ScheduleDate = "2024/03/04 09:00";
    e.Result().SuccessTermNum = 1;
    e.ResultTargets().Add(ScheduleTarget{0, "T1", "127.000.020.001", "", "VX-100"});
    e.ResultTargets().Add(ScheduleTarget{4, "X1", "", "", ""});
    ASSERT_EQ(e.WriteResultAll(), 1);
  }
  int resultShown = 0;
  // The runner is called in place of showing the dialog, so everything in this lambda runs inside
  // the OnCommand call further down. The cast is unchecked and holds because that command opens
  // the list dialog.
  commands->SetDialogRunner([&](QDialog& d) {
    auto& dialog = static_cast<ScheduleListDialog&>(d);
    const auto& one = dialog.row(1);
    EXPECT_EQ(one.change->text(), QStringLiteral("追加"));
    EXPECT_FALSE(one.remove->isEnabled());
    EXPECT_FALSE(one.enabled->isEnabled());
    EXPECT_FALSE(one.result->isEnabled());
    const auto& two = dialog.row(2);
    EXPECT_EQ(two.change->text(), QStringLiteral("変更"));
    EXPECT_TRUE(two.remove->isEnabled());
    EXPECT_TRUE(two.enabled->isChecked());
    EXPECT_TRUE(two.result->isEnabled());
    EXPECT_TRUE(dialog.clearAllButton()->isEnabled());
    EXPECT_EQ(two.panel->stateLabel()->text(), QStringLiteral("2024/03/04 09:00 実施済み"));

    // Set before the result button is clicked. A failed ASSERT leaves just this lambda before the
    // counter goes up, so the check on resultShown fails too.
    dialog.SetResultRunner([&](int number) {
      ScheduleResultDialog result(commands->Schedules()[static_cast<std::size_t>(number - 1)], &dialog);
      EXPECT_EQ(result.windowTitle(), QStringLiteral("スケジュール実行結果確認（スケジュール2）"));
      ASSERT_EQ(result.table()->rowCount(), 2);
      EXPECT_EQ(result.table()->item(0, 4)->text(), QStringLiteral("成功"));
      // X1 was stored with status 4, which the table shows as not run, while T1 with status 0
      // counts as a success.
      EXPECT_EQ(result.table()->item(1, 4)->text(), QStringLiteral("未実行"));
      EXPECT_EQ(result.summary(3)->text(), QStringLiteral("2台"));
      ++resultShown;
    });
    two.result->click();

    // Switching off writes at once.
    two.enabled->click();
    // A fresh entry reads the flag from disk, which proves the click wrote it without waiting for
    // the dialog to be accepted.
    ScheduleEntry back;
    back.Init(2, folder.Path());
    back.ReadEnabled();
    EXPECT_FALSE(back.Enabled());

    // Answering no must leave the schedule in place; the second round with yes turns the row back
    // into an empty one that offers to add a schedule.
    messages.Answer(IDNO);
    two.remove->click();
    EXPECT_TRUE(two.remove->isEnabled());
    messages.Answer(IDYES);
    two.remove->click();
    EXPECT_EQ(two.change->text(), QStringLiteral("追加"));
    EXPECT_FALSE(two.result->isEnabled());
    // Schedule 2 held the one stored result, so deleting it leaves nothing to clear.
    EXPECT_FALSE(dialog.clearAllButton()->isEnabled());
    dialog.accept();
  });
  view->OnCommand(ID_SCHEDULE_SETTINGS);
  EXPECT_EQ(resultShown, 1);
  EXPECT_TRUE(view->FrameEnabled());
  // Both delete clicks ask for confirmation, so at least two calls are recorded. The assertion
  // also guards the back() calls below against an empty list.
  ASSERT_GE(messages.Calls().size(), 2u);
  EXPECT_EQ(messages.Calls().back().text,
            "スケジュール2を削除します。\nスケジュールを削除すると実行結果も削除されます。\nよろしいですか？");
  EXPECT_EQ(messages.Calls().back().caption, "スケジュール削除確認");
  EXPECT_EQ(messages.Calls().back().widthSelector, 380);
}

}  // namespace
}  // namespace vx::test
