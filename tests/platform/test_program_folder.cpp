/*
 * Checks how the program's folder is found, from VEXTOR_HOME or else from the running executable,
 * and how relative paths with either slash are joined below it. The fixture puts the variable back
 * after the test, as the environment is shared by the whole process.
 */
#include "platform/program_folder.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <optional>

namespace vx {
namespace {

class ProgramFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Copied into a string, because a later setenv may invalidate getenv's pointer; an unset
    // variable stays nullopt, so teardown can tell it from an empty one.
    if (const char* v = std::getenv("VEXTOR_HOME")) m_saved = v;
  }
  void TearDown() override {
    if (m_saved) {
      setenv("VEXTOR_HOME", m_saved->c_str(), 1);
    } else {
      unsetenv("VEXTOR_HOME");
    }
  }
  std::optional<std::string> m_saved;
};

TEST_F(ProgramFolderTest, HomeVariableOrTheExecutablesFolder) {
  char exe[PATH_MAX] = {};
  // readlink adds no terminator; the zeroed array and the spare byte supply it.
  ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
  std::string exeFolder = exe;
  exeFolder.erase(exeFolder.rfind('/') + 1);
  char cwd[PATH_MAX] = {};
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);

  const struct {
    const char* home;  // nullptr: unset
    std::string expected;
  } cases[] = {
      {"/opt/vextor", "/opt/vextor/"},
      {"/opt/vextor/", "/opt/vextor/"},
      {"site/a", std::string(cwd) + "/site/a/"},
      {"", exeFolder},
      {nullptr, exeFolder},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.home ? c.home : "(unset)");
    if (c.home) {
      setenv("VEXTOR_HOME", c.home, 1);
    } else {
      unsetenv("VEXTOR_HOME");
    }
    EXPECT_EQ(ProgramFolder(), c.expected);
  }
}

// Dot-dot parts are dropped, not resolved: Data and Sys stay, and vex_sys.. is kept as an ordinary
// name.
TEST(ProgramPathTest, JoinsBelowTheFolderWithSlashes) {
  const struct {
    const char* folder;
    const char* relative;
    const char* expected;
  } cases[] = {
      {"/p/", "Config\\FTPauth.ini", "/p/Config/FTPauth.ini"},
      {"/p", "Log\\Log_20240101.txt", "/p/Log/Log_20240101.txt"},
      {"/p/", "FTPTimer.ini", "/p/FTPTimer.ini"},
      {"/p/", "\\Data\\Sys\\", "/p/Data/Sys/"},
      {"/p/", "Config/電話帳\\a.csv", "/p/Config/電話帳/a.csv"},
      {"/p/", "Data\\Sys\\vex_sys..\\..\\x.ini", "/p/Data/Sys/vex_sys../x.ini"},  // never above the folder
      {"/p/", "..\\..\\etc\\passwd", "/p/etc/passwd"},
      {"/p/", ".\\a\\\\b", "/p/a/b"},
      {"/p/", "", "/p/"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ProgramPath(c.folder, c.relative), c.expected) << c.folder << " + " << c.relative;
  }
}

}  // namespace
}  // namespace vx
