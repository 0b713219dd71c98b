// extras.sqlite refusing writes while the program runs (another connection
// holds its write lock beyond the busy timeout): the user gets one box, the
// first time, never inside another modal box; the verification window and
// the audit check say how many rows this run could not store.
#include <QDialog>
#include <QLabel>

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "app/codes.h"
#include "app/terminal_report.h"
#include "extras/audit_trail.h"
#include "extras/extras_hub.h"
#include "extras/extras_store.h"
#include "maintenance_fixture.h"
#include "support/store_lock.h"
#include "ui/extras/audit_window.h"
#include "ui/extras/extras_ui.h"
#include "ui/extras/verification_window.h"
#include "ui_test_util.h"
#include "view_fixture.h"

namespace vx {
namespace {

using test::WaitFor;

constexpr char kBoxStart[] = "拡張データ (extras.sqlite) に書き込めませんでした。";

class ExtrasStoreFailureTest : public test::ViewFixture {
 protected:
  ExtrasStoreFailureTest() {
    folder.WriteFile("Config/Extras.ini", "[Extras]\r\nEnabled=1\r\n");
    view->OnInitialUpdate();
    commands = new MaintenanceCommands(*view, &files);
    std::string error;
    hub = ExtrasHub::Start(folder.Path(), error);
    EXPECT_NE(hub, nullptr) << error;
    extras = new ExtrasUi(*hub, *view, *commands, &files);
    messages.Clear();
  }
  ~ExtrasStoreFailureTest() override {
    delete extras;
    hub.reset();
  }
  // One verification row that the locked store cannot take.
  void LoseOneRow(std::int64_t id) {
    test::StoreLock lock(hub->Store().Path());
    ASSERT_TRUE(lock.Held());
    VerificationEntry e;
    e.id = id;
    e.termId = "5301";
    hub->Store().PutVerification(e);
    hub->Store().Flush();
  }
  std::vector<test::ScriptedMessageService::Call> StoreBoxes() const {
    std::vector<test::ScriptedMessageService::Call> boxes;
    for (const auto& c : messages.Calls())
      if (c.text.rfind(kBoxStart, 0) == 0) boxes.push_back(c);
    return boxes;
  }
  void PostReport() {
    auto block = std::make_unique<RequestBlock>(kNoThread, RequestKind::kTerminalReport);
    auto report = std::make_unique<TerminalReport>();
    report->TermID = "R1";
    report->UserInfo1 = "00:22:00:00:00:01";
    report->IPAddr = 0x0100160Au;
    report->MachineName = "VX-200";
    block->extra = std::move(report);
    state->router.PostToThread(state->uiThreadId.load(), UM_REQUEST, 0, std::move(block));
  }

  test::ScriptedFileDialogs files;
  MaintenanceCommands* commands = nullptr;
  std::unique_ptr<ExtrasHub> hub;
  ExtrasUi* extras = nullptr;
};

TEST_F(ExtrasStoreFailureTest, OneBoxForTheRunShownOnlyOnceNoModalBoxIsOpen) {
  view->OnCommand(ID_EXTRAS_VERIFICATIONS);
  ASSERT_NE(extras->Window(), nullptr);
  QLabel* summary = extras->Window()->findChild<QLabel*>(QStringLiteral("summary"));
  EXPECT_EQ(summary->text().indexOf(QStringLiteral("記録できませんでした")), -1);

  QDialog modal(frame.get());
  modal.setModal(true);
  modal.show();
  ASSERT_TRUE(WaitFor([] { return QApplication::activeModalWidget() != nullptr; }));
  ASSERT_NO_FATAL_FAILURE(LoseOneRow(1));
  ASSERT_TRUE(WaitFor([&] { return extras->StoreBoxWaiting(); }));
  test::Pump(300);  // past a retry of the waiting box
  EXPECT_TRUE(StoreBoxes().empty()) << "not over another modal box";
  modal.close();
  ASSERT_TRUE(WaitFor([&] { return !StoreBoxes().empty(); }));
  auto boxes = StoreBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].text.find(hub->Store().Path()), std::string::npos) << boxes[0].text;
  EXPECT_NE(boxes[0].text.find("database is locked"), std::string::npos) << boxes[0].text;
  EXPECT_EQ(boxes[0].type & MB_ICONMASK, static_cast<unsigned>(MB_ICONSTOP));
  EXPECT_NE(summary->text().indexOf(QStringLiteral("この実行中に 1 件を記録できませんでした")), -1)
      << summary->text().toStdString();

  // Later losses: counted and named, no second box.
  ASSERT_NO_FATAL_FAILURE(LoseOneRow(2));
  ASSERT_TRUE(WaitFor([&] { return summary->text().contains(QStringLiteral("この実行中に 2 件")); }));
  test::Pump(300);
  EXPECT_EQ(StoreBoxes().size(), 1u);

  // The chain as stored is intact; the check says what this run could not store.
  hub->Audit().Record(AuditOperation::kExtrasOn, "after");
  hub->Audit().Flush();
  AuditWindow audit(hub->Audit(), messages, files, folder.Path());
  audit.CheckChain();
  const std::string said = audit.CheckLabel()->text().toStdString();
  EXPECT_EQ(said.rfind("検査OK", 0), 0u) << said;
  EXPECT_NE(said.find("この実行中に 2 件を記録できませんでした"), std::string::npos) << said;
}

// The loss is heard while the handler of an engine message shows its own box
// (a register that refuses the report): the extras' box follows it, not inside.
TEST_F(ExtrasStoreFailureTest, ABoxOfAnEngineMessagesHandlerIsClosedFirst) {
  Exec("PRAGMA query_only=1");
  int nestedBoxes = 0;
  bool heard = false;
  int open = 0;
  messages.WhileOpen([&](const test::ScriptedMessageService::Call& call) {
    if (++open > 1) ++nestedBoxes;
    if (call.caption == "DB Error") {
      LoseOneRow(1);
      heard = WaitFor([&] { return extras->StoreBoxWaiting(); });
      test::Pump(300);
    }
    --open;
  });
  PostReport();
  ASSERT_TRUE(WaitFor([&] { return !StoreBoxes().empty(); }, 30000));
  messages.WhileOpen(nullptr);
  EXPECT_TRUE(heard);
  EXPECT_EQ(nestedBoxes, 0);
  ASSERT_EQ(messages.Calls().size(), 2u);
  EXPECT_EQ(messages.Calls()[0].caption, "DB Error");
  EXPECT_EQ(StoreBoxes().size(), 1u);
}

}  // namespace
}  // namespace vx
