// The tool's message dialog: width and text placement, icons and beeps,
// buttons, results, and closing from outside.
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <thread>

#include "app/app_state.h"
#include "app/message_service.h"
#include "app/messages.h"
#include "ui/common/app_message_box.h"
#include "ui/common/message_bridge.h"
#include "ui/common/system_beep.h"
#include "ui_test_util.h"

namespace vx {
namespace {

using test::WhenModalOpens;

// Selectors 0, 1 and 2 pick fixed widths; other values are the width itself, raised to 280 when
// smaller. For selector 370 with caption height 23, the text is 290 wide, OK starts at 145, Yes at
// 95 and No at 195, which leaves 20 pixels between Yes and No.
TEST(AppMessageBoxLayout, WidthSelectorGivesTheDialogWidth) {
  const struct {
    int selector;
    int width;
  } cases[] = {{0, 360}, {1, 500}, {2, 700}, {3, 280}, {250, 280}, {279, 280}, {280, 280}, {370, 370}, {1200, 1200}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.selector);
    EXPECT_EQ(AppMessageBox::WidthFor(c.selector), c.width);
    const auto layout = AppMessageBox::LayoutFor(c.selector, 1, 23);
    EXPECT_EQ(layout.width, c.width);
    EXPECT_EQ(layout.height, 123);  // caption height + 100
    EXPECT_EQ(layout.text.width(), c.width - 80);
    EXPECT_EQ(layout.ok, QRect(c.width / 2 - 40, 65, 80, 20));
    EXPECT_EQ(layout.yes, QRect(c.width / 2 - 90, 65, 80, 20));
    EXPECT_EQ(layout.no, QRect(c.width / 2 + 10, 65, 80, 20));
  }
}

// Each line after the first adds 12 to the text height and moves its top up by 5, up to three
// lines; five lines are placed like three. Selector 1 gives width 500, hence the text width of
// 420.
TEST(AppMessageBoxLayout, LineCountPlacesTheText) {
  const struct {
    int lines;
    int y;
    int height;
  } cases[] = {{1, 25, 20}, {2, 20, 32}, {3, 15, 44}, {5, 15, 44}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines);
    EXPECT_EQ(AppMessageBox::LayoutFor(1, c.lines, 20).text, QRect(60, c.y, 420, c.height));
    // A real box must put its label at the computed place too, whatever its own caption height is,
    // since that height does not enter the text rectangle.
    AppMessageBox box(nullptr, 1, c.lines, QStringLiteral("x"), QStringLiteral("c"), MB_OK);
    EXPECT_EQ(box.textLabel()->geometry(), QRect(60, c.y, 420, c.height));
  }
}

// The type's icon bits choose the picture and the beep, its button bits the buttons, and
// MB_DEFBUTTON2 moves the default to the second one. A type without icon bits behaves like
// MB_ICONINFORMATION.
TEST(AppMessageBox, StyleSelectsIconBeepButtonsAndDefault) {
  const struct {
    unsigned type;
    int iconKind;
    BeepKind beep;
    bool yesNo;
    const char* defaultButton;
  } cases[] = {
      {MB_OK | MB_ICONSTOP, 0, BeepKind::Stop, false, "OK"},
      {MB_YESNO | MB_ICONQUESTION, 1, BeepKind::Question, true, "はい"},
      {MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2, 2, BeepKind::Exclamation, true, "いいえ"},
      {MB_OK | MB_ICONINFORMATION, 3, BeepKind::Asterisk, false, "OK"},
      {MB_OK, 3, BeepKind::Asterisk, false, "OK"},
      // Button bits other than yes/no give "OK" alone.
      {0x1 | MB_ICONEXCLAMATION, 2, BeepKind::Exclamation, false, "OK"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    std::vector<BeepKind> beeps;
    // Installed before the box is built, so a beep at any point up to the end of Run is counted.
    // The observer refers to the local list, so the previous one must be put back before this
    // round ends.
    auto previous = SetBeepObserver([&](BeepKind k) { beeps.push_back(k); });
    AppMessageBox box(nullptr, 0, 2, QStringLiteral("一行目\n二行目"), QStringLiteral("見出し"), c.type);
    QString focused;
    QString defaultText;
    bool yesShown = false, noShown = false, okShown = false;
    WhenModalOpens([&](QWidget* w) {
      // The keyboard focus is the box's once the platform has activated it,
      // which may come after it shows (late on a loaded machine).
      test::WaitFor([&] { return w->isActiveWindow() && QApplication::focusWidget() != nullptr; });
      // Focus may still be null if the wait ran out; the text then stays empty and the focus check
      // below fails instead of the handler crashing.
      if (QWidget* f = QApplication::focusWidget()) {
        if (auto* b = qobject_cast<QPushButton*>(f)) focused = b->text();
      }
      for (QPushButton* b : {box.yesButton(), box.okButton(), box.noButton()}) {
        if (b->isDefault()) defaultText = b->text();
      }
      // Read while the box is open, because every button reports itself as not visible once the
      // dialog is hidden.
      yesShown = box.yesButton()->isVisible();
      noShown = box.noButton()->isVisible();
      okShown = box.okButton()->isVisible();
      // Ends every case the same way, even those without an OK button, since only the look is
      // checked here.
      static_cast<QDialog*>(w)->done(IDOK);
    });
    box.Run();
    SetBeepObserver(std::move(previous));
    EXPECT_EQ(box.iconKind(), c.iconKind);
    // Resource numbers follow the kind: the question icon, kind 1, is 163.
    EXPECT_EQ(box.iconResource(), 162 + c.iconKind);
    ASSERT_EQ(beeps.size(), 1u);
    EXPECT_EQ(beeps[0], c.beep);
    EXPECT_EQ(yesShown, c.yesNo);
    EXPECT_EQ(noShown, c.yesNo);
    EXPECT_EQ(okShown, !c.yesNo);
    EXPECT_EQ(defaultText, QString::fromUtf8(c.defaultButton));
    EXPECT_EQ(focused, QString::fromUtf8(c.defaultButton));
    EXPECT_EQ(box.windowTitle(), QStringLiteral("見出し"));
    EXPECT_EQ(box.textLabel()->text(), QStringLiteral("一行目\n二行目"));
  }
}

// Escape gives IDCANCEL even though no box has a cancel button, while closing a yes/no box through
// its window gives IDNO. Enter follows the default button, so MB_DEFBUTTON2 turns its answer from
// IDYES to IDNO.
TEST(AppMessageBox, ButtonsKeysAndCloseGiveTheirResults) {
  enum Action { ClickYes, ClickNo, ClickOk, Escape, Enter, CloseBox };
  const struct {
    unsigned type;
    Action action;
    int result;
  } cases[] = {
      {MB_YESNO | MB_ICONQUESTION, ClickYes, IDYES},
      {MB_YESNO | MB_ICONQUESTION, ClickNo, IDNO},
      {MB_OK | MB_ICONSTOP, ClickOk, IDOK},
      {MB_YESNO | MB_ICONQUESTION, Escape, IDCANCEL},
      {MB_OK | MB_ICONSTOP, Escape, IDCANCEL},
      {MB_YESNO | MB_ICONQUESTION, Enter, IDYES},
      {MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, Enter, IDNO},
      {MB_OK, Enter, IDOK},
      {MB_YESNO | MB_ICONQUESTION, CloseBox, IDNO},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.type << " action " << c.action);
    auto previous = SetBeepObserver([](BeepKind) {});
    AppMessageBox box(nullptr, 370, 1, QStringLiteral("text"), QStringLiteral("caption"), c.type);
    WhenModalOpens([&](QWidget* w) {
      switch (c.action) {
        case ClickYes: QTest::mouseClick(box.yesButton(), Qt::LeftButton); break;
        case ClickNo: QTest::mouseClick(box.noButton(), Qt::LeftButton); break;
        case ClickOk: QTest::mouseClick(box.okButton(), Qt::LeftButton); break;
        case Escape: QTest::keyClick(w, Qt::Key_Escape); break;
        // The key goes straight to the widget named here, so it is sent to the focused button to
        // act as a user's Enter would; the dialog is the fallback when nothing has focus.
        case Enter: QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : w, Qt::Key_Return); break;
        case CloseBox: w->close(); break;
      }
    });
    EXPECT_EQ(box.Run(), c.result);
    SetBeepObserver(std::move(previous));
    // None of the user's own ways to end the box may be taken for a close by message.
    EXPECT_FALSE(box.closedFromOutside());
  }
}

