// The verification's information query through the real engine: a phone that
// reports only when asked comes back from an application write, the hub asks
// for it, the query goes out as 端末情報取得's request without a question or a
// progress dialog, the phone is judged 「一致」, and the register and the log
// hold what the menu's own query leaves there.
// Loopback 127.0.53.20-21.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/codes.h"
#include "app/log.h"
#include "engine_fixture.h"
#include "extras/extras_hub.h"
#include "maintenance_fixture.h"
#include "platform/cp932.h"
#include "platform/local_time.h"
#include "ui/common/progress_dialog.h"
#include "ui/extras/extras_ui.h"
#include "ui/extras/verification_query_queue.h"
#include "ui_test_util.h"
#include "view_fixture.h"
#include "support/program_file.h"

namespace vx {
namespace {

using test::WaitFor;

class ExtrasQueryTest : public test::ViewFixture {
 protected:
  ~ExtrasQueryTest() override {
    tester.reset();
    frame.reset();  // the list, its engine threads and the extras' windows
    state->observer = nullptr;
    hub.reset();
    simulator.reset();
  }

  // Lines of the day's log from `from` on, without their time stamp.
  std::vector<std::string> LogFrom(std::size_t from, const std::string& needle) const {
    std::vector<std::string> lines;
    std::ifstream in(LogFilePath(state->programFolder, GetLocalTime()), std::ios::binary);
    const std::string text = Cp932ToUtf8(std::string(std::istreambuf_iterator<char>(in), {}));
    std::size_t start = 0, index = 0;
    while (start < text.size()) {
      std::size_t end = text.find("\r\n", start);
      if (end == std::string::npos) end = text.size();
      const std::string line = text.substr(start, end - start);
      if (index++ >= from && line.find(needle) != std::string::npos) lines.push_back(line.substr(16));
      start = end + 2;
    }
    return lines;
  }
  std::size_t LogSize() const { return LogFrom(0, "").size(); }

  std::unique_ptr<test::TermsimProcess> simulator;
  std::unique_ptr<ExtrasHub> hub;
  test::ScriptedFileDialogs files;
  std::uint16_t port = 0;
};

TEST_F(ExtrasQueryTest, APhoneThatOnlyAnswersIsQueriedAfterItsWriteAndJudgedAMatch) {
  const std::string toolIp = "127.0.53.20";
  folder.WriteFile("Config/FTPauth.ini",
                   "[System]\r\nCount=1\r\n[ModelSet1]\r\nMODEL=VX-100\r\nID=vexuser\r\nPW=vexpass\r\n");
  folder.WriteFile("Config/Extras.ini",
                   "[Extras]\r\nEnabled=1\r\n[Verify]\r\nReportWaitSec=1\r\nQueryRounds=2\r\nQueryIntervalSec=60\r\n");
  folder.WriteFile("Apli/app_v2.s", test::ProgramFile("A2.01"));
  ASSERT_EQ(state->ftpAccounts.Load(folder.Path()), 0);
  state->waitValue = 1;
  state->tickMs = 20;
  port = test::FreeUdpPort(toolIp);
  ASSERT_NE(port, 0);
  Exec("UPDATE ConfigInfo SET UDPPort=" + std::to_string(port) + ", FTPMode=1");
  Insert({{"5321", "127.000.053.021", test::Ole(2024, 3, 1), "00:53:00:00:00:21"}});

  test::SimTerminal phone;
  phone.ip = "127.0.53.21";
  phone.id = "5321";
  phone.mac = "00:53:00:00:00:21";
  phone.firmware = "fw_ok:0";
  phone.fwDelaySeconds = 0.2;
  phone.queryOnly = true;
  ASSERT_NO_FATAL_FAILURE(test::StartSimulator(simulator, toolIp, port, {phone}));

  std::string error;
  hub = ExtrasHub::Start(folder.Path(), error);
  ASSERT_NE(hub, nullptr) << error;
  state->observer = hub.get();
  CCommMgrThread* live = nullptr;
  ASSERT_NO_FATAL_FAILURE(test::StartViewEngine(*state, *view, toolIp, port, live));
  auto* commands = new MaintenanceCommands(*view, &files);
  auto* extras = new ExtrasUi(*hub, *view, *commands, &files);
  view->OnInitialUpdate();

  // The application write, from the menu.
  test::SelectTerminals(*view, {"5321"});
  files.Answer(folder / "Apli/app_v2.s");
  state->menuBusy.store(1);  // the menu was open
  view->OnCommand(ID_WRITE_APP);
  ASSERT_TRUE(WaitFor([&] { return frame->IsFrameEnabled() && !view->Progress().IsOpen(); }, 60000));
  EXPECT_EQ(test::StoredResult(*view, "5321"), std::make_pair(ResultKind::kWriteApp, 0));
  const std::size_t questions = messages.Calls().size();
  const std::size_t logBefore = LogSize();

  // Silent after its restart: after T1 the hub asks, and the answer judges it.
  std::vector<VerificationEntry> rows;
  ASSERT_TRUE(WaitFor(
      [&] {
        rows = hub->Store().ReadVerifications(false);
        return rows.size() == 1 && rows[0].verdict != Verdict::kPending && !extras->Queries().Running() &&
               !LogFrom(logBefore, "端末ID:5321 ").empty();
      },
      60000));
  EXPECT_EQ(rows[0].verdict, Verdict::kMatch);
  EXPECT_EQ(rows[0].expected, "A2.01");
  EXPECT_EQ(rows[0].reported, "A2.01");
  // It was asked: the query's own log line is there (the wait above), and the
  // answer came while that query ran, so the round has not ended in the entry.
  EXPECT_LE(rows[0].roundsSent, 1);
  // Nothing was asked and nothing took the window.
  EXPECT_EQ(messages.Calls().size(), questions);
  EXPECT_TRUE(frame->IsFrameEnabled());
  ASSERT_TRUE(WaitFor([&] { return !view->Loading() && !view->ReloadDue(); }));
  const std::pair<int, int> stored = test::StoredResult(*view, "5321");
  const std::vector<std::string> backgroundLines = LogFrom(logBefore, "端末ID:5321 ");

  // The menu's own query on the same phone leaves the same result and log line.
  const std::size_t menuLogBefore = LogSize();
  ASSERT_TRUE(WaitFor([&] { return state->menuBusy.load() == 0; }));
  state->menuBusy.store(1);
  view->OnCommand(ID_GET_TERMINAL_INFO);
  ASSERT_TRUE(WaitFor([&] { return frame->IsFrameEnabled() && !view->Progress().IsOpen(); }, 60000));
  EXPECT_EQ(test::StoredResult(*view, "5321"), stored);
  EXPECT_EQ(stored, std::make_pair(ResultKind::kInfoQuery, 0));
  EXPECT_EQ(LogFrom(menuLogBefore, "端末ID:5321 "), backgroundLines);
  EXPECT_FALSE(backgroundLines.empty());
}

}  // namespace
}  // namespace vx
