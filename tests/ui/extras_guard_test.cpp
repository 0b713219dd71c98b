// The extras' guard: with the switch on, a fleet-wide command on more
// terminals than [Guard] Threshold asks a second question after its own
// confirmation, and "いいえ" (its default) ends it with no request; off, the
// maintenance commands never ask it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/codes.h"
#include "extras/extras_hub.h"
#include "maintenance_fixture.h"
#include "ui/common/progress_dialog.h"
#include "ui_test_util.h"
#include "ui/extras/extras_guard.h"
#include "ui/extras/extras_ui.h"
#include "view_fixture.h"

namespace vx {
namespace {

constexpr int kThreshold = 3;
const char kGuardCaption[] = "一括操作の確認";

class ExtrasGuardTest : public test::ViewFixture {
 protected:
  ExtrasGuardTest() {
    std::vector<test::RegisterRow> rows;
    for (int i = 0; i < 6; ++i)
      rows.push_back({"G" + std::to_string(100 + i), "192.168.010.0" + std::to_string(10 + i), test::Ole(2024, 3, 1),
                      "00:47:00:00:00:0" + std::to_string(i)});
    Insert(rows);
    folder.WriteFile("Boot/boot_v2.s", "S0\r\n");
    folder.WriteFile("Data/Sys/common.ini", "[SIP]\r\n");
    view->OnInitialUpdate();
    commands = new MaintenanceCommands(*view, &files);
  }
  ~ExtrasGuardTest() override {
    delete extras;  // before the hub it was installed on
    hub.reset();
  }
  void SwitchOn() {
    folder.WriteFile("Config/Extras.ini", "[Extras]\r\nEnabled=1\r\n[Guard]\r\nThreshold=" +
                                              std::to_string(kThreshold) + "\r\n");
    std::string error;
    hub = ExtrasHub::Start(folder.Path(), error);
    ASSERT_NE(hub, nullptr) << error;
    extras = new ExtrasUi(*hub, *view, *commands, &files);
  }
  void Select(int count) {
    std::vector<std::string> ids;
    for (int i = 0; i < count; ++i) ids.push_back("G" + std::to_string(100 + i));
    test::SelectTerminals(*view, ids);
  }
  std::size_t Requests() {
    std::size_t n = 0;
    for (const Message& m : manager->Take()) n += m.number == UM_REQUEST;
    return n;
  }
  std::vector<test::ScriptedMessageService::Call> GuardCalls() const {
    std::vector<test::ScriptedMessageService::Call> calls;
    for (const auto& c : messages.Calls())
      if (c.caption == kGuardCaption) calls.push_back(c);
    return calls;
  }
  // Answers the command's file dialog where it has one.
  void PrepareFile(int id) {
    if (id == ID_WRITE_BOOT) files.Answer(folder / "Boot/boot_v2.s");
    if (id == ID_WRITE_COMMON_SYS) files.Answer(folder / "Data/Sys/common.ini");
  }

