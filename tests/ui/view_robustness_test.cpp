// The list view under engine messages that arrive while boxes are open: a
// register whose writes fail must not nest error boxes, and a command that
// asks a question acts on the terminals selected when it started.
#include <QSignalSpy>

#include <string>
#include <thread>

#include "app/codes.h"
#include "app/terminal_report.h"
#include "ui/app/main_menu.h"
#include "ui/register/register_commands.h"
#include "ui_test_util.h"
#include "view_fixture.h"

namespace vx {
namespace {

std::unique_ptr<RequestBlock> Report(const std::string& id, const std::string& mac, std::uint32_t ip) {
  auto block = std::make_unique<RequestBlock>(kNoThread, RequestKind::kTerminalReport);
  auto report = std::make_unique<TerminalReport>();
  report->TermID = id;
  report->UserInfo1 = mac;
  report->IPAddr = ip;
  report->MachineName = "VX-200";
  block->extra = std::move(report);
  return block;
}

class ViewRobustnessTest : public test::ViewFixture {
 protected:
  void PostReport(int n) {
    char mac[32];
    std::snprintf(mac, sizeof mac, "00:22:00:00:%02X:%02X", (n >> 8) & 0xFF, n & 0xFF);
    state->router.PostToThread(state->uiThreadId.load(), UM_REQUEST, 0,
                               Report("R" + std::to_string(n), mac, 0x0000160Au + (static_cast<std::uint32_t>(n) << 16)));
  }
  void PostReloadTimerExpiry() {
    auto expired = std::make_unique<RequestBlock>(timer->Id(), RequestKind::kTimerExpired);
    const ThreadId ui = state->uiThreadId.load();
    expired->timer = std::make_unique<TimerRecord>(ui, 1, 100);
    state->router.PostToThread(ui, UM_REQUEST, 0, std::move(expired));
  }
  std::int64_t Count(const std::string& where) {
    Statement st = view->Database().Connection().Prepare("SELECT count(*) FROM TermInfo WHERE " + where);
    return st.Step() ? st.Int(0) : -1;
  }
  std::int64_t ResultKindOf(const std::string& termId) {
    Statement st = view->Database().Connection().Prepare("SELECT ResultKind FROM TermInfo WHERE ltrim(TermID)=?");
    st.Bind(1, std::string_view(termId));
    return st.Step() ? st.Int(0) : -1;
  }
  bool Merged(const std::string& termId) { return ResultKindOf(termId) >= 0; }
  void ThousandReportsAgainstARefusingRegister(bool writableAgain);
};

// A register that refuses every write and a thousand reports: the first
// failure opens one box; the rest wait behind it and are handled in order
// once it closes, with no box inside another and none lost.
void ViewRobustnessTest::ThousandReportsAgainstARefusingRegister(bool writableAgain) {
  constexpr int kReports = 1000;
  view->OnInitialUpdate();
  messages.Clear();
  Exec("PRAGMA query_only=1");
  int open = 0;
  int deepest = 0;
  int waitingWhileOpen = 0;
  messages.WhileOpen([&](const test::ScriptedMessageService::Call& call) {
    if (call.caption != "DB Error") return;
    deepest = std::max(deepest, ++open);
    // The engine keeps sending while the box's own event loop runs.
    std::thread([&] {
      for (int n = 1; n < kReports; ++n) PostReport(n);
    }).join();
    test::WaitFor([&] { return bridge->WaitingCount() >= kReports - 1; }, 30000);
    waitingWhileOpen = static_cast<int>(bridge->WaitingCount());
    if (writableAgain) Exec("PRAGMA query_only=0");
    --open;
  });
  PostReport(0);
  ASSERT_TRUE(test::WaitFor([&] { return !messages.Calls().empty() && bridge->WaitingCount() == 0; }, 60000));
  messages.WhileOpen(nullptr);

  EXPECT_EQ(deepest, 1);
  EXPECT_EQ(bridge->MaxHeldDepth(), 1);
  EXPECT_EQ(waitingWhileOpen, kReports - 1);
  ASSERT_EQ(messages.Calls().size(), 1u);
  EXPECT_EQ(messages.Calls()[0].caption, "DB Error");
  if (writableAgain) {
    // Every report after the failed one is in the register.
    EXPECT_EQ(Count("1=1"), kReports - 1);
    EXPECT_FALSE(Merged("R0"));
    EXPECT_TRUE(Merged("R1"));
    EXPECT_TRUE(Merged("R999"));
    EXPECT_EQ(Count("TermIDAlert<>0 OR IPAddrAlert<>0"), 0);
    EXPECT_EQ(view->BoxGate().SuppressedCount(), 0u);
  } else {
    // Every report failed once: one shown, the same failure not shown again.
    Exec("PRAGMA query_only=0");
    EXPECT_EQ(Count("1=1"), 0);
    EXPECT_EQ(view->BoxGate().SuppressedCount(), static_cast<std::uint64_t>(kReports - 1));
  }
}

TEST_F(ViewRobustnessTest, ReportsWaitBehindAnErrorBoxAndMergeOnceTheRegisterWritesAgain) {
  ThousandReportsAgainstARefusingRegister(true);
}

TEST_F(ViewRobustnessTest, ReportsThatKeepFailingShowOneBoxWithoutNesting) {
  ThousandReportsAgainstARefusingRegister(false);
}

// A box that a user's command opened holds no report back, and a box opened
// by an engine message does not hold back the messages of other windows.
TEST_F(ViewRobustnessTest, AQuestionTheUserAskedForLetsReportsThrough) {
  view->OnInitialUpdate();
  bool mergedUnderQuestion = false;
  messages.WhileOpen([&](const test::ScriptedMessageService::Call& call) {
    if (call.caption != "端末一覧テキスト出力確認") return;
    PostReport(7);
    mergedUnderQuestion = test::WaitFor([&] { return Merged("R7"); });
  });
  messages.Answer(IDNO);
  auto* commands = new RegisterCommands(*view);
  commands->Install();
  view->OnCommand(ID_LIST_EXPORT);
  messages.WhileOpen(nullptr);
  EXPECT_TRUE(mergedUnderQuestion);
  EXPECT_EQ(bridge->WaitingCount(), 0u);
}

// Clear results and delete ask first; meanwhile a report adds a newer terminal
// that takes the first row and the reload timer (clear) or another reload
// (delete, whose frame is disabled) moves every row down by one.
TEST_F(ViewRobustnessTest, ClearAndDeleteActOnTheTerminalsSelectedWhenTheyStarted) {
  struct Case {
    const char* name;
    int command;
    const char* question;
  };
  const Case cases[] = {{"clear results", ID_CLEAR_RESULTS, "処理結果クリア確認"},
                        {"delete", ID_TERMINAL_DELETE, "端末削除確認"}};
  auto* commands = new RegisterCommands(*view);
  commands->Install();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Exec("DELETE FROM TermInfo");
    Insert({{"A100", "010.022.000.001", test::Ole(2024, 1, 1), "00:22:00:00:00:01", 5, 2},
            {"B200", "010.022.000.002", test::Ole(2024, 1, 2), "00:22:00:00:00:02", 5, 3},
            {"C300", "010.022.000.003", test::Ole(2024, 1, 3), "00:22:00:00:00:03", 5, 4}});
    view->OnInitialUpdate();  // newest first: C300, B200, A100
    ASSERT_EQ(ShownIds(), (std::vector<std::string>{"C300", "B200", "A100"}));
    view->selectionModel()->clearSelection();
    view->selectionModel()->select(view->Model().index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    messages.Clear();
    messages.WhileOpen([&](const test::ScriptedMessageService::Call& call) {
      if (call.caption != c.question) return;
      PostReport(9);  // R9, registered now, sorts first
      PostReloadTimerExpiry();
      ASSERT_TRUE(test::WaitFor([&] { return Merged("R9"); }));
      test::WaitFor([&] { return bridge->WaitingCount() == 0; });
      if (!view->FrameEnabled()) view->Reload(false);
      ASSERT_EQ(ShownIds(), (std::vector<std::string>{"R9", "C300", "B200", "A100"}));
    });
    messages.Answer(IDYES);
    if (c.command == ID_TERMINAL_DELETE) messages.Answer(IDNO);  // keep the setting files
    view->OnCommand(c.command);
    messages.WhileOpen(nullptr);

    if (c.command == ID_CLEAR_RESULTS) {
      EXPECT_EQ(ResultKindOf("B200"), 0);
      EXPECT_EQ(ResultKindOf("C300"), 5);
      EXPECT_EQ(ResultKindOf("A100"), 5);
      EXPECT_EQ(Count("ltrim(TermID)='C300' AND EntryDate<45300"), 1);  // C300's registration date untouched
    } else {
      EXPECT_FALSE(Merged("B200"));
      EXPECT_TRUE(Merged("C300"));
      EXPECT_TRUE(Merged("A100"));
      EXPECT_TRUE(Merged("R9"));
    }
  }
}

}  // namespace
}  // namespace vx