// The box is centred on the owner's frame, title bar included, not on its client area. Selector 0
// gives width 360: with no frame around the owner the centre is x 499, which puts the box at 319.
TEST(AppMessageBox, CentresOnItsOwnerWindow) {
  QMainWindow owner;
  owner.setGeometry(100, 50, 800, 600);
  owner.show();
  auto previous = SetBeepObserver([](BeepKind) {});
  AppMessageBox box(&owner, 0, 1, QStringLiteral("t"), QStringLiteral("c"), MB_OK);
  QPoint pos;
  WhenModalOpens([&](QWidget* w) {
    pos = w->pos();
    static_cast<QDialog*>(w)->done(IDOK);
  });
  box.Run();
  SetBeepObserver(std::move(previous));
  const QPoint centre = owner.frameGeometry().center();
  EXPECT_EQ(pos.x(), centre.x() - 360 / 2);
  EXPECT_EQ(pos.y(), centre.y() - box.layout().height / 2);
  EXPECT_EQ(box.layout().height, box.captionHeight() + 100);
}

// Run publishes the box's handle in the slot while it is open. A message posted to that handle
// from another thread must end the box with IDNO, and afterwards the slot is cleared and the
// handle no longer accepts messages.
TEST(AppMessageBox, ClosedFromOutsideWhileItsHandleIsStored) {
  AppState state;
  MessageBridge bridge(state.router);
  auto previous = SetBeepObserver([](BeepKind) {});
  AppMessageBox box(nullptr, 370, 2, QStringLiteral("蓄積されているリモート設定要求を破棄します。\nよろしいですか？"),
                    QStringLiteral("リモート設定要求の破棄確認"), MB_YESNO | MB_ICONQUESTION);
  WindowHandle slot = kNoWindow;
  WindowHandle seen = kNoWindow;
  bool posted = false;
  WhenModalOpens([&](QWidget*) {
    // Copied because Run resets the slot on its way out, and the last check still needs the old
    // handle.
    seen = slot;
    // The engine side posts from its own thread.
    std::thread([&] { posted = state.router.PostMessage(seen, Message{UM_CLOSE_MESSAGE_BOX, 0, 0, nullptr}); }).join();
  });
  // The handler never ends the box itself, so Run can return only through the posted message.
  EXPECT_EQ(box.Run(&bridge, &slot), IDNO);
  SetBeepObserver(std::move(previous));
  EXPECT_NE(seen, kNoWindow);
  EXPECT_TRUE(posted);
  // IDNO alone could also be the user's answer; this flag tells the two apart.
  EXPECT_TRUE(box.closedFromOutside());
  EXPECT_EQ(slot, kNoWindow);
  EXPECT_FALSE(state.router.PostMessage(seen, Message{UM_CLOSE_MESSAGE_BOX, 0, 0, nullptr}));
}

}  // namespace
}  // namespace vx
