// The drift check over a read port that plays the phones: the state of each
// phone's file from the PC copy and the write history, PC copies untouched,
// secrets kept nowhere in clear, the import keeping the replaced copy, phones
// busy with a call tried again, the [Drift] settings and the daily time.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "drift_test_support.h"
#include "extras/drift_compare.h"
#include "extras/extras_hub.h"
#include "extras/extras_settings.h"
#include "extras/extras_store.h"
#include "extras/file_digest.h"
#include "platform/local_time.h"
#include "support/temp_folder.h"

namespace vx::test {
namespace {

using namespace std::chrono_literals;

DriftTarget Phone(const std::string& id, int n) {
  DriftTarget t;
  t.termId = id;
  t.machineName = "VX-100";
  t.ipAddress = 0x0100007f + (static_cast<std::uint32_t>(n) << 24);
  return t;
}

// Members are destroyed in reverse order: the store, declared before the check that works on it,
// outlives it, while the sink goes before the check. Hence the destructor's detaching.
struct Fixture {
  TempProgramFolder folder;
  std::unique_ptr<ExtrasStore> store;
  std::unique_ptr<DriftCheck> check;
  FakeDriftPort port;
  RecordingDriftSink sink;

  // Options come by value and the two delays are set after the caller's, so a test can choose the
  // number of tries but not the waits, which stay at a millisecond.
  explicit Fixture(DriftCheck::Options options = {}) {
    // The file name carries VX-100, the machine name that Phone() gives its targets. The labels
    // and the secret marks of the rows come from this definition.
    folder.WriteFile("Config/Sys/sysconfig_VX-100_1.xml", DriftDefinitionXml());
    std::string error;
    store = ExtrasStore::Open(ExtrasStorePath(folder.Path()), error);
    EXPECT_NE(store, nullptr) << error;
    options.busyRetryDelayMs = 1;
    options.refusedRetryMs = 1;
    check = DriftCheck::Open(folder.Path(), *store, error, nullptr, options);
    EXPECT_NE(check, nullptr) << error;
    check->SetReadPort(port.Port());
    check->SetSink(&sink);
  }
  ~Fixture() {
    // Runs before any member is destroyed, so the check cannot call a sink that is gone. The check
    // is null here in tests that have reset it themselves.
    if (check) check->SetSink(nullptr);
  }

