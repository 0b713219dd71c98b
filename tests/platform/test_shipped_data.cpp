// Shipped data: where an executable finds it, and its copy into a program
// folder that never replaces what is already there.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <sstream>

#include "platform/shipped_data.h"
#include "support/temp_folder.h"

namespace vx::test {
namespace {

namespace fs = std::filesystem;

// The installed layout is recognised by its folders, not by the program name: every path here ends
// in Vextor, yet only one with /usr/lib/vextor/ directly above it leads to
// /usr/share/vextor/home/. Whatever stands before /usr is carried over, so
// /tmp/x/usr/lib/vextor/Vextor gives /tmp/x/usr/share/vextor/home/.
TEST(ShippedData, FolderFollowsTheInstalledLayoutElseTheFallback) {
  struct Case {
    const char* exe;
    const char* expected;
  };
  // The near misses each break one part of the layout: no vextor folder, lib64 instead of lib, a
  // relative path without usr, and an empty path. All of them must take the fallback.
  const Case cases[] = {
      {"/usr/lib/vextor/Vextor", "/usr/share/vextor/home/"},
      {"/tmp/x/usr/lib/vextor/Vextor", "/tmp/x/usr/share/vextor/home/"},
      {"/work/build/src/ui/Vextor", "/src/res/home/"},
      {"/usr/lib/Vextor", "/src/res/home/"},
      {"/usr/lib64/vextor/Vextor", "/src/res/home/"},
      {"lib/vextor/Vextor", "/src/res/home/"},
      {"", "/src/res/home/"},
  };
  // The fallback is passed without a trailing slash and must come back with one, so that callers
  // can append a file name either way.
  for (const Case& c : cases) EXPECT_EQ(ShippedDataFolder(c.exe, "/src/res/home"), c.expected) << c.exe;
  // An empty fallback has to stay empty. Adding the slash to it would turn it into the root
  // folder.
  EXPECT_EQ(ShippedDataFolder("/work/build/Vextor", ""), "");
}

// Gives each test a small shipped tree and an empty program folder to copy it into. The tree holds
// four files in three folders (Config, Config/Sys and Config/電話帳), and the counts expected in the
// tests rest on that.
class ShippedCopy : public ::testing::Test {
 protected:
  TempProgramFolder shipped{false};
  TempProgramFolder home{false};

  void SetUp() override {
    shipped.WriteFile("Config/FirmConfig.xml", "<firm/>");
    // A file of no bytes is part of the set, because it must arrive as a file too.
    shipped.WriteFile("Config/FirmFilePath.ini", "");
    shipped.WriteFile("Config/Sys/sysconfig_VX-100_1.xml", "<sys/>");
    shipped.WriteFile("Config/電話帳/template.csv", "a,b\r\n");
    // Takes the write permission away only after the file is written. The first test relies on
    // this to see that the copy gets its own write permission.
    fs::permissions(shipped / "Config/FirmConfig.xml", fs::perms::owner_read | fs::perms::group_read);
  }

