// Preparing a new program folder: folders, a register that starts, and an
// existing register left alone.
#include <gtest/gtest.h>

#include <filesystem>

#include "db/register_schema.h"
#include "db_test_support.h"

namespace vx::test {
namespace {

namespace fs = std::filesystem;

// The folder starts without a register, and the trailing slash in "home/" lets each folder name be
// appended as plain text further down.
TEST(ProgramFolderSetup, CreatesEveryFolderAndAWorkingRegister) {
  TempProgramFolder folder(false);
  const std::string home = folder / "home/";
  std::string report;
  ASSERT_EQ(PrepareProgramFolder(home, report), 0) << report;
  for (const char* sub : {"Data/Sys", "Data/User", "Data/Dial", "Log", "Config/Sys", "Config/User",
                          "Schedule/Result", "Boot", "Apli"}) {
    EXPECT_TRUE(fs::is_directory(home + sub)) << sub;
  }
  // Nothing but the register is left in the folder.
  int files = 0;
  // The iterator does not descend, so this counts only files directly in the program folder; the
  // one expected is the register.
  for (const auto& entry : fs::directory_iterator(home)) files += entry.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 1);

  AppState state(home);
  RecordingMessages messages;
  TerminalDatabase db(state, messages);
  ASSERT_EQ(db.StartUp(), 1);
  SystemSettings settings;
  ASSERT_EQ(db.ReadSystemSettings(settings), 0);
  EXPECT_EQ(settings.UDPPort, 4000);
  EXPECT_EQ(settings.FTPMode, 1);
  EXPECT_EQ(settings.EntryInt, 24);
  EXPECT_EQ(settings.EditerPath, "");
  ListCondition condition;
  // Zero differs from the stored 1, so the comparison below can only hold if the read really
  // overwrote the field.
  condition.ColResultDate = 0;
  ASSERT_EQ(db.ReadListCondition(condition), 0);
  EXPECT_EQ(condition, ListCondition());
  EXPECT_EQ(condition.ColResultDate, 1);
  std::string startNo;
  std::int32_t range = 0;
  // Code 2 means that no initial-setup range is stored yet, which is normal for a new register and
  // shows no message.
  EXPECT_EQ(db.ReadInitInfo(startNo, range), 2);
  std::vector<TerminalEntry> list;
  EXPECT_EQ(db.LoadTerminalList(condition, list), 0);
  EXPECT_TRUE(list.empty());
  EXPECT_TRUE(messages.messages.empty());
}

// The existing file is plain text, not a database, so preparation has to succeed without needing
// its content to be valid.
TEST(ProgramFolderSetup, NeverTouchesAnExistingRegister) {
  TempProgramFolder folder;
  folder.WriteFile("VEXTOR_V11.MDB", "whatever is there");
  std::string report;
  ASSERT_EQ(PrepareProgramFolder(folder.Path(), report), 0) << report;
  EXPECT_EQ(folder.ReadFile("VEXTOR_V11.MDB"), "whatever is there");
  std::string error;
  EXPECT_FALSE(CreateRegisterFile(folder / "VEXTOR_V11.MDB", error));
  EXPECT_EQ(folder.ReadFile("VEXTOR_V11.MDB"), "whatever is there");
}

TEST(ProgramFolderSetup, FailsCleanlyWhereAFolderCannotBeMade) {
  TempProgramFolder folder(false);
  // A plain file called Data makes it impossible to create Data/Sys. The report must name that
  // folder, and no register may be left behind by the failed preparation.
  folder.WriteFile("Data", "a file where a folder belongs");
  std::string report;
  EXPECT_EQ(PrepareProgramFolder(folder.Path(), report), 1);
  EXPECT_NE(report.find("Data/Sys"), std::string::npos) << report;
  EXPECT_FALSE(fs::exists(folder / "VEXTOR_V11.MDB"));
}

}  // namespace
}  // namespace vx::test
