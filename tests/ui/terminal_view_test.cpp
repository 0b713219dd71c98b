// The terminal list view on a real register: first update, columns and
// headers, reload with selection and focus kept, header popup, column
// selection, exit, and terminal reports arriving from the engine.
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenuBar>
#include <QPushButton>
#include <QCheckBox>
#include <QSignalSpy>
#include <QTest>

#include <thread>

#include "ui/list/column_fit.h"
#include "app/codes.h"
#include "app/terminal_report.h"
#include "ui/list/column_popup_dialog.h"
#include "ui/list/column_select_dialog.h"
#include "ui/app/main_menu.h"
#include "ui/common/progress_dialog.h"
#include "ui_test_util.h"
#include "view_fixture.h"

namespace vx {
namespace {

using test::Ole;
using test::WaitFor;

class TerminalViewTest : public test::ViewFixture {
 protected:
  // The rows also carry the states that the cell tests read: C300 (5, 0) finished normally, D400
  // (13, 3) is still running, E500 (14, 6) failed and has no address, and A100 and B200 have no
  // result.
  void InsertFive() {
    // Registration dates make the standard (newest first) order E D C B A.
    Insert({{"A100", "192.168.001.001", Ole(2024, 1, 1, 8, 0), "00:00:00:00:00:01"},
            {"B200", "192.168.001.002", Ole(2024, 1, 2, 8, 0), "00:00:00:00:00:02"},
            {"C300", "192.168.001.003", Ole(2024, 1, 3, 8, 0), "00:00:00:00:00:03", 5, 0},
            {"D400", "192.168.001.004", Ole(2024, 1, 4, 8, 0), "00:00:00:00:00:04", 13, 3},
            {"E500", "", Ole(2024, 1, 5, 8, 0), "00:00:00:00:00:05", 14, 6}});
  }
  // Sets selection and focus separately, so the focus may lie on a row outside the selection.
  void SelectRows(std::initializer_list<int> rows, int current) {
    view->selectionModel()->clearSelection();
    for (int r : rows) {
      // One index in column 0 is enough, as the Rows flag widens it to the whole row; Select
      // without Clear keeps the rows added before.
      view->selectionModel()->select(view->Model().index(r, 0),
                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    // NoUpdate moves the focus without touching the selection just made.
    view->selectionModel()->setCurrentIndex(view->Model().index(current, 0), QItemSelectionModel::NoUpdate);
  }
  // Searches the rows now shown, not the database, so a terminal deleted from the table is still
  // found until the next reload. Gives -1 when the terminal is not listed.
  std::int32_t IdOf(const std::string& termId) const {
    for (const TerminalEntry& e : view->Model().Entries()) {
      if (e.TermID == termId) return e.ID;
    }
    return -1;
  }
};

TEST_F(TerminalViewTest, FirstUpdateShowsTheRegisterUnderTheStoredCondition) {
  InsertFive();
  view->OnInitialUpdate();
  EXPECT_TRUE(messages.Calls().empty());
  EXPECT_EQ(ShownIds(), (std::vector<std::string>{"E500", "D400", "C300", "B200", "A100"}));
  // Standard columns with the result-date column of a new register; direction 0 shows no marker.
  EXPECT_EQ(Headers(), (QStringList{"端末ID", "IPｱﾄﾞﾚｽ", "処理結果", "処理結果日時", "機器名称", "ｱﾌﾟﾘｹｰｼｮﾝVer",
                                    "SIPｻｰﾊﾞ登録状態", "管理PC登録日付", "管理PC登録時刻", "ｱﾗｰﾄ情報"}));
  const auto& columns = view->Model().Columns();
  for (int i = 0; i < static_cast<int>(columns.size()); ++i) {
    // The expected width is computed with the view's own font and margins, so the check does not
    // depend on the fonts of the machine.
    EXPECT_EQ(view->horizontalHeader()->sectionSize(i),
              FittedColumnWidth(columns[i], Headers()[i].toStdString(), view->fontMetrics(), MarginsOf(*view)))
        << i;
  }
  // Cell texts come from the entries.
  auto cell = [&](int row, ListColumn c) {
    // Looks the column up by kind, because its position depends on which columns are shown.
    return view->Model().data(view->Model().index(row, view->Model().ColumnIndex(c))).toString();
  };
  EXPECT_EQ(cell(0, ListColumn::Result), QStringLiteral("ﾘﾓｰﾄﾌｧｲﾙ書込 (ｴﾗｰ：FTP通信異常)"));
  EXPECT_EQ(cell(1, ListColumn::Result), QStringLiteral("端末情報取得中"));
  EXPECT_EQ(cell(2, ListColumn::Result), QStringLiteral("ｼｽﾃﾑ設定書込 (正常終了)"));
  EXPECT_EQ(cell(4, ListColumn::EntryDate), QStringLiteral(" 2024/01/01"));
  EXPECT_EQ(cell(4, ListColumn::EntryTime), QStringLiteral(" 08：00"));
  EXPECT_EQ(cell(0, ListColumn::IpAddr), QString());
  // Count text in the status bar, row 0 selected.
  EXPECT_EQ(frame->StatusText(), QStringLiteral(" 全部で 5 件の端末情報を表示しています。"));
  EXPECT_EQ(view->SelectedRows(), std::vector<int>{0});
  EXPECT_FALSE(view->PendingRefresh());
}

// Three stages on one fixture, each building on the last: an unusual stored condition, then no
// condition table, then no terminal table. Their order cannot be changed, since the tables are
// dropped for good.
TEST_F(TerminalViewTest, FirstUpdateReportsUnreadableConditionAndList) {
  InsertFive();
  // A stored condition showing only the MAC column and sorted by it.
  Exec("UPDATE ListCondInfo SET ColTermID=0, ColIPAddr=0, ColMachineName=0, ColApliVer=0, ColSipSvrEntry=0,"
       " ColEntryDate=0, ColEntryTime=0, ColAlert=0, ColResultDate=0, ColUserInfo1=1, SortColNo=10, SortDirect=2");
  view->OnInitialUpdate();
  // The result column stays although the stored condition turns on only the MAC column. Direction
  // 2 gives the upward marker.
  EXPECT_EQ(Headers(), (QStringList{"処理結果", "MACｱﾄﾞﾚｽ▲"}));
  EXPECT_EQ(ShownIds().front(), "A100");

  // Without the condition table the standard conditions are used.
  Exec("DROP TABLE ListCondInfo");
  messages.Clear();
  // The condition is spoiled on purpose, with the terminal ID column off. When that column is back
  // in the headers below, the standard conditions were really set and not just left over.
  view->Condition() = ListCondition();
  view->Condition().ColTermID = 0;
  view->OnInitialUpdate();
  ASSERT_GE(messages.Calls().size(), 1u);
  const auto& read = messages.Calls().back();
  EXPECT_EQ(read.caption, "データベース読み込みエラー");
  EXPECT_EQ(read.text, "表示条件データの読み込みでエラーが発生しました。\n標準の条件で端末データを読み込みます。");
  EXPECT_EQ(read.type & MB_ICONMASK, MB_ICONSTOP);
  EXPECT_EQ(read.widthSelector, 1);
  EXPECT_EQ(read.lineCount, 2);
  EXPECT_EQ(Headers().front(), QStringLiteral("端末ID"));
  EXPECT_EQ(ShownIds().size(), 5u);

  // Without the terminal table the load fails with its message; the rows
  // shown stay.
  Exec("DROP TABLE TermInfo");
  messages.Clear();
  view->Reload(false);
  // The load runs on its own thread; without this wait the message and the row count would be
  // checked too early.
  view->WaitForLoad();
  ASSERT_GE(messages.Calls().size(), 1u);
  const auto& load = messages.Calls().back();
  EXPECT_EQ(load.caption, "端末情報読み込み");
  EXPECT_EQ(load.text, "端末情報データ読み込みでエラーが発生しました。\nデータベースファイルを確認してください。");
  EXPECT_EQ(load.type & MB_ICONMASK, MB_ICONSTOP);
  EXPECT_EQ(view->Model().rowCount(), 5);
}

// The failure mark is set before the first update, which then does nothing: no columns, no rows,
// no message count, and the status bar keeps its initial text.
TEST_F(TerminalViewTest, NothingHappensAfterADatabaseFailure) {
  InsertFive();
  state->databaseFailure = 1;
  view->OnInitialUpdate();
  EXPECT_EQ(view->Model().columnCount(), 0);
  EXPECT_EQ(view->Model().rowCount(), 0);
  EXPECT_EQ(frame->StatusText(), QStringLiteral("ﾚﾃﾞｨ"));
}

TEST_F(TerminalViewTest, ReloadKeepsSelectionAndFocusByTerminal) {
  InsertFive();
  view->OnInitialUpdate();
  // Select D400 and B200 with the focus on B200.
  SelectRows({1, 3}, 3);
  view->Reload(false);
  view->WaitForLoad();  // the load runs on a thread of its own
  // Selected IDs follow the order of the list, E D C B A, so row 1 (D400) comes before row 3
  // (B200).
  EXPECT_EQ(view->SelectedIds(), (std::vector<std::int32_t>{IdOf("D400"), IdOf("B200")}));
  EXPECT_EQ(view->FocusedId(), IdOf("B200"));
  // The remembered position is the row index plus one: row 3 gives 4.
  EXPECT_EQ(view->FocusedPosition(), 4);
  EXPECT_EQ(view->SelectedRows(), (std::vector<int>{1, 3}));
  EXPECT_EQ(view->currentIndex().row(), 3);

  // The same terminals stay selected when the order changes.
  view->Condition().SortColNo = 1;
  view->Condition().SortDirect = 2;
  view->Reload(true);
  view->WaitForLoad();  // the load runs on a thread of its own
  EXPECT_EQ(ShownIds(), (std::vector<std::string>{"A100", "B200", "C300", "D400", "E500"}));
  // The row numbers are the same as before, but the terminals have changed places: B200 is now row
  // 1 and D400 row 3. The focus row below tells the two orders apart.
  EXPECT_EQ(view->SelectedRows(), (std::vector<int>{1, 3}));
  EXPECT_EQ(view->currentIndex().row(), 1);  // B200

  // When the focused terminal is gone the focus goes to the old row index + 1.
  SelectRows({2}, 2);  // C300
  view->Reload(false);
  view->WaitForLoad();  // the load runs on a thread of its own
  // IdOf needs C300 to be listed, so the ID is fetched before the reload that removes it.
  Exec("DELETE FROM TermInfo WHERE ID=" + std::to_string(IdOf("C300")));
  view->Reload(false);
  view->WaitForLoad();  // the load runs on a thread of its own
  EXPECT_EQ(ShownIds(), (std::vector<std::string>{"A100", "B200", "D400", "E500"}));
  // The selection of a deleted terminal is not passed on to a neighbour.
  EXPECT_TRUE(view->SelectedRows().empty());
  // C300 was row 2, so the focus goes to row 3, which is E500 in the list of four.
  EXPECT_EQ(view->currentIndex().row(), 3);

  // With nothing selected the remembered focus stays and is given again.
  view->selectionModel()->clearSelection();
  view->Reload(false);
  view->WaitForLoad();  // the load runs on a thread of its own
  EXPECT_TRUE(view->SelectedIds().empty());
  // Still 3, from C300's old row 2 plus one. Had the position been taken again from the current
  // row 3, it would be 4.
  EXPECT_EQ(view->FocusedPosition(), 3);
  EXPECT_EQ(view->currentIndex().row(), 3);
}

// The popup and the filter dialog are replaced by runners, so the test covers what the view does
// with their answers: change the condition, save it and reload the list.
TEST_F(TerminalViewTest, HeaderClicksSortAndFilterThroughThePopup) {
  InsertFive();
  view->OnInitialUpdate();
  std::vector<std::pair<int, int>> popups;
  std::vector<int> answers;
  bool frameEnabledDuringPopup = true;
  // Answers are used in order; with none left the runner returns 0, the same as closing the popup
  // without a choice.
  view->SetPopupRunner([&](int number, int caps) {
    popups.emplace_back(number, caps);
    // Sampled here because the frame is enabled again by the time the click has been handled.
    frameEnabledDuringPopup = frame->IsFrameEnabled();
    const int answer = answers.empty() ? 0 : answers.front();
    if (!answers.empty()) answers.erase(answers.begin());
    return answer;
  });
  // Changes the condition it is handed and accepts with true. Column number 1 is the terminal ID.
  view->SetFilterRunner([&](int number, ListCondition& c) {
    EXPECT_EQ(number, 1);
    c.FCndTermID1 = 3;
    c.FInfoTermID1 = "*00";
    return true;
  });
  // Tells whether a popup opened, by waiting until the count of popups grows. A column that opens
  // none uses up the whole wait before false comes back.
  auto click = [&](ListColumn column) {
    const std::size_t before = popups.size();
    view->OnHeaderClicked(view->Model().ColumnIndex(column));
    return WaitFor([&] { return popups.size() > before; }, 300);
  };

  answers = {ColumnPopupDialog::kDescending};
  ASSERT_TRUE(click(ListColumn::TermId));
  // Column number 1 with capabilities 3, sorting and filter together; the address column further
  // down has 1, the filter alone.
  EXPECT_EQ(popups.back(), std::make_pair(1, 3));
  EXPECT_FALSE(frameEnabledDuringPopup);
  EXPECT_TRUE(frame->IsFrameEnabled());
  EXPECT_EQ(Headers().front(), QStringLiteral("端末ID▼"));
  EXPECT_EQ(ShownIds().front(), "E500");
  ListCondition stored;
  // Read back from the database to show that a header sort is saved at once. Direction 1 is
  // descending, 2 ascending.
  ASSERT_EQ(view->Database().ReadListCondition(stored), 0);
  EXPECT_EQ(stored.SortColNo, 1);
  EXPECT_EQ(stored.SortDirect, 1);

  answers = {ColumnPopupDialog::kAscending};
  ASSERT_TRUE(click(ListColumn::TermId));
  EXPECT_EQ(Headers().front(), QStringLiteral("端末ID▲"));
  EXPECT_EQ(ShownIds().front(), "A100");

  answers = {ColumnPopupDialog::kFilter};
  ASSERT_TRUE(click(ListColumn::TermId));
  EXPECT_EQ(Headers().front(), QStringLiteral("端末ID▲◇"));
  // All five IDs end in "00", so the filter "*00" hides none of them; only the marker in the
  // header and the stored text show that it is set.
  EXPECT_EQ(ShownIds(), (std::vector<std::string>{"A100", "B200", "C300", "D400", "E500"}));
  ASSERT_EQ(view->Database().ReadListCondition(stored), 0);
  EXPECT_EQ(stored.FInfoTermID1, "*00");

  // A filter-only column offers no sorting, and a sort answer changes nothing there.
  answers = {ColumnPopupDialog::kDescending};
  ASSERT_TRUE(click(ListColumn::IpAddr));
  EXPECT_EQ(popups.back(), std::make_pair(2, 1));
  // The sort answer was given for column 2, yet the list is still sorted by column 1.
  EXPECT_EQ(view->Condition().SortColNo, 1);

  // Closing the popup otherwise changes nothing and reloads nothing.
  QSignalSpy fills(view, &CTerminalView::listFilled);
  answers = {0};
  ASSERT_TRUE(click(ListColumn::Result));
  EXPECT_EQ(popups.back(), std::make_pair(3, 3));
  EXPECT_EQ(fills.count(), 0);

  // Columns without a number open nothing.
  view->Condition().ColMachineType = view->Condition().ColUserInfo2 = 1;
  // The two columns just switched on get a header only through this reload, and without one there
  // is nothing to click.
  view->Reload(true);
  view->WaitForLoad();  // the load runs on a thread of its own
  for (ListColumn none : {ListColumn::MachineType, ListColumn::UserInfo, ListColumn::EntryTime}) {
    EXPECT_FALSE(click(none)) << static_cast<int>(none);
  }
}

// Uses the real popup, unlike the runner in the test above, and reads which buttons are enabled
// while it is open.
TEST_F(TerminalViewTest, PopupDialogOffersWhatTheColumnAllows) {
  InsertFive();
  view->OnInitialUpdate();
  // The defaults are false and an empty title, so a popup that never opened fails the title and
  // filter checks below.
  struct Seen {
    bool desc = false, asc = false, filter = false;
    QString title;
  } seen;
  // Has to be in place before OnColumnPopup, which waits in the modal popup until a button is
  // clicked.
  test::WhenModalOpens([&](QWidget* w) {
    auto* popup = qobject_cast<ColumnPopupDialog*>(w);
    if (popup == nullptr) return;
    seen = {popup->descendingButton()->isEnabled(), popup->ascendingButton()->isEnabled(),
            popup->filterButton()->isEnabled(), popup->windowTitle()};
    QTest::mouseClick(popup->filterButton(), Qt::LeftButton);
  });
  view->OnColumnPopup(2, PopupCapabilities(ListColumn::IpAddr));
  EXPECT_EQ(seen.title, QStringLiteral("表示条件設定"));
  EXPECT_FALSE(seen.desc);
  EXPECT_FALSE(seen.asc);
  EXPECT_TRUE(seen.filter);

  test::WhenModalOpens([&](QWidget* w) {
    auto* popup = qobject_cast<ColumnPopupDialog*>(w);
    if (popup != nullptr) QTest::mouseClick(popup->ascendingButton(), Qt::LeftButton);
  });
  // Number 13 is the registration date, the same number that the condition stores as its sort
  // column.
  view->OnColumnPopup(13, PopupCapabilities(ListColumn::EntryDate));
  EXPECT_EQ(view->Condition().SortColNo, 13);
  EXPECT_EQ(view->Condition().SortDirect, 2);
  EXPECT_TRUE(Headers().contains(QStringLiteral("管理PC登録日付▲")));
  // Ascending by date puts the oldest registration first, which is A100.
  EXPECT_EQ(ShownIds().front(), "A100");
}

TEST_F(TerminalViewTest, ColumnSelectionRepairsSavesAndRebuilds) {
  InsertFive();
  view->Condition().ColBootVer = 1;
  // The first update takes its condition from the database, so the sort on the boot version and
  // the filter on the machine name have to be stored before it.
  Exec("UPDATE ListCondInfo SET ColBootVer=1, SortColNo=8, SortDirect=2, FCndMachin=1, FInfoMachin='VX*'");
  view->OnInitialUpdate();
  ASSERT_TRUE(Headers().contains(QStringLiteral("ﾌﾞｰﾄVer▲")));
  ASSERT_TRUE(Headers().contains(QStringLiteral("機器名称◇")));

  // Empty stands for a cancelled dialog. The runner reads it on each call, so the test changes the
  // answer by assigning to it.
  std::optional<ColumnFlags> choice;
  bool enabledInDialog = true;
  view->SetColumnSelectRunner([&](const ColumnFlags& current) {
    enabledInDialog = frame->IsFrameEnabled();
    // The dialog must start from the columns shown at that moment.
    EXPECT_EQ(current, FlagsOf(view->Condition()));
    return choice;
  });

  // Hiding the sorted boot column and the filtered machine-name column.
  ListCondition chosen = view->Condition();
  chosen.ColBootVer = 0;
  chosen.ColMachineName = 0;
  choice = FlagsOf(chosen);
  // Goes through the menu entry, so disabling and enabling the frame is covered as well; the later
  // calls go straight to OnColumnSelect.
  frame->menuBar()->findChild<QAction*>(QStringLiteral("action32780"))->trigger();
  ASSERT_TRUE(WaitFor([&] { return !Headers().contains(QStringLiteral("ﾌﾞｰﾄVer▲")); }));
  EXPECT_FALSE(enabledInDialog);
  EXPECT_TRUE(frame->IsFrameEnabled());
  // A list cannot stay sorted by a column that is hidden, so the sort falls back to the
  // registration date, newest first.
  EXPECT_EQ(view->Condition().SortColNo, 13);
  EXPECT_EQ(view->Condition().SortDirect, 1);
  EXPECT_TRUE(Headers().contains(QStringLiteral("管理PC登録日付▼")));
  EXPECT_FALSE(Headers().contains(QStringLiteral("機器名称")));
  ListCondition stored;
  ASSERT_EQ(view->Database().ReadListCondition(stored), 0);
  // The repaired condition is what gets saved, so the database and the view agree.
  EXPECT_EQ(stored, view->Condition());
  // Hiding a filtered column clears its filter; otherwise rows would be missing with no marker in
  // the headers to tell why.
  EXPECT_EQ(stored.FCndMachin, 0);
  EXPECT_TRUE(stored.FInfoMachin.empty());

  // No change: nothing saved and no reload, unless one was already pending.
  QSignalSpy fills(view, &CTerminalView::listFilled);
  choice = FlagsOf(view->Condition());
  // Serves as a tracer: the view still holds direction 1, so a save would overwrite this 2.
  // Finding 2 afterwards proves that nothing was written.
  Exec("UPDATE ListCondInfo SET SortDirect=2");
  view->OnColumnSelect();
  EXPECT_EQ(fills.count(), 0);
  ASSERT_EQ(view->Database().ReadListCondition(stored), 0);
  EXPECT_EQ(stored.SortDirect, 2);
  // A reload held back earlier has to be made up for here, even when the choice of columns is
  // unchanged.
  view->SetPendingRefresh(true);
  view->OnColumnSelect();
  view->WaitForLoad();
  EXPECT_GT(fills.count(), 0);

  // Cancelled: nothing at all.
  fills.clear();
  choice.reset();
  view->OnColumnSelect();
  EXPECT_EQ(fills.count(), 0);

  // A condition that cannot be saved is reported and not reloaded.
  Exec("DROP TABLE ListCondInfo");
  messages.Clear();
  chosen = view->Condition();
  // The flag must differ from the current one, because an unchanged choice is not saved and could
  // not fail.
  chosen.ColUserInfo2 = 1;
  choice = FlagsOf(chosen);
  view->OnColumnSelect();
  ASSERT_FALSE(messages.Calls().empty());
  const auto& saved = messages.Calls().back();
  EXPECT_EQ(saved.caption, "一覧表示条件保存");
  EXPECT_EQ(saved.text, "端末一覧表示条件データを正しく保存できませんでした。");
  EXPECT_EQ(saved.widthSelector, 1);
  EXPECT_EQ(saved.lineCount, 1);
  EXPECT_EQ(saved.type & MB_ICONMASK, MB_ICONSTOP);
  // The new column is missing from the headers, as the list is not rebuilt after the failed save.
  EXPECT_FALSE(Headers().contains(QStringLiteral("ﾕｰｻﾞ情報")));
}

// Builds the dialog directly and never runs it, so only the way from flags to boxes and back is
// tested.
TEST_F(TerminalViewTest, ColumnSelectDialogShowsTheFlagsAndLocksTheResultBox) {
  ListCondition c;
  c.SetStandardConditions();
  c.ColBootVer = 1;
  ColumnSelectDialog dialog(FlagsOf(c));
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("一覧表示項目選択"));
  EXPECT_TRUE(dialog.Box(ListColumn::Result)->isChecked());
  // Checked but disabled: the result column cannot be switched off.
  EXPECT_FALSE(dialog.Box(ListColumn::Result)->isEnabled());
  EXPECT_EQ(dialog.Box(ListColumn::Result)->text(), QStringLiteral("処理結果"));
  EXPECT_TRUE(dialog.Box(ListColumn::BootVer)->isChecked());
  EXPECT_FALSE(dialog.Box(ListColumn::Vendor)->isChecked());
  EXPECT_EQ(dialog.okButton()->text(), QStringLiteral("設定"));
  dialog.Box(ListColumn::Vendor)->setChecked(true);
  dialog.Box(ListColumn::TermId)->setChecked(false);
  // Starts from the flags given to the dialog and changes two of them, so the comparison also
  // demands that all other boxes come back as they went in. Flags are addressed through FlagIndex,
  // not by the column value itself.
  ColumnFlags expected = FlagsOf(c);
  expected[FlagIndex(ListColumn::Vendor)] = 1;
  expected[FlagIndex(ListColumn::TermId)] = 0;
  EXPECT_EQ(dialog.Flags(), expected);
}

TEST_F(TerminalViewTest, ExitIsRefusedWhileTheEngineIsBusy) {
  InsertFive();
  view->OnInitialUpdate();
  frame->show();
  // Any running remote operation must block the exit; the mark is set by hand, since no engine
  // works here.
  state->engineBusy = 1;
  view->OnCommand(ID_APP_EXIT);
  ASSERT_EQ(messages.Calls().size(), 1u);
  const auto& refused = messages.Calls()[0];
  EXPECT_EQ(refused.caption, "終了できません｡");
  EXPECT_EQ(refused.text, "現在､端末へのリモート設定を行っている為､終了できません");
  EXPECT_EQ(refused.widthSelector, 420);
  EXPECT_EQ(refused.lineCount, 1);
  EXPECT_EQ(refused.type & MB_ICONMASK, MB_ICONINFORMATION);
  // Gives a close that might have been queued the chance to run, so that the window still being
  // visible means something.
  test::Pump(20);
  EXPECT_TRUE(frame->isVisible());
  EXPECT_TRUE(frame->MenuBusyTimerActive());

  state->engineBusy = 0;
  view->OnCommand(ID_APP_EXIT);
  ASSERT_TRUE(WaitFor([&] { return !frame->isVisible(); }));
  auto stops = manager->Take();
  // The queue was not emptied after the refused attempt, so a single stop message also proves that
  // the refusal posted none.
  ASSERT_EQ(stops.size(), 1u);
  EXPECT_EQ(stops[0].number, UM_START_STOP);
}

TEST_F(TerminalViewTest, LaterCommandsOnlyRunTheCommandFrame) {
  InsertFive();
  view->OnInitialUpdate();
  state->menuBusy = 1;
  // Stands for a list change that arrived while no reload was possible; running a command is one
  // of the occasions that makes up for it.
  view->SetPendingRefresh(true);
  QSignalSpy fills(view, &CTerminalView::listFilled);
  view->OnCommand(ID_GET_TERMINAL_INFO);
  view->WaitForLoad();
  EXPECT_EQ(fills.count(), 1);  // the pending reload
  EXPECT_FALSE(view->PendingRefresh());
  EXPECT_TRUE(frame->MenuBusyTimerActive());
  // The timer started by the command is what clears the busy mark, so this has to wait for it.
  ASSERT_TRUE(WaitFor([&] { return state->menuBusy.load() == 0; }));
  EXPECT_TRUE(manager->Take().empty());
}

TEST_F(TerminalViewTest, ProgressDialogStaysUsableWhileTheFrameIsDisabled) {
  view->OnInitialUpdate();
  frame->show();
  frame->EnableFrame(false);
  // Disabling the frame disables the view with it. The progress dialog must not be caught by that,
  // as it holds the only button here that can stop the operation.
  EXPECT_FALSE(view->isEnabled());
  view->Progress().SetOperationKind(0);
  view->Progress().Open();
  EXPECT_TRUE(view->Progress().isEnabled());
  QTest::mouseClick(view->Progress().cancelButton(), Qt::LeftButton);
  // The button locks itself after the first click, so one operation gets one cancel request.
  EXPECT_FALSE(view->Progress().cancelButton()->isEnabled());
  auto posted = manager->Take();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(BlockAs<RequestBlock>(posted[0])->kind, RequestKind::kCancel);
  view->Progress().Destroy();
  frame->EnableFrame(true);
}

// Builds the message an engine thread sends for a terminal that reports in. The report travels in
// the block's extra part, and the MAC address goes into UserInfo1. The address is a number whose
// lowest byte is the first octet.
std::unique_ptr<RequestBlock> Report(const std::string& id, const std::string& mac, std::uint32_t ip) {
  auto block = std::make_unique<RequestBlock>(kNoThread, RequestKind::kTerminalReport);
  auto report = std::make_unique<TerminalReport>();
  report->TermID = id;
  report->UserInfo1 = mac;
  report->IPAddr = ip;
  report->MachineName = "VX-200";
  report->Regist = 2;
  block->extra = std::move(report);
  return block;
}

TEST_F(TerminalViewTest, TerminalReportsAreMergedAndShownAfterOneTimedReload) {
  InsertFive();
  view->OnInitialUpdate();
  QSignalSpy fills(view, &CTerminalView::listFilled);
  // Three reports from an engine thread within the reload window.
  std::thread([&] {
    for (int i = 1; i <= 3; ++i) {
      state->router.PostToThread(state->uiThreadId.load(), UM_REQUEST, 0,
                                 Report("F60" + std::to_string(i), "00:AA:00:00:00:0" + std::to_string(i),
                                        0x0A01A8C0u + (static_cast<std::uint32_t>(i) << 24)));
    }
  }).join();
  // The join only ends the posting; the reports are handled on this thread once it processes
  // events.
  ASSERT_TRUE(WaitFor([&] { return view->PendingRefresh(); }));
  // Leaves time for the second and third report, so that a surplus timer request or an early
  // reload would show up below.
  test::Pump(50);
  EXPECT_EQ(fills.count(), 0);  // not yet shown
  auto timers = timer->Take();
  ASSERT_EQ(timers.size(), 1u);  // one timer for all three
  // Points into the message kept in timers[0], so it is valid only until that message is moved
  // away.
  auto* request = BlockAs<RequestBlock>(timers[0]);
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(timers[0].number, UM_REQUEST);
  EXPECT_EQ(request->kind, RequestKind::kTimerRegister);
  // The sender and owner thread tell the timer thread where to return the record at expiry.
  EXPECT_EQ(request->sender, state->uiThreadId.load());
  ASSERT_NE(request->timer, nullptr);
  EXPECT_EQ(request->timer->ownerThread, state->uiThreadId.load());
  EXPECT_EQ(request->timer->timerId, 1);
  EXPECT_EQ(request->timer->remainingTicks, 100);

  // The timer thread gives the record back at expiry: one reload shows all three.
  request->kind = RequestKind::kTimerExpired;
  // The same block goes back as the expiry notice; request must not be used from here on.
  state->router.PostToThread(state->uiThreadId.load(), std::move(timers[0]));
  // Five inserted terminals and the three reported ones make eight.
  ASSERT_TRUE(WaitFor([&] { return ShownIds().size() == 8; }));
  EXPECT_EQ(fills.count(), 1);
  EXPECT_FALSE(view->PendingRefresh());
  const std::vector<std::string> shown = ShownIds();
  const int row = static_cast<int>(std::find(shown.begin(), shown.end(), "F602") - shown.begin());
  // If F602 were not listed, row would be 8, and the test stops here before indexing past the
  // entries.
  ASSERT_LT(row, 8);
  const TerminalEntry& f = view->Model().Entries()[row];
  EXPECT_EQ(f.IPAddr, "192.168.001.012");  // 192.168.1.10 + 2
  EXPECT_EQ(f.MachineName, "VX-200");
  EXPECT_EQ(view->Model().data(view->Model().index(row, view->Model().ColumnIndex(ListColumn::SipEntry))).toString(),
            QStringLiteral("ｾｶﾝﾀﾞﾘ"));

  // While the frame is disabled a report only marks the reload as pending.
  frame->EnableFrame(false);
  state->router.PostToThread(state->uiThreadId.load(), UM_REQUEST, 0, Report("G700", "00:BB:00:00:00:01", 0));
  ASSERT_TRUE(WaitFor([&] { return view->PendingRefresh(); }));
  test::Pump(30);
  // No timer is asked for while the frame is disabled; the pending mark alone keeps the reload
  // from being forgotten.
  EXPECT_TRUE(timer->Take().empty());
  // An expiry made by hand, as if a timer had run out while a dialog was open: it must not reload
  // the list either, so eight rows stay.
  auto expired = std::make_unique<RequestBlock>(timer->Id(), RequestKind::kTimerExpired);
  state->router.PostToThread(state->uiThreadId.load(), UM_REQUEST, 0, std::move(expired));
  test::Pump(30);
  EXPECT_EQ(ShownIds().size(), 8u);
  frame->EnableFrame(true);

  // A report whose terminal ID cannot name a file changes nothing; other
  // messages and kinds are accepted and ignored.
  state->router.PostToThread(state->uiThreadId.load(), UM_REQUEST, 0, Report("..\\x", "00:CC:00:00:00:01", 0));
  state->router.PostToThread(state->uiThreadId.load(), UM_START_STOP, 0, std::make_unique<StartStopBlock>());
  state->router.PostToThread(state->uiThreadId.load(), UM_REQUEST, 0,
                             std::make_unique<RequestBlock>(kNoThread, 99));
  test::Pump(30);
  // Reloads by hand, so that everything stored by the messages above becomes visible and can be
  // counted.
  view->Reload(false);
  view->WaitForLoad();  // the load runs on a thread of its own
  // Eight rows plus G700, whose reload had been pending. The report with the ID "..\x" would have
  // made it ten.
  EXPECT_EQ(ShownIds().size(), 9u);  // G700 only
}

}  // namespace
}  // namespace vx
