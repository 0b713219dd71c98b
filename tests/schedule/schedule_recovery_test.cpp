// Saves cut short by a crash: the schedule settings file is never writable,
// not even in the middle of a save killed with SIGKILL, and start-up removes
// the temporary files such saves leave (only those, and only when their
// writer is gone) and makes the settings files read-only again.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <set>
#include <string>

#include "platform/file_util.h"
#include "schedule/schedule_entry.h"
#include "support/temp_folder.h"

namespace vx::test {
namespace {

namespace fs = std::filesystem;

// The id of a process that has ended (and been reaped).
long EndedProcessId() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  int status = 0;
  waitpid(child, &status, 0);
  return child;
}

std::set<std::string> FilesBelow(const std::string& folder) {
  std::set<std::string> out;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it)
    if (!it->is_directory() || it->is_symlink()) out.insert(it->path().lexically_relative(folder).string());
  return out;
}

ScheduleEntry Weekly(const std::string& folder, int number, int targets) {
  ScheduleEntry e;
  e.Init(number, folder);
  ScheduleSettings s;
  s.OperatTiming = ScheduleTiming::kWeekly;
  s.EveryMondayCheck = 1;
  s.EveryWeekTimeHour = 9;
  s.EveryWeekTimeSecond = 0;
  s.ProcessKind = ScheduleOperation::kRestart;
  EXPECT_EQ(e.StoreSettings(s), 0);
  e.SetEnabled(true);
  for (int i = 0; i < targets; ++i)
    e.Targets().Add(ScheduleTarget{0, "T" + std::to_string(i), "010.000.000.001", "", "転送-VX"});
  return e;
}

TEST(ScheduleRecovery, StartUpRemovesOnlyLeftoversOfEndedWritersAndRestoresReadOnly) {
  TempProgramFolder folder;
  TempProgramFolder outside;
  const std::string ended = std::to_string(EndedProcessId());
  const std::string live = std::to_string(getpid());

  ScheduleEntry e = Weekly(folder.Path(), 1, 3);
  ASSERT_EQ(e.WriteEnabled(), 1);
  ASSERT_EQ(e.WriteSettingsAndTargets(), 1);
  ASSERT_EQ(e.WriteResultAll(), 1);
  ASSERT_TRUE(SetReadOnlyAttribute(e.SettingsPath(), false));  // as a crash of an earlier version left it
  folder.WriteFile("Log/Log_20270103.txt", "line\r\n");         // a log write cut short
  folder.WriteFile("Log/Log_2027010.txt", "x");                  // not a daily log
  folder.WriteFile("Log/notes.txt", "x");

  const char* const gone[] = {
      "Schedule/.ScheduleSettings01.ini.%.0.123456789.tmp",
      "Data/Sys/.vex_sys1001.ini.%.17.5.tmp",
      "Data/User/.vex_user転送.ini.%.3.999999999.tmp",
      "Config/..hidden.%.1.2.tmp",
      ".FTPTimer.ini.%.4.4.tmp",
      "a/b/c/d/.four.ini.%.1.1.tmp",  // four folders down
  };
  const char* const kept[] = {
      "Data/Sys/.vex_sys1002.ini.@.0.1.tmp",   // its writer still runs
      "Data/Sys/.vex_sys1003.ini.%.0.tmp",     // a field missing
      "Data/Sys/vex_sys1004.ini.%.0.1.tmp",    // no leading dot
      "Data/Sys/.%.0.1.tmp",                   // no file name
      "Data/Sys/.vex_sys1005.ini.%.x.1.tmp",   // not a number
      "Data/Sys/.vex_sys1006.ini.%.0.1.TMP",
      "Data/Sys/.vex_sys1007.ini.%.0.1.tmp~",
      "Data/Sys/vex_sys1008.ini.tmp",          // a download's own temporary file
      "Config/FirmFilePath.ini.vxnew-a1B2c3",  // the shipped data's
      "Data/Sys/vex_sys1009.ini",
      "a/b/c/d/e/.five.ini.%.1.1.tmp",  // deeper than the program's files ever lie
  };
  auto named = [&](const char* pattern) {
    std::string s = pattern;
    for (std::size_t at; (at = s.find('%')) != std::string::npos;) s.replace(at, 1, ended);
    for (std::size_t at; (at = s.find('@')) != std::string::npos;) s.replace(at, 1, live);
    return s;
  };
  for (const char* p : gone) folder.WriteFile(named(p), "x");
  for (const char* p : kept) folder.WriteFile(named(p), "x");
  // A folder named like a leftover, and a link to a folder outside: neither is touched.
  fs::create_directories(folder / named("Data/.dir.ini.%.1.1.tmp"));
  outside.WriteFile(named(".elsewhere.ini.%.1.1.tmp"), "x");
  fs::create_directory_symlink(outside.Path(), folder / "Data/link");

  std::set<std::string> expected = FilesBelow(folder.Path());
  for (const char* p : gone) expected.erase(named(p));

  EXPECT_EQ(RecoverInterruptedWrites(folder.Path()), 6);
  EXPECT_EQ(FilesBelow(folder.Path()), expected);
  EXPECT_TRUE(fs::exists(outside / named(".elsewhere.ini.%.1.1.tmp")));
  EXPECT_TRUE(IsReadOnly(e.SettingsPath()));
  EXPECT_TRUE(IsReadOnly(folder / "Log/Log_20270103.txt"));
  EXPECT_FALSE(IsReadOnly(folder / "Log/Log_2027010.txt"));
  EXPECT_FALSE(IsReadOnly(folder / "Log/notes.txt"));
  EXPECT_FALSE(IsReadOnly(e.ResultPath()));  // the result file's attributes are not the schedules' to change
  ScheduleEntry back;
  back.Init(1, folder.Path());
  EXPECT_EQ(back.Load(), 1);
  EXPECT_EQ(back.Targets().Count(), 3);
}

