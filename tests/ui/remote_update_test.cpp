// Dialog 172 and the discard of pending terminal requests: the notifications
// 44/45/46 through the list view, "中止" and the discard question with its
// answers, nothing pending, a frame disabled by a batch, and the end of the
// updates while the question is open. Then the whole path with the real
// engine and simulated terminals. Loopback block 127.0.21.30-49.
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/codes.h"
#include "engine/comm_mgr_thread.h"
#include "engine/timer_thread.h"
#include "engine_fixture.h"
#include "maintenance_fixture.h"
#include "platform/cp932.h"
#include "platform/local_time.h"
#include "platform/udp_socket.h"
#include "support/log_files.h"
#include "support/termsim_process.h"
#include "ui/common/app_message_box.h"
#include "ui/maintenance/remote_update_dialog.h"
#include "ui/maintenance/remote_update_flow.h"
#include "ui_test_util.h"
#include "view_fixture.h"

namespace vx {
namespace {

using test::WaitFor;
using test::WhenModalOpens;

class RemoteUpdateFlowTest : public test::ViewFixture {
 protected:
  RemoteUpdateFlowTest() {
    commands = new MaintenanceCommands(*view, &files);
    RemoteUpdateFlow::PendingAccess pending;
    pending.count = [this] { return pendingCount; };
    pending.discard = [this] {
      ++discards;
      pendingCount = 0;
      return std::vector<std::unique_ptr<TerminalRequestRecord>>{};
    };
    flow = new RemoteUpdateFlow(*view, *commands, *bridge);
    flow->SetPendingAccess(pending);
  }

  // Only posts the message and returns. The effect shows once the UI thread runs its events, so
  // callers follow it with WaitFor or Pump.
  void Notify(std::int32_t kind) {
    state->router.PostToThread(state->uiThreadId.load(),
                               Message{UM_REQUEST, 0, 0, MakeRequest(state->commMgrThreadId.load(), kind)});
  }
  // The array has exactly five entries, one for each line of the dialog; a test passes "" for the
  // lines it leaves blank.
  void Lines(std::array<std::string, 5> lines) {
    auto block = std::make_unique<TextLinesBlock>();
    block->kind = RequestKind::kRemoteStatusLines;
    block->lines = std::move(lines);
    state->router.PostToThread(state->uiThreadId.load(), Message{UM_REQUEST, 0, 0, std::move(block)});
  }
  // Uses EXPECT because ASSERT cannot leave a method that returns a value. The result can
  // therefore be null after a failed wait, and the callers assert it before they use it.
  RemoteUpdateDialog* OpenDialog() {
    Notify(RequestKind::kRemoteBegin);
    EXPECT_TRUE(WaitFor([&] { return flow->Dialog() != nullptr && flow->Dialog()->isVisible(); }));
    return flow->Dialog();
  }

  test::ScriptedFileDialogs files;
  MaintenanceCommands* commands = nullptr;
  RemoteUpdateFlow* flow = nullptr;
  int pendingCount = 0;
  int discards = 0;
};

TEST_F(RemoteUpdateFlowTest, NotificationsCreateFillAndEndTheDialog) {
  RemoteUpdateDialog* dialog = OpenDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->windowTitle(), QStringLiteral("リモートファイル更新中"));
  EXPECT_EQ(dialog->parentWidget(), frame.get());  // usable while a batch disables the frame
  EXPECT_FALSE(dialog->okButton()->isVisible());
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(dialog->line(i)->text().isEmpty());

  // A second begin reuses the open dialog.
  Notify(RequestKind::kRemoteBegin);
  Lines({"端末ID:2131 全てのファイル", "端末ID:2132 電話帳ファイル", "", "", ""});
  ASSERT_TRUE(WaitFor([&] { return !dialog->line(1)->text().isEmpty(); }));
  EXPECT_EQ(flow->Dialog(), dialog);
  EXPECT_EQ(dialog->line(0)->text(), QStringLiteral("端末ID:2131 全てのファイル"));
  EXPECT_EQ(dialog->line(1)->text(), QStringLiteral("端末ID:2132 電話帳ファイル"));
  EXPECT_TRUE(dialog->line(2)->text().isEmpty());

  // Neither the close box nor Esc ends it.
  dialog->close();
  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  // sendEvent delivers the key within the call, so the visibility can be checked at once.
  QApplication::sendEvent(dialog, &esc);
  EXPECT_TRUE(dialog->isVisible());

