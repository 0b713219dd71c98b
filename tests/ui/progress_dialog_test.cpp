// The progress dialog: its fifteen kinds, progress records posted by the
// engine, and "中止" posting the cancel request.
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "app/app_state.h"
#include "app/codes.h"
#include "app/messages.h"
#include "ui/common/message_bridge.h"
#include "ui/common/progress_dialog.h"
#include "ui_test_util.h"

namespace vx {
namespace {

using test::WaitFor;

// Stands in for the communication manager: keeps what is posted to it.
struct FakeThread {
  // The handler captures this, so the object has to stay at one address from registration until
  // the destructor unregisters it. The lock is the one Count() takes, which lets messages arrive
  // from another thread while a test counts them.
  explicit FakeThread(MessageRouter& router) : router(router) {
    id = router.RegisterThread([this](Message&& m) {
      std::lock_guard<std::mutex> lock(mutex);
      messages.push_back(std::move(m));
    });
  }
  ~FakeThread() { router.UnregisterThread(id); }
  std::size_t Count() {
    std::lock_guard<std::mutex> lock(mutex);
    return messages.size();
  }
  MessageRouter& router;
  ThreadId id = kNoThread;
  std::mutex mutex;
  std::vector<Message> messages;
};

// Member order matters: state holds the router, so it is built before bridge and manager, which
// both use it, and destroyed after them. The manager's destructor can therefore still unregister
// its thread.
struct ProgressFixture : testing::Test {
  ProgressFixture() : bridge(state.router), manager(state.router) {
    // The dialog knows the other side only through state. The cancel test relies on both IDs: one
    // appears as the sender, the other decides where the request lands.
    state.uiThreadId = state.router.NewThreadId();
    state.commMgrThreadId = manager.id;
  }
  // Posts from a second thread, as the engine does. The join ends the posting, not the handling,
  // so callers still have to run the event loop with WaitFor or Pump before they look at the
  // dialog. It also keeps the locals captured by reference alive long enough.
  void PostProgress(WindowHandle to, std::int32_t kind, std::uint16_t done, std::uint16_t total) {
    auto block = MakeRequest(manager.id, kind);
    block->progress = std::make_unique<ProgressRecord>("", done, total);
    std::thread([&] { state.router.PostMessage(to, Message{UM_REQUEST, 0, 0, std::move(block)}); }).join();
  }
  AppState state;
  MessageBridge bridge;
  FakeThread manager;
};

TEST_F(ProgressFixture, EachKindHasItsTitleTextAndCancelState) {
  // Kinds 12 and 13 share a title and differ only in their text. Cancelling is off for 11 to 13,
  // the add and delete steps.
  const struct {
    int kind;
    const char* title;
    const char* text;
    bool cancel;
  } cases[] = {
      {0, "端末情報取得", "端末情報取得要求中です。", true},
      {1, "端末再起動", "端末再起動処理中です。", true},
      {2, "保守強制終了", "端末保守強制終了処理中です。", true},
      {3, "システム設定ファイル読み込み", "システム設定ファイル読み込み中です。", true},
      {4, "システム設定ファイル書き込み", "システム設定ファイル書き込み中です。", true},
      {5, "ユーザ設定ファイル読み込み", "ユーザ設定ファイル読み込み中です。", true},
      {6, "ユーザ設定ファイル書き込み", "ユーザ設定ファイル書き込み中です。", true},
      {7, "ブートプログラムバージョンアップ", "ブートプログラム書き込み中です。", true},
      {8, "アプリケーションプログラムバージョンアップ", "アプリケーションプログラム書き込み中です。", true},
      {9, "電話帳読み込み", "電話帳データ読み込み中です。", true},
      {10, "電話帳書き込み", "電話帳データ書き込み中です。", true},
      {11, "端末データ追加", "端末データ追加処理中です。", false},
      {12, "端末データ削除", "端末データ削除処理中です。", false},
      {13, "端末データ削除", "関連ファイルを削除しています。", false},
      {14, "共通ファイル書き込み", "共通ファイル書き込み中です。", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    // A new dialog for each row keeps texts from carrying over; reuse of one dialog is the subject
    // of the next test.
    ProgressDialog dialog(state, bridge);
    dialog.SetOperationKind(c.kind);
    dialog.Open();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8(c.title));
    EXPECT_EQ(dialog.operationLabel()->text(), QString::fromUtf8(c.text));
    EXPECT_EQ(dialog.cancelButton()->isEnabled(), c.cancel);
    EXPECT_TRUE(dialog.statusLabel()->text().isEmpty());
    dialog.Destroy();
    EXPECT_FALSE(dialog.isVisible());
  }
}

TEST_F(ProgressFixture, KindsWithoutTextsShowTheDialogsOwnNotThePreviousOnes) {
  ProgressDialog dialog(state, bridge);
  // Read before any kind is set, so these are the texts the dialog was built with.
  const QString ownTitle = dialog.windowTitle();
  const QString ownText = dialog.operationLabel()->text();
  EXPECT_FALSE(ownTitle.isEmpty());
  EXPECT_FALSE(ownText.isEmpty());
  for (int kind : {15, 29, -1}) {
    SCOPED_TRACE(kind);
    // Kind 4 is shown first to put foreign texts into the window. Without it, a dialog that simply
    // left its labels alone for an unknown kind would pass too.
    dialog.SetOperationKind(4);
    dialog.Open();
    dialog.Destroy();
    dialog.SetOperationKind(kind);
    dialog.Open();
    EXPECT_EQ(dialog.windowTitle(), ownTitle);
    EXPECT_EQ(dialog.operationLabel()->text(), ownText);
    EXPECT_TRUE(dialog.cancelButton()->isEnabled());
    dialog.Destroy();
  }
}

TEST_F(ProgressFixture, ProgressRecordsSetCounterAndBar) {
  ProgressDialog dialog(state, bridge);
  dialog.SetOperationKind(0);
  dialog.Open();
  // Taken while the dialog is open, and kept because the last step posts to it after Destroy().
  const WindowHandle handle = dialog.Handle();
  ASSERT_NE(handle, kNoWindow);

  PostProgress(handle, RequestKind::kProgress, 0, 40);
  // The counter text starts empty and so shows that the record arrived. A bar value of 0 could not
  // tell that from the state before.
  ASSERT_TRUE(WaitFor([&] { return !dialog.counterLabel()->text().isEmpty(); }));
  EXPECT_EQ(dialog.counterLabel()->text(), QStringLiteral("0 / 40  処理済み"));
  EXPECT_EQ(dialog.progressBar()->minimum(), 0);
  EXPECT_EQ(dialog.progressBar()->maximum(), 40);

  PostProgress(handle, RequestKind::kProgress, 25, 40);
  ASSERT_TRUE(WaitFor([&] { return dialog.progressBar()->value() == 25; }));
  EXPECT_EQ(dialog.counterLabel()->text(), QStringLiteral("25 / 40  処理済み"));
  EXPECT_EQ(dialog.progressBar()->maximum(), 40);

  // Another kind is ignored, and the direct update works like a record.
  PostProgress(handle, RequestKind::kQueryEnd, 30, 40);
  // An ignored record changes nothing that could be waited for, so the loop runs for a fixed span
  // and the bar must still stand at 25, not 30.
  test::Pump(50);
  EXPECT_EQ(dialog.progressBar()->value(), 25);
  dialog.SetProgress(0, 7);
  EXPECT_EQ(dialog.counterLabel()->text(), QStringLiteral("0 / 7  処理済み"));
  EXPECT_EQ(dialog.progressBar()->maximum(), 7);

  // After the operation ends, posts to the old handle are dropped.
  dialog.Destroy();
  // Built by hand instead of with PostProgress, because the result of PostMessage is what is
  // checked.
  auto late = MakeRequest(manager.id, RequestKind::kProgress);
  late->progress = std::make_unique<ProgressRecord>("", 1, 7);
  EXPECT_FALSE(state.router.PostMessage(handle, Message{UM_REQUEST, 0, 0, std::move(late)}));
}

TEST_F(ProgressFixture, CancelPostsTheCancelRequestAndKeepsTheWindow) {
  ProgressDialog dialog(state, bridge);
  dialog.SetOperationKind(4);
  dialog.Open();
  QTest::mouseClick(dialog.cancelButton(), Qt::LeftButton);
  // The disabled button keeps a second click from posting another request.
  EXPECT_FALSE(dialog.cancelButton()->isEnabled());
  EXPECT_EQ(dialog.statusLabel()->text(),
            QStringLiteral("実行中の処理の完了を待っています｡\nこの処理は数分から数十分かかる場合があります｡"));
  EXPECT_TRUE(dialog.isVisible());
  // No wait here: the request has to be at the manager by the time the click returns.
  ASSERT_EQ(manager.Count(), 1u);
  Message& msg = manager.messages[0];
  EXPECT_EQ(msg.number, UM_REQUEST);
  auto* request = BlockAs<RequestBlock>(msg);
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(request->kind, RequestKind::kCancel);
  EXPECT_EQ(request->sender, state.uiThreadId.load());
  ASSERT_NE(request->targets, nullptr);
  // The target list is present but empty; the operation to cancel is identified by the progress
  // window's handle.
  EXPECT_TRUE(request->targets->empty());
  EXPECT_EQ(request->targets->progressWindow, dialog.Handle());
  // Closing the window by hand does not end it.
  dialog.close();
  EXPECT_TRUE(dialog.isVisible());
}

}  // namespace
}  // namespace vx
