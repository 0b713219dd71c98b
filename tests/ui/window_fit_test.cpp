// Windows on a 1366 x 768 laptop (offscreen, with the tool's own font): the
// three schedule windows stand whole within the height limit with every panel
// at its full size, content that cannot shrink scrolls instead of pushing the
// buttons off, and the schedule detail's tab captions are never cut.
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "maintenance_fixture.h"
#include "ui/common/app_look.h"
#include "ui/app/main_menu.h"
#include "ui/schedule/schedule_commands.h"
#include "ui/schedule/schedule_detail_dialog.h"
#include "ui/schedule/schedule_execution_window.h"
#include "ui/schedule/schedule_list_dialog.h"
#include "ui/schedule/schedule_panel.h"
#include "ui/common/screen_fit.h"
#include "ui_test_util.h"
#include "view_fixture.h"

namespace vx::test {
namespace {

constexpr int kLaptopWidth = 1366;

// The window is within the limits, and `button` lies wholly inside it.
void ExpectFits(QWidget& window, QWidget* button) {
  SCOPED_TRACE(window.windowTitle().toStdString());
  ASSERT_TRUE(WaitFor([&] { return window.isVisible(); }));
  EXPECT_LE(window.height(), kWindowHeightLimit);
  EXPECT_LE(window.sizeHint().height(), kWindowHeightLimit);
  EXPECT_LE(window.minimumSizeHint().height(), kWindowHeightLimit);
  EXPECT_LE(window.width(), kLaptopWidth);
  const QRect inside(button->mapTo(&window, QPoint(0, 0)), button->size());
  EXPECT_TRUE(window.rect().contains(inside)) << inside.y() << "+" << inside.height() << " in " << window.height();
  // Nothing squeezed: every panel has at least the room it asks for.
  for (SchedulePanel* panel : window.findChildren<SchedulePanel*>()) {
    EXPECT_GE(panel->height(), panel->minimumSizeHint().height()) << panel->title().toStdString();
    EXPECT_GE(panel->width(), panel->minimumSizeHint().width()) << panel->title().toStdString();
  }
}

class WindowFit : public ViewFixture {
 protected:
  WindowFit() {
    ApplyAppLook(*qApp);
    maintenance = new MaintenanceCommands(*view, &files);
    commands = new ScheduleCommands(*view, maintenance, *bridge);
    commands->SetFileDialogs(&files);
    commands->Install();
    // The longest panel texts: every weekday, a setting write with restart.
    for (int number : {1, 10}) {
      ScheduleEntry e;
      e.Init(number, folder.Path());
      ScheduleSettings s;
      s.OperatTiming = ScheduleTiming::kWeekly;
      s.EverySundayCheck = s.EveryMondayCheck = s.EveryTuesdayCheck = s.EveryWednesdayCheck = 1;
      s.EveryThursdayCheck = s.EveryFridayCheck = s.EverySaturdayCheck = 1;
      s.EveryWeekTimeHour = 22;
      s.EveryWeekTimeSecond = 30;
      s.ProcessKind = ScheduleOperation::kSettingsWrite;
      s.SysSetupFileWrite = 1;
      s.TermReboot = 1;
      EXPECT_EQ(e.StoreSettings(s), 0);
      e.SetEnabled(true);
      EXPECT_EQ(e.WriteEnabled(), 1);
      EXPECT_EQ(e.WriteSettingsAndTargets(), 1);
    }
    for (ScheduleEntry& e : commands->Schedules()) e.Load();
  }

