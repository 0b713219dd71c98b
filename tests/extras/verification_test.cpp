// Verification after a firmware write, driven through the hub as the engine
// drives it (outcomes and reports on the caller's thread, deadlines on a
// clock the test moves): every behaviour of a terminal gives its verdict, and
// entries left waiting by one run of the program are judged by the next.
#include <gtest/gtest.h>

#include <map>

#include "app/codes.h"
#include "app/messages.h"
#include "app/terminal_report.h"
#include "extras/extras_hub.h"
#include "platform/profile_file.h"
#include "support/temp_folder.h"
#include "support/program_file.h"

namespace vx::test {
namespace {

constexpr std::int64_t kT1 = 120'000, kR = 60'000;  // the defaults: two rounds, 60 s apart

TargetRecord Target(const std::string& mac) {
  TargetRecord t;
  t.termId = "T100";
  t.machineName = "VX-100";
  t.macAddress = mac;
  t.ipAddress = 0x0a00007f;  // 127.0.0.10
  t.udpPort = 4000;
  return t;
}

TerminalReport Report(const std::string& mac, const std::string& boot, const std::string& apli) {
  TerminalReport r;
  r.TermID = std::string(60, ' ') + "T100";
  r.IPAddr = 0x0a00007f;
  r.UserInfo1 = mac;
  r.VerBoot = boot;
  r.VerApli = apli;
  return r;
}

struct Fixture {
  TempProgramFolder home;
  std::int64_t now = 1'700'000'000'000;
  std::unique_ptr<ExtrasHub> hub;
  std::vector<QueryTarget> queried;
  bool confirmQueries = true;

