// The empty list's hint on a real register: shown after a fill without rows,
// gone with the first row, back when the list is empty again, and silent
// while a filter hides the terminals.
#include <QLabel>

#include <gtest/gtest.h>

#include "ui/list/empty_list_hint.h"
#include "ui_test_util.h"
#include "view_fixture.h"

namespace vx::test {
namespace {

class EmptyListHintTest : public ViewFixture {
 protected:
  void ReloadAndWait() {
    view->Reload(false);
    view->WaitForLoad();
  }
};

TEST_F(EmptyListHintTest, ShownWhileTheListIsEmptyGoneWithTheFirstRow) {
  auto* hint = new EmptyListHint(*view, 4123);
  frame->show();
  QLabel* label = hint->label();
  EXPECT_FALSE(label->isVisible());  // nothing said before the list is read
  view->OnInitialUpdate();
  EXPECT_TRUE(label->isVisible());
  EXPECT_EQ(label->text(), QStringLiteral("端末が報告すると一覧に表示されます（UDP 4123）"));
  EXPECT_TRUE(view->viewport()->rect().contains(label->geometry()));

  Insert({{"T1", "192.168.001.011", Ole(2024, 3, 3), "", 0, 0}});
  ReloadAndWait();
  ASSERT_EQ(view->Model().rowCount(), 1);
  EXPECT_FALSE(label->isVisible());

  // A filter that hides every terminal: the list is empty, but not for want of reports.
  view->Condition().FInfoTermID1 = "X";
  view->Condition().FCndTermID1 = 3;  // equal
  ReloadAndWait();
  ASSERT_EQ(view->Model().rowCount(), 0);
  EXPECT_FALSE(label->isVisible());

  view->Condition().ClearFilters();
  Exec("DELETE FROM TermInfo");
  ReloadAndWait();
  ASSERT_EQ(view->Model().rowCount(), 0);
  EXPECT_TRUE(label->isVisible());
}

}  // namespace
}  // namespace vx::test