  ScriptedFileDialogs files;
  MaintenanceCommands* maintenance = nullptr;
  ScheduleCommands* commands = nullptr;
};

TEST_F(WindowFit, TheScheduleWindowsStandWholeOnALaptopScreen) {
  view->OnCommand(ID_SCHEDULE_RUN);
  ScheduleExecutionWindow* run = commands->Window();
  ASSERT_NE(run, nullptr);
  ExpectFits(*run, run->cancelButton());
  EXPECT_EQ(run->panel(1)->operationLabel()->text(), QStringLiteral("設定ファイル書き込み（終了後に端末再起動）"));

  ScheduleListDialog list(*view, commands->Schedules(), files, frame.get());
  list.show();
  ExpectFits(list, list.closeButton());

  ScheduleDetailDialog detail(*view, files, commands->Schedules(), 1, frame.get());
  detail.show();
  QPushButton* ok = nullptr;
  for (QPushButton* b : detail.findChildren<QPushButton*>())
    if (b->text() == QStringLiteral("設定")) ok = b;
  ASSERT_NE(ok, nullptr);
  ExpectFits(detail, ok);
}

TEST_F(WindowFit, TheDetailsTabCaptionsAreNeverCut) {
  ScheduleDetailDialog detail(*view, files, commands->Schedules(), 1, frame.get());
  detail.show();
  ASSERT_TRUE(WaitFor([&] { return detail.isVisible(); }));
  auto* tabs = detail.findChild<QTabWidget*>();
  ASSERT_NE(tabs, nullptr);
  QTabBar* bar = tabs->tabBar();
  EXPECT_EQ(bar->elideMode(), Qt::ElideNone);
  // As narrow as the dialog can be made.
  detail.resize(detail.minimumSizeHint());
  ASSERT_TRUE(WaitFor([&] { return detail.width() == detail.minimumSizeHint().width(); }));
  QApplication::processEvents();
  ASSERT_EQ(bar->count(), 3);
  for (int i = 0; i < bar->count(); ++i) {
    SCOPED_TRACE(bar->tabText(i).toStdString());
    EXPECT_GE(bar->tabRect(i).width(), bar->fontMetrics().horizontalAdvance(bar->tabText(i)));
    EXPECT_TRUE(bar->rect().contains(bar->tabRect(i)));  // shown whole, not scrolled away
  }
  EXPECT_EQ(bar->tabText(1), QStringLiteral("設定ファイル書き込み設定"));
}

TEST(FittingScrollArea, ContentThatCannotShrinkScrollsAndTheButtonsStay) {
  ApplyAppLook(*qApp);
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* sheet = new QWidget;
  auto* rows = new QVBoxLayout(sheet);
  for (int i = 0; i < 60; ++i) {
    auto* row = new QLabel(QString::number(i), sheet);
    row->setMinimumHeight(30);  // 60 rows of 30 pixels: far taller than any screen allows
    rows->addWidget(row);
  }
  auto* area = new FittingScrollArea(sheet, &window);
  layout->addWidget(area, 1);
  auto* button = new QPushButton(QStringLiteral("閉じる"), &window);
  layout->addWidget(button);
  FitWindowToScreen(window, *area);
  window.show();
  ASSERT_TRUE(WaitFor([&] { return window.isVisible(); }));
  EXPECT_LE(window.height(), kWindowHeightLimit);
  EXPECT_LE(window.sizeHint().height(), kWindowHeightLimit);
  EXPECT_GE(sheet->height(), sheet->minimumSizeHint().height());  // scrolled, not squeezed
  EXPECT_GT(area->verticalScrollBar()->maximum(), 0);
  EXPECT_EQ(area->horizontalScrollBar()->maximum(), 0);  // only the height scrolls
  const QRect inside(button->mapTo(&window, QPoint(0, 0)), button->size());
  EXPECT_TRUE(window.rect().contains(inside));

  // A short content asks for no more than itself and does not scroll.
  QWidget small;
  auto* smallLayout = new QVBoxLayout(&small);
  auto* one = new QWidget;
  (new QVBoxLayout(one))->addWidget(new QLabel(QStringLiteral("一行"), one));
  auto* smallArea = new FittingScrollArea(one, &small);
  smallLayout->addWidget(smallArea);
  FitWindowToScreen(small, *smallArea);
  small.show();
  ASSERT_TRUE(WaitFor([&] { return small.isVisible(); }));
  EXPECT_LT(small.height(), 200);
  EXPECT_EQ(smallArea->verticalScrollBar()->maximum(), 0);
}

}  // namespace
}  // namespace vx::test