  Notify(RequestKind::kRemoteAllDone);
  // From here on only flow->Dialog() is asked. The local pointer may refer to a dialog that is
  // gone.
  ASSERT_TRUE(WaitFor([&] { return flow->Dialog() == nullptr; }));
  // Lines after the end go nowhere.
  Lines({"x", "", "", "", ""});
  // There is no change to wait for when nothing should happen, so the events simply run for a
  // while before the check.
  test::Pump(50);
  EXPECT_EQ(flow->Dialog(), nullptr);
}

TEST_F(RemoteUpdateFlowTest, AbortAsksWhetherToDiscardThePendingRequests) {
  for (const bool yes : {true, false}) {
    SCOPED_TRACE(yes ? "はい" : "いいえ");
    // Set anew in each round, because the discard of the "はい" round leaves the count at 0.
    pendingCount = 2;
    discards = 0;
    RemoteUpdateDialog* dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr);
    QString caption, text;
    // Set up before the click that leads to the question. The handler writes to caption and text
    // of this round, so the round must not end before the wait below has seen the box close.
    WhenModalOpens([&](QWidget* modal) {
      auto* box = qobject_cast<AppMessageBox*>(modal);
      ASSERT_NE(box, nullptr);
      caption = box->windowTitle();
      text = box->textLabel()->text();
      (yes ? box->yesButton() : box->noButton())->click();
    });
    dialog->abortButton()->click();
    // Holds in the "いいえ" round too, although that answer enables the button again. So the question
    // is still unanswered when click() returns; it is dealt with while WaitFor runs the events.
    EXPECT_FALSE(dialog->abortButton()->isEnabled());
    // Both conditions are needed: no modal widget is active before the box opens either, and the
    // caption is already filled while the box is still open.
    ASSERT_TRUE(WaitFor([&] { return !caption.isEmpty() && QApplication::activeModalWidget() == nullptr; }));
    // Lets the flow finish what it does after the box has closed, such as the discard and the
    // state of the button.
    test::Pump(20);
    EXPECT_EQ(caption, QStringLiteral("リモート設定要求の破棄確認"));
    EXPECT_EQ(text, QStringLiteral("蓄積されているリモート設定要求を破棄します。\nよろしいですか？"));
    EXPECT_EQ(discards, yes ? 1 : 0);
    // "いいえ" gives "中止" back; after "はい" nothing is left to abort.
    EXPECT_EQ(dialog->abortButton()->isEnabled(), !yes);
    EXPECT_EQ(state->menuBusy.load(), 0);
    EXPECT_TRUE(frame->IsFrameEnabled());
    // Ends the round, so that the next one opens a new dialog and does not take over a button
    // disabled by "はい".
    Notify(RequestKind::kRemoteAllDone);
    ASSERT_TRUE(WaitFor([&] { return flow->Dialog() == nullptr; }));
  }
}

TEST_F(RemoteUpdateFlowTest, AbortWithNothingPendingEndsMenuBusyAndKeepsABatchsFrame) {
  RemoteUpdateDialog* dialog = OpenDialog();
  ASSERT_NE(dialog, nullptr);
  // A batch runs: its command disabled the frame.
  frame->EnableFrame(false);
  // With 0 pending no question comes up; with 1 it does and gets "いいえ". Both ways must leave
  // menuBusy at 0 and the frame disabled.
  for (const int pending : {0, 1}) {
    SCOPED_TRACE(pending);
    pendingCount = pending;
    // The click of the first round leaves the button disabled, and Qt ignores click() on a
    // disabled button, so the second round would do nothing without this.
    dialog->EnableAbort();
    state->menuBusy = 1;  // the flow must end it, whatever it finds
    bool asked = false;
    if (pending != 0)
      WhenModalOpens([&](QWidget* modal) {
        asked = true;
        qobject_cast<AppMessageBox*>(modal)->noButton()->click();
      });
    dialog->abortButton()->click();
    // In the round with a question, menuBusy at 0 is not enough: the question must also have been
    // shown and answered.
    ASSERT_TRUE(WaitFor([&] { return state->menuBusy.load() == 0 && (pending == 0 || asked); }));
    test::Pump(50);
    EXPECT_EQ(asked, pending != 0);
    EXPECT_EQ(state->menuBusy.load(), 0);
    // The question has to give the frame back as it found it. In the test before this one it was
    // enabled and is so again; here the batch still needs it disabled.
    EXPECT_FALSE(frame->IsFrameEnabled());
  }
  EXPECT_EQ(discards, 0);
}