TEST(ScheduleRecovery, ASaveKilledAtAnyMomentLeavesAReadOnlyWholeFile) {
  TempProgramFolder folder;
  {
    ScheduleEntry first = Weekly(folder.Path(), 2, 1);
    ASSERT_EQ(first.WriteEnabled(), 1);
    ASSERT_EQ(first.WriteSettingsAndTargets(), 1);
  }
  std::mt19937 random(20270103);
  int leftovers = 0;
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Saves alternately one and two hundred targets until it is killed.
      close(ready[0]);
      for (int n = 0;; ++n) {
        ScheduleEntry e = Weekly(folder.Path(), 2, n % 2 == 0 ? 200 : 1);
        if (e.WriteSettingsAndTargets() != 1) _exit(3);
        if (n == 0 && write(ready[1], "r", 1) != 1) _exit(4);
      }
    }
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);  // one whole save is done: the loop runs
    close(ready[0]);
    usleep(std::uniform_int_distribution<int>(0, 3000)(random));  // a random moment of the loop
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the saving loop ended by itself: " << WEXITSTATUS(status);

    ScheduleEntry e;
    e.Init(2, folder.Path());
    EXPECT_TRUE(IsReadOnly(e.SettingsPath()));
    EXPECT_EQ(e.Load(), 1);
    EXPECT_EQ(e.ReadTargets(), 1);  // the old or the new list, whole
    EXPECT_TRUE(e.Targets().Count() == 1 || e.Targets().Count() == 200) << e.Targets().Count();

    leftovers += RecoverInterruptedWrites(folder.Path());
    for (const std::string& name : FilesBelow(folder / "Schedule"))
      EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
  }
  RecordProperty("leftovers", leftovers);
}

TEST(ScheduleRecovery, ReadOnlyWritesReplaceAReadOnlyFileAndKeepItSo) {
  TempProgramFolder folder;
  const std::string path = folder / "Schedule/x.ini";
  ASSERT_TRUE(WriteReadOnlyFileAtomically(path, "one"));
  EXPECT_TRUE(IsReadOnly(path));
  ASSERT_TRUE(WriteReadOnlyFileAtomically(path, "two"));
  EXPECT_EQ(folder.ReadFile("Schedule/x.ini"), "two");
  EXPECT_TRUE(IsReadOnly(path));
  EXPECT_FALSE(WriteFileAtomically(path, "three"));  // the ordinary write still refuses it
  EXPECT_EQ(FilesBelow(folder / "Schedule"), std::set<std::string>{"x.ini"});
}

}  // namespace
}  // namespace vx::test