  std::string PcPath(DriftFileKind kind, const std::string& id) { return DriftPcCopyPath(folder.Path(), kind, id); }
  // A write command's target with the PC copy, as the engine tells it.
  void Written(const DriftTarget& t, DriftFileKind kind, std::int32_t outcome = 0) {
    // The record carries the path and not the bytes, so the PC copy must be on disk before
    // Written() is called.
    TargetRecord r;
    r.termId = t.termId;
    r.machineName = t.machineName;
    r.ipAddress = t.ipAddress;
    r.localPath = PcPath(kind, t.termId);
    // Indexed by the value of DriftFileKind: system, user, phone book. The order has to follow the
    // enum, as the kinds array of DriftRequest does.
    const std::int32_t kinds[] = {RequestKind::kWriteSystem, RequestKind::kWriteUser, RequestKind::kWritePhoneBook};
    check->OnTargetStart(kinds[static_cast<int>(kind)], r);
    check->OnTargetOutcome(kinds[static_cast<int>(kind)], r, outcome);
    // Callers overwrite the PC copy right after this returns, so the write has to be in the
    // history first.
    check->Flush();
  }
  // Runs to its end (bounded) and returns the results by terminal ID.
  std::map<std::string, DriftResult> Run(DriftRequest request) {
    {
      // Clears what an earlier run left: with `ended` still true the loop below would stop at once
      // and return old results. The lock is needed because results arrive from another thread.
      std::lock_guard lock(sink.mutex);
      sink.ended = false;
      sink.results.clear();
    }
    EXPECT_TRUE(check->Start(std::move(request)));
    // At most 2000 waits of 5 ms, about ten seconds. The lock is released before each sleep so
    // that the sink can be filled. After a timeout the expectation on `ended` fails and the
    // results so far are still returned.
    for (int i = 0; i < 2000; ++i) {
      {
        std::lock_guard lock(sink.mutex);
        if (sink.ended) break;
      }
      std::this_thread::sleep_for(5ms);
    }
    check->Flush();
    std::map<std::string, DriftResult> byId;
    std::lock_guard lock(sink.mutex);
    EXPECT_TRUE(sink.ended);
    EXPECT_EQ(sink.resultsAtEnd, sink.results.size()) << "every result comes before the end";
    // Keys look like "sec/システム設定". A second result for the same phone and kind would overwrite the
    // first, so the map alone cannot show that a phone was read twice.
    for (const DriftResult& r : sink.results) byId[r.target.termId + "/" + DriftFileKindText(r.kind)] = r;
    return byId;
  }
};

DriftRequest SystemOnly(std::vector<DriftTarget> targets) {
  DriftRequest r;
  // A new request has all three kinds on; switching off 1 (user) and 2 (phone book) leaves the
  // system file.
  r.kinds[1] = r.kinds[2] = false;
  r.targets = std::move(targets);
  return r;
}

// Every byte below `folder`, for a search.
std::string AllBytes(const std::string& folder) {
  std::string all;
  // With an error code a missing folder gives an empty string instead of an exception, so a caller
  // has to check that something was found before trusting a search that finds nothing.
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    std::ifstream in(it->path(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    all += s.str();
  }
  return all;
}

// The state comes from three versions: the last one written, the PC copy now and the phone's file.
// All cases go through one run, so each needs its own ID and address.
TEST(DriftCheck, StateOfEachFileFromThePcCopyAndTheWriteHistory) {
  Fixture f;
  // `edited` differs from `written` in Server alone and `keypad` in Port alone, so it is plain
  // from a text which side has moved.
  const std::string written = Sjis("[SIP]\nServer=10.0.0.1\nPort=5060\n");
  const std::string edited = Sjis("[SIP]\nServer=10.0.0.2\nPort=5060\n");
  const std::string keypad = Sjis("[SIP]\nServer=10.0.0.1\nPort=5070\n");
  struct Case {
    const char* id;
    // When not set, no successful write is told to the check and the case has no history.
    std::optional<std::string> pcAtWrite;  // written by a write command, when set
    std::optional<std::string> pcNow;      // the PC copy at the check (none: no file)
    std::string phone;
    int outcome;
    DriftState state;
  };
  // For "both" the last write had Server .1 and Port 5060; the PC copy now has Server .2 and the
  // phone Port 5070, so each side has left the written version. In "m-nohist" key order and line
  // ends differ and it is still a match. In "timeout" the contents are equal, but a failed read
  // decides the state.
  const Case cases[] = {
      {"m-nohist", std::nullopt, written, Sjis("[SIP]\nPort=5060\nServer=10.0.0.1\n", "\n"), 0, DriftState::kMatch},
      {"d-nohist", std::nullopt, written, keypad, 0, DriftState::kDifferNoHistory},
      {"m-hist", written, written, written, 0, DriftState::kMatch},
      {"phone", written, written, keypad, 0, DriftState::kPhoneChanged},
      {"pc", written, edited, written, 0, DriftState::kPcUnwritten},
      {"both", written, edited, keypad, 0, DriftState::kBothChanged},
      {"nopc", std::nullopt, std::nullopt, written, 0, DriftState::kNoPcCopy},
      {"timeout", written, written, written, SessionError::kNoAnswer, DriftState::kReadFailed},
      {"failedwrite", std::nullopt, written, keypad, 0, DriftState::kDifferNoHistory},
  };
  std::vector<DriftTarget> targets;
  std::map<std::string, std::string> pcHash;
  int n = 1;
  for (const Case& c : cases) {
    const DriftTarget t = Phone(c.id, n++);
    targets.push_back(t);
    const std::string pc = f.PcPath(DriftFileKind::kSystem, c.id);
    if (c.pcAtWrite) {
      WriteFileAtomically(pc, *c.pcAtWrite);
      f.Written(t, DriftFileKind::kSystem);
    }
    // The failed write is told while the PC copy holds the keypad text. If it counted, the phone
    // would equal the last written version and the state would be kPcUnwritten instead of
    // kDifferNoHistory.
    if (std::string(c.id) == "failedwrite") {
      WriteFileAtomically(pc, keypad);
      f.Written(t, DriftFileKind::kSystem, SessionError::kNoAnswer);  // a failed write is no history
    }
    // Comes after the writes, since those need their own content in the same file. Removing a file
    // that was never there, as for "nopc", is no error.
    if (c.pcNow) WriteFileAtomically(pc, *c.pcNow);
    else std::filesystem::remove(pc);
    // Taken before the run, to be compared with the file after it.
    if (c.pcNow) pcHash[c.id] = FileSha256(pc);
    f.port.phones[c.id].files[DriftFileKind::kSystem] = c.phone;
    f.port.phones[c.id].outcome = c.outcome;
  }
  const auto results = f.Run(SystemOnly(targets));
  ASSERT_EQ(results.size(), std::size(cases));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const DriftResult& r = results.at(std::string(c.id) + "/システム設定");
    // Compared as texts so that a failure names both states.
    EXPECT_STREQ(DriftStateText(r.state), DriftStateText(c.state));
    if (c.state == DriftState::kReadFailed) {
      EXPECT_EQ(r.outcomeText, "(ｴﾗｰ：通信ﾀｲﾑｱｳﾄ)");
    }
    if (c.state == DriftState::kMatch) {
      EXPECT_TRUE(r.rows.empty());
    }
    if (c.state == DriftState::kPhoneChanged) {
      // Server is equal on both sides and gives no row; Port, 5060 against 5070, is the only one.
      ASSERT_EQ(r.rows.size(), 1u);
      EXPECT_EQ(r.rows[0].key, "Port");
      EXPECT_EQ(r.rows[0].label, "ポート");
      EXPECT_EQ(r.rows[0].pcValue, "5060");
      EXPECT_EQ(r.rows[0].phoneValue, "5070");
    }
    // The PC copy is what it was: the read went to the shadow folder.
    const std::string pc = f.PcPath(DriftFileKind::kSystem, c.id);
    if (c.pcNow) {
      EXPECT_EQ(FileSha256(pc), pcHash[c.id]);
    } else {
      // Reading a phone that has no PC copy must not create one.
      EXPECT_FALSE(FileExists(pc));
    }
  }
  // Shadow copies live only until compared.
  std::error_code ec;
  // is_empty gives false on an error, so this also needs the Shadow folder to exist.
  EXPECT_TRUE(std::filesystem::is_empty(f.folder / "Data/Extras/Shadow", ec));
  // One batch of kind 10 for all of them.
  EXPECT_EQ(f.port.kinds, std::vector<std::int32_t>{RequestKind::kReadSystem});
}

// Three different secrets reach the history by three ways: the write, the PC copy at the check and
// the phone's file. A leak therefore shows which way it came.
TEST(DriftCheck, SecretsAreNeverKeptInClear) {
  Fixture f;
  const DriftTarget t = Phone("sec", 1);
  const std::string pc = f.PcPath(DriftFileKind::kSystem, "sec");
  WriteFileAtomically(pc, Sjis("[SIP]\nServer=10.0.0.1\nPassword=Written-Secret-71\n"));
  f.Written(t, DriftFileKind::kSystem);
  WriteFileAtomically(pc, Sjis("[SIP]\nServer=10.0.0.1\nPassword=PcEdit-Secret-72\n"));
  f.port.phones["sec"].files[DriftFileKind::kSystem] = Sjis("[SIP]\nServer=10.0.0.1\nPassword=Keypad-Secret-73\n");
  auto results = f.Run(SystemOnly({t}));
  const DriftResult r = results.at("sec/システム設定");
  // The secrets are still told apart though no value is shown: all three versions differ in
  // Password alone, and both sides count as changed.
  EXPECT_EQ(r.state, DriftState::kBothChanged);
  ASSERT_EQ(r.rows.size(), 1u);
  EXPECT_TRUE(r.rows[0].secret);
  EXPECT_TRUE(r.rows[0].pcValue.empty() && r.rows[0].phoneValue.empty());
  // The import's replaced copy goes to the history as well.
  ASSERT_TRUE(f.check->StartImport(t, DriftFileKind::kSystem, r.phoneVersion));
  EXPECT_TRUE(WaitImports(f.sink, 1).first);
  f.check->Flush();
  // Every version against every other, in both directions and against itself, so a value could
  // surface in neither column.
  for (const DriftVersion& v : f.check->History("sec", DriftFileKind::kSystem))
    for (const DriftVersion& w : f.check->History("sec", DriftFileKind::kSystem))
      for (const DriftKeyRow& row : f.check->Difference(v.id, w.id, "VX-100"))
        EXPECT_TRUE(row.pcValue.find("Secret") == std::string::npos && row.phoneValue.find("Secret") == std::string::npos);
  // The check goes before the store it works on, the same order as in the fixture's own
  // destruction.
  f.check.reset();
  f.store.reset();  // everything on disk, the write-ahead log folded in
  const std::string kept = AllBytes(f.folder / "Data/Extras") + AllBytes(f.folder / "Log");
  // Without this the searches below would pass on an empty text.
  ASSERT_FALSE(kept.empty());
  for (const char* secret : {"Written-Secret-71", "PcEdit-Secret-72", "Keypad-Secret-73"})
    EXPECT_EQ(kept.find(secret), std::string::npos) << secret;
  // The salt of this installation is readable by its owner only.
  struct stat st{};
  ASSERT_EQ(stat(ExtrasIniPath(f.folder.Path()).c_str(), &st), 0);
  // The mask drops the file type bits, leaving the permissions alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(DriftCheck, ImportReplacesThePcCopyAndKeepsTheReplacedOneInTheHistory) {
  Fixture f;
  const DriftTarget t = Phone("imp", 1);
  const std::string pc = f.PcPath(DriftFileKind::kPhoneBook, "imp");
  const std::string old = Sjis("1,\"山田\",0312345678\n");
  const std::string phone = Sjis("1,\"山田\",0312345678\n2,\"鈴木\",0399999999\n");
  WriteFileAtomically(pc, old);
  f.port.phones["imp"].files[DriftFileKind::kPhoneBook] = phone;
  DriftRequest request;
  // Leaves kind 2, the phone book.
  request.kinds[0] = request.kinds[1] = false;
  request.targets = {t};
  const DriftResult r = f.Run(request).at("imp/電話帳");
  EXPECT_EQ(r.state, DriftState::kDifferNoHistory);
  ASSERT_EQ(r.rows.size(), 1u);
  EXPECT_EQ(r.rows[0].change, DriftChange::kAdded);

  // The phone changed after the check: nothing is replaced.
  f.port.phones["imp"].files[DriftFileKind::kPhoneBook] = Sjis("9,x,1\n");
  // The count runs over all imports of the sink, refused ones included: 1 after the refused
  // import, 2 after the good one.
  const auto waitImports = [&](std::size_t n) { return WaitImports(f.sink, n); };
  ASSERT_TRUE(f.check->StartImport(t, DriftFileKind::kPhoneBook, r.phoneVersion));
  EXPECT_FALSE(waitImports(1).first);
  // StartImport returned true although the import then failed: it tells only that the import
  // began, and the outcome comes through the sink.
  EXPECT_EQ(ReadFileBytes(pc), old);

  // With the checked content back on the phone, the same phoneVersion is accepted without a new
  // check.
  f.port.phones["imp"].files[DriftFileKind::kPhoneBook] = phone;
  ASSERT_TRUE(f.check->StartImport(t, DriftFileKind::kPhoneBook, r.phoneVersion));
  const auto done = waitImports(2);
  EXPECT_TRUE(done.first) << done.second;
  EXPECT_EQ(ReadFileBytes(pc), phone);
  const auto history = f.check->History("imp", DriftFileKind::kPhoneBook);
  // The entry marked kImport holds the copy that was replaced, not the one brought in.
  const auto imported = std::find_if(history.begin(), history.end(),
                                     [](const DriftVersion& v) { return v.source == DriftSource::kImport; });
  ASSERT_NE(imported, history.end());
  EXPECT_EQ(imported->fileSha256.size(), 64u);
  // The replaced copy against the phone's version: the row the import brought.
  const auto rows = f.check->Difference(imported->id, r.phoneVersion, "VX-100");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].phoneValue, "2,鈴木,0399999999");
  // Now the PC copy is the phone's: the next check finds a match.
  EXPECT_EQ(f.Run(request).at("imp/電話帳").state, DriftState::kMatch);
}