TEST_F(RemoteUpdateFlowTest, EndOfTheUpdatesWhileTheQuestionIsOpen) {
  pendingCount = 1;
  RemoteUpdateDialog* dialog = OpenDialog();
  ASSERT_NE(dialog, nullptr);
  bool opened = false;
  // This handler clicks no button. It posts the end of the updates while the box is open, so the
  // flow itself has to close the box.
  WhenModalOpens([&](QWidget*) {
    opened = true;
    ASSERT_TRUE(flow->QuestionOpen());
    Notify(RequestKind::kRemoteAllDone);  // the updates end: the question is closed from outside
  });
  dialog->abortButton()->click();
  // Waits for three things, since the box, the dialog and the flow's own question state need not
  // end in the same step.
  ASSERT_TRUE(WaitFor([&] { return opened && flow->Dialog() == nullptr && !flow->QuestionOpen(); }));
  test::Pump(50);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  // One request is still pending, but a question closed without an answer must not count as "はい".
  EXPECT_EQ(discards, 0);
  EXPECT_EQ(state->menuBusy.load(), 0);
  // A new round of updates starts with a fresh dialog.
  ASSERT_NE(OpenDialog(), nullptr);
  // The old dialog ended with its button disabled by the click; the new one must not inherit that.
  EXPECT_TRUE(flow->Dialog()->abortButton()->isEnabled());
}

TEST_F(RemoteUpdateFlowTest, ABurstOfServedTerminalsIsShownByOneGatheredReload) {
  // Terminals asking for updates end one after another; each result is
  // stored at once, and the list catches up with all of them together.
  constexpr int kServed = 30;
  std::vector<test::RegisterRow> rows;
  for (int i = 0; i < kServed; ++i) {
    char mac[32];
    std::snprintf(mac, sizeof mac, "00:11:22:33:44:%02X", i);
    rows.push_back({"30" + std::to_string(10 + i), "127.000.021." + std::to_string(100 + i), test::Ole(2024, 5, 3), mac});
  }
  Insert(rows);
  view->OnInitialUpdate();
  int fills = 0;
  // The lambda refers to the local counter, so the connection is cut below before the counter goes
  // out of scope.
  const auto filled = QObject::connect(view, &CTerminalView::listFilled, [&] { ++fills; });
  // Posts all 30 messages without running events in between, which is what makes them a burst.
  for (const test::RegisterRow& row : rows) {
    auto block = MakeRequest(state->commMgrThreadId.load(), RequestKind::kRemoteDone, true);
    TargetRecord t;
    t.termId = row.termId;
    t.macAddress = row.mac;
    t.status = 0;
    block->targets->Add(std::move(t));
    state->router.PostToThread(state->uiThreadId.load(), Message{UM_REQUEST, 0, 0, std::move(block)});
  }
  ASSERT_TRUE(WaitFor([&] {
    // A model that is being loaded is not looked at: all_of is true for an empty range, so a list
    // just cleared for the reload would end the wait too early.
    if (view->Loading()) return false;
    const auto& entries = view->Model().Entries();
    return std::all_of(entries.begin(), entries.end(), [](const TerminalEntry& e) { return e.ResultKind == 14; });
  }));
  QObject::disconnect(filled);
  EXPECT_EQ(test::StoredResult(*view, rows.back().termId), std::pair(14, 0));
  // One reload per terminal would keep the register loading for each message.
  EXPECT_LT(fills, kServed / 2);
}

TEST_F(RemoteUpdateFlowTest, OnlyASuccessfulSessionRegistersAnUnknownTerminal) {
  // A failed initial setup names a number the phone never got: no row for it.
  view->OnInitialUpdate();
  struct Served {
    std::string id;
    std::uint32_t ip;
    int status;
  };
  for (const Served& s : {Served{"2500", 0x0a00007f, 1}, Served{"2501", 0x0b00007f, 0}}) {  // 127.0.0.10, .11
    auto block = MakeRequest(state->commMgrThreadId.load(), RequestKind::kRemoteDone, true);
    TargetRecord t;
    t.termId = s.id;
    t.ipAddress = s.ip;
    t.status = static_cast<std::uint16_t>(s.status);
    block->targets->Add(std::move(t));
    state->router.PostToThread(state->uiThreadId.load(), Message{UM_REQUEST, 0, 0, std::move(block)});
  }
  ASSERT_TRUE(WaitFor([&] { return test::StoredResult(*view, "2501") == std::pair(14, 0); }));
  EXPECT_EQ(test::StoredResult(*view, "2500"), std::pair(-1, -1));
}

// ---- With the real engine ----

