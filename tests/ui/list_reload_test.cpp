// The list reload that runs its query on a thread of its own: reloads asked
// for while one runs, reports that arrive meanwhile, the selection and focus
// kept by terminal ID, and a failed load that keeps the rows shown.
#include <QSignalSpy>

#include "app/codes.h"
#include "app/terminal_report.h"
#include "ui_test_util.h"
#include "view_fixture.h"

namespace vx {
namespace {

class ListReloadTest : public test::ViewFixture {
 protected:
  void InsertFour() {
    // Newest first: D400 C300 B200 A100.
    Insert({{"A100", "010.022.001.001", test::Ole(2024, 1, 1), "00:22:01:00:00:01"},
            {"B200", "010.022.001.002", test::Ole(2024, 1, 2), "00:22:01:00:00:02"},
            {"C300", "010.022.001.003", test::Ole(2024, 1, 3), "00:22:01:00:00:03"},
            {"D400", "010.022.001.004", test::Ole(2024, 1, 4), "00:22:01:00:00:04"}});
    view->OnInitialUpdate();
  }
  void PostReport(const std::string& id, const std::string& mac) {
    auto block = std::make_unique<RequestBlock>(kNoThread, RequestKind::kTerminalReport);
    auto report = std::make_unique<TerminalReport>();
    report->TermID = id;
    report->UserInfo1 = mac;
    report->IPAddr = 0x0A01160Au;
    block->extra = std::move(report);
    state->router.PostToThread(state->uiThreadId.load(), UM_REQUEST, 0, std::move(block));
  }
  std::vector<std::string> SelectedIdsShown() {
    std::vector<std::string> ids;
    for (const TerminalEntry& e : view->SelectedEntries()) ids.push_back(e.TermID);
    return ids;
  }
};

// Reloads asked for while a load runs become one more load after it; the
// window keeps the rows it shows until the new ones are in.
TEST_F(ListReloadTest, ReloadsDuringALoadAreGatheredIntoOneMore) {
  InsertFour();
  QSignalSpy fills(view, &CTerminalView::listFilled);
  Exec("UPDATE TermInfo SET MachineName='VX-300'");
  view->Reload(false);
  EXPECT_TRUE(view->Loading());
  for (int i = 0; i < 5; ++i) view->Reload(false);
  ASSERT_TRUE(test::WaitFor([&] { return fills.count() >= 2 && !view->Loading(); }));
  test::Pump(100);
  EXPECT_EQ(fills.count(), 2);
  EXPECT_FALSE(view->Loading());
  EXPECT_EQ(view->Model().Entries().front().MachineName, "VX-300");
}

// A report that arrives while the list loads is merged once the load is
// done, and the report timer's reload shows it.
TEST_F(ListReloadTest, AReportDuringALoadIsMergedAfterIt) {
  InsertFour();
  // Queued ahead of the load's end, so it arrives while the load runs.
  PostReport("E500", "00:22:01:00:00:05");
  view->Reload(false);
  ASSERT_TRUE(view->Loading());
  ASSERT_TRUE(test::WaitFor([&] { return !view->Loading() && view->PendingRefresh(); }));
  Statement st = view->Database().Connection().Prepare("SELECT count(*) FROM TermInfo WHERE ltrim(TermID)='E500'");
  ASSERT_TRUE(st.Step());
  EXPECT_EQ(st.Int(0), 1);
  auto timers = timer->Take();
  ASSERT_EQ(timers.size(), 1u);  // the report armed the reload timer
  auto expired = std::make_unique<RequestBlock>(timer->Id(), RequestKind::kTimerExpired);
  expired->timer = std::make_unique<TimerRecord>(state->uiThreadId.load(), 1, 100);
  state->router.PostToThread(state->uiThreadId.load(), UM_REQUEST, 0, std::move(expired));
  ASSERT_TRUE(test::WaitFor([&] { return ShownIds().size() == 5 && !view->Loading(); }));
  EXPECT_EQ(ShownIds().front(), "E500");
}

// The selection and the focus follow the terminals, not the row numbers,
// including a change the user made while the load ran.
TEST_F(ListReloadTest, SelectionAndFocusAreRestoredByTerminalId) {
  InsertFour();
  auto select = [&](std::initializer_list<int> rows, int current) {
    view->selectionModel()->clearSelection();
    for (int r : rows) {
      // model(): the rows shown, also while a load runs.
      view->selectionModel()->select(view->model()->index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    view->selectionModel()->setCurrentIndex(view->model()->index(current, 0), QItemSelectionModel::NoUpdate);
  };
  select({1, 3}, 3);  // C300 and A100, focus on A100
  Insert({{"N900", "010.022.001.009", test::Ole(2024, 2, 1), "00:22:01:00:00:09"}});  // the newest: row 0
  view->Reload(false);
  ASSERT_TRUE(view->Loading());
  select({2}, 2);  // the user picks B200 while the load runs (the old rows)
  ASSERT_TRUE(test::WaitFor([&] { return !view->Loading(); }));
  EXPECT_EQ(ShownIds(), (std::vector<std::string>{"N900", "D400", "C300", "B200", "A100"}));
  EXPECT_EQ(SelectedIdsShown(), (std::vector<std::string>{"B200"}));
  EXPECT_EQ(view->selectionModel()->currentIndex().row(), 3);

  select({0, 4}, 4);
  view->Reload(false);
  ASSERT_TRUE(test::WaitFor([&] { return !view->Loading(); }));
  EXPECT_EQ(SelectedIdsShown(), (std::vector<std::string>{"N900", "A100"}));
  EXPECT_EQ(view->selectionModel()->currentIndex().row(), 4);
}

// A load that fails tells so and leaves the rows that were shown.
TEST_F(ListReloadTest, AFailedLoadKeepsTheRowsShown) {
  InsertFour();
  Exec("ALTER TABLE TermInfo RENAME TO TermInfoAway");
  messages.Clear();
  view->Reload(false);
  ASSERT_TRUE(test::WaitFor([&] { return !view->Loading(); }));
  EXPECT_EQ(ShownIds(), (std::vector<std::string>{"D400", "C300", "B200", "A100"}));
  ASSERT_EQ(messages.Calls().size(), 2u);  // the register's own error, then the list's
  EXPECT_EQ(messages.Calls()[0].caption, "DB Error");
  EXPECT_EQ(messages.Calls()[1].caption, "端末情報読み込み");
  Exec("ALTER TABLE TermInfoAway RENAME TO TermInfo");
  Exec("DELETE FROM TermInfo WHERE ltrim(TermID)='A100'");
  view->Reload(false);
  ASSERT_TRUE(test::WaitFor([&] { return !view->Loading(); }));
  EXPECT_EQ(ShownIds(), (std::vector<std::string>{"D400", "C300", "B200"}));
}

// The program's first load runs beside it: the caller goes on while the rows
// are read, a report arriving meanwhile is merged after the load, and the
// first rows come in with row 0 selected.
TEST_F(ListReloadTest, TheFirstLoadRunsBesideTheCaller) {
  Insert({{"A100", "010.022.001.001", test::Ole(2024, 1, 1), "00:22:01:00:00:01"},
          {"B200", "010.022.001.002", test::Ole(2024, 1, 2), "00:22:01:00:00:02"}});
  QSignalSpy fills(view, &CTerminalView::listFilled);
  PostReport("E500", "00:22:01:00:00:05");
  view->BeginInitialUpdate();
  ASSERT_TRUE(view->Loading());
  EXPECT_EQ(view->model()->rowCount(), 0);  // nothing shown yet, nothing waited for
  ASSERT_TRUE(test::WaitFor([&] { return fills.count() == 1 && !view->Loading(); }));
  EXPECT_EQ(ShownIds(), (std::vector<std::string>{"B200", "A100"}));
  EXPECT_EQ(SelectedIdsShown(), (std::vector<std::string>{"B200"}));
  Statement st = view->Database().Connection().Prepare("SELECT count(*) FROM TermInfo WHERE ltrim(TermID)='E500'");
  ASSERT_TRUE(st.Step());
  EXPECT_EQ(st.Int(0), 1);
  EXPECT_TRUE(view->PendingRefresh());
}

// A first load that fails tells so and leaves the list empty; a later load
// fills it without selecting for the user.
TEST_F(ListReloadTest, AFailedFirstLoadLeavesTheListEmpty) {
  Insert({{"A100", "010.022.001.001", test::Ole(2024, 1, 1), "00:22:01:00:00:01"}});
  Exec("ALTER TABLE TermInfo RENAME TO TermInfoAway");
  messages.Clear();
  view->BeginInitialUpdate();
  ASSERT_TRUE(test::WaitFor([&] { return !view->Loading(); }));
  EXPECT_TRUE(ShownIds().empty());
  ASSERT_EQ(messages.Calls().size(), 2u);
  EXPECT_EQ(messages.Calls()[0].caption, "DB Error");
  EXPECT_EQ(messages.Calls()[1].caption, "端末情報読み込み");
  Exec("ALTER TABLE TermInfoAway RENAME TO TermInfo");
  view->Reload(false);
  ASSERT_TRUE(test::WaitFor([&] { return !view->Loading(); }));
  EXPECT_EQ(ShownIds(), (std::vector<std::string>{"A100"}));
  EXPECT_TRUE(SelectedIdsShown().empty());
}

}  // namespace
}  // namespace vx