TEST(DriftCheck, APhoneBusyWithACallIsAskedAgainThenReported) {
  DriftCheck::Options options;
  // Two retries after the first try make three reads at most.
  options.busyRetries = 2;
  Fixture f(options);
  const std::string file = Sjis("[SIP]\nPort=5060\n");
  const DriftTarget a = Phone("busy-then-free", 1), b = Phone("always-busy", 2), c = Phone("free", 3);
  for (const DriftTarget& t : {a, b, c}) {
    WriteFileAtomically(f.PcPath(DriftFileKind::kSystem, t.termId), file);
    f.port.phones[t.termId].files[DriftFileKind::kSystem] = file;
  }
  // Two busy answers, then the file: the third and last read succeeds. The 100 of the next phone
  // outlast all three.
  f.port.phones[a.termId].busyReads = 2;
  f.port.phones[b.termId].busyReads = 100;
  const auto results = f.Run(SystemOnly({a, b, c, c}));  // a phone selected twice is read once
  EXPECT_EQ(results.at("busy-then-free/システム設定").state, DriftState::kMatch);
  EXPECT_EQ(results.at("busy-then-free/システム設定").attempts, 3);
  const DriftResult& busy = results.at("always-busy/システム設定");
  EXPECT_EQ(busy.state, DriftState::kReadFailed);
  EXPECT_EQ(busy.outcomeText, "(ｴﾗｰ：電話機使用中)");
  EXPECT_EQ(busy.attempts, 3);
  // Counted by the port itself, so a repeated read shows here even where the result map would hide
  // it.
  EXPECT_EQ(f.port.phones[b.termId].reads, 3);
  EXPECT_EQ(f.port.phones[c.termId].reads, 1);
}