class RemoteUpdateEngineTest : public test::ViewFixture {
 protected:
  // The fixture's frame would otherwise outlive the members of this class, which are destroyed
  // first. Resetting it here ends the window while the file dialogs and the simulated terminals
  // still exist; the simulator goes last.
  ~RemoteUpdateEngineTest() override {
    tester.reset();
    frame.reset();
    simulator.reset();
  }

  void StartEngine(std::vector<test::SimTerminal> terminals, int tickMs) {
    folder.WriteFile("Config/FTPauth.ini",
                     "[System]\r\nCount=1\r\n[ModelSet1]\r\nMODEL=VX-100\r\nID=vexuser\r\nPW=vexpass\r\n");
    folder.WriteFile("Config/FirmFilePath.ini", "");
    ASSERT_EQ(state->ftpAccounts.Load(folder.Path()), 0);
    state->waitValue = 1;
    state->tickMs = tickMs;
    const std::string toolIp = "127.0.21.30";
    port = test::FreeUdpPort(toolIp);
    ASSERT_NE(port, 0);
    ASSERT_NO_FATAL_FAILURE(test::StartSimulator(simulator, toolIp, port, std::move(terminals)));
    ASSERT_NO_FATAL_FAILURE(test::StartViewEngine(*state, *view, toolIp, port, live));
    commands = new MaintenanceCommands(*view, &files);
    flow = new RemoteUpdateFlow(*view, *commands, *bridge);
    flow->SetPendingAccess({[this] { return live->PendingRemoteCount(); }, [this] { return live->TakePendingRemoteRequests(); }});
  }

  static test::SimTerminal Phone(int last, const std::string& id) {
    test::SimTerminal t;
    t.ip = "127.0.21." + std::to_string(last);
    t.id = id;
    char mac[32];
    std::snprintf(mac, sizeof mac, "00:11:22:33:21:%02X", last);
    t.mac = mac;
    return t;
  }
  static std::string Address(int last) {
    char text[32];
    std::snprintf(text, sizeof text, "127.000.021.%03d", last);
    return text;
  }

  std::vector<std::string> LogLinesWith(const std::string& part) const {
    std::vector<std::string> found;
    const std::string text = Cp932ToUtf8(test::ReadLogs(state->programFolder));
    for (std::size_t at = 0; at < text.size();) {
      std::size_t end = text.find("\r\n", at);
      if (end == std::string::npos) end = text.size();
      const std::string line = text.substr(at, end - at);
      if (line.find(part) != std::string::npos) found.push_back(line);
      at = end + 2;
    }
    return found;
  }

  test::ScriptedFileDialogs files;
  MaintenanceCommands* commands = nullptr;
  RemoteUpdateFlow* flow = nullptr;
  CCommMgrThread* live = nullptr;
  std::unique_ptr<test::TermsimProcess> simulator;
  std::uint16_t port = 0;
};

TEST_F(RemoteUpdateEngineTest, ARegisteredTerminalGetsAllItsFiles) {
  const test::SimTerminal phone = Phone(31, "2131");
  StartEngine({phone}, 5);
  Insert({{"2131", Address(31), test::Ole(2024, 5, 3), phone.mac, 5, 6}});
  view->OnInitialUpdate();
  // One file of each of the three kinds, named after the terminal ID. They must exist before the
  // terminal asks for its update.
  folder.WriteFile("Data/Sys/vex_sys2131.ini", "[SIP]\r\nSipAddress=2131\r\n");
  folder.WriteFile("Data/User/vex_user2131.ini", "[U]\r\n");
  folder.WriteFile("Data/Dial/vex_dial2131.csv", "1,2\r\n");

  // What the dialog shows, seen as each status block arrives.
  std::vector<QString> shown;
  // These hooks are set after StartEngine has made the flow. Each one hands its call on, so the
  // dialog behaves as usual while the test also records what it shows.
  MaintenanceCommands::RemoteUpdateHooks hooks;
  hooks.begin = [&] { flow->OnBegin(); };
  hooks.finished = [&] { flow->OnFinished(); };
  hooks.abort = [&] { flow->OnAbort(); };
  hooks.lines = [&](TextLinesBlock& lines) {
    // The flow goes first, so that the text read next is the one this block has put into the
    // dialog.
    flow->OnLines(lines);
    if (flow->Dialog() != nullptr) shown.push_back(flow->Dialog()->line(0)->text());
  };
  commands->SetRemoteUpdateHooks(hooks);

  ASSERT_TRUE(simulator->SendUpdateRequest(phone.ip, 5, 4, {"01012000000000", "01012000000000", "01012000000000"}));
  ASSERT_TRUE(WaitFor([&] { return !shown.empty(); }, 20000));
  EXPECT_EQ(shown.front(), QStringLiteral("端末ID:2131 全てのファイル"));
  // The stored result and the closed dialog are waited for together, because they come from
  // separate notifications.
  ASSERT_TRUE(WaitFor([&] { return test::StoredResult(*view, "2131") == std::pair{14, 0} && flow->Dialog() == nullptr; },
                      30000));
  EXPECT_EQ(simulator->RecordsWhere({{"event", "file_received"}, {"terminal", phone.ip}}).size(), 3u);
  // The terminal records its restart after the tool has stored the result.
  EXPECT_TRUE(WaitFor([&] { return !simulator->RecordsWhere({{"event", "restart"}, {"terminal", phone.ip}}).empty(); }));
  // The wait above proves at least one restart; this proves that there was no second one.
  EXPECT_EQ(simulator->RecordsWhere({{"event", "restart"}, {"terminal", phone.ip}}).size(), 1u);
  EXPECT_EQ(LogLinesWith("Ope14:").size(), 7u);
  EXPECT_EQ(state->engineBusy.load(), 0);
}