  // Returns 0 when the copy succeeded. The report carries the counts and messages, which is why
  // the assertions print it.
  int Copy(std::string& report) { return CopyShippedData(shipped.Path(), home.Path(), report); }
};

TEST_F(ShippedCopy, AFreshFolderGetsEveryFileWritableAndNoLeftovers) {
  std::string report;
  ASSERT_EQ(Copy(report), 0) << report;
  EXPECT_NE(report.find("4 shipped file(s) copied"), std::string::npos) << report;
  EXPECT_EQ(home.ReadFile("Config/FirmConfig.xml"), "<firm/>");
  EXPECT_TRUE(fs::is_regular_file(home / "Config/FirmFilePath.ini"));
  EXPECT_EQ(fs::file_size(home / "Config/FirmFilePath.ini"), 0u);
  EXPECT_EQ(home.ReadFile("Config/Sys/sysconfig_VX-100_1.xml"), "<sys/>");
  EXPECT_EQ(home.ReadFile("Config/電話帳/template.csv"), "a,b\r\n");
  // A read-only shipped file (as installed) must still be editable by its user.
  EXPECT_NE(fs::status(home / "Config/FirmConfig.xml").permissions() & fs::perms::owner_write, fs::perms::none);
  // Counts folders as well as files, so an extra entry of any name fails the total even if it
  // lacks the .vxnew- mark looked for in the loop.
  int entries = 0;
  for (const auto& e : fs::recursive_directory_iterator(home.Path())) {
    EXPECT_EQ(e.path().string().find(".vxnew-"), std::string::npos) << e.path();
    ++entries;
  }
  EXPECT_EQ(entries, 7);  // three folders, four files
}

// After the changes below the shipped tree has five files. Two are absent from the program folder
// (the deleted sysconfig and the new userconfig) and are copied; the other three are there and
// kept.
TEST_F(ShippedCopy, ASecondRunKeepsEditedFilesAndAddsNewlyShippedOnes) {
  std::string report;
  ASSERT_EQ(Copy(report), 0) << report;
  home.WriteFile("Config/FirmFilePath.ini", "[VX-100 A]\r\nModelType=A\r\n");
  // This name is not in the shipped tree, so it must survive and must not be counted among the
  // kept files.
  home.WriteFile("VEXTOR_V11.MDB", "the register");
  fs::remove(home / "Config/Sys/sysconfig_VX-100_1.xml");  // the user deleted it: it comes back
  shipped.WriteFile("Config/User/userconfig_VX-100_1.xml", "<user/>");
  // The same file now differs on both sides, and the user's text has to win.
  shipped.WriteFile("Config/FirmFilePath.ini", "[changed upstream]\r\n");

  ASSERT_EQ(Copy(report), 0) << report;
  EXPECT_NE(report.find("2 shipped file(s) copied"), std::string::npos) << report;
  EXPECT_NE(report.find("3 already there kept"), std::string::npos) << report;
  EXPECT_EQ(home.ReadFile("Config/FirmFilePath.ini"), "[VX-100 A]\r\nModelType=A\r\n");
  EXPECT_EQ(home.ReadFile("VEXTOR_V11.MDB"), "the register");
  EXPECT_EQ(home.ReadFile("Config/Sys/sysconfig_VX-100_1.xml"), "<sys/>");
  EXPECT_EQ(home.ReadFile("Config/User/userconfig_VX-100_1.xml"), "<user/>");
}

TEST_F(ShippedCopy, NamesTakenByTheUserAreLeftAlone) {
  // A file where a shipped folder belongs, and a folder where a shipped file belongs.
  home.WriteFile("Config/Sys", "my notes");
  fs::create_directories(home / "Config/FirmConfig.xml/inside");
  // The link points to a file that does not exist. A copy that followed it would create
  // elsewhere.ini, which is checked for below.
  fs::create_symlink(home / "elsewhere.ini", home / "Config/FirmFilePath.ini");
  std::string report;
  // A name that is taken is no failure: the result is still 0, and the template, whose name is
  // free, is still copied.
  ASSERT_EQ(Copy(report), 0) << report;
  EXPECT_EQ(home.ReadFile("Config/Sys"), "my notes");
  EXPECT_TRUE(fs::is_directory(home / "Config/FirmConfig.xml/inside"));
  EXPECT_TRUE(fs::is_symlink(home / "Config/FirmFilePath.ini"));
  EXPECT_FALSE(fs::exists(home / "elsewhere.ini"));
  EXPECT_EQ(home.ReadFile("Config/電話帳/template.csv"), "a,b\r\n");
}

TEST(ShippedData, MissingShippedDataCopiesNothingAndABadTargetFails) {
  TempProgramFolder home(false);
  std::string report;
  EXPECT_EQ(CopyShippedData(home / "no-such-folder/", home.Path(), report), 0);
  EXPECT_NE(report.find("no shipped data"), std::string::npos) << report;
  EXPECT_EQ(CopyShippedData("", home.Path(), report), 0);
  // Without a source not even the Config folder may appear.
  EXPECT_TRUE(fs::is_empty(home.Path()));

  TempProgramFolder shipped(false);
  shipped.WriteFile("Config/FirmConfig.xml", "<firm/>");
  home.WriteFile("plain-file", "x");
  // The target is an ordinary file, so no folder can be made there. This gives 1, unlike a missing
  // source.
  EXPECT_EQ(CopyShippedData(shipped.Path(), home / "plain-file", report), 1);
  EXPECT_NE(report.find("Cannot create the folder"), std::string::npos) << report;
  EXPECT_EQ(home.ReadFile("plain-file"), "x");
}

// The FTP account template of a new folder: private, all comments, and never
// written over anything of that name.
mode_t ModeOf(const fs::path& path) {
  struct stat st{};
  // Uses lstat so that a link reports its own mode and not that of its target; a dangling link can
  // then be compared before and after. A missing path gives 0.
  return lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

TEST(FtpAccountTemplate, ANewFolderGetsAPrivateCommentedTemplateWhateverTheUmask) {
  TempProgramFolder home(false);
  const mode_t old = umask(0);  // a permissive umask must not open the file to others
  bool created = false;
  std::string report;
  const int rc = InstallFtpAccountTemplate(home.Path(), created, report);
  // The umask belongs to the whole process, so it is put back before the first assertion that
  // could leave the test.
  umask(old);
  ASSERT_EQ(rc, 0) << report;
  EXPECT_TRUE(created);
  const fs::path path = home / "Config/FTPauth.ini";
  EXPECT_EQ(ModeOf(path), 0600u);
  EXPECT_EQ(home.ReadFile("Config/FTPauth.ini"), kFtpAccountTemplate);
  EXPECT_NE(report.find(path.string()), std::string::npos) << report;
  for (const char* word : {"Count", "MODEL", "ID", "PW", "0600"}) {
    EXPECT_NE(report.find(word), std::string::npos) << word << " in " << report;
  }
  // Splitting at the line feed leaves the carriage return at the end of each line, which is how
  // the loop proves the CRLF endings.
  std::istringstream lines(kFtpAccountTemplate);
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    ++count;
    // Must stop the test here, since front() and back() need at least one character.
    ASSERT_FALSE(line.empty());
    EXPECT_EQ(line.front(), ';') << line;
    EXPECT_EQ(line.back(), '\r') << line;
    // Read as unsigned, because a signed char above 0x7F would be negative and pass the
    // comparison.
    for (unsigned char ch : line) EXPECT_LT(ch, 0x80) << line;
  }
  // Keeps the loop above from passing on an empty template.
  EXPECT_GT(count, 5);
  for (const auto& e : fs::recursive_directory_iterator(home.Path())) {
    EXPECT_EQ(e.path().string().find(".vxnew-"), std::string::npos) << e.path();
  }
}

TEST(FtpAccountTemplate, AnythingOfThatNameIsKeptAsItIs) {
  enum Kind { kUserFile, kDanglingLink, kFolder };
  for (Kind kind : {kUserFile, kDanglingLink, kFolder}) {
    SCOPED_TRACE(kind);
    TempProgramFolder home(false);
    const fs::path path = home / "Config/FTPauth.ini";
    switch (kind) {
      case kUserFile:
        home.WriteFile("Config/FTPauth.ini", "[System]\r\nCount=1\r\n");
        // An unusual mode, so that a call that resets it to 0600 is noticed below.
        fs::permissions(path, fs::perms::owner_read);
        break;
      case kDanglingLink:
        fs::create_directories(home / "Config");
        fs::create_symlink(home / "elsewhere.ini", path);
        break;
      case kFolder: fs::create_directories(path); break;
    }
    const mode_t before = ModeOf(path);
    // Starts as true to show that the call itself sets it to false.
    bool created = true;
    std::string report;
    ASSERT_EQ(InstallFtpAccountTemplate(home.Path(), created, report), 0) << report;
    EXPECT_FALSE(created);
    EXPECT_NE(report.find("left as it is"), std::string::npos) << report;
    EXPECT_EQ(ModeOf(path), before);
    if (kind == kUserFile) {
      EXPECT_EQ(home.ReadFile("Config/FTPauth.ini"), "[System]\r\nCount=1\r\n");
    }
    EXPECT_FALSE(fs::exists(home / "elsewhere.ini"));
  }
}

TEST(FtpAccountTemplate, AFolderThatCannotHoldItFails) {
  TempProgramFolder home(false);
  // Config is a file here, so the folder for the template cannot be made.
  home.WriteFile("Config", "a file where the folder belongs");
  bool created = true;
  std::string report;
  EXPECT_EQ(InstallFtpAccountTemplate(home.Path(), created, report), 1);
  EXPECT_FALSE(created);
  EXPECT_NE(report.find("Cannot"), std::string::npos) << report;
  EXPECT_EQ(home.ReadFile("Config"), "a file where the folder belongs");
}

}  // namespace
}  // namespace vx::test