TEST(DriftCheck, ABatchAnsweredAfterTheCheckHasGoneIsDropped) {
  Fixture f;
  std::mutex mutex;
  std::condition_variable asked;
  DriftBatchEnded kept;
  std::vector<TargetRecord> targets;
  // Replaces the fixture's port by one that keeps the callback and does not answer, so the batch
  // stays open for as long as the test wants.
  f.check->SetReadPort([&](std::int32_t, std::vector<TargetRecord> t, DriftBatchEnded ended) {
    std::lock_guard lock(mutex);
    kept = std::move(ended);
    targets = std::move(t);
    asked.notify_all();
  });
  ASSERT_TRUE(f.check->Start(SystemOnly({Phone("late", 1)})));
  {
    std::unique_lock lock(mutex);
    // The predicate covers a port called before the wait began; the time limit turns a missing
    // call into a failure instead of a hang.
    ASSERT_TRUE(asked.wait_for(lock, 30s, [&] { return static_cast<bool>(kept); }));
  }
  EXPECT_TRUE(f.check->Running());
  f.check->SetSink(nullptr);
  // Must return with the batch still unanswered: waiting for it here would never end, since the
  // answer is given on the next line.
  f.check.reset();
  kept(targets, true);  // the window's answer comes late: nothing is left to tell
  std::lock_guard lock(f.sink.mutex);
  EXPECT_TRUE(f.sink.results.empty());
}

