// The filter dialogs as the user meets them: what they show on opening, how
// OK, an input error, "解除" and Cancel change the condition; and a filter set
// through the header popup that changes the rows and survives a restart.
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <functional>

#include <gtest/gtest.h>

#include "scripted_message_service.h"
#include "ui/list/column_popup_dialog.h"
#include "ui/list/filter_choice_dialogs.h"
#include "ui/list/filter_date_dialog.h"
#include "ui/list/filter_runner.h"
#include "ui/list/filter_text_dialog.h"
#include "ui/register/register_commands.h"
#include "ui_test_util.h"
#include "view_fixture.h"

namespace vx {
namespace {

using test::Ole;
using test::ScriptedMessageService;

// A runner whose dialogs are shown, handed to `act`, and closed again.
struct ScriptedRunner {
  // Declared before runner, whose initializer uses it; members are built in declaration order, so
  // swapping the two would hand over an object that does not exist yet.
  ScriptedMessageService messages;
  FilterRunner runner{messages, nullptr};
  std::function<void(FilterDialogBase&)> act;
  // Stays null when Run opens no dialog.
  QWidget* focused = nullptr;
  QString caption;

  // The exec function captures this, so a ScriptedRunner must stay where it was built; a copy or
  // move would still write to the old object.
  explicit ScriptedRunner(std::function<void(FilterDialogBase&)> script) : act(std::move(script)) {
    runner.SetExec([this](FilterDialogBase& d) {
      // show() starts no event loop, so the script runs straight through and its clicks have taken
      // effect before Run returns.
      d.show();
      caption = d.windowTitle();
      act(d);
      // Read while the dialog is still open. focusWidget() gives the child that last received
      // setFocus, so the check does not need the window to be active.
      focused = d.focusWidget();
      // A dialog that no button closed still has result 0, which is QDialog::Rejected. A script
      // that ends on an input error therefore makes Run return false.
      const int result = d.result();
      d.hide();
      return d.isVisible() ? QDialog::Rejected : result;
    });
  }
};

TEST(FilterDialogs, TextFilterShowsStoredValuesAndValidatesAgainAfterAnError) {
  ListCondition c;
  // Stored codes are one above the list index: code 3 selects index 2 and code 6 selects index 5,
  // while 0 means no condition.
  c.FInfoIPAddr1 = "010.*";
  c.FCndIPAddr1 = 3;
  // An empty text with code 6 is a real condition, because "≠" may be compared with a blank. The
  // second row must therefore come up selected, not empty.
  c.FInfoIPAddr2 = "";
  c.FCndIPAddr2 = 6;
  // Join code 2 checks the "and" radio and 1 the "or" radio.
  c.FJoinIPAddr = 2;
  const ListCondition stored = c;

  ScriptedRunner r([&](FilterDialogBase& base) {
    // The cast is unchecked and relies on the column given to Run: column 2 opens a text dialog.
    // Changing that number without changing the cast is undefined behaviour.
    auto& d = static_cast<FilterTextDialog&>(base);
    EXPECT_EQ(d.edit1()->text(), "010.*");
    EXPECT_EQ(d.list1()->currentIndex(), 2);
    EXPECT_TRUE(d.andRadio()->isChecked());
    EXPECT_EQ(d.list2()->currentIndex(), 5);
    EXPECT_EQ(d.list1()->count(), 6);
    EXPECT_EQ(d.list1()->itemText(0), " ＜ （大きい）");
    // A wildcard with "＜" is refused; the dialog stays and its copy is reset.
    d.edit1()->setText("192.168.*");
    d.list1()->setCurrentIndex(0);
    d.okButton()->click();
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(d.Values(), TextFilterValues{});
    d.cancelButton()->click();
  });
  EXPECT_FALSE(r.runner.Run(2, c));
  EXPECT_EQ(r.caption, "ＩＰアドレスフィルタ設定");
  EXPECT_TRUE(c == stored) << "Cancel after an error keeps the stored condition";
  // ASSERT rather than EXPECT, since the next line indexes the first call.
  ASSERT_EQ(r.messages.Calls().size(), 1u);
  const auto& call = r.messages.Calls()[0];
  EXPECT_EQ(call.caption, "入力エラー");
  EXPECT_EQ(call.text,
            "IPアドレス指定に *(ワイルドカード)を使用する場合、条件は ＝(と同じ)か、≠(と違う)のどちらかを指定してください。");
  // The same message, width and line count stand in the table of filter_rules_test.cpp, so a
  // change to the rule has to be made in both places.
  EXPECT_EQ(call.widthSelector, 2);
  EXPECT_EQ(call.lineCount, 1);
  // The mask keeps only the icon bits, so the button flags in type do not affect the check.
  EXPECT_EQ(call.type & MB_ICONMASK, MB_ICONEXCLAMATION);

  // The same dialog with a second-row error focuses edit 2, then OK with valid input stores.
  ScriptedRunner fix([&](FilterDialogBase& base) {
    auto& d = static_cast<FilterTextDialog&>(base);
    // Row 2 still has "≠" selected and the "and" radio checked from the stored condition, so its
    // text is validated; letters are refused in an IP address.
    d.edit2()->setText("abc");
    d.okButton()->click();
    EXPECT_TRUE(d.isVisible());
    // The error reset only the working copy, not the controls. The second OK reads them all again,
    // which is why row 1 still ends up as "010.*" without being typed anew.
    d.edit2()->setText("011.*");
    d.okButton()->click();
  });
  ASSERT_TRUE(fix.runner.Run(2, c));
  ASSERT_EQ(fix.messages.Calls().size(), 1u);
  // 450 identifies the bad-character message; the blank message would give 620 and the wildcard
  // message 2.
  EXPECT_EQ(fix.messages.Calls()[0].widthSelector, 450);
  EXPECT_EQ(c.FInfoIPAddr1, "010.*");
  EXPECT_EQ(c.FInfoIPAddr2, "011.*");
  EXPECT_EQ(c.FCndIPAddr2, 6);
  EXPECT_EQ(c.FJoinIPAddr, 2);
}

TEST(FilterDialogs, ErrorFocusesTheOffendingEdit) {
  struct Case {
    int column;
    std::function<QWidget*(FilterDialogBase&)> act;  // returns the edit that must have the focus
  };
  const std::vector<Case> cases = {
      {10,
       [](FilterDialogBase& b) {
         auto& d = static_cast<FilterTextDialog&>(b);
         d.edit1()->setText("GG");
         // "＝" permits blanks and wildcards, so only the non-hexadecimal "GG" can be the reason
         // for the refusal.
         d.list1()->setCurrentIndex(2);
         d.okButton()->click();
         return static_cast<QWidget*>(d.edit1());
       }},
      {1,
       [](FilterDialogBase& b) {
         auto& d = static_cast<FilterTextDialog&>(b);
         d.edit1()->setText("A");
         d.list1()->setCurrentIndex(2);
         d.orRadio()->setChecked(true);
         // Row 1, "A" with "＝", passes. Row 2 is blank with "＜", which is refused, so the focus
         // has to land on the second edit.
         d.list2()->setCurrentIndex(0);
         d.okButton()->click();
         return static_cast<QWidget*>(d.edit2());
       }},
      {13,
       [](FilterDialogBase& b) {
         auto& d = static_cast<FilterDateDialog&>(b);
         d.edit(kYear1)->setText("2023");
         d.edit(kMonth1)->setText("2");
         // Year, month and day are each in range, but 2023 has no 29 February. An error in the
         // date as a whole puts the focus on the day.
         d.edit(kDay1)->setText("29");
         d.list1()->setCurrentIndex(2);
         d.okButton()->click();
         return static_cast<QWidget*>(d.edit(kDay1));
       }},
      {16,
       [](FilterDialogBase& b) {
         auto& d = static_cast<FilterDateDialog&>(b);
         for (DateField f : {kYear1, kYear2}) d.edit(f)->setText("2024");
         for (DateField f : {kMonth1, kDay1, kDay2}) d.edit(f)->setText("1");
         d.edit(kMonth2)->setText("13");
         d.list1()->setCurrentIndex(0);
         d.list2()->setCurrentIndex(0);
         // Without a join radio the second row is ignored and month 13 would go unnoticed.
         d.andRadio()->setChecked(true);
         d.okButton()->click();
         return static_cast<QWidget*>(d.edit(kMonth2));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.column);
    QWidget* expected = nullptr;
    ScriptedRunner r([&](FilterDialogBase& d) {
      expected = c.act(d);
      EXPECT_TRUE(d.isVisible());
    });
    ListCondition condition;
    const ListCondition before = condition;
    EXPECT_FALSE(r.runner.Run(c.column, condition));
    EXPECT_EQ(r.messages.Calls().size(), 1u);
    // Only addresses are compared; do not dereference either pointer here, as the dialog's life is
    // not guaranteed beyond Run.
    EXPECT_EQ(r.focused, expected);
    EXPECT_TRUE(condition == before);
  }
}

TEST(FilterDialogs, DateFilterShowsNumbersWithoutZerosAndStoresTheDate) {
  ListCondition c;
  c.FInfoResultDt1 = Ole(2024, 3, 5);
  c.FCndResultDt1 = 2;
  ScriptedRunner r([&](FilterDialogBase& b) {
    auto& d = static_cast<FilterDateDialog&>(b);
    EXPECT_EQ(d.edit(kYear1)->text(), "2024");
    EXPECT_EQ(d.edit(kMonth1)->text(), "3");
    EXPECT_EQ(d.edit(kDay1)->text(), "5");
    EXPECT_EQ(d.edit(kYear2)->text(), "");
    EXPECT_EQ(d.edit(kYear1)->maxLength(), 4);
    // A leading zero is accepted on input although it is not shown on opening: "06" is stored as
    // day 6.
    d.edit(kDay1)->setText("06");
    d.list1()->setCurrentIndex(4);
    d.okButton()->click();
  });
  ASSERT_TRUE(r.runner.Run(16, c));
  EXPECT_EQ(r.caption, "処理結果日付フィルタ設定");
  EXPECT_EQ(c.FInfoResultDt1, Ole(2024, 3, 6));
  EXPECT_EQ(c.FCndResultDt1, 5);
  EXPECT_TRUE(r.messages.Calls().empty());
}

TEST(FilterDialogs, ClearRemovesTheFilterAndLongTextIsCut) {
  ListCondition c;
  c.FInfoTermID1 = "A*";
  c.FCndTermID1 = 3;
  c.FInfoTermID2 = "B*";
  c.FCndTermID2 = 6;
  c.FJoinTermID = 1;
  ScriptedRunner clear([](FilterDialogBase& d) {
    // A failing ASSERT inside the lambda leaves only the lambda, not the test; the dialog then
    // stays unaccepted and the ASSERT on Run stops the test.
    ASSERT_NE(d.clearButton(), nullptr);
    d.clearButton()->click();
  });
  ASSERT_TRUE(clear.runner.Run(1, c));
  EXPECT_TRUE(c == ListCondition()) << "every value empty, every code 0";

  // Hostile text: far beyond the edit's length, with quotes and wildcards.
  ScriptedRunner hostile([](FilterDialogBase& b) {
    auto& d = static_cast<FilterTextDialog&>(b);
    // 301 characters go in and the edit keeps the first 64, so the closing "*" is lost and 64
    // quotes are stored unchanged.
    d.edit1()->setText(QString(300, QChar('\'')) + "*");
    d.list1()->setCurrentIndex(2);
    d.okButton()->click();
  });
  ASSERT_TRUE(hostile.runner.Run(1, c));
  EXPECT_EQ(c.FInfoTermID1, std::string(64, '\''));
  EXPECT_EQ(c.FCndTermID1, 3);
}

TEST(FilterDialogs, OneConditionListAndRadioDialogs) {
  ListCondition c;
  c.FInfoVendor = "ACME";
  c.FCndVendor = 1;
  // Vendor: OK without a comparison keeps the previous filter.
  ScriptedRunner keep([](FilterDialogBase& b) {
    auto& d = static_cast<FilterSingleDialog&>(b);
    EXPECT_EQ(d.edit()->text(), "ACME");
    d.list()->setCurrentIndex(-1);
    d.edit()->setText("other");
    d.okButton()->click();
  });
  // Run returns true because OK was accepted, even though the condition did not change.
  ASSERT_TRUE(keep.runner.Run(5, c));
  EXPECT_EQ(c.FInfoVendor, "ACME");
  EXPECT_EQ(c.FCndVendor, 1);
  ScriptedRunner machine([](FilterDialogBase& b) {
    auto& d = static_cast<FilterSingleDialog&>(b);
    d.edit()->setText("");
    // A blank text is a valid value here when a comparison is chosen: index 1 stores code 2
    // together with the empty name.
    d.list()->setCurrentIndex(1);
    d.okButton()->click();
  });
  ASSERT_TRUE(machine.runner.Run(6, c));
  EXPECT_EQ(machine.caption, "機器名称フィルタ設定");
  EXPECT_EQ(c.FInfoMachin, "");
  EXPECT_EQ(c.FCndMachin, 2);

  // Alert and result: both lists or nothing.
  c.FInfoAlert = 2;
  c.FCndAlert = 1;
  ScriptedRunner oneList([](FilterDialogBase& b) {
    auto& d = static_cast<FilterListsDialog&>(b);
    EXPECT_EQ(d.list1()->currentIndex(), 1);
    // Only the second list is emptied. The new choice in the first, index 3, must be dropped too,
    // leaving 2 and 1 as stored.
    d.list2()->setCurrentIndex(-1);
    d.list1()->setCurrentIndex(3);
    d.okButton()->click();
  });
  ASSERT_TRUE(oneList.runner.Run(15, c));
  EXPECT_EQ(c.FInfoAlert, 2);
  EXPECT_EQ(c.FCndAlert, 1);
  ScriptedRunner result([](FilterDialogBase& b) {
    auto& d = static_cast<FilterListsDialog&>(b);
    EXPECT_EQ(d.list1()->count(), 20);
    EXPECT_EQ(d.list1()->itemText(19), " 全処理対象");
    d.list1()->setCurrentIndex(19);
    d.list2()->setCurrentIndex(1);
    d.okButton()->click();
  });
  ASSERT_TRUE(result.runner.Run(3, c));
  EXPECT_EQ(c.FInfoResult, 20);
  EXPECT_EQ(c.FCndResult, 2);

  // Radios: the stored code's radio is checked; a code without one checks the last.
  struct RadioCase {
    int column;
    int stored;
    int expectedChecked;
    int choose;
    int expectedCode;
  };
  // Radio order differs from code order. In {12, 1, 2, 0, 2}, stored code 1 checks radio 2, and
  // choosing radio 0 stores code 2. In {4, 9, 2, 0, 1}, code 9 has no radio, so radio 2, the last,
  // is checked.
  const std::vector<RadioCase> radios = {
      {4, 1, 0, 1, 2}, {4, 2, 1, 2, 0}, {4, 9, 2, 0, 1},
      {12, 1, 2, 0, 2}, {12, 2, 0, 1, 3}, {12, 3, 1, 3, 4}, {12, 4, 3, 4, 0}, {12, 0, 4, 2, 1},
  };
  for (const RadioCase& rc : radios) {
    SCOPED_TRACE(testing::Message() << rc.column << "/" << rc.stored);
    ListCondition cond;
    (rc.column == 4 ? cond.FCndTermEntry : cond.FCndSipEntry) = rc.stored;
    ScriptedRunner r([&](FilterDialogBase& b) {
      auto& d = static_cast<FilterRadioDialog&>(b);
      // No clear button is needed, since the last radio stores code 0.
      EXPECT_EQ(d.clearButton(), nullptr);
      ASSERT_GT(d.radios().size(), static_cast<std::size_t>(rc.choose));
      EXPECT_TRUE(d.radios()[rc.expectedChecked]->isChecked());
      d.radios()[rc.choose]->setChecked(true);
      d.okButton()->click();
    });
    ASSERT_TRUE(r.runner.Run(rc.column, cond));
    EXPECT_EQ(rc.column == 4 ? cond.FCndTermEntry : cond.FCndSipEntry, rc.expectedCode);
  }

  // Columns without a filter open nothing.
  ScriptedRunner none([](FilterDialogBase&) { ADD_FAILURE() << "no dialog expected"; });
  EXPECT_FALSE(none.runner.Run(14, c));
  EXPECT_FALSE(none.runner.Run(0, c));
}

class FilterThroughViewTest : public test::ViewFixture {};

TEST_F(FilterThroughViewTest, FilterChangesTheRowsAndSurvivesARestart) {
  // Inserted before OnInitialUpdate so that the first load finds them. T1 and T2 match
  // "010.000.*"; T3 does not.
  Insert({{"T1", "010.000.000.001", Ole(2024, 1, 1), ""},
          {"T2", "010.000.000.002", Ole(2024, 1, 2), ""},
          {"T3", "192.168.001.003", Ole(2024, 1, 3), ""}});
  view->OnInitialUpdate();
  auto* commands = new RegisterCommands(*view);
  commands->Install();
  // This dialog is never shown; click() works on a hidden button too, and result() passes the
  // outcome back to the command.
  commands->SetDialogExec([](QDialog& dialog) {
    auto& d = static_cast<FilterTextDialog&>(dialog);
    d.edit1()->setText("010.000.*");
    d.list1()->setCurrentIndex(2);
    d.okButton()->click();
    return d.result();
  });
  // Takes the place of the header popup and answers "filter" for whichever column is asked.
  view->SetPopupRunner([](int, int) { return ColumnPopupDialog::kFilter; });
  view->OnColumnPopup(2, 1);
  EXPECT_EQ(ShownIds(), (std::vector<std::string>{"T2", "T1"}));
  EXPECT_TRUE(Headers().contains(QStringLiteral("IPｱﾄﾞﾚｽ◇"))) << Headers().join("|").toStdString();

  // Hostile text in another column's filter is only ever a value: no rows, no load error, nothing lost.
  commands->SetDialogExec([](QDialog& dialog) {
    auto& d = static_cast<FilterTextDialog&>(dialog);
    // At 40 characters the text is below the 64-character limit, so its quotes, comment marks and
    // "[" all reach the query uncut.
    d.edit1()->setText("x' OR '1'='1'; DROP TABLE TermInfo; --[*");
    d.list1()->setCurrentIndex(2);
    d.okButton()->click();
    return d.result();
  });
  view->OnColumnPopup(1, 3);
  EXPECT_TRUE(ShownIds().empty());
  EXPECT_TRUE(messages.Calls().empty());
  commands->SetDialogExec([](QDialog& dialog) {
    static_cast<FilterTextDialog&>(dialog).clearButton()->click();
    return dialog.result();
  });
  // Clearing this column must leave the IP address filter in force, so two rows return, not three.
  view->OnColumnPopup(1, 3);
  EXPECT_EQ(ShownIds(), (std::vector<std::string>{"T2", "T1"}));

  // A new start reads the stored condition and shows the same rows.
  tester.reset();
  // The old view goes with its frame, so neither it nor commands, which was built on it, may be
  // used from here on.
  frame.reset();
  // The same state object is used again: the restart means a new frame and view over the state the
  // first session left.
  frame = std::make_unique<CMainFrame>(*state);
  view = new CTerminalView(*state, messages, *bridge, frame.get());
  view->SetFrame(frame.get());
  view->OnInitialUpdate();
  // Nobody set a filter on this view, so the value can only come from what was stored.
  EXPECT_EQ(view->Condition().FInfoIPAddr1, "010.000.*");
  EXPECT_EQ(ShownIds(), (std::vector<std::string>{"T2", "T1"}));
}

}  // namespace
}  // namespace vx