  test::ScriptedFileDialogs files;
  MaintenanceCommands* commands = nullptr;
  std::unique_ptr<ExtrasHub> hub;
  ExtrasUi* extras = nullptr;
};

TEST(ExtrasGuardText, NamesTheCountAndOnlyGuardsFleetWideCommands) {
  EXPECT_EQ(BulkGuardText(34), "選択中の 34 台の端末に対して実行します。\n本当によろしいですか？");
  for (int id : {ID_RESTART, ID_FORCE_CLOSE, ID_WRITE_BOOT, ID_WRITE_APP, ID_WRITE_SYS, ID_WRITE_USER, ID_WRITE_DIAL,
                 ID_WRITE_COMMON_SYS, ID_WRITE_COMMON_USER})
    EXPECT_TRUE(IsGuardedCommand(id)) << id;
  for (int id : {ID_GET_TERMINAL_INFO, ID_READ_SYS, ID_READ_USER, ID_READ_DIAL, ID_INITIAL_SETUP, ID_TERMINAL_DELETE})
    EXPECT_FALSE(IsGuardedCommand(id)) << id;
}

TEST_F(ExtrasGuardTest, AboveTheThresholdTheSecondQuestionComesAfterTheConfirmation) {
  ASSERT_NO_FATAL_FAILURE(SwitchOn());
  const int commandsGuarded[] = {ID_RESTART, ID_FORCE_CLOSE, ID_WRITE_BOOT, ID_WRITE_SYS, ID_WRITE_COMMON_SYS};
  for (int id : commandsGuarded) {
    for (int count : {kThreshold - 1, kThreshold, kThreshold + 1}) {
      SCOPED_TRACE(testing::Message() << "command " << id << ", " << count << " terminals");
      messages.Clear();
      manager->Take();
      Select(count);
      PrepareFile(id);
      view->OnCommand(id);
      const auto guard = GuardCalls();
      if (count <= kThreshold) {
        EXPECT_TRUE(guard.empty());
        EXPECT_EQ(Requests(), 1u);
      } else {
        ASSERT_EQ(guard.size(), 1u);
        EXPECT_EQ(guard[0].text, BulkGuardText(static_cast<std::size_t>(count)));
        EXPECT_EQ(guard[0].type, MB_ICONEXCLAMATION | MB_YESNO | MB_DEFBUTTON2);  // "いいえ" is the default
        // Asked after every question of the command itself.
        EXPECT_EQ(messages.Calls().back().caption, kGuardCaption);
        EXPECT_GE(messages.Calls().size(), 2u);
        EXPECT_EQ(Requests(), 1u);  // answered "はい"
      }
      // The posted batch is ended as the manager would end it.
      if (view->Progress().IsOpen()) {
        auto end = MakeRequest(manager->Id(), RequestKind::kQueryEnd, true);
        end->targets->progressWindow = view->Progress().Handle();
        end->targets->done = 0;
        state->router.PostToThread(state->uiThreadId.load(), Message{UM_REQUEST, 0, 0, std::move(end)});
        ASSERT_TRUE(test::WaitFor([&] { return !view->Progress().IsOpen(); }));
      }
    }
  }
}

TEST_F(ExtrasGuardTest, NoEndsTheCommandAsTheConfirmationsNoDoes) {
  ASSERT_NO_FATAL_FAILURE(SwitchOn());
  for (int id : {ID_RESTART, ID_WRITE_BOOT}) {
    SCOPED_TRACE(id);
    messages.Clear();
    Select(kThreshold + 2);
    PrepareFile(id);
    messages.Answer(IDYES);  // the command's own confirmation
    messages.Answer(IDNO);   // the guard
    view->OnCommand(id);
    ASSERT_EQ(GuardCalls().size(), 1u);
    EXPECT_EQ(GuardCalls()[0].text, BulkGuardText(kThreshold + 2));
    EXPECT_EQ(Requests(), 0u);
    EXPECT_TRUE(frame->IsFrameEnabled());
    EXPECT_FALSE(view->Progress().IsOpen());
  }
  // Not a fleet-wide command: never asked, whatever the count.
  messages.Clear();
  Select(6);
  view->OnCommand(ID_GET_TERMINAL_INFO);
  EXPECT_TRUE(GuardCalls().empty());
  EXPECT_EQ(Requests(), 1u);
}

TEST_F(ExtrasGuardTest, WithTheExtrasOffNothingIsAsked) {
  // No hub and no installer: the maintenance commands as they are.
  for (int id : {ID_RESTART, ID_FORCE_CLOSE, ID_WRITE_BOOT}) {
    SCOPED_TRACE(id);
    messages.Clear();
    Select(6);
    PrepareFile(id);
    view->OnCommand(id);
    EXPECT_TRUE(GuardCalls().empty());
    EXPECT_EQ(messages.Calls().size(), 1u);  // the command's own confirmation only
    EXPECT_EQ(Requests(), 1u);
    auto end = MakeRequest(manager->Id(), RequestKind::kQueryEnd, true);
    end->targets->progressWindow = view->Progress().Handle();
    state->router.PostToThread(state->uiThreadId.load(), Message{UM_REQUEST, 0, 0, std::move(end)});
    ASSERT_TRUE(test::WaitFor([&] { return !view->Progress().IsOpen(); }));
  }
}

}  // namespace
}  // namespace vx
