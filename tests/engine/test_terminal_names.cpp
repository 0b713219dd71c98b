// Names of scheduled files on the terminal: the local file's time stamp and
// the setting-file base a name holds.
#include <gtest/gtest.h>

#include <string>

#include "engine/comm_mgr_thread.h"
#include "platform/file_util.h"
#include "support/temp_folder.h"

namespace vx::test {
namespace {

TEST(ScheduleTerminalName, StampGoesBeforeTheExtensionAndTheLastBaseTestedWins) {
  TempProgramFolder folder;
  folder.WriteFile("local.ini", "A=1\r\n");
  const std::string local = folder / "local.ini";
  FileStamp stamp;
  ASSERT_TRUE(FileStampRecord(stamp, local));
  const std::string s = stamp.stamp;
  ASSERT_EQ(s.size(), 14u);
  struct Case {
    const char* name;
    std::string want;
  };
  const Case cases[] = {
      {"vex_sys.ini", "vex_sys" + s + ".ini"},
      {"vex_user.ini", "vex_user" + s + ".ini"},
      {"vex_dial.csv", "vex_dial" + s + ".csv"},
      // A base inside a longer name cuts the name down to it.
      {"site_vex_user_2F.ini", "vex_user" + s + ".ini"},
      // Several bases: tested in the order sys, user, dial; the last found wins.
      {"vex_sys_vex_user.ini", "vex_user" + s + ".ini"},
      {"vex_user_vex_sys.ini", "vex_user" + s + ".ini"},
      {"vex_dial_vex_sys.csv", "vex_dial" + s + ".csv"},
      {"zep_sys_vex_user.ini", "vex_user" + s + ".ini"},
      {"zep_user_vex_sys.ini", "vex_sys" + s + ".ini"},
      // No base of the tool's own: the name keeps its text, stamped.
      {"zep_sys.ini", "zep_sys" + s + ".ini"},
      {"zep_user.ini", "zep_user" + s + ".ini"},
      {"fw.tar.s", "fw" + s + ".tar.s"},
      // No "." at all: unchanged.
      {"vex_user", "vex_user"},
  };
  for (const Case& c : cases) EXPECT_EQ(StampedScheduleName(c.name, local), c.want) << c.name;
  // Without the local file there is no stamp to give: the name stays.
  EXPECT_EQ(StampedScheduleName("vex_sys_vex_user.ini", folder / "missing.ini"), "vex_sys_vex_user.ini");
}

}  // namespace
}  // namespace vx::test
