// Initial setup through the running engine: unconfigured terminals ("ERROR")
// asking while the mode is on get the next free numbers in generated system
// files; a missing, doubled or faulty definition drops the request after
// 0x0050; pending firmware goes first and takes no number; no more of them
// are accepted than numbers are free; a failed session gives its number
// back. Loopback block
// 127.0.25.1-39 (the window tests of initial setup take 40-59).
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "engine/remote_evaluation.h"
#include "platform/cp932.h"
#include "platform/file_util.h"
#include "test_comm_mgr_harness.h"

namespace vx::test {
namespace {

// The test files convert this text to CP932 before writing it, to agree with the encoding it
// declares. The default holds a line break: the generated file carries "2.10" from before it and
// nothing of "rest". There is no SIP section here, so the SipAddress block in the expected files
// comes from the engine.
const std::string kDefinition =
    "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\r\n<DISP>\r\n <section key=\"Version\" name=\"版\">\r\n"
    "  <data><key>Version</key><name>版</name><inputtype>6</inputtype><inputrule>0</inputrule>"
    "<default>2.10\r\nrest</default></data>\r\n </section>\r\n</DISP>\r\n";

SimTerminal Unconfigured(int last) {
  SimTerminal t = Terminal("127.0.25." + std::to_string(last), "ERROR");
  char mac[32];
  std::snprintf(mac, sizeof mac, "00:11:22:33:25:%02X", last);
  t.mac = mac;
  return t;
}

// Plays the list view for an unconfigured terminal: it is not in the
// register, so the flag stays as the manager set it.
TerminalRequestRecord PassLookup(EngineHarness& h) {
  auto block = h.Ui().Take(RequestKind::kRemoteLookup);
  EXPECT_NE(block, nullptr);
  // The function returns a value, so ASSERT_NE cannot be used here; a lookup that never comes
  // yields a default record after the recorded failure.
  if (!block) return {};
  auto* record = dynamic_cast<TerminalRequestRecord*>(block->remoteRequest.get());
  // Copied before the post below: the record belongs to the block, and the block is moved away
  // with the answer.
  TerminalRequestRecord seen = *record;
  // The request block itself goes back as the answer, with just its kind changed, so the manager's
  // verdict and flags return untouched.
  block->kind = RequestKind::kRemoteLookupAnswer;
  h.Post(UM_REQUEST, std::move(block));
  return seen;
}

// The mode flag is set last, once the pool of numbers exists; if Begin refuses, the mode stays as
// it was. Start "2500" with range "4" covers 2500 to 2503, less the numbers in use.
void StartMode(EngineHarness& h, const std::string& start, const std::string& range,
               std::vector<std::int32_t> used) {
  h.manager->InitialSetup().SetStart(start, range);
  ASSERT_TRUE(h.manager->InitialSetup().Begin(used, static_cast<long>(used.size())));
  h.state.initialSetupMode = 1;
}

TEST(InitialSetupEngine, UnconfiguredTerminalsGetDistinctAddresses) {
  TermsimConfig sim;
  for (int i = 1; i <= 3; ++i) sim.terminals.push_back(Unconfigured(i));
  EngineHarness h(sim);
  ASSERT_TRUE(h.simulatorReady);
  h.folder.WriteFile("Config/FirmFilePath.ini", "");
  h.folder.WriteFile("Config/Sys/sysconfig_VX-100_v1.xml", Utf8ToCp932(kDefinition));
  StartMode(h, "2500", "4", {2501});  // 2501 is taken: 2500, 2502, 2503 remain

  std::set<std::string> addresses;
  for (const SimTerminal& t : sim.terminals) {
    ASSERT_TRUE(h.simulator->SendUpdateRequest(t.ip, 9, 1, {"", "", ""}));
    const TerminalRequestRecord seen = PassLookup(h);
    EXPECT_EQ(seen.verdict, kVerdictInitialSetup);
    EXPECT_EQ(seen.registered, 1);
    ASSERT_EQ(h.simulator->WaitForRecords({{"event", "udp_in"}, {"code", "0x0050"}, {"terminal", t.ip}}, 1).size(), 1u);
  }
  ASSERT_EQ(h.Ui().WaitCount(RequestKind::kRemoteDone, 3, 60s), 3u);
  for (auto& done : h.Ui().TakeAll(RequestKind::kRemoteDone)) {
    const TargetRecord& target = *done->targets->targets[0];
    EXPECT_EQ(target.status, 0);
    addresses.insert(target.termId);
    const std::string local = h.folder / ("Data/Sys/vex_sys" + target.termId + ".ini");
    const std::string expected = "Version=2.10\r\n\r\n[SIP]\r\nSipAddress=" + target.termId + "\r\n";
    EXPECT_EQ(h.folder.ReadFile("Data/Sys/vex_sys" + target.termId + ".ini"), expected);
    FileStamp stamp;
    ASSERT_TRUE(FileStampRecord(stamp, local));
    bool arrived = false;
    for (const SimTerminal& t : sim.terminals)
      arrived = arrived || h.simulator->TerminalFile(t.ip, "vex_sys" + stamp.stamp + ".ini").value_or("") == expected;
    EXPECT_TRUE(arrived) << target.termId;
  }
  EXPECT_EQ(addresses, (std::set<std::string>{"2500", "2502", "2503"}));
  EXPECT_EQ(h.manager->InitialSetup().FreeCount(), 0);
  for (const SimTerminal& t : sim.terminals) {
    const auto closes = h.simulator->RecordsWhere({{"event", "udp_in"}, {"name", "RemoteClose"}, {"terminal", t.ip}});
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(closes[0].at("close_mode"), "1");
  }
  EXPECT_FALSE(std::filesystem::exists(h.folder / "Data/TmpData.ini"));

  // With no number left, the next one is refused as busy and gets no file:
  // a file with "ERROR" as its address would make the phone look configured.
  h.simulator->SendUpdateRequest(sim.terminals[0].ip, 10, 1, {"", "", ""});
  EXPECT_EQ(PassLookup(h).verdict, kRefuseBusy);
  EXPECT_EQ(h.simulator->WaitForRecords({{"event", "udp_in"}, {"code", "0x0058"}, {"terminal", sim.terminals[0].ip}}, 1)
                .size(),
            1u);
  EXPECT_EQ(h.manager->PendingRemoteCount(), 0);
  EXPECT_FALSE(std::filesystem::exists(h.folder / "Data/Sys/vex_sysERROR.ini"));
  EXPECT_EQ(h.simulator->RecordsWhere({{"event", "udp_in"}, {"name", "RemoteOpen"}}).size(), 3u);
}

TEST(InitialSetupEngine, AcceptsNoMoreUnconfiguredTerminalsThanFreeNumbers) {
  // Two numbers, three terminals asking at once: the third is refused before
  // anything is promised to it, also while the first two still wait.
  TermsimConfig sim;
  for (int i = 31; i <= 33; ++i) {
    SimTerminal t = Unconfigured(i);
    t.open = "none";  // the sessions hold their numbers until the test ends
    sim.terminals.push_back(t);
  }
  EngineHarness h(sim);
  ASSERT_TRUE(h.simulatorReady);
  h.folder.WriteFile("Config/FirmFilePath.ini", "");
  h.folder.WriteFile("Config/Sys/sysconfig_VX-100_v1.xml", Utf8ToCp932(kDefinition));
  StartMode(h, "2500", "2", {});
  for (const SimTerminal& t : sim.terminals) ASSERT_TRUE(h.simulator->SendUpdateRequest(t.ip, 9, 1, {"", "", ""}));
  std::vector<std::uint16_t> verdicts;
  for (int i = 0; i < 3; ++i) verdicts.push_back(PassLookup(h).verdict);
  EXPECT_EQ(verdicts, (std::vector<std::uint16_t>{kVerdictInitialSetup, kVerdictInitialSetup, kRefuseBusy}));
  EXPECT_EQ(h.simulator->WaitForRecords({{"event", "udp_in"}, {"code", "0x0058"}}, 1).size(), 1u);
  EXPECT_EQ(h.simulator->WaitForRecords({{"event", "udp_in"}, {"code", "0x0050"}}, 2).size(), 2u);
}

TEST(InitialSetupEngine, AFailedSessionGivesItsNumberBack) {
  SimTerminal t = Unconfigured(35);
  t.open = "nak";  // telephone in use: outcome 1
  TermsimConfig sim;
  sim.terminals = {t};
  EngineHarness h(sim);
  ASSERT_TRUE(h.simulatorReady);
  h.folder.WriteFile("Config/FirmFilePath.ini", "");
  h.folder.WriteFile("Config/Sys/sysconfig_VX-100_v1.xml", Utf8ToCp932(kDefinition));
  StartMode(h, "2500", "2", {});

  ASSERT_TRUE(h.simulator->SendUpdateRequest(t.ip, 9, 1, {"", "", ""}));
  PassLookup(h);
  auto failed = h.Ui().Take(RequestKind::kRemoteDone, 60s);
  ASSERT_NE(failed, nullptr);
  // The phone is still the unconfigured one; the number it never got is free again.
  EXPECT_EQ(failed->targets->targets[0]->status, SessionError::kBusy);
  EXPECT_EQ(failed->targets->targets[0]->termId, "ERROR");
  EXPECT_EQ(h.manager->InitialSetup().FreeCount(), 2);
  EXPECT_EQ(h.LogLinesWith({"Err03:", "端末ID:2500"}).size(), 1u);

  // Its retry gets the same number.
  ASSERT_TRUE(h.simulator->Command("{\"cmd\":\"set\",\"ip\":\"" + t.ip + "\",\"open\":\"ack\"}"));
  ASSERT_TRUE(h.simulator->SendUpdateRequest(t.ip, 10, 1, {"", "", ""}));
  PassLookup(h);
  auto served = h.Ui().Take(RequestKind::kRemoteDone, 60s);
  ASSERT_NE(served, nullptr);
  EXPECT_EQ(served->targets->targets[0]->status, 0);
  EXPECT_EQ(served->targets->targets[0]->termId, "2500");
  EXPECT_EQ(h.manager->InitialSetup().FreeCount(), 1);
}

// Each case gets its own simulator and engine, so log counts, the free numbers and the busy state
// start afresh.
TEST(InitialSetupEngine, FaultyDefinitionsDropTheRequest) {
  struct Case {
    const char* what;
    // "VX*" must be taken literally: as a wildcard it would fit sysconfig_VX-100_a.xml, yet the
    // case expects the same result as having no definition.
    std::string model;
    std::vector<std::string> definitions;  // file names below Config/Sys
    std::string definitionText;
    const char* box;  // the message shown, or null
    // Expected exactly once in every case, also in those that show no message box.
    const char* err12;
  } cases[] = {
      {"no definition", "VX-100", {}, kDefinition, "設定編集用のConfigファイルが存在しません。",
       "設定Configファイルを取得できません。"},
      {"two definitions", "VX-100", {"sysconfig_VX-100_a.xml", "sysconfig_VX-100_b.xml"}, kDefinition,
       "設定編集用のConfigファイルが複数存在します。\n不要なファイルを削除してから再度実行してください。",
       "設定Configファイルを取得できません。"},
      {"first item not Version", "VX-100", {"sysconfig_VX-100_a.xml"},
       "<DISP><section key=\"SIP\" name=\"s\"><data><key>SipAddress</key><default>1</default></data></section></DISP>",
       nullptr, "1件目にsection=Version key=Versionが存在しません。"},
      {"not well-formed", "VX-100", {"sysconfig_VX-100_a.xml"}, "<DISP><section>", nullptr,
       "設定Configファイルを取得できません。"},
      {"model fit for a pattern only", "VX*", {"sysconfig_VX-100_a.xml"}, kDefinition,
       "設定編集用のConfigファイルが存在しません。", "設定Configファイルを取得できません。"},
  };
  int last = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SimTerminal t = Unconfigured(++last);
    t.model = c.model;
    TermsimConfig sim;
    sim.terminals = {t};
    EngineHarness h(sim);
    ASSERT_TRUE(h.simulatorReady);
    h.folder.WriteFile("Config/FirmFilePath.ini", "");
    for (const std::string& name : c.definitions) h.folder.WriteFile("Config/Sys/" + name, Utf8ToCp932(c.definitionText));
    StartMode(h, "2500", "4", {});
    ASSERT_TRUE(h.simulator->SendUpdateRequest(t.ip, 9, 1, {"", "", ""}));
    PassLookup(h);
    ASSERT_EQ(h.simulator->WaitForRecords({{"event", "udp_in"}, {"code", "0x0050"}, {"terminal", t.ip}}, 1).size(), 1u);
    // The drop is logged with the terminal's ID; nothing follows the acceptance.
    for (int i = 0; i < 500 && h.LogLinesWith({"Err09:", "端末ID:ERROR"}).empty(); ++i)
      std::this_thread::sleep_for(10ms);
    EXPECT_EQ(h.LogLinesWith({"Err09:", "端末ID:ERROR"}).size(), 1u);
    EXPECT_EQ(h.LogLinesWith({"Err12:", c.err12}).size(), 1u);
    // Cases without a box do not wait; they look only at what has arrived by now.
    auto box = h.Ui().Take(RequestKind::kEngineMessage, c.box ? 10s : 0ms);
    ASSERT_EQ(box != nullptr, c.box != nullptr);
    if (box) {
      auto* message = dynamic_cast<EngineMessageBlock*>(box->extra.get());
      ASSERT_NE(message, nullptr);
      EXPECT_EQ(message->text, c.box);
      EXPECT_EQ(message->caption, "編集エラー");
    }
    // A dropped request must not open a session on the terminal.
    EXPECT_TRUE(h.simulator->RecordsWhere({{"event", "udp_in"}, {"name", "RemoteOpen"}}).empty());
    EXPECT_EQ(h.manager->InitialSetup().FreeCount(), 4);  // no number is spent on a dropped request
    // The drop must also leave the engine idle, not just skip the transfer.
    EXPECT_EQ(h.state.engineBusy.load(), 0);
  }
}

// The terminal reports application 1.2A while the configuration offers app_2.0A.s, so firmware is
// pending although setup mode is on.
TEST(InitialSetupEngine, PendingFirmwareGoesFirstWithoutAnAddress) {
  SimTerminal t = Unconfigured(21);
  t.verApli = "1.2A";
  TermsimConfig sim;
  sim.terminals = {t};
  EngineHarness h(sim);
  ASSERT_TRUE(h.simulatorReady);
  // A header record (S0) and the end record (S9) below make up the whole firmware file; it holds
  // no data records.
  std::string line = "S0" + std::string(36, '0') + "322E3041" + std::string(12, '0') + std::string(12, 'F');
  h.folder.WriteFile("Apli/app_2.0A.s", line + "\r\nS9030000FC\r\n");
  h.folder.WriteFile("Config/FirmFilePath.ini",
                     "[VX-100 A]\r\nModelType=A\r\nApliFilePath=" + (h.folder / "Apli/app_2.0A.s") + "\r\n");
  // A valid definition is in place, so a missing setup file cannot be put down to a faulty one.
  h.folder.WriteFile("Config/Sys/sysconfig_VX-100_v1.xml", Utf8ToCp932(kDefinition));
  StartMode(h, "2500", "4", {});
  ASSERT_TRUE(h.simulator->SendUpdateRequest(t.ip, 9, 1, {"", "", ""}));
  // The same kind of request gets kVerdictInitialSetup in the first test; the pending firmware
  // changes the verdict.
  EXPECT_EQ(PassLookup(h).verdict, kVerdictAccept);
  auto done = h.Ui().Take(RequestKind::kRemoteDone, 60s);
  ASSERT_NE(done, nullptr);
  EXPECT_EQ(done->targets->targets[0]->termId, "ERROR");
  EXPECT_EQ(done->targets->targets[0]->status, 0);
  EXPECT_TRUE(h.simulator->TerminalFile(t.ip, "app_2.0A.s").has_value());
  // One file in total: the firmware arrived and no settings file followed it.
  EXPECT_EQ(h.simulator->RecordsWhere({{"event", "file_received"}, {"terminal", t.ip}}).size(), 1u);
  EXPECT_EQ(h.manager->InitialSetup().FreeCount(), 4);
}

}  // namespace
}  // namespace vx::test