  void Start() {
    std::string error;
    hub = ExtrasHub::Start(home.Path(), error, [this] { return now; });
    ASSERT_NE(hub, nullptr) << error;
    hub->SetQueryPort([this](std::vector<QueryTarget> q) {
      queried.insert(queried.end(), q.begin(), q.end());
      if (confirmQueries) hub->QueriesSent(q);  // the window was free: the query went out at once
    });
  }
  // Moves the clock and runs the deadlines.
  void At(std::int64_t sinceWrite, std::int64_t written) {
    now = written + sinceWrite;
    hub->TickNow();
    hub->Flush();
  }
  VerificationEntry Only() {
    hub->Flush();
    const auto rows = hub->Store().ReadVerifications(false);
    EXPECT_EQ(rows.size(), 1u);
    return rows.empty() ? VerificationEntry{} : rows.front();
  }
};

struct Case {
  const char* name;
  std::int32_t kind;           // 24 boot, 26 application
  const char* fileVersion;     // nullptr: a file without a readable version
  std::int32_t outcome;
  std::int64_t reportAfterMs;  // -1: never reports
  const char* reportedVersion;
  const char* mac;
  Verdict verdict;
  int queries;                 // information queries sent
};

const Case kCases[] = {
    {"comes back with the new version", 26, "A2.01", 0, 30'000, "A2.01", "00:11:22:33:44:55", Verdict::kMatch, 0},
    {"keeps the old version", 26, "A2.01", 0, 30'000, "A1.00", "00:11:22:33:44:55", Verdict::kMismatch, 0},
    {"comes back with another version", 24, "B3.00", 0, 30'000, "B9.99", "00:11:22:33:44:55", Verdict::kMismatch, 0},
    {"boot version judged on the boot field", 24, "B3.00", 0, 30'000, "B3.00", "00:11:22:33:44:55", Verdict::kMatch, 0},
    {"never answers again", 26, "A2.01", 0, -1, "", "00:11:22:33:44:55", Verdict::kNoAnswer, 2},
    {"answers only when asked", 26, "A2.01", 0, kT1 + 5'000, "A2.01", "00:11:22:33:44:55", Verdict::kMatch, 1},
    {"answers after the second query", 26, "A2.01", 0, kT1 + kR + 5'000, "A2.01", "00:11:22:33:44:55",
     Verdict::kMatch, 2},
    {"without a MAC, known by ID and address", 26, "A2.01", 0, 30'000, "A2.01", "", Verdict::kMatch, 0},
    {"the write failed", 26, "A2.01", 6, 30'000, "A2.01", "00:11:22:33:44:55", Verdict::kWriteFailed, 0},
    {"the file has no readable version", 26, nullptr, 0, 30'000, "", "00:11:22:33:44:55", Verdict::kUnknownVersion, 0},
};

TEST(Verification, EveryBehaviourOfATerminalGivesItsVerdict) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.Start();
    const std::string path = f.home.Path() + (c.kind == 24 ? "Boot/" : "Apli/") + "fw.s";
    f.home.WriteFile((c.kind == 24 ? "Boot/" : "Apli/") + std::string("fw.s"),
                     c.fileVersion ? ProgramFile(c.fileVersion) : "S0 short line\r\n");
    TargetRecord target = Target(c.mac);
    target.localPath = path;
    const std::int64_t written = f.now;
    f.hub->OnTargetStart(c.kind, target);
    f.hub->OnTargetOutcome(c.kind, target, c.outcome);
    f.hub->Flush();

    // The clock walks through every deadline; the report comes when it comes.
    bool reported = false;
    for (std::int64_t t = 0; t <= kT1 + 3 * kR; t += 5'000) {
      if (!reported && c.reportAfterMs >= 0 && t >= c.reportAfterMs) {
        f.now = written + t;
        // A report of another terminal changes nothing.
        TerminalReport other = Report("00:00:00:00:00:01", "X", "X");
        other.TermID = "T999";
        f.hub->OnTerminalReport(other);
        f.hub->OnTerminalReport(Report(c.mac, c.kind == 24 ? c.reportedVersion : "B0.00",
                                       c.kind == 26 ? c.reportedVersion : "A0.00"));
        reported = true;
      }
      f.At(t, written);
    }
    const VerificationEntry e = f.Only();
    EXPECT_EQ(e.verdict, c.verdict) << VerdictText(e.verdict);
    EXPECT_EQ(static_cast<int>(f.queried.size()), c.queries);
    EXPECT_EQ(e.expected, c.fileVersion ? c.fileVersion : "");
    EXPECT_EQ(e.fileSha256.size(), 64u);
    EXPECT_EQ(e.termId, "T100");
    if (c.verdict == Verdict::kMatch || c.verdict == Verdict::kMismatch) {
      EXPECT_EQ(e.reported, c.reportedVersion);
      EXPECT_EQ(e.verdictUtcMs, written + (c.reportAfterMs + 4'999) / 5'000 * 5'000);
    }
    if (c.verdict == Verdict::kNoAnswer) {
      EXPECT_EQ(e.verdictUtcMs, written + kT1 + 2 * kR);
    }
  }
}

TEST(Verification, WaitingEntriesGoOnAfterARestartWithDeadlinesFromTheWrite) {
  Fixture f;
  f.Start();
  f.home.WriteFile("Apli/fw.s", ProgramFile("A2.01"));
  const std::int64_t written = f.now;
  for (const char* mac : {"00:00:00:00:00:0A", "00:00:00:00:00:0B", "00:00:00:00:00:0C"}) {
    TargetRecord t = Target(mac);
    t.localPath = f.home.Path() + "Apli/fw.s";
    f.hub->OnTargetStart(RequestKind::kWriteApp, t);
    f.hub->OnTargetOutcome(RequestKind::kWriteApp, t, 0);
  }
  f.hub->OnTerminalReport(Report("00:00:00:00:00:0A", "B", "A2.01"));  // judged before the restart
  f.At(kT1, written);                                                     // first query round sent
  ASSERT_EQ(f.queried.size(), 1u);                                       // one query per address
  f.hub.reset();                                                          // the program ends

  // Started again after the last deadline of B: judged at once, not waited for again.
  f.queried.clear();
  f.now = written + kT1 + 2 * kR + 1;
  f.Start();
  f.hub->OnTerminalReport(Report("00:00:00:00:00:0C", "B", "A2.01"));
  f.At(kT1 + 2 * kR + 1, written);
  const auto rows = f.hub->Store().ReadVerifications(false);
  ASSERT_EQ(rows.size(), 3u);
  std::map<std::string, Verdict> verdicts;
  for (const auto& r : rows) verdicts[r.mac] = r.verdict;
  EXPECT_EQ(verdicts["00:00:00:00:00:0A"], Verdict::kMatch);
  EXPECT_EQ(verdicts["00:00:00:00:00:0B"], Verdict::kNoAnswer);
  EXPECT_EQ(verdicts["00:00:00:00:00:0C"], Verdict::kMatch);
  EXPECT_TRUE(f.queried.empty());  // nothing asked again for rounds already sent or past
  EXPECT_TRUE(f.hub->Store().ReadVerifications(true).empty());

  // A third start judges nothing twice.
  f.hub.reset();
  f.Start();
  f.hub->OnTerminalReport(Report("00:00:00:00:00:0B", "B", "A2.01"));
  f.At(kT1 + 3 * kR, written);
  for (const auto& r : f.hub->Store().ReadVerifications(false))
    EXPECT_EQ(r.verdict, verdicts[r.mac]) << r.mac;
}

TEST(Verification, AQueryHeldBackByTheUsersWindowHoldsTheVerdictUntilItWentOut) {
  Fixture f;
  f.confirmQueries = false;  // the window is busy: the query waits
  f.Start();
  f.home.WriteFile("Apli/fw.s", ProgramFile("A2.01"));
  TargetRecord t = Target("00:11:22:33:44:55");
  t.localPath = f.home.Path() + "Apli/fw.s";
  const std::int64_t written = f.now;
  f.hub->OnTargetStart(RequestKind::kWriteApp, t);
  f.hub->OnTargetOutcome(RequestKind::kWriteApp, t, 0);
  f.At(kT1, written);
  ASSERT_EQ(f.queried.size(), 1u);
  f.At(kT1 + 10 * kR, written);  // long past every deadline, the query still unsent
  EXPECT_EQ(f.Only().verdict, Verdict::kPending);
  EXPECT_EQ(f.queried.size(), 1u) << "asked once, not again while it waits";

  f.hub->QueriesSent(f.queried);  // the window became free and the query ran
  f.hub->Flush();
  f.At(kT1 + 10 * kR + kR - 1, written);
  EXPECT_EQ(f.Only().verdict, Verdict::kPending) << "the phone has its interval to answer";
  EXPECT_EQ(f.Only().roundsSent, 1);
  f.At(kT1 + 11 * kR, written);
  const VerificationEntry e = f.Only();
  EXPECT_EQ(e.verdict, Verdict::kNoAnswer);
  EXPECT_EQ(e.verdictUtcMs, written + kT1 + 11 * kR);

  // A query still unsent when the program ends is not waited for after a
  // restart past the deadlines: those count from the write's end.
  Fixture g;
  g.confirmQueries = false;
  g.Start();
  g.home.WriteFile("Apli/fw.s", ProgramFile("A2.01"));
  t.localPath = g.home.Path() + "Apli/fw.s";
  const std::int64_t written2 = g.now;
  g.hub->OnTargetStart(RequestKind::kWriteApp, t);
  g.hub->OnTargetOutcome(RequestKind::kWriteApp, t, 0);
  g.At(kT1, written2);
  g.hub.reset();
  g.now = written2 + kT1 + 2 * kR;
  g.Start();
  g.At(kT1 + 2 * kR, written2);
  EXPECT_EQ(g.Only().verdict, Verdict::kNoAnswer);
}

TEST(Verification, AScheduledFirmwareRunVerifiesTheBootAndApplicationFilesItWrote) {
  Fixture f;
  f.Start();
  f.home.WriteFile("Boot/b.s", ProgramFile("B3.00"));
  f.home.WriteFile("Apli/a.s", ProgramFile("A2.01"));
  f.home.WriteFile("Data/other.bin", "X");
  TargetRecord t = Target("00:11:22:33:44:55");
  t.fileCount = 3;
  t.localPaths[0] = f.home.Path() + "Boot/b.s";
  t.localPaths[1] = f.home.Path() + "Apli/a.s";
  t.localPaths[2] = f.home.Path() + "Data/other.bin";  // neither program: not verified
  f.hub->OnTargetStart(RequestKind::kSchedFirmware, t);
  f.hub->OnTargetOutcome(RequestKind::kSchedFirmware, t, 0);
  f.hub->OnTargetOutcome(RequestKind::kWriteSystem, t, 0);  // not a firmware write
  f.hub->OnTerminalReport(Report("00:11:22:33:44:55", "B3.00", "A1.00"));
  f.hub->Flush();
  const auto rows = f.hub->Store().ReadVerifications(false);
  ASSERT_EQ(rows.size(), 2u);
  for (const auto& r : rows) {
    if (r.target == FirmwareTarget::kBoot) {
      EXPECT_EQ(r.verdict, Verdict::kMatch);
    } else {
      EXPECT_EQ(r.verdict, Verdict::kMismatch);
      EXPECT_EQ(r.reported, "A1.00");
    }
  }
}

}  // namespace
}  // namespace vx::test
