// The engine end to end: every batch and schedule job kind against terminals
// that show every behaviour (normal, refusals, silence, FTP login refused, FTP
// stall, missing file, model without account), with the real FTP servers of
// the fleet simulator. Each kind must give the outcome of the worker's state
// machine, the log lines of the manager and the worker, the files on the
// terminal and the local files the reads leave behind.
// Loopback blocks 127.0.0.10-19, 20-29, 30-39 (one per test).
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "platform/file_util.h"
#include "test_comm_mgr_harness.h"

namespace vx::test {
namespace {

enum Behaviour { kNormal, kInUse, kRemote, kOddNak, kSilentOpen, kSilentClose, kLoginRefused, kStall, kMissing, kNoAccount };
constexpr int kBehaviours = 10;

std::vector<SimTerminal> Fleet(int firstOctet, const std::map<std::string, std::string>& files) {
  std::vector<SimTerminal> fleet;
  for (int b = 0; b < kBehaviours; ++b) {
    SimTerminal t = Terminal("127.0.0." + std::to_string(firstOctet + b), "T" + std::to_string(firstOctet + b));
    t.files = files;
    switch (b) {
      case kInUse: t.open = "nak"; t.nakReason = 0; break;
      case kRemote: t.open = "nak"; t.nakReason = 1; break;
      case kOddNak: t.open = "nak"; t.nakReason = 5; break;
      case kSilentOpen: t.open = "none"; break;
      case kSilentClose: t.close = "none"; break;
      case kLoginRefused: t.ftp = "refuse_login"; break;
      case kStall: t.ftp = "stall"; break;
      case kNoAccount: t.model = "VX-900"; break;
      default: break;
    }
    fleet.push_back(t);
  }
  return fleet;
}

HarnessOptions E2eOptions() {
  HarnessOptions options;
  options.tickMs = 2;                     // a 900-tick answer wait lasts 1.8 s
  options.ftpTimeoutOverrideSeconds = 2;  // a stalled transfer fails after 2 s
  return options;
}

using Outcomes = std::array<int, kBehaviours>;
// Outcomes by behaviour, in the order of the enum.
constexpr Outcomes kWriteOutcomes = {0, 1, 2, 9, 3, 3, 5, 6, 8, 5};
constexpr Outcomes kReadOutcomes = {0, 1, 2, 9, 3, 3, 5, 6, 0, 5};
constexpr Outcomes kRestartOutcomes = {0, 1, 2, 9, 3, 3, 0, 0, 0, 0};
constexpr Outcomes kForceCloseOutcomes = {0, 0, 0, 0, 0, 3, 0, 0, 0, 0};

struct KindCase {
  const char* name;
  std::int32_t kind;
  std::int32_t answerKind;
  int opCode;             // operation code of the kind's log lines
  bool schedule;          // 31, 33, 35: the worker writes the operation lines
  std::string localFile;  // relative to the program folder; "%s" is the terminal ID
  std::string terminalName;  // schedule kinds: the name given with the target
  std::string serverFile;    // reads: the file the terminal serves
  std::string expectedName;  // writes: regular expression of the name on the terminal
  int closeMode;             // RemoteClose of the normal terminal
  Outcomes outcomes;
};

const std::string kLocalBytes = "Version=1\r\n\r\n[SIP]\r\nSipAddress=1001\r\n";
const std::string kServerBytes = "[SIP]\r\nSipAddress=2002\r\n";
const std::string kOldBytes = "OLD\r\n";

std::string Replace(std::string text, const std::string& id) {
  const std::size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, id);
  return text;
}

std::string Stamp(const std::string& path) {
  FileStamp stamp;
  return FileStampRecord(stamp, path) ? stamp.stamp : std::string();
}

// Runs one kind over the fleet and checks outcomes, datagrams, files and log lines.
void RunKind(EngineHarness& h, const std::vector<SimTerminal>& fleet, const KindCase& c) {
  SCOPED_TRACE(c.name);
  const bool read = !c.serverFile.empty();
  const bool write = !c.expectedName.empty();
  std::vector<TargetRecord> targets;
  for (int b = 0; b < kBehaviours; ++b) {
    const std::string local = c.localFile.empty() ? std::string() : h.folder / Replace(c.localFile, fleet[b].id);
    std::filesystem::remove(local);
    if (!local.empty() && read) {
      h.folder.WriteFile(Replace(c.localFile, fleet[b].id), kOldBytes);
    } else if (!local.empty() && b != kMissing) {
      h.folder.WriteFile(Replace(c.localFile, fleet[b].id), kLocalBytes);
    }
    TargetRecord t = Target(fleet[b], c.schedule ? std::string() : local);
    if (c.schedule) {
      t.fileCount = 1;
      t.restartAfter = c.closeMode;
      t.localPaths[0] = local;
      t.terminalNames[0] = c.terminalName;
    }
    targets.push_back(std::move(t));
  }
  const std::size_t logBefore = h.LogLines().size();
  const std::size_t closesBefore =
      h.simulator->RecordsWhere({{"event", "udp_in"}, {"name", "RemoteClose"}, {"terminal", fleet[0].ip}}).size();
  const std::size_t filesBefore = h.simulator->RecordsWhere({{"event", "file_received"}, {"terminal", fleet[0].ip}}).size();
  h.Request(c.kind, std::move(targets));

  auto answer = h.Ui().Take(c.answerKind, 60s);
  ASSERT_NE(answer, nullptr);
  ASSERT_EQ(answer->targets->size(), std::size_t(kBehaviours));
  EXPECT_EQ(answer->targets->done, 1);
  for (int b = 0; b < kBehaviours; ++b)
    EXPECT_EQ(answer->targets->targets[b]->status, c.outcomes[b]) << "behaviour " << b;

  // The normal terminal's session closed with the kind's close mode.
  const auto closes =
      h.simulator->RecordsWhere({{"event", "udp_in"}, {"name", "RemoteClose"}, {"terminal", fleet[0].ip}});
  ASSERT_EQ(closes.size(), closesBefore + 1);
  EXPECT_EQ(closes.back().at("close_mode"), std::to_string(c.closeMode));

  if (write) {
    const auto files = h.simulator->RecordsWhere({{"event", "file_received"}, {"terminal", fleet[0].ip}});
    ASSERT_EQ(files.size(), filesBefore + 1);
    const std::string name = files.back().at("name");
    std::string expected = c.expectedName;
    const std::string local = h.folder / Replace(c.localFile, fleet[0].id);
    if (expected.find("STAMP") != std::string::npos) expected.replace(expected.find("STAMP"), 5, Stamp(local));
    EXPECT_TRUE(std::regex_match(name, std::regex(expected))) << name << " !~ " << expected;
    EXPECT_EQ(h.simulator->TerminalFile(fleet[0].ip, name).value_or(""), kLocalBytes);
  }
  if (read) {
    for (int b = 0; b < kBehaviours; ++b) {
      const std::string rel = Replace(c.localFile, fleet[b].id);
      // The file arrived for every terminal that let the download run, also
      // the one that then left the close unanswered.
      const bool fetched = b == kNormal || b == kSilentClose || b == kMissing;
      EXPECT_EQ(h.folder.ReadFile(rel), fetched ? kServerBytes : kOldBytes) << "behaviour " << b;
      EXPECT_FALSE(std::filesystem::exists(h.folder / (rel + ".tmp")));
    }
    EXPECT_TRUE(h.manager->Processes().IsSet());
  }

  // Log lines of this batch.
  const auto all = h.LogLines();
  const std::vector<std::string> lines(all.begin() + std::min(logBefore, all.size()), all.end());
  auto count = [&](std::initializer_list<std::string> parts) {
    int n = 0;
    for (const std::string& line : lines) {
      bool ok = true;
      for (const std::string& p : parts) ok = ok && line.find(p) != std::string::npos;
      n += ok;
    }
    return n;
  };
  // Lines with the operation code that end with the text.
  auto ending = [&](const std::string& code, const std::string& end) {
    int n = 0;
    for (const std::string& line : lines)
      n += line.find(code) != std::string::npos && line.size() >= end.size() &&
           line.compare(line.size() - end.size(), end.size(), end) == 0;
    return n;
  };
  char ope[8];
  std::snprintf(ope, sizeof ope, "Ope%02d:", c.opCode);
  for (int b = 0; b < kBehaviours; ++b) {
    SCOPED_TRACE("log of behaviour " + std::to_string(b));
    const std::string id = "端末ID:" + fleet[b].id + " ";
    const int outcome = c.outcomes[b];
    const std::string local = c.localFile.empty() ? std::string() : h.folder / Replace(c.localFile, fleet[b].id);
    if (!c.schedule) {
      // The manager's line when the target is handed out ends with the local path.
      EXPECT_EQ(ending(ope, id + local), 1);
      EXPECT_EQ(ending(ope, id + "正常終了"), outcome == 0 ? 1 : 0);
      EXPECT_EQ(ending(ope, id + "対象ファイル無し"), outcome == 8 ? 1 : 0);
    } else if (outcome == 0) {
      // The worker's own lines: the file before the transfer, then success.
      EXPECT_EQ(ending(ope, id + local), 1);
      EXPECT_EQ(ending(ope, id + "正常終了"), 1);
    } else if (outcome == 8) {
      EXPECT_EQ(ending(ope, id + "対象ファイル無し"), 1);
    }
    struct ErrorLine {
      int outcome;
      const char* code;
      const char* suffix;
    };
    const ErrorLine errors[] = {{1, "Err03:", "Busy"},         {2, "Err03:", "Remote"},
                                {3, "Err03:", "NoAnswer"},     {5, "Err04:", "FTP接続エラー"},
                                {6, "Err04:", "FTP通信エラー"}, {9, "Err09:", ""}};
    for (const ErrorLine& e : errors) EXPECT_EQ(count({e.code, id + e.suffix}), outcome == e.outcome ? 1 : 0);
  }
  // No FTP login was tried for the model without an account.
  EXPECT_TRUE(h.simulator->RecordsWhere({{"event", "ftp_command"}, {"terminal", fleet[kNoAccount].ip}}).empty());
}

TEST(EngineE2e, SettingFileWritesAgainstEveryBehaviour) {
  TermsimConfig sim;
  sim.terminals = Fleet(10, {});
  EngineHarness h(sim, E2eOptions());
  ASSERT_TRUE(h.simulatorReady);
  const KindCase cases[] = {
      {"system settings", RequestKind::kWriteSystem, RequestKind::kWriteSystemDone, 4, false, "Data/Sys/vex_sys%s.ini",
       "", "", "vex_sysSTAMP\\.ini", 0, kWriteOutcomes},
      {"user settings", RequestKind::kWriteUser, RequestKind::kWriteUserDone, 5, false, "Data/User/vex_user%s.ini", "",
       "", "vex_userSTAMP\\.ini", 0, kWriteOutcomes},
      {"phone book", RequestKind::kWritePhoneBook, RequestKind::kWritePhoneBookDone, 6, false,
       "Data/Dial/vex_dial%s.csv", "", "", "vex_dialSTAMP\\.csv", 0, kWriteOutcomes},
      {"common file", RequestKind::kWriteCommon, RequestKind::kWriteCommonDone, 13, false, "Data/vex_sys_common%s.ini",
       "", "", "vex_sys[0-9]{14}\\.ini", 0, kWriteOutcomes},
  };
  for (const KindCase& c : cases) RunKind(h, sim.terminals, c);
}

TEST(EngineE2e, FirmwareAndScheduledWritesAgainstEveryBehaviour) {
  TermsimConfig sim;
  sim.terminals = Fleet(20, {});
  EngineHarness h(sim, E2eOptions());
  ASSERT_TRUE(h.simulatorReady);
  const KindCase cases[] = {
      {"boot program", RequestKind::kWriteBoot, RequestKind::kWriteBootDone, 7, false, "Data/boot%s.s", "", "",
       "boot.*\\.s", 1, kWriteOutcomes},
      {"application", RequestKind::kWriteApp, RequestKind::kWriteAppDone, 8, false, "Data/app%s.s", "", "",
       "app.*\\.s", 1, kWriteOutcomes},
      {"scheduled firmware", RequestKind::kSchedFirmware, RequestKind::kSchedFirmwareDone, 15, true, "Data/fw%s.s",
       "fw.s", "", "fw\\.s", 1, kWriteOutcomes},
      {"scheduled setting file", RequestKind::kSchedWrite, RequestKind::kSchedWriteDone, 16, true,
       "Data/Sys/vex_sys%s.ini", "vex_sys.ini", "", "vex_sysSTAMP\\.ini", 1, kWriteOutcomes},
  };
  for (const KindCase& c : cases) RunKind(h, sim.terminals, c);
}

TEST(EngineE2e, RestartsForcedClosesAndReadsAgainstEveryBehaviour) {
  TermsimConfig sim;
  sim.terminals = Fleet(30, {{"vex_sys.ini", kServerBytes}, {"vex_user.ini", kServerBytes},
                             {"vex_dial.csv", kServerBytes}});
  EngineHarness h(sim, E2eOptions());
  ASSERT_TRUE(h.simulatorReady);
  const KindCase cases[] = {
      {"restart", RequestKind::kRestart, RequestKind::kRestartDone, 10, false, "", "", "", "", 1, kRestartOutcomes},
      {"forced close", RequestKind::kForceClose, RequestKind::kForceCloseDone, 11, false, "", "", "", "", 0,
       kForceCloseOutcomes},
      {"scheduled restart", RequestKind::kSchedRestart, RequestKind::kSchedRestartDone, 18, false, "", "", "", "", 1,
       kRestartOutcomes},
      {"read system settings", RequestKind::kReadSystem, RequestKind::kReadSystemDone, 1, false,
       "Data/Sys/vex_sys%s.ini", "", "vex_sys.ini", "", 0, kReadOutcomes},
      {"read user settings", RequestKind::kReadUser, RequestKind::kReadUserDone, 2, false, "Data/User/vex_user%s.ini",
       "", "vex_user.ini", "", 0, kReadOutcomes},
      {"read phone book", RequestKind::kReadPhoneBook, RequestKind::kReadPhoneBookDone, 3, false,
       "Data/Dial/vex_dial%s.csv", "", "vex_dial.csv", "", 0, kReadOutcomes},
      {"scheduled read", RequestKind::kSchedRead, RequestKind::kSchedReadDone, 17, true, "Data/User/vex_user%s.ini",
       "vex_user.ini", "vex_user.ini", "", 0, kReadOutcomes},
  };
  for (const KindCase& c : cases) RunKind(h, sim.terminals, c);
}

}  // namespace
}  // namespace vx::test
