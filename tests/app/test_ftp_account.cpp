#include "app/ftp_account.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>
#include <vector>

#include "platform/cp932.h"
#include "platform/file_util.h"
#include "platform/shipped_data.h"
#include "support/temp_folder.h"

namespace vx {
namespace {

// The quotes let a value keep its outer blanks, which the password " p ～ " below relies on.
std::string ModelSet(int i, const std::string& model, const std::string& id, const std::string& pw) {
  return "[ModelSet" + std::to_string(i) + "]\r\nMODEL=\"" + model + "\"\r\nID=\"" + id + "\"\r\nPW=\"" + pw + "\"\r\n";
}

// The count is text and independent of the number of sections, so a file can carry a hex or
// negative count or promise more accounts than it has: Accounts("3", 2) lacks ModelSet3.
std::string Accounts(const std::string& count, int sections) {
  std::string text = "[System]\r\nCount=" + count + "\r\n";
  for (int i = 1; i <= sections; ++i) {
    text += ModelSet(i, "M" + std::to_string(i), "user" + std::to_string(i), "pw" + std::to_string(i));
  }
  return text;
}

struct Lookup {
  const char* model;
  const char* user;  // nullptr: not found
};

// A lone Supervisor account answers for any model, even an empty name, but beside another account
// it makes Load return 2, in either position. Model names are case-sensitive, so m3 misses M3. A
// count of 20 is cut to 16. A missing section still counts, yet its entry is not found under the
// empty name.
TEST(FtpAccountTableTest, LoadsAccountsByTheirRules) {
  const struct {
    const char* name;
    std::optional<std::string> file;  // nullopt: no file
    int result;
    int count;
    std::vector<Lookup> lookups;
  } cases[] = {
      {"no file", std::nullopt, 1, 0, {{"M1", nullptr}}},
      {"count 0", Accounts("0", 1), 1, 0, {{"M1", nullptr}}},
      {"negative count", Accounts("-1", 1), 1, 0, {{"M1", nullptr}}},
      {"all ones in hex", Accounts("0xFFFFFFFF", 1), 1, 0, {}},
      {"one supervisor",
       "[System]\r\nCount=1\r\n" + ModelSet(1, "Supervisor", "su", "secret"), 0, 1,
       {{"VX-100", "su"}, {"anything", "su"}, {"", "su"}}},
      {"supervisor second of two",
       "[System]\r\nCount=2\r\n" + ModelSet(1, "VX-100", "a", "b") + ModelSet(2, "Supervisor", "su", "s"), 2, 0,
       {{"VX-100", nullptr}}},
      {"supervisor first of two",
       "[System]\r\nCount=2\r\n" + ModelSet(1, "Supervisor", "su", "s") + ModelSet(2, "VX-100", "a", "b"), 2, 0, {}},
      {"lower-case supervisor is a model",
       "[System]\r\nCount=1\r\n" + ModelSet(1, "supervisor", "su", "s"), 0, 1,
       {{"VX-100", nullptr}, {"supervisor", "su"}}},
      {"hex count", Accounts("0x00000003", 3), 0, 3, {{"M1", "user1"}, {"M3", "user3"}, {"m3", nullptr}}},
      {"&h count", Accounts("&h3", 3), 0, 3, {{"M2", "user2"}}},
      {"count 20 loads 16", Accounts("20", 20), 0, 16, {{"M16", "user16"}, {"M17", nullptr}}},
      {"section missing", Accounts("3", 2), 0, 3, {{"M2", "user2"}, {"", nullptr}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempProgramFolder folder;
    if (c.file) folder.WriteFile("Config/FTPauth.ini", *c.file);
    FtpAccountTable table;
    EXPECT_EQ(table.Load(folder.Path()), c.result);
    EXPECT_EQ(table.Count(), c.count);
    for (const auto& l : c.lookups) {
      // The preset values show that a failed Find empties both strings instead of leaving them
      // alone.
      std::string user = "stale", password = "stale";
      EXPECT_EQ(table.Find(l.model, user, password), l.user ? 1 : 0) << l.model;
      EXPECT_EQ(user, l.user ? l.user : "");
      if (!l.user) {
        EXPECT_EQ(password, "");
      }
    }
  }
}

// VX-100 stands in two sections, and the lower-numbered one must win. Results come back as UTF-8.
TEST(FtpAccountTableTest, FindGivesThePasswordOfTheFirstMatchingModel) {
  test::TempProgramFolder folder;
  // The file is CP932 on disk.
  folder.WriteFile("Config/FTPauth.ini",
                   Utf8ToCp932("[System]\r\nCount=3\r\n" + ModelSet(1, "VX-100", "first", "p1") +
                               ModelSet(2, "VX-100", "second", "p2") + ModelSet(3, "VX-200", "端末", " p ～ ")));
  FtpAccountTable table;
  ASSERT_EQ(table.Load(folder.Path()), 0);
  std::string user, password;
  ASSERT_EQ(table.Find("VX-100", user, password), 1);
  EXPECT_EQ(user, "first");
  EXPECT_EQ(password, "p1");
  ASSERT_EQ(table.Find("VX-200", user, password), 1);
  EXPECT_EQ(user, "端末");
  EXPECT_EQ(password, " p ～ ");
}

TEST(FtpAccountTableTest, AccountFileIsLeftReadOnlyAndPrivateUnchanged) {
  // Load refuses the second text with 2, so the mode must change even when the accounts are not
  // used.
  for (const auto& text : {Accounts("2", 2),
                           "[System]\r\nCount=2\r\n" + ModelSet(1, "Supervisor", "su", "s") + ModelSet(2, "A", "a", "b")}) {
    test::TempProgramFolder folder;
    folder.WriteFile("Config/FTPauth.ini", text);
    const std::string path = folder / "Config/FTPauth.ini";
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    FtpAccountTable table;
    table.Load(folder.Path());
    struct stat st{};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0400u);
    EXPECT_TRUE(IsReadOnly(path));
    EXPECT_EQ(folder.ReadFile("Config/FTPauth.ini"), text);
    // Loading again works on the read-only file.
    EXPECT_EQ(FtpAccountTable().Load(folder.Path()), table.Count() == 2 ? 0 : 2);
  }
}

// The template of a new program folder: refused as it is (the start keeps
// ending with "no FTP account", and the file stays writable for filling in);
// its example lines, uncommented and filled in as it says, give one account.
TEST(FtpAccountTableTest, TheNewFolderTemplateIsRefusedUntilFilledIn) {
  test::TempProgramFolder folder;
  bool created = false;
  std::string report;
  ASSERT_EQ(InstallFtpAccountTemplate(folder.Path(), created, report), 0) << report;
  const std::string path = folder / "Config/FTPauth.ini";
  EXPECT_EQ(FtpAccountTable().Load(folder.Path()), 1);
  struct stat st{};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  std::string text = folder.ReadFile("Config/FTPauth.ini");
  std::string filled;
  std::size_t start = 0;
  bool inExample = false;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start) + 1;
    std::string line = text.substr(start, end - start);
    start = end;
    if (line.rfind(";[System]", 0) == 0) inExample = true;
    if (inExample) line.erase(0, 1);
    if (line.rfind("ID=", 0) == 0) line = "ID=admin\r\n";
    if (line.rfind("PW=", 0) == 0) line = "PW=secret\r\n";
    filled += line;
  }
  ASSERT_TRUE(inExample);
  folder.WriteFile("Config/FTPauth.ini", filled);
  FtpAccountTable table;
  ASSERT_EQ(table.Load(folder.Path()), 0);
  EXPECT_EQ(table.Count(), 1);
  std::string user, password;
  ASSERT_EQ(table.Find("VX-100", user, password), 1);
  EXPECT_EQ(user, "admin");
  EXPECT_EQ(password, "secret");
}

TEST(FtpAccountTableTest, WorkersFindWhileTheTableIsLoaded) {
  test::TempProgramFolder folder;
  folder.WriteFile("Config/FTPauth.ini", Accounts("16", 16));
  FtpAccountTable table;
  ASSERT_EQ(table.Load(folder.Path()), 0);
  // User and password of account n both end in n, so a pair mixed from two entries shows up here.
  // A lookup that finds nothing is not counted.
  std::atomic<int> torn{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> workers;
  for (int t = 0; t < 3; ++t) {
    workers.emplace_back([&, t] {
      for (int i = 0; i < 5000 && !stop.load(); ++i) {
        // Runs through 1 to 16, shifted per worker: at i = 15, worker 0 asks for M16 and worker 1
        // for M1.
        const int n = (i + t) % 16 + 1;
        std::string user, password;
        if (table.Find("M" + std::to_string(n), user, password) == 1 &&
            (user != "user" + std::to_string(n) || password != "pw" + std::to_string(n))) {
          ++torn;
        }
      }
    });
  }
  for (int i = 0; i < 20; ++i) EXPECT_EQ(table.Load(folder.Path()), 0);
  stop = true;
  // The workers hold references to the locals above, so they must end before this scope does.
  for (auto& w : workers) w.join();
  EXPECT_EQ(torn.load(), 0);
}

// Minutes above 60 are cut to 60, so 90 gives 3600 seconds. A negative value such as -5 also lands
// on 3600, but -1 is taken as missing and gives the default of 600. Text without a number counts
// as 0.
TEST(FtpTimesTest, ReadsMinutesAndStoresSeconds) {
  const struct {
    const char* name;
    std::optional<std::string> file;
    std::int32_t control;
    std::int32_t data;
  } cases[] = {
      {"no file", std::nullopt, 600, 900},
      {"values", "[FTPTimerSettings]\r\nControlRecvTime=30\r\nDataRecvTime=45\r\n", 1800, 2700},
      {"above 60", "[FTPTimerSettings]\r\nControlRecvTime=90\r\nDataRecvTime=61\r\n", 3600, 3600},
      {"negative", "[FTPTimerSettings]\r\nControlRecvTime=-5\r\nDataRecvTime=0\r\n", 3600, 0},
      {"not a number", "[FTPTimerSettings]\r\nControlRecvTime=abc\r\nDataRecvTime=\" 7 \"\r\n", 0, 420},
      {"minus one is missing", "[FTPTimerSettings]\r\nControlRecvTime=-1\r\n", 600, 900},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempProgramFolder folder;
    if (c.file) folder.WriteFile("FTPTimer.ini", *c.file);
    FtpTimes times;
    // No case expects 1, so a field that LoadFtpTimes leaves unset fails the comparison.
    times.controlSeconds = 1;
    times.dataSeconds = 1;
    LoadFtpTimes(folder.Path(), times);
    EXPECT_EQ(times.controlSeconds.load(), c.control);
    EXPECT_EQ(times.dataSeconds.load(), c.data);
  }
}

TEST(FtpTimesTest, MissingValuesAreWrittenBackAsDefaults) {
  test::TempProgramFolder folder;
  FtpTimes times;
  LoadFtpTimes(folder.Path(), times);
  EXPECT_EQ(times.controlSeconds * 1000, 600000);
  EXPECT_EQ(folder.ReadFile("FTPTimer.ini"), "[FTPTimerSettings]\r\nControlRecvTime=10\r\nDataRecvTime=15\r\n");

  // Only the missing key is added, after the existing one; the comment line and DataRecvTime stay
  // as they are.
  folder.WriteFile("FTPTimer.ini", "; site values\r\n[FTPTimerSettings]\r\nDataRecvTime=20\r\n");
  LoadFtpTimes(folder.Path(), times);
  EXPECT_EQ(times.controlSeconds.load(), 600);
  EXPECT_EQ(times.dataSeconds.load(), 1200);
  EXPECT_EQ(folder.ReadFile("FTPTimer.ini"),
            "; site values\r\n[FTPTimerSettings]\r\nDataRecvTime=20\r\nControlRecvTime=10\r\n");
}

}  // namespace
}  // namespace vx