TEST(DriftSettings, StoredUnderDriftAndTheDailyTimeWaitsForASchedule) {
  TempProgramFolder folder;
  DriftSettings s;
  // Minutes since midnight: 450, shown as 07:30.
  s.dailyMinute = 7 * 60 + 30;
  s.volatileKeys = {"Uptime", "Stat/Boots"};
  ASSERT_TRUE(SaveDriftSettings(folder.Path(), s));
  const DriftSettings back = LoadDriftSettings(folder.Path());
  EXPECT_EQ(back.dailyMinute, s.dailyMinute);
  EXPECT_EQ(back.volatileKeys, s.volatileKeys);
  EXPECT_EQ(DriftDailyText(back.dailyMinute), "毎日 07:30 に実行");
  for (const char* bad : {"24:00", "7:3", "07:60", "ab:cd", "07:30x", ""})
    EXPECT_FALSE(ParseDriftDailyTime(bad).has_value()) << bad;
  // The hour may have one digit, the minute needs two: "7:05" is 425, while "7:3" is refused
  // above.
  EXPECT_EQ(ParseDriftDailyTime("7:05"), 7 * 60 + 5);

  const auto at = [](int day, int h, int m) {
    LocalTime t;
    t.year = 2027, t.month = 1, t.day = day, t.hour = h, t.minute = m;
    return t;
  };
  struct Case {
    LocalTime now, lastRun;
    bool schedule;
    bool due;
  };
  // Due means that today's time has come, the last run lies before it and no schedule is running.
  // At 9:15 with a last run at 6:00, 7:30 lies between, so it is due; with a last run at 8:00 it
  // is not. A program that has not run a check yet passes its start as lastRun.
  const Case cases[] = {
      {at(4, 7, 29), at(4, 6, 0), false, false},  // not yet
      {at(4, 7, 30), at(4, 6, 0), false, true},   // its time
      {at(4, 7, 30), at(4, 6, 0), true, false},   // a schedule runs: wait
      {at(4, 9, 15), at(4, 6, 0), false, true},   // the schedule has ended
      {at(4, 9, 15), at(4, 7, 31), false, false}, // ran today already
      {at(5, 1, 0), at(4, 7, 31), false, false},  // after midnight, before the time
      {at(5, 7, 30), at(4, 7, 31), false, true},  // the next day
      {at(4, 9, 0), at(4, 8, 0), false, false},   // started after today's time: no catching up
  };
  for (const Case& c : cases)
    EXPECT_EQ(DriftDailyDue(back, c.now, c.lastRun, c.schedule), c.due) << c.now.day << " " << c.now.hour;
  // Default settings have no daily time, so even days without a run make nothing due.
  EXPECT_FALSE(DriftDailyDue(DriftSettings{}, at(4, 12, 0), at(1, 0, 0), false));
}

}  // namespace
}  // namespace vx::test

