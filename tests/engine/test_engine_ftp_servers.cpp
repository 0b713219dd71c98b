// The engine against FTP servers that behave as some real ones do: a login
// whose reply takes longer than the connect time-out, and a download cut short
// that the server still ends with 226. Loopback block 127.0.40.x.
#include <gtest/gtest.h>

#include <filesystem>

#include "test_comm_mgr_harness.h"

namespace vx::test {
namespace {

const std::string kServerBytes = "[SIP]\r\nSipAddress=2002\r\nDisplayName=ABCDEFGH\r\n";
const std::string kOldBytes = "OLD\r\n";

TEST(EngineFtpServers, SlowLoginReadsWithOnePasswordAndAShortDownloadFails) {
  SimTerminal slow = Terminal("127.0.40.1", "SLOW1");
  SimTerminal cut = Terminal("127.0.40.2", "CUT2");
  cut.ftp = "truncate";
  slow.files = cut.files = {{"vex_sys.ini", kServerBytes}};
  TermsimConfig sim;
  sim.terminals = {slow, cut};
  // No time-out override: a setting-file read waits 10 s for each reply.
  EngineHarness h(sim);
  ASSERT_TRUE(h.simulatorReady);
  ASSERT_TRUE(h.simulator->Command(R"({"cmd":"set","ip":"127.0.40.1","login_delay":6})"));
  ASSERT_EQ(h.simulator->WaitForRecords({{"event", "set"}}, 1).size(), 1u);

  std::vector<TargetRecord> targets;
  for (const SimTerminal& t : {slow, cut}) {
    h.folder.WriteFile("Data/Sys/vex_sys" + t.id + ".ini", kOldBytes);
    targets.push_back(Target(t, h.folder / ("Data/Sys/vex_sys" + t.id + ".ini")));
  }
  h.Request(RequestKind::kReadSystem, std::move(targets));
  auto answer = h.Ui().Take(RequestKind::kReadSystemDone, 60s);
  ASSERT_NE(answer, nullptr);
  ASSERT_EQ(answer->targets->size(), 2u);

  // The slow login succeeded, with the password sent once.
  EXPECT_EQ(answer->targets->targets[0]->status, 0);
  EXPECT_EQ(h.folder.ReadFile("Data/Sys/vex_sysSLOW1.ini"), kServerBytes);
  EXPECT_EQ(h.simulator->RecordsWhere({{"event", "ftp_login_delay"}, {"terminal", slow.ip}}).size(), 1u);
  EXPECT_EQ(h.simulator->RecordsWhere({{"event", "ftp_command"}, {"terminal", slow.ip}, {"command", "PASS"}}).size(),
            1u);

  // Half the file came, closed with 226: a failed transfer, the old file kept.
  EXPECT_EQ(answer->targets->targets[1]->status, 6);
  EXPECT_EQ(h.simulator->RecordsWhere({{"event", "ftp_truncated"}, {"terminal", cut.ip}}).size(), 1u);
  EXPECT_EQ(h.folder.ReadFile("Data/Sys/vex_sysCUT2.ini"), kOldBytes);
  EXPECT_FALSE(std::filesystem::exists(h.folder / "Data/Sys/vex_sysCUT2.ini.tmp"));
  EXPECT_EQ(h.LogLinesWith({"Err04:", "端末ID:CUT2 ", "FTP通信エラー"}).size(), 1u);
}

}  // namespace
}  // namespace vx::test
