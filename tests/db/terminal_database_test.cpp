// Start-up (compaction and exclusive opening), settings, the stored display
// condition, the initial-setup range, and the codes every operation shares.
#include <gtest/gtest.h>

#include <filesystem>

#include "db/register_schema.h"
#include "db_test_support.h"

namespace vx::test {
namespace {

namespace fs = std::filesystem;

// Both BrokenStartUp and StartUpLocked compare the recorded message with this text character by
// character, newline included, so a change of wording in the program has to be made here too.
constexpr const char* kCompactFailed =
    "データベースを最適化できませんでした。データベースファイルを確認してください。\nプログラムを終了します。";

using StartUp = RegisterTest;

// The row goes in before Restart, so it has to come through the compaction to be counted
// afterwards. The older file holds plain text, not a database, which shows that deleting it does
// not depend on being able to open it.
TEST_F(StartUp, CompactsKeepsRowsDeletesTheOldGenerationAndLeavesNoCopy) {
  InsertRow({{"TermID", Padded("123")}, {"UserInfo1", "00:11:22:33:44:55"}});
  m_folder.WriteFile("VEXTOR.MDB", "earlier generation");
  Restart();
  EXPECT_FALSE(fs::exists(m_folder / "VEXTOR.MDB"));
  EXPECT_FALSE(fs::exists(m_folder / "_Comp_VEXTOR_V11.MDB"));
  EXPECT_EQ(CountRows("TermID='" + Padded("123") + "'"), 1);
  EXPECT_EQ(m_state.databaseFailure.load(), 0);
}

// A separate process is needed because SQLite folds the write-ahead log back into the main file
// when the last connection closes normally. Only a process that ends without closing leaves a
// committed row in the log alone.
TEST_F(StartUp, KeepsWhatAnEndedProcessCommittedWithoutClosing) {
  // The register is held exclusively while it is open, so the child process could not write to it
  // without this.
  m_db->Close();
  const std::string path = m_folder / "VEXTOR_V11.MDB";
  // With isolation_level=None the INSERT commits at once. os._exit then skips every clean-up, so
  // the connection is not closed and the log stays behind. It also skips flushing Python's
  // buffers, which is why the print flushes explicitly.
  const std::string out = RunPython(
      "import os, sqlite3, sys\n"
      "c = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
      "c.execute(\"PRAGMA locking_mode=EXCLUSIVE\")\n"
      "c.execute(\"PRAGMA journal_mode=WAL\")\n"
      "c.execute(\"INSERT INTO TermInfo (TermID) VALUES (?)\", (\"crashed\",))\n"
      "print(\"wal\" if os.path.exists(sys.argv[1] + \"-wal\") else \"no wal\", flush=True)\n"
      "os._exit(0)\n",
      {path});
  // Checks the set-up itself: without a log file on disk, finding the row later would say nothing
  // about recovery.
  EXPECT_EQ(out, "wal\n");
  Restart();
  EXPECT_EQ(CountRows("TermID='crashed'"), 1);
  // The log may exist for as long as the register is open; only after the close must it be gone.
  m_db->Close();
  EXPECT_FALSE(fs::exists(path + "-wal"));
}

// Here the register itself is present, so the copy is worthless and is deleted.
// ACopyLeftWithoutTheRegisterIsKept covers the opposite case, where the same file name must
// survive.
TEST_F(StartUp, RemovesAStaleCompactionCopy) {
  m_db->Close();
  m_folder.WriteFile("_Comp_VEXTOR_V11.MDB", "left by an interrupted run");
  Restart();
  EXPECT_FALSE(fs::exists(m_folder / "_Comp_VEXTOR_V11.MDB"));
}

TEST_F(StartUp, HoldsTheRegisterExclusively) {
  // The fixture's database is still open while the child tries to read. timeout=0 makes SQLite
  // refuse at once instead of waiting for the lock.
  const std::string out = RunPython(
      "import sqlite3, sys\n"
      "c = sqlite3.connect(sys.argv[1], timeout=0)\n"
      "try:\n"
      "  c.execute(\"SELECT count(*) FROM TermInfo\").fetchall(); print(\"read\")\n"
      "except sqlite3.OperationalError as e:\n"
      "  print(\"refused:\", e)\n",
      {m_folder / "VEXTOR_V11.MDB"});
  // rfind with position 0 can only match at the start, so this is a prefix test. The rest of the
  // output is SQLite's own wording and is left open.
  EXPECT_EQ(out.rfind("refused:", 0), 0u) << out;
}

// The alert passes find the rows whose alert must change through indexes of
// their own. A register made before them gets them when it is opened, with
// its rows and columns as they were.
TEST_F(StartUp, AnOlderRegisterGetsTheAlertIndexesOnOpen) {
  const std::int64_t id = InsertRow({{"TermID", Padded("77")}, {"IPAddr", "010.000.000.077"}});
  m_db->Close();
  const std::string path = m_folder / "VEXTOR_V11.MDB";
  // Prints the column names in table order. The same script runs before and after the upgrade, so
  // an added, lost or moved column changes the output.
  const char* kColumns =
      "import sqlite3, sys\n"
      "c = sqlite3.connect(sys.argv[1])\n"
      "print([r[1] for r in c.execute(\"PRAGMA table_info(TermInfo)\")])\n";
  const std::string columns = RunPython(kColumns, {path});
  ASSERT_NE(columns.find("IPAddrAlert"), std::string::npos) << columns;
  // Removing the two indexes turns the current file into an older register. DROP INDEX fails on an
  // unknown name, so the word "dropped" also proves that both existed under these names before.
  EXPECT_EQ(RunPython(
                "import sqlite3, sys\n"
                "c = sqlite3.connect(sys.argv[1])\n"
                "c.execute(\"DROP INDEX TermInfo_TermIDAlert\")\n"
                "c.execute(\"DROP INDEX TermInfo_IPAddrAlert\")\n"
                "c.commit()\n"
                "print(\"dropped\")\n",
                {path}),
            "dropped\n");
  Restart();
  // EXPLAIN QUERY PLAN describes the statement without running it, so no alert changes here.
  // Column 3 of its result is the readable detail, which names the index used. Parameters count
  // from 1, result columns from 0.
  auto plan = [&](const std::string& sql) {
    Statement st = m_db->Connection().Prepare("EXPLAIN QUERY PLAN " + sql);
    st.Bind(1, std::int64_t{1});
    st.Bind(2, std::string_view("x"));
    st.Bind(3, std::int64_t{1});
    return st.Step() ? std::string(st.Text(3)) : std::string();
  };
  // Only the index name is looked for, because SQLite does not promise a fixed wording for the
  // plan. IS NOT also matches rows whose alert is NULL, which a plain <> would skip.
  EXPECT_NE(plan("UPDATE TermInfo SET TermIDAlert=? WHERE TermID=? AND TermIDAlert IS NOT ?").find("TermInfo_TermIDAlert"),
            std::string::npos);
  EXPECT_NE(plan("UPDATE TermInfo SET IPAddrAlert=? WHERE IPAddr=? AND IPAddrAlert IS NOT ?").find("TermInfo_IPAddrAlert"),
            std::string::npos);
  // The child can read the columns only after the exclusive lock is released; the restart below
  // reopens the register for the row check.
  m_db->Close();
  EXPECT_EQ(RunPython(kColumns, {path}), columns);
  Restart();
  EXPECT_EQ(Column(id, "IPAddr"), "010.000.000.077");
}

// One way to damage a register. The name becomes part of the test's name, so it must be unique and
// hold only letters, digits or underscores. The function gets both the folder and the full path
// because some cases write through the folder and others delete by path.
struct BrokenRegister {
  const char* name;
  void (*make)(const TempProgramFolder& folder, const std::string& path);
};

void MakeMissing(const TempProgramFolder&, const std::string& path) { fs::remove(path); }
void MakeText(const TempProgramFolder& f, const std::string&) { f.WriteFile("VEXTOR_V11.MDB", "not a database\r\n"); }
void MakeEmpty(const TempProgramFolder& f, const std::string&) { f.WriteFile("VEXTOR_V11.MDB", ""); }
// The first half still contains SQLite's file header, so the file looks like a database at first
// sight. The damage shows only when the missing pages are needed.
void MakeTruncated(const TempProgramFolder& f, const std::string&) {
  const std::string bytes = f.ReadFile("VEXTOR_V11.MDB");
  f.WriteFile("VEXTOR_V11.MDB", bytes.substr(0, bytes.size() / 2));
}
void MakeWithoutTables(const TempProgramFolder& f, const std::string& path) {
  // The full register has to go first; otherwise the script would merely add a table to it and the
  // result would still be a valid register.
  fs::remove(path);
  RunPython("import sqlite3, sys\nsqlite3.connect(sys.argv[1]).execute(\"CREATE TABLE Other (x)\")\n", {path});
  // A failed ASSERT returns from this helper only; the test that called it runs on, though marked
  // as failed.
  ASSERT_TRUE(fs::exists(path));
  (void)f;
}

class BrokenStartUp : public ::testing::TestWithParam<BrokenRegister> {};

// The start runs twice: once on an intact register, to fill it, and once after GetParam().make has
// damaged it. The second start must fail with one message and leave the folder as the damage left
// it.
TEST_P(BrokenStartUp, EndsWithTheCompactionMessageAndTouchesNothing) {
  TempProgramFolder folder;
  const std::string path = folder / "VEXTOR_V11.MDB";
  std::string error;
  {
    // The enclosing block ends the first database object before the file is damaged and read back.
    ASSERT_TRUE(CreateRegisterFile(path, error)) << error;
    // Fill a few pages so that a cut file loses whole pages.
    AppState state(folder.Path());
    RecordingMessages messages;
    TerminalDatabase db(state, messages);
    ASSERT_EQ(db.StartUp(), 1);
    std::vector<TerminalAddItem> items;
    // IDs 100000 to 100399. Each is stored padded to 64 characters, so the IDs alone take 400 * 64
    // = 25600 bytes, more than six pages of 4096 bytes.
    for (int i = 0; i < 400; ++i) items.push_back({std::to_string(100000 + i)});
    ASSERT_EQ(db.AddTerminals(items, nullptr), 0);
  }
  GetParam().make(folder, path);
  // False only for the Missing case. Keeping the answer lets one check further down cover both
  // directions: a missing register must not be created, and a broken one must not be deleted.
  const bool existed = fs::exists(path);
  const std::string before = existed ? folder.ReadFile("VEXTOR_V11.MDB") : "";

  AppState state(folder.Path());
  RecordingMessages messages;
  TerminalDatabase db(state, messages);
  EXPECT_EQ(db.StartUp(), 0);
  EXPECT_EQ(state.databaseFailure.load(), 1);
  ASSERT_EQ(messages.messages.size(), 1u);
  // A failed start arrives as a system message, unlike the failed Open in OpenFailure, where this
  // flag is false.
  EXPECT_TRUE(messages.messages[0].system);
  EXPECT_EQ(messages.messages[0].text, kCompactFailed);
  EXPECT_EQ(messages.messages[0].caption, "DB Error");
  EXPECT_EQ(messages.messages[0].type, MB_ICONEXCLAMATION);
  EXPECT_FALSE(db.IsOpen());
  EXPECT_EQ(fs::exists(path), existed);
  if (existed) {
    EXPECT_EQ(folder.ReadFile("VEXTOR_V11.MDB"), before);
  }
  EXPECT_FALSE(fs::exists(folder / "_Comp_VEXTOR_V11.MDB"));
  // Nothing runs on a register that is not open.
  std::vector<TerminalEntry> list;
  ListCondition condition;
  EXPECT_EQ(db.LoadTerminalList(condition, list), 9);
}

// The last argument takes each test's suffix from the case's name, so a failure reads as
// "Truncated" instead of a bare index.
INSTANTIATE_TEST_SUITE_P(Register, BrokenStartUp,
                         ::testing::Values(BrokenRegister{"Missing", MakeMissing}, BrokenRegister{"Text", MakeText},
                                           BrokenRegister{"Empty", MakeEmpty},
                                           BrokenRegister{"Truncated", MakeTruncated},
                                           BrokenRegister{"WithoutTables", MakeWithoutTables}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StartUpLocked, ALockedRegisterEndsTheStartAndStaysIntact) {
  TempProgramFolder folder;
  const std::string path = folder / "VEXTOR_V11.MDB";
  std::string error;
  ASSERT_TRUE(CreateRegisterFile(path, error)) << error;
  const std::string before = folder.ReadFile("VEXTOR_V11.MDB");
  AppState state(folder.Path());
  RecordingMessages messages;
  {
    // Declared before the database, so it is destroyed after it: the lock lasts through the whole
    // start attempt and the database's destruction.
    LockHolder other(path);
    // Had the lock not been taken, the start would succeed and the failure would point at the
    // wrong place.
    ASSERT_TRUE(other.Locked());
    TerminalDatabase db(state, messages);
    EXPECT_EQ(db.StartUp(), 0);
    EXPECT_FALSE(db.IsOpen());
  }
  EXPECT_EQ(state.databaseFailure.load(), 1);
  ASSERT_EQ(messages.messages.size(), 1u);
  EXPECT_EQ(messages.messages[0].text, kCompactFailed);
  // Compared after the block, when both the lock holder and the database object are gone.
  EXPECT_EQ(folder.ReadFile("VEXTOR_V11.MDB"), before);
  EXPECT_FALSE(fs::exists(folder / "_Comp_VEXTOR_V11.MDB"));
}

// With no register beside it, the compaction copy may be the only data left, for example after a
// run that stopped between removing the register and renaming the copy. The start fails, but it
// neither deletes the copy nor puts a new register in its place.
TEST(StartUpLocked, ACopyLeftWithoutTheRegisterIsKept) {
  TempProgramFolder folder;
  folder.WriteFile("_Comp_VEXTOR_V11.MDB", "the only copy");
  AppState state(folder.Path());
  RecordingMessages messages;
  TerminalDatabase db(state, messages);
  EXPECT_EQ(db.StartUp(), 0);
  EXPECT_EQ(folder.ReadFile("_Comp_VEXTOR_V11.MDB"), "the only copy");
  EXPECT_FALSE(fs::exists(folder / "VEXTOR_V11.MDB"));
}

TEST(OpenFailure, ShowsTheDescriptionInTheMessageDialogAndSetsTheFlag) {
  TempProgramFolder folder;
  AppState state(folder.Path());
  RecordingMessages messages;
  TerminalDatabase db(state, messages);
  // Open is called directly, without StartUp, on a folder that has no register. SQLite can create
  // a missing file on opening, so the last check below is not a given.
  EXPECT_EQ(db.Open(), 0);
  EXPECT_EQ(state.databaseFailure.load(), 1);
  ASSERT_EQ(messages.messages.size(), 1u);
  EXPECT_FALSE(messages.messages[0].system);
  EXPECT_EQ(messages.messages[0].caption, "DB Error");
  EXPECT_EQ(messages.messages[0].type, MB_ICONEXCLAMATION);
  EXPECT_FALSE(messages.messages[0].text.empty());
  EXPECT_FALSE(fs::exists(folder / "VEXTOR_V11.MDB"));  // never created by opening
}

TEST(ClosedRegister, EveryOperationReturns9) {
  TempProgramFolder folder;
  AppState state(folder.Path());
  RecordingMessages messages;
  TerminalDatabase db(state, messages);
  TerminalReport report;
  report.TermID = "a/b";  // even a refused ID: the open check comes first
  SystemSettings settings;
  ListCondition condition;
  std::vector<TerminalEntry> list;
  std::vector<TerminalAddItem> add{{"1"}};
  std::vector<TerminalDeleteItem> del(1);
  TargetTerminalInfo target;
  TermInfoRecord record;
  std::vector<TermIdSlot> slots(4);
  std::vector<std::int32_t> numbers(4);
  long count = 0;
  std::string startNo;
  std::int32_t range = 0;
  // Elements of a braced list are evaluated from left to right, so the number printed on failure
  // is the position in this list: 0 is MergeTerminalReport, 15 is WriteInitInfo.
  const int codes[] = {
      db.MergeTerminalReport(report),
      db.UpdateResultByIp("1", Ip(10, 0, 0, 1), 5, 0),
      db.UpdateResultByMac("M", 5, 0),
      db.LoadTerminalList(condition, list),
      db.AddTerminals(add, nullptr),
      db.DeleteTerminals(del, nullptr),
      db.ReadSystemSettings(settings),
      db.WriteSystemSettings(settings),
      db.ReadListCondition(condition),
      db.WriteListCondition(condition),
      db.FindTerminalById("1", target),
      db.FindTerminalByMac("M", record),
      db.ListTermIdsInRange(slots, count, "1000", "5"),
      db.ListTermIdNumbers(numbers, count),
      db.ReadInitInfo(startNo, range),
      db.WriteInitInfo("1000", 5),
  };
  for (std::size_t i = 0; i < std::size(codes); ++i) EXPECT_EQ(codes[i], 9) << "operation " << i;
  // A closed register is reported through the code alone, with no dialog per call.
  EXPECT_TRUE(messages.messages.empty());
  EXPECT_EQ(report.TermID, "a/b");
}

using Settings = RegisterTest;

TEST_F(Settings, ReadsTheShippedRowAndWritesTheDefaultEditorForAnEmptyPath) {
  SystemSettings s;
  ASSERT_EQ(m_db->ReadSystemSettings(s), 0);
  EXPECT_EQ(s.UDPPort, 4000);
  EXPECT_EQ(s.FTPMode, 1);
  EXPECT_EQ(s.EntryInt, 24);
  EXPECT_EQ(s.EditerPath, "");

  // Writing changes its argument as well: the empty path is replaced in s and in the stored row,
  // so the caller sees the path now in force.
  ASSERT_EQ(m_db->WriteSystemSettings(s), 0);
  EXPECT_EQ(s.EditerPath, kDefaultEditorPath);
  SystemSettings again;
  ASSERT_EQ(m_db->ReadSystemSettings(again), 0);
  EXPECT_EQ(again.EditerPath, kDefaultEditorPath);

  // The apostrophe would end a quoted SQL text if the path were pasted into the statement. Restart
  // makes the values come back from the file.
  SystemSettings changed{5060, 0, 255, "/opt/editor it's"};
  ASSERT_EQ(m_db->WriteSystemSettings(changed), 0);
  Restart();
  SystemSettings read;
  ASSERT_EQ(m_db->ReadSystemSettings(read), 0);
  EXPECT_EQ(read.UDPPort, 5060);
  EXPECT_EQ(read.FTPMode, 0);
  EXPECT_EQ(read.EntryInt, 255);
  EXPECT_EQ(read.EditerPath, "/opt/editor it's");
}

TEST_F(Settings, TooLongATextIsADatabaseErrorAndKeepsTheStoredRow) {
  SystemSettings s{4000, 1, 24, "/bin/ok"};
  ASSERT_EQ(m_db->WriteSystemSettings(s), 0);
  // The path has 301 characters. The numbers differ from the stored ones too, so reading back port
  // 4000 shows that the row was kept whole and not just its text.
  SystemSettings tooLong{1, 1, 1, "/" + std::string(300, 'x')};
  EXPECT_EQ(m_db->WriteSystemSettings(tooLong), 1);
  ASSERT_EQ(m_messages.messages.size(), 1u);
  EXPECT_EQ(m_messages.messages[0].caption, "DB Error");
  EXPECT_EQ(m_messages.messages[0].width, 1);
  EXPECT_EQ(m_messages.messages[0].lines, 2);
  SystemSettings read;
  ASSERT_EQ(m_db->ReadSystemSettings(read), 0);
  EXPECT_EQ(read.UDPPort, 4000);
  EXPECT_EQ(read.EditerPath, "/bin/ok");
}

// A missing row is no error for either call. The read returns 0 and keeps the caller's values; the
// write only updates and does not insert, unlike WriteInitInfo, which adds its row.
TEST_F(Settings, NoRowLeavesTheSettingsUnchangedAndWritesNothing) {
  m_db->Connection().Exec("DELETE FROM ConfigInfo");
  SystemSettings s{1, 2, 3, "x"};
  EXPECT_EQ(m_db->ReadSystemSettings(s), 0);
  EXPECT_EQ(s.UDPPort, 1);
  EXPECT_EQ(m_db->WriteSystemSettings(s), 0);
  Statement st = m_db->Connection().Prepare("SELECT count(*) FROM ConfigInfo");
  ASSERT_TRUE(st.Step());
  EXPECT_EQ(st.Int(0), 0);
}

using StoredCondition = RegisterTest;

TEST_F(StoredCondition, ShippedRowHoldsTheStandardConditionsAndEveryValueRoundTrips) {
  ListCondition read;
  // A value unlike the default, so the comparison passes only if the read really overwrote it.
  // Comparing with ListCondition() ties the shipped row to the struct's defaults: changing one
  // means changing the other.
  read.SortColNo = 99;
  ASSERT_EQ(m_db->ReadListCondition(read), 0);
  EXPECT_EQ(read, ListCondition());

  ListCondition c;
  c.ColTermID = 0;
  c.ColVendorInfo = 1;
  c.ColResultDate = 0;
  c.SortColNo = 16;
  c.SortDirect = 2;
  c.FInfoTermID1 = "100";
  c.FInfoTermID2 = "1'9*";
  c.FCndTermID1 = 2;
  c.FCndTermID2 = 4;
  c.FJoinTermID = 2;
  c.FInfoIPAddr1 = "192.168.001.*";
  c.FCndIPAddr1 = 3;
  c.FInfoVendor = "O'Neil";
  c.FCndVendor = 1;
  c.FInfoMachin = "SIP*";
  c.FCndMachin = 2;
  c.FInfoApVer1 = "1.0";
  c.FCndApVer1 = 2;
  c.FInfoBtVer2 = "2.0";
  c.FCndBtVer2 = 5;
  c.FCndSipEntry = 4;
  c.FInfoEntryDt1 = LocalTimeToOleDate(MakeTime(2024, 1, 1));
  // Dates are stored as days with the time of day as a fraction, so noon on this day ends in .5.
  c.FInfoEntryDt2 = LocalTimeToOleDate(MakeTime(2024, 3, 31, 12));
  c.FCndEntryDt1 = 2;
  c.FCndEntryDt2 = 4;
  c.FJoinEntryDt = 2;
  c.FInfoAlert = 2;
  c.FCndAlert = 1;
  c.FCndTermEntry = 2;
  c.FInfoResult = 20;
  c.FCndResult = 2;
  c.FInfoMACAddr1 = "00:11*";
  c.FCndMACAddr1 = 6;
  // Day 45000 at a quarter past midnight-to-midnight, that is 06:00. A quarter is exact in binary,
  // so the value can be compared without rounding.
  c.FInfoResultDt1 = 45000.25;
  c.FCndResultDt1 = 3;
  c.FJoinResultDt = 1;
  c.FCndResultDt2 = 1;
  ASSERT_EQ(m_db->WriteListCondition(c), 0);
  Restart();
  ListCondition back;
  ASSERT_EQ(m_db->ReadListCondition(back), 0);
  EXPECT_EQ(back, c);
}

TEST_F(StoredCondition, NoRowLeavesTheConditionAndWritesNothing) {
  m_db->Connection().Exec("DELETE FROM ListCondInfo");
  ListCondition c;
  c.SortColNo = 1;
  EXPECT_EQ(m_db->ReadListCondition(c), 0);
  EXPECT_EQ(c.SortColNo, 1);
  EXPECT_EQ(m_db->WriteListCondition(c), 0);
  Statement st = m_db->Connection().Prepare("SELECT count(*) FROM ListCondInfo");
  ASSERT_TRUE(st.Step());
  EXPECT_EQ(st.Int(0), 0);
}

TEST_F(StoredCondition, ADatabaseErrorReturns1WithTheDescription) {
  // With the table gone, the statement itself fails. That gives 1 and a message, whereas a table
  // without a row gives 0 and silence.
  m_db->Connection().Exec("DROP TABLE ListCondInfo");
  ListCondition c;
  c.SortColNo = 1;
  EXPECT_EQ(m_db->ReadListCondition(c), 1);
  EXPECT_EQ(c.SortColNo, 1);
  ASSERT_EQ(m_messages.messages.size(), 1u);
  const RecordedMessage& m = m_messages.messages[0];
  EXPECT_FALSE(m.system);
  EXPECT_EQ(m.caption, "DB Error");
  EXPECT_EQ(m.type, MB_ICONEXCLAMATION);
  // SQLite's description of the error names the missing table; only that name is checked, not the
  // sentence around it.
  EXPECT_NE(m.text.find("ListCondInfo"), std::string::npos) << m.text;
}

using InitialSetupRange = RegisterTest;

// Code 2 means that no row exists and leaves the caller's text alone. The first write then
// inserts, the second changes the same row, so one row is left at the end.
TEST_F(InitialSetupRange, NoRowThenAddedThenEditedInPlace) {
  std::string startNo = "unchanged";
  std::int32_t range = -1;
  EXPECT_EQ(m_db->ReadInitInfo(startNo, range), 2);
  EXPECT_EQ(startNo, "unchanged");

  ASSERT_EQ(m_db->WriteInitInfo("10001000", 50), 0);
  ASSERT_EQ(m_db->WriteInitInfo("20002000", 7), 0);
  ASSERT_EQ(m_db->ReadInitInfo(startNo, range), 0);
  EXPECT_EQ(startNo, "20002000");
  EXPECT_EQ(range, 7);
  Statement st = m_db->Connection().Prepare("SELECT count(*) FROM InitInfo");
  ASSERT_TRUE(st.Step());
  EXPECT_EQ(st.Int(0), 1);
}

TEST_F(InitialSetupRange, TheLastRowWins) {
  // Inserted directly, because WriteInitInfo edits the row it finds and would not produce a second
  // one.
  m_db->Connection().Exec("INSERT INTO InitInfo (StartNo, SetRange) VALUES ('1000', 1), ('2000', 2)");
  std::string startNo;
  std::int32_t range = 0;
  ASSERT_EQ(m_db->ReadInitInfo(startNo, range), 0);
  EXPECT_EQ(startNo, "2000");
  EXPECT_EQ(range, 2);
}

}  // namespace
}  // namespace vx::test