namespace vx::test {
namespace {

TEST(DriftCheck, TheHubFeedsTheWriteHistoryOfEveryWriteCommand) {
  TempProgramFolder folder;
  std::string error;
  auto hub = ExtrasHub::Start(folder.Path(), error);
  ASSERT_NE(hub, nullptr) << error;
  ASSERT_NE(hub->Drift(), nullptr);
  folder.WriteFile("Data/Sys/vex_sysW1.ini", Sjis("[SIP]\nPort=5060\n"));
  folder.WriteFile("Data/User/vex_userW1.ini", Sjis("[Key]\nF1=1\n"));
  folder.WriteFile("Boot/boot.s", "S0");
  TargetRecord r;
  r.termId = "W1";
  r.ipAddress = 0x0200007f;
  r.localPath = folder / "Data/Sys/vex_sysW1.ini";
  hub->OnTargetStart(RequestKind::kWriteSystem, r);
  hub->OnTargetOutcome(RequestKind::kWriteSystem, r, 0);
  // A scheduled write of two setting files and a firmware file: the setting files only.
  TargetRecord s = r;
  // With a file count the paths are taken from localPaths; the single localPath copied from `r`
  // adds no version of its own.
  s.fileCount = 3;
  s.localPaths[0] = folder / "Data/Sys/vex_sysW1.ini";
  s.localPaths[1] = folder / "Data/User/vex_userW1.ini";
  s.localPaths[2] = folder / "Boot/boot.s";
  hub->OnTargetStart(RequestKind::kSchedWrite, s);
  hub->OnTargetOutcome(RequestKind::kSchedWrite, s, 0);
  // A failed write is no write.
  hub->OnTargetStart(RequestKind::kWriteUser, r);
  hub->OnTargetOutcome(RequestKind::kWriteUser, r, SessionError::kNoAnswer);
  hub->Drift()->Flush();
  const auto sys = hub->Drift()->History("W1", DriftFileKind::kSystem);
  const auto user = hub->Drift()->History("W1", DriftFileKind::kUser);
  // One system version from the write command and one from the scheduled write; the user file has
  // only the scheduled one, its own write having failed.
  ASSERT_EQ(sys.size(), 2u);
  ASSERT_EQ(user.size(), 1u);
  for (const auto& v : {sys[0], sys[1], user[0]}) EXPECT_EQ(v.source, DriftSource::kWrite);
  EXPECT_EQ(sys[0].blob, sys[1].blob);  // the same version, one blob
  EXPECT_EQ(sys[0].fileSha256, sys[1].fileSha256);
  EXPECT_NE(sys[0].fileSha256, FileSha256(folder / "Data/Sys/vex_sysW1.ini"));  // salted
}

// A terminal-initiated update (kind 51) is a write of the history as the write
// commands are: its setting files on success, not its firmware, nothing when
// it failed. A keypad change after it is then the phone's alone.
TEST(DriftCheck, ATerminalInitiatedUpdateIsAWriteOfTheHistory) {
  Fixture f;
  // `keypad` differs from `edited` in Port alone but from `first` in both keys. If the update
  // counts, the last written version equals the PC copy and only the phone has moved; if it
  // failed, `first` is still the last one and both sides have moved.
  const std::string first = Sjis("[SIP]\nServer=10.0.0.1\nPort=5060\n");
  const std::string edited = Sjis("[SIP]\nServer=10.0.0.2\nPort=5060\n");
  const std::string keypad = Sjis("[SIP]\nServer=10.0.0.2\nPort=5070\n");
  f.folder.WriteFile("Apli/app_v2.s", "S0");
  struct Case {
    const char* id;
    std::int32_t outcome;  // of the terminal-initiated update
    DriftState state;
  } cases[] = {
      {"upd-ok", SessionError::kSuccess, DriftState::kPhoneChanged},
      {"upd-failed", SessionError::kFtpTransfer, DriftState::kBothChanged},
  };
  std::vector<DriftTarget> targets;
  int n = 40;
  for (const Case& c : cases) {
    const DriftTarget t = Phone(c.id, n++);
    targets.push_back(t);
    const std::string sys = f.PcPath(DriftFileKind::kSystem, c.id);
    const std::string dial = f.PcPath(DriftFileKind::kPhoneBook, c.id);
    WriteFileAtomically(sys, first);
    f.Written(t, DriftFileKind::kSystem);
    WriteFileAtomically(sys, edited);  // edited on the PC, then asked for by the phone
    WriteFileAtomically(dial, Sjis("1,0311112222\n"));
    TargetRecord r;
    r.termId = t.termId;
    r.machineName = t.machineName;
    r.ipAddress = t.ipAddress;
    r.fileCount = 3;
    // The firmware stands first, so a file's place in the list says nothing about its kind.
    r.localPaths[0] = f.folder / "Apli/app_v2.s";
    r.localPaths[1] = sys;
    r.localPaths[2] = dial;
    f.check->OnTargetStart(RequestKind::kRemoteLookupAnswer, r);
    f.check->OnTargetOutcome(RequestKind::kRemoteLookupAnswer, r, c.outcome);
    f.check->Flush();
    f.port.phones[c.id].files[DriftFileKind::kSystem] = keypad;
  }
  const auto results = f.Run(SystemOnly(targets));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_STREQ(DriftStateText(results.at(std::string(c.id) + "/システム設定").state), DriftStateText(c.state));
    const bool ok = c.outcome == SessionError::kSuccess;
    const auto sys = f.check->History(c.id, DriftFileKind::kSystem);
    // Counted by source because the run adds versions of its own to the system file's history. The
    // phone book is not part of the run, so its whole size can be compared below.
    const auto writes = std::count_if(sys.begin(), sys.end(), [](const DriftVersion& v) { return v.source == DriftSource::kWrite; });
    EXPECT_EQ(writes, ok ? 2 : 1);
    const auto dial = f.check->History(c.id, DriftFileKind::kPhoneBook);
    ASSERT_EQ(dial.size(), ok ? 1u : 0u);
    if (ok) {
      EXPECT_EQ(dial[0].source, DriftSource::kWrite);
    }
  }
}

// An import through the hub is one row of the audit trail: the phone, the PC
// copy and its hashes before and after; a refused import is none.
TEST(DriftCheck, AnImportThroughTheHubIsOneRowOfTheAuditTrail) {
  TempProgramFolder folder;
  std::string error;
  auto hub = ExtrasHub::Start(folder.Path(), error);
  ASSERT_NE(hub, nullptr) << error;
  DriftCheck* check = hub->Drift();
  ASSERT_NE(check, nullptr);
  FakeDriftPort port;
  RecordingDriftSink sink;
  check->SetReadPort(port.Port());
  check->SetSink(&sink);
  DriftTarget t = Phone("aud", 3);
  t.mac = "00:11:22:33:44:55";
  const std::string pc = DriftPcCopyPath(folder.Path(), DriftFileKind::kSystem, "aud");
  const std::string old = Sjis("[SIP]\r\nPort=5060\r\n");
  const std::string phone = Sjis("[SIP]\r\nPort=5070\r\n");
  WriteFileAtomically(pc, old);
  port.phones["aud"].files[DriftFileKind::kSystem] = phone;
  ASSERT_TRUE(check->Start(SystemOnly({t})));
  DriftResult result;
  // An empty termId means that no result has come yet. The result is copied under the lock, again
  // within about ten seconds.
  for (int i = 0; i < 2000 && result.target.termId.empty(); ++i) {
    std::this_thread::sleep_for(5ms);
    std::lock_guard lock(sink.mutex);
    if (sink.ended && !sink.results.empty()) result = sink.results.front();
  }
  ASSERT_EQ(result.target.termId, "aud");
  // The phone changed since the check: refused, no row.
  port.phones["aud"].files[DriftFileKind::kSystem] = Sjis("[SIP]\r\nPort=1\r\n");
  ASSERT_TRUE(check->StartImport(t, DriftFileKind::kSystem, result.phoneVersion));
  EXPECT_FALSE(WaitImports(sink, 1).first);
  port.phones["aud"].files[DriftFileKind::kSystem] = phone;
  ASSERT_TRUE(check->StartImport(t, DriftFileKind::kSystem, result.phoneVersion));
  ASSERT_TRUE(WaitImports(sink, 2).first);
  // The sink is declared after the hub and destroyed first, so the hub's check has to let go of
  // it.
  check->SetSink(nullptr);
  // The row must be written out before the trail is read.
  hub->Audit().Flush();
  AuditFilter imports;
  imports.opCode = AuditOperation::kDriftImport;
  const std::vector<AuditEntry> rows = hub->Audit().Read(imports);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].text, "端末版を取込: システム設定");
  ASSERT_EQ(rows[0].targets.size(), 1u);
  EXPECT_EQ(rows[0].targets[0].termId, "aud");
  EXPECT_EQ(rows[0].targets[0].mac, t.mac);
  EXPECT_EQ(rows[0].targets[0].ip, "127.000.000.004");
  EXPECT_EQ(rows[0].filePath, pc);
  // The audit row carries the plain hashes of the file's bytes, unlike the drift history, whose
  // hashes are salted.
  EXPECT_EQ(rows[0].shaBefore, Sha256Hex(old));
  EXPECT_EQ(rows[0].shaAfter, FileSha256(pc));
  EXPECT_NE(rows[0].shaBefore, rows[0].shaAfter);
  EXPECT_TRUE(hub->Audit().Check().ok);
}

}  // namespace
}  // namespace vx::test