TEST_F(RemoteUpdateEngineTest, DiscardedRequestsGetNothingMore) {
  // Five terminals hold the slots (RemoteOpen unanswered for 900 ticks); two
  // more wait. "はい" drops the two; the five run to their end.
  std::vector<test::SimTerminal> phones;
  for (int i = 0; i < 7; ++i) {
    test::SimTerminal t = Phone(32 + i, "21" + std::to_string(32 + i));
    if (i < 5) t.open = "none";
    phones.push_back(t);
  }
  StartEngine(phones, 10);
  std::vector<test::RegisterRow> rows;
  for (const auto& t : phones) {
    rows.push_back({t.id, Address(std::stoi(t.ip.substr(t.ip.rfind('.') + 1))), test::Ole(2024, 5, 3), t.mac});
    folder.WriteFile("Data/Sys/vex_sys" + t.id + ".ini", "[SIP]\r\n");
  }
  Insert(rows);
  view->OnInitialUpdate();
  for (const auto& t : phones) {
    ASSERT_TRUE(simulator->SendUpdateRequest(t.ip, 1, 1, {"01012000000000", "", ""}));
    // The register check runs on this thread: wait with the events running.
    ASSERT_TRUE(WaitFor([&] {
      return simulator->RecordsWhere({{"event", "udp_in"}, {"code", "0x0050"}, {"terminal", t.ip}}).size() == 1;
    }));
  }
  ASSERT_TRUE(WaitFor([&] { return live->PendingRemoteCount() == 2 && flow->Dialog() != nullptr; }));
  EXPECT_EQ(state->engineBusy.load(), 5);
  // Accepted, nothing has ended yet: every one of them is shown in progress.
  for (const auto& t : phones) EXPECT_EQ(test::StoredResult(*view, t.id), std::pair(14, SessionError::kRunning)) << t.id;
  EXPECT_TRUE(WaitFor([&] { return test::ShownResult(*view, phones[6].id) == "ﾘﾓｰﾄﾌｧｲﾙ書込 (処理中)"; }));
  // Closing is refused while the slots are in use.
  bool closed = false;
  const auto watch = QObject::connect(frame.get(), &CMainFrame::closed, [&] { closed = true; });
  frame->RequestClose();
  QObject::disconnect(watch);
  EXPECT_FALSE(closed);

  WhenModalOpens([](QWidget* modal) { qobject_cast<AppMessageBox*>(modal)->yesButton()->click(); });
  flow->Dialog()->abortButton()->click();
  ASSERT_TRUE(WaitFor([&] { return live->PendingRemoteCount() == 0 && state->menuBusy.load() == 0; }));
  // The five end without an answer, the dialog closes, and the two dropped
  // terminals never see a session.
  ASSERT_TRUE(WaitFor([&] { return flow->Dialog() == nullptr && state->engineBusy.load() == 0; }, 30000));
  for (int i = 5; i < 7; ++i)
    EXPECT_TRUE(simulator->RecordsWhere({{"event", "udp_in"}, {"name", "RemoteOpen"}, {"terminal", phones[i].ip}})
                    .empty());
  // Each session stores how it ended; each discarded request is cancelled.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(test::StoredResult(*view, phones[i].id), std::pair(14, 3)) << phones[i].id;
  for (int i = 5; i < 7; ++i) EXPECT_EQ(test::StoredResult(*view, phones[i].id), std::pair(14, 7)) << phones[i].id;
}

}  // namespace
}  // namespace vx
