// Schedule files: exact bytes written, every key read back, the damaged files
// that must leave a schedule not loaded, the list rewrites, the texts and the
// checks of a settings record.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>

#include "platform/cp932.h"
#include "platform/file_util.h"
#include "schedule/schedule_entry.h"
#include "support/temp_folder.h"

namespace vx::test {
namespace {

// A weekly firmware schedule with every kind of key.
ScheduleSettings WeeklySettings() {
  // Fields not set here keep their defaults, which show up in kWeeklyFile: -1 for the unused dates
  // and times, 1 for WaitTime, 0 for the other flags. A changed default therefore breaks the byte
  // comparison.
  ScheduleSettings s;
  s.OperatTiming = 1;
  s.EveryMondayCheck = 1;
  s.EveryWednesdayCheck = 1;
  s.EveryWeekTimeHour = 9;
  // The fields named Second hold minutes: 9 and 5 mean 09:05, as the timing texts further down
  // show.
  s.EveryWeekTimeSecond = 5;
  s.BeginMode = 1;
  // Lies inside the range that StoreSettings accepts when BeginMode is 1; 0 and 241 are refused
  // there.
  s.BeginPermTime = 60;
  s.ProcessKind = 0;
  s.FirmBootWrite = 1;
  // A Japanese name, so that the conversion between UTF-8 in memory and CP932 in the file is
  // covered.
  s.FirmBootFileName = "/opt/vx/Boot/ブート.s";
  s.TermReboot = 1;
  return s;
}

// The whole expected file as UTF-8, while the file on disk is CP932. Keys stand in a fixed order,
// integers are bare and texts are quoted. A target line is ID, address, MAC and model; empty
// fields keep their commas, so a target with only an ID reads "1002,,,".
const char kWeeklyFile[] =
    "[ScheduleSettings]\r\nSchEnabled=1\r\nOperatTiming=1\r\nAppointDateYear=-1\r\nAppointDateMonth=-1\r\n"
    "AppointDateDay=-1\r\nAppointDateHour=-1\r\nAppointDateSecond=-1\r\nEverySundayCheck=0\r\n"
    "EveryMondayCheck=1\r\nEveryTuesdayCheck=0\r\nEveryWednesdayCheck=1\r\nEveryThursdayCheck=0\r\n"
    "EveryFridayCheck=0\r\nEverySaturdayCheck=0\r\nEveryWeekTimeHour=9\r\nEveryWeekTimeSecond=5\r\n"
    "EveryMonthDateDay=-1\r\nEveryMonthDateHour=-1\r\nEveryMonthDateSecond=-1\r\nBeginMode=1\r\n"
    "BeginPermTime=60\r\nOtherSchedule=0\r\nAfterOtherMode=0\r\nWaitTime=1\r\nProcessKind=0\r\n"
    "FirmBootWrite=1\r\nFirmApplWrite=0\r\nFirmOtherWrite=0\r\nFirmBootFileName=\"/opt/vx/Boot/ブート.s\"\r\n"
    "FirmApplFileName=\"\"\r\nFirmOtherFileName=\"\"\r\nOtherSetupFileWrite=0\r\nSysSetupFileWrite=0\r\n"
    "UserSetupFileWrite=0\r\nDialSetupFileWrite=0\r\nOtherSetupFile1Name=\"\"\r\nOtherSetupFile2Name=\"\"\r\n"
    "OtherSetupFile3Name=\"\"\r\nSysSetupFileRead=0\r\nUserSetupFileRead=0\r\nDialSetupFileRead=0\r\n"
    "TermReboot=1\r\nTargetTermCount=2\r\nTargetTerm1=\"1001,192.168.001.010,00:11:22:33:44:55,VX-100\"\r\n"
    "TargetTerm2=\"1002,,,\"\r\n";

// Takes the result code last because most settings targets leave it at 0, although it is the first
// member of ScheduleTarget.
ScheduleTarget Target(const std::string& id, const std::string& ip = {}, const std::string& mac = {},
                      const std::string& model = {}, long result = 0) {
  return ScheduleTarget{result, id, ip, mac, model};
}

// Gives each test its own program folder. The files are reached both through ScheduleEntry and as
// raw bytes, so the writer and the reader can be checked apart from each other.
class ScheduleFiles : public ::testing::Test {
 protected:
  // Makes an entry that knows only its number and the folder. Reading back through a new one
  // proves that the values came from the file and not from memory.
  ScheduleEntry Fresh(int number = 3) {
    ScheduleEntry e;
    e.Init(number, folder.Path());
    return e;
  }
  std::string Utf8File(const std::string& relative) { return Cp932ToUtf8(folder.ReadFile(relative)); }
  TempProgramFolder folder;
};

TEST_F(ScheduleFiles, SettingsAndTargetsAreWrittenInKeyOrderAndReadBack) {
  ScheduleEntry e = Fresh();
  // The number is padded to two digits, so schedule 3 uses file 03.
  EXPECT_EQ(e.SettingsPath(), folder / "Schedule/ScheduleSettings03.ini");
  EXPECT_EQ(e.ResultPath(), folder / "Schedule/Result/ScheduleResult03.ini");
  e.SetEnabled(true);
  // Creates the file with the enabled flag before any settings exist. The later write has to fill
  // in the rest and still end with the keys in the expected order.
  ASSERT_EQ(e.WriteEnabled(), 1);
  // StoreSettings returns 0 for success and otherwise the code of the failed check, while the read
  // and write calls return 1 for success.
  ASSERT_EQ(e.StoreSettings(WeeklySettings()), 0);
  e.Targets().Add(Target("1001", "192.168.001.010", "00:11:22:33:44:55", "VX-100"));
  e.Targets().Add(Target("1002"));
  ASSERT_EQ(e.WriteSettingsAndTargets(), 1);

  EXPECT_EQ(Utf8File("Schedule/ScheduleSettings03.ini"), kWeeklyFile);
  EXPECT_TRUE(IsReadOnly(e.SettingsPath()));  // between writes

  ScheduleEntry back = Fresh();
  EXPECT_EQ(back.Load(), 1);
  EXPECT_TRUE(back.Loaded());
  EXPECT_TRUE(back.Enabled());
  EXPECT_EQ(back.Settings(), WeeklySettings());
  EXPECT_EQ(back.Targets().Items(), e.Targets().Items());

  // A second write of the read-only file works and changes only what changed.
  back.SetEnabled(false);
  ASSERT_EQ(back.WriteEnabled(), 1);
  std::string expected = kWeeklyFile;
  // 12 is the length of "SchEnabled=1". The rest of the expected text stays as it was, so a lost
  // or moved key would show.
  expected.replace(expected.find("SchEnabled=1"), 12, "SchEnabled=0");
  EXPECT_EQ(Utf8File("Schedule/ScheduleSettings03.ini"), expected);
}

// Each case spoils a single spot of an otherwise valid file. One unreadable integer is enough to
// refuse all of it, so a schedule never runs on half of its settings.
TEST_F(ScheduleFiles, DamagedSettingsLeaveTheScheduleNotLoaded) {
  struct Case {
    const char* name;
    std::string from, to;
  };
  // The value -2 is refused because the reader uses it as its default for a missing key and cannot
  // tell the two apart. An unset date is -1 and stays readable.
  const Case cases[] = {
      {"no TermReboot", "TermReboot=1\r\n", ""},
      {"empty integer", "WaitTime=1", "WaitTime="},
      {"the read default itself", "BeginMode=1", "BeginMode=-2"},
      {"no section", "[ScheduleSettings]", "[Other]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The damage is done on the CP932 bytes, so the search text and its replacement are converted
    // as well.
    std::string bytes = Utf8ToCp932(kWeeklyFile);
    const std::string from = Utf8ToCp932(c.from);
    bytes.replace(bytes.find(from), from.size(), Utf8ToCp932(c.to));
    std::filesystem::remove(folder / "Schedule/ScheduleSettings04.ini");
    folder.WriteFile("Schedule/ScheduleSettings04.ini", bytes);
    ScheduleEntry e = Fresh(4);
    EXPECT_EQ(e.Load(), 0);
    EXPECT_FALSE(e.Loaded());
    // The timing keys are still intact in three of the cases, yet the texts must say "not set",
    // because the schedule as a whole did not load.
    EXPECT_EQ(e.TimingText(), "未設定");
    EXPECT_EQ(e.OperationText(), "未設定");
    EXPECT_EQ(e.PanelState(), 0);
  }
  // A missing file is the same.
  ScheduleEntry none = Fresh(5);
  EXPECT_EQ(none.Load(), 0);
  EXPECT_EQ(none.ResultTexts().first, "未実施");
}

TEST_F(ScheduleFiles, TargetListsRewriteTheirLinesAndKeepCommasInTheModel) {
  ScheduleEntry e = Fresh();
  for (int i = 1; i <= 5; ++i) e.Targets().Add(Target("T" + std::to_string(i), "010.000.000.00" + std::to_string(i)));
  ASSERT_EQ(e.WriteTargets(), 1);
  e.Targets().Clear();
  // The model is the last field and takes everything after the third comma. The line "A,,,VX-100,
  // rev 2,blue" gives ID A, two empty fields and the model with its own commas.
  e.Targets().Add(Target("A", "", "", "VX-100, rev 2,blue"));
  e.Targets().Add(Target("B"));
  e.Targets().Add(Target("C"));
  ASSERT_EQ(e.WriteTargets(), 1);
  const std::string text = Utf8File("Schedule/ScheduleSettings03.ini");
  EXPECT_NE(text.find("TargetTermCount=3\r\n"), std::string::npos);
  EXPECT_EQ(text.find("TargetTerm4="), std::string::npos);
  EXPECT_EQ(text.find("TargetTerm5="), std::string::npos);

  ScheduleEntry back = Fresh();
  ASSERT_EQ(back.ReadTargets(), 1);
  ASSERT_EQ(back.Targets().Count(), 3);
  EXPECT_EQ(back.Targets().At(0)->machineName, "VX-100, rev 2,blue");
  EXPECT_EQ(back.Targets().At(0)->termId, "A");

  // Adding an ID already present replaces it in place; removing keeps the order.
  back.Targets().Add(Target("B", "010.000.000.002"));
  EXPECT_EQ(back.Targets().At(1)->ipAddr, "010.000.000.002");
  EXPECT_TRUE(back.Targets().Remove("A"));
  // Removing A moves B from index 1 to index 0.
  EXPECT_EQ(back.Targets().At(0)->termId, "B");
  EXPECT_EQ(back.Targets().Find("Z"), nullptr);
}

// The first new target is valid and only the second cannot be written. A writer that changed the
// file line by line would leave 1003 in it, so the bytes are compared as a whole.
TEST_F(ScheduleFiles, AFailedWriteKeepsTheWholeOldFile) {
  ScheduleEntry e = Fresh();
  e.Targets().Add(Target("1001", "010.000.000.001"));
  e.Targets().Add(Target("1002", "010.000.000.002"));
  ASSERT_EQ(e.WriteTargets(), 1);
  const std::string before = folder.ReadFile("Schedule/ScheduleSettings03.ini");
  e.Targets().Clear();
  e.Targets().Add(Target("1003"));
  // A line break inside a value would split the line and turn its second half into a line of its
  // own.
  e.Targets().Add(Target("1004", "", "", "line\r\nbreak"));  // a value the file cannot hold
  EXPECT_EQ(e.WriteTargets(), 0);
  EXPECT_EQ(folder.ReadFile("Schedule/ScheduleSettings03.ini"), before);
}

// The count in the file is only an upper limit. The read has to end at the missing TargetTerm2 and
// not try two billion keys.
TEST_F(ScheduleFiles, ATargetCountBeyondTheLinesStopsAtTheLinesPresent) {
  folder.WriteFile("Schedule/ScheduleSettings06.ini",
                   "[ScheduleSettings]\r\nTargetTermCount=2147483647\r\nTargetTerm1=\"X,010.000.000.001,,M\"\r\n");
  ScheduleEntry e = Fresh(6);
  // The result is 0 because fewer lines were found than the count promised, but the target that
  // was read stays in the list.
  EXPECT_EQ(e.ReadTargets(), 0);
  ASSERT_EQ(e.Targets().Count(), 1);
  EXPECT_EQ(e.Targets().At(0)->machineName, "M");
}

TEST_F(ScheduleFiles, ResultSummaryAndLinesRoundTrip) {
  ScheduleEntry e = Fresh(10);
  // A reference into the entry, so the values set through it are the ones WriteResultAll writes.
  ScheduleResultSummary& r = e.Result();
  r.Status = 1;
  r.ProcessKind = 3;
  r.ScheduleDate = "2024/03/04 09:00";
  r.BeginDate = "毎週-月水 09:00";
  r.SuccessTermNum = 1;
  r.ErrorTermNum = 1;
  // A result line has the result code in front of the four target fields, so here the model begins
  // after the fourth comma and "VX,100" survives.
  e.ResultTargets().Add(Target("1001", "010.000.000.001", "00:11:22:33:44:55", "VX,100", 0));
  e.ResultTargets().Add(Target("1002", "010.000.000.002", "", "VX-100", 1));
  e.ResultTargets().Add(Target("1003", "", "", "", 4));
  ASSERT_EQ(e.WriteResultAll(), 1);
  // TargetTermCount is never set in this test; the 3 comes from the length of the list. The
  // success and error counts are written as given.
  EXPECT_EQ(Utf8File("Schedule/Result/ScheduleResult10.ini"),
            "[ScheduleResult]\r\nProcessKind=3\r\nTargetTermCount=3\r\nSuccessTermNum=1\r\nErrorTermNum=1\r\n"
            "CancelTermCount=0\r\nScheduleDate=\"2024/03/04 09:00\"\r\nBeginDate=\"毎週-月水 09:00\"\r\nStatus=1\r\n"
            "TargetTerm1=\"0,1001,010.000.000.001,00:11:22:33:44:55,VX,100\"\r\n"
            "TargetTerm2=\"1,1002,010.000.000.002,,VX-100\"\r\nTargetTerm3=\"4,1003,,,\"\r\n");
  // Only the settings file is kept read-only between writes.
  EXPECT_FALSE(IsReadOnly(e.ResultPath()));

  ScheduleEntry back = Fresh(10);
  // The return value is not checked: schedule 10 has no settings file, so the load as a whole does
  // not succeed, but the result must be read all the same.
  back.Load();
  EXPECT_EQ(back.Result().Status, 1);
  EXPECT_EQ(back.Result().BeginDate, "毎週-月水 09:00");
  EXPECT_EQ(back.Result().TargetTermCount, 3);
  EXPECT_EQ(back.ResultTargets().Items(), e.ResultTargets().Items());
  EXPECT_EQ(back.ResultTexts(),
            (std::pair<std::string, std::string>{"2024/03/04 09:00 実施済み", "成功：1台 エラー：1台 キャンセル：0台"}));
}

TEST_F(ScheduleFiles, ResultLinesNeedFiveFieldsAndReadCodesLikeTheProfileFunctions) {
  // The codes are read up to the first character that does not fit: leading blanks are skipped and
  // "  -3x" gives -3, while "abc" has no digits and gives 0.
  folder.WriteFile("Schedule/Result/ScheduleResult02.ini",
                   "[ScheduleResult]\r\nTargetTermCount=3\r\nTargetTerm1=\"  -3x,A,,,\"\r\nTargetTerm2=\"abc,B,,,\"\r\n"
                   "TargetTerm3=\"1,C,010.000.000.003,M\"\r\n");
  ScheduleEntry e = Fresh(2);
  EXPECT_EQ(e.ReadResultTargets(), 0);  // the third line has four fields
  // The two good lines before the short one are kept.
  ASSERT_EQ(e.ResultTargets().Count(), 2);
  EXPECT_EQ(e.ResultTargets().At(0)->result, -3);
  EXPECT_EQ(e.ResultTargets().At(1)->result, 0);
  // A summary without an integer key reads as never run.
  folder.WriteFile("Schedule/Result/ScheduleResult02.ini",
                   "[ScheduleResult]\r\nProcessKind=1\r\nSuccessTermNum=1\r\nErrorTermNum=0\r\nStatus=1\r\n"
                   "ScheduleDate=\"2024/01/01 00:00\"\r\n");
  // The file lacks the cancel and target counts. The summary is then dropped as a whole, so the
  // success count of 1 in the file shows as 0 in the text.
  EXPECT_EQ(e.ReadResult(), 0);
  EXPECT_EQ(e.Result().Status, 0);
  EXPECT_EQ(e.ResultTexts().second, "成功：0台 エラー：0台 キャンセル：0台");
}

// The settings file and the result file are removed separately: ClearResult takes the result only,
// and DeleteSchedule then takes the settings. Both must also reset what the entry holds in memory.
TEST_F(ScheduleFiles, DeleteAndClearRemoveOnlyTheirFiles) {
  ScheduleEntry e = Fresh(1);
  e.SetEnabled(true);
  ASSERT_EQ(e.StoreSettings(WeeklySettings()), 0);
  e.Targets().Add(Target("1001"));
  ASSERT_EQ(e.WriteSettingsAndTargets(), 1);
  e.Result().Status = 1;
  ASSERT_EQ(e.WriteResultAll(), 1);

  EXPECT_EQ(e.ClearResult(), 1);
  EXPECT_FALSE(FileExists(e.ResultPath()));
  EXPECT_TRUE(FileExists(e.SettingsPath()));
  EXPECT_EQ(e.Result().Status, 0);
  // The result file went with ClearResult, so this call finds nothing.
  EXPECT_EQ(e.DeleteFiles(2), 1);  // nothing left to delete is no failure

  EXPECT_EQ(e.DeleteSchedule(), 1);
  EXPECT_FALSE(FileExists(e.SettingsPath()));  // read-only did not stop it
  EXPECT_FALSE(e.Loaded());
  EXPECT_FALSE(e.Enabled());
  EXPECT_EQ(e.Settings(), ScheduleSettings{});
  EXPECT_EQ(e.Targets().Count(), 0);
}

// The numbered keys ("TargetTerm" and digits, any case) of a file's text.
int NumberedLines(const std::string& utf8) {
  int n = 0;
  std::size_t at = 0;
  // Looks only at lines that follow a line feed. The first line of a file is not examined; in the
  // texts counted here it is the section header.
  while ((at = utf8.find("\n", at)) != std::string::npos) {
    ++at;
    std::size_t i = at;
    const std::string prefix = "targetterm";
    // Asks for at least one character beyond the prefix, which also keeps the index in the
    // comparison below inside the text.
    bool match = utf8.size() > at + prefix.size();
    for (std::size_t k = 0; match && k < prefix.size(); ++k) match = std::tolower(utf8[at + k]) == prefix[k];
    if (!match) continue;
    i = at + prefix.size();
    const std::size_t digits = i;
    while (i < utf8.size() && std::isdigit(static_cast<unsigned char>(utf8[i]))) ++i;
    // Needs a digit and then the equals sign, so TargetTermCount= is not counted although it
    // begins with the same letters.
    if (i > digits && i < utf8.size() && utf8[i] == '=') ++n;
  }
  return n;
}

TEST_F(ScheduleFiles, AResultRewriteLeavesNoLineOfAnEarlierRun) {
  ScheduleEntry e = Fresh(7);
  e.Result().Status = 1;
  for (int i = 1; i <= 400; ++i) e.ResultTargets().Add(Target("OLD" + std::to_string(i), "", "", "VX", 0));
  ASSERT_EQ(e.WriteResultAll(), 1);
  ASSERT_EQ(NumberedLines(Utf8File("Schedule/Result/ScheduleResult07.ini")), 400);
  e.ResultTargets().Clear();
  for (int i = 1; i <= 5; ++i) e.ResultTargets().Add(Target("NEW" + std::to_string(i), "", "", "VX", 1));
  ASSERT_EQ(e.WriteResultAll(), 1);
  std::string text = Utf8File("Schedule/Result/ScheduleResult07.ini");
  EXPECT_EQ(NumberedLines(text), 5);
  EXPECT_EQ(text.find("OLD"), std::string::npos);

  // Hand-edited and damaged files: every numbered key of the section goes,
  // whatever the count says; other sections keep theirs.
  struct Case {
    const char* name;
    const char* before;
  };
  // The Japanese names are chosen for their CP932 bytes. The second byte of ゾ and of 転 is 0x5D,
  // the same as a closing bracket, so a search for the bracket byte by byte would end the section
  // name in the wrong place. The spellings with blanks, capitals or a leading zero are numbered
  // keys as well.
  const Case cases[] = {
      {"count below the lines", "[ScheduleResult]\r\nTargetTermCount=1\r\nTargetTerm1=\"0,OLD1,,,\"\r\n"
                                "TargetTerm2=\"0,OLD2,,,\"\r\nTargetTerm3=\"0,OLD3,,,\"\r\n"},
      {"gaps and other spellings", "[ScheduleResult]\r\nTargetTermCount=9\r\nTargetTerm1=\"0,OLD1,,,\"\r\n"
                                   "TargetTerm5=\"0,OLD5,,,\"\r\n  targetterm9 = \"0,OLD9,,,\"\r\nTARGETTERM010=OLD10\r\n"},
      {"a section line with 転送 after its bracket", "[ScheduleResult]転送\r\nTargetTerm7=\"0,OLD7,,,\"\r\n"},
      {"other sections", "[ゾソ]\r\nTargetTerm3=KEEP3\r\n[ScheduleResult]\r\nTargetTerm4=\"0,OLD4,,,\"\r\n"
                         "[転送]\r\nTargetTerm5=KEEP5\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Replaces the file, while the entry still holds the five NEW targets; each case writes that
    // same list over different leftovers.
    folder.WriteFile("Schedule/Result/ScheduleResult07.ini", Utf8ToCp932(c.before));
    ASSERT_EQ(e.WriteResultAll(), 1);
    text = Utf8File("Schedule/Result/ScheduleResult07.ini");
    EXPECT_EQ(text.find("OLD"), std::string::npos) << text;
    // Compares presence before and after, so one check serves all cases: a KEEP line must survive
    // where it was and must not appear elsewhere.
    for (const char* keep : {"KEEP3", "KEEP5"})
      EXPECT_EQ(text.find(keep) != std::string::npos, std::string(c.before).find(keep) != std::string::npos);
    ScheduleEntry back = Fresh(7);
    back.Load();
    EXPECT_EQ(back.ResultTargets().Items(), e.ResultTargets().Items());
  }
}

TEST(ScheduleTexts, TimingOperationEnabledAndResultTexts) {
  struct Case {
    const char* name;
    // A plain function pointer, which a lambda can become only if it captures nothing.
    void (*set)(ScheduleSettings&);
    const char* timing;
    const char* operation;
  };
  // The remark about a restart is added only where the restart is an extra: the "once" case has
  // it, while "monthly" also sets TermReboot but its operation is the restart itself. Weekdays are
  // listed from Sunday, so Sunday and Saturday give 日土.
  const Case cases[] = {
      {"once", [](ScheduleSettings& s) { s.OperatTiming = 0; s.AppointDateYear = 2024; s.AppointDateMonth = 3;
                                         s.AppointDateDay = 4; s.AppointDateHour = 7; s.AppointDateSecond = 5;
                                         s.ProcessKind = 1; s.TermReboot = 1; },
       "2024/03/04 07:05", "設定ファイル書き込み（終了後に端末再起動）"},
      {"weekly", [](ScheduleSettings& s) { s.OperatTiming = 1; s.EverySundayCheck = 1; s.EverySaturdayCheck = 1;
                                           s.EveryWeekTimeHour = 23; s.EveryWeekTimeSecond = 59; s.ProcessKind = 2; },
       "毎週-日土 23:59", "設定ファイル読み込み"},
      {"monthly", [](ScheduleSettings& s) { s.OperatTiming = 2; s.EveryMonthDateDay = 31; s.EveryMonthDateHour = 0;
                                            s.EveryMonthDateSecond = 0; s.ProcessKind = 3; s.TermReboot = 1; },
       "毎月-31日 00:00", "端末再起動"},
      {"after", [](ScheduleSettings& s) { s.OperatTiming = 3; s.OtherSchedule = 10; s.ProcessKind = 0; },
       "スケジュール10終了後", "ファームウェア書き込み"},
      {"damaged", [](ScheduleSettings& s) { s.OperatTiming = 9; s.ProcessKind = 7; }, "未設定", "未設定"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScheduleEntry e;
    e.Init(1, "/tmp/");
    // Writes straight into the settings and so skips the checks of StoreSettings, which the
    // "damaged" case needs.
    c.set(e.MutableSettings());
    // Needed because a schedule that is not loaded shows "not set" whatever its fields hold.
    e.SetLoaded(true);
    EXPECT_EQ(e.TimingText(), c.timing);
    EXPECT_EQ(e.OperationText(), c.operation);
  }
  ScheduleEntry e;
  EXPECT_EQ(e.EnabledText(), "無効");
  e.SetEnabled(true);
  EXPECT_EQ(e.EnabledText(), "有効");
  e.Result().Status = 1;  // run, but no start time: still "未実施"
  EXPECT_EQ(e.ResultTexts().first, "未実施");
  EXPECT_EQ(ResultCodeText(0), "成功");
  EXPECT_EQ(ResultCodeText(1), "エラー");
  EXPECT_EQ(ResultCodeText(3), "キャンセル");
  EXPECT_EQ(ResultCodeText(4), "未実行");
  // A code without a meaning gives an empty text, not an error text.
  EXPECT_EQ(ResultCodeText(2), "");
}

// Changes one thing at a time on the same entry, so the order of the steps matters: settings alone
// still give 0, enabling gives 1, a finished run gives 4, and errors in that run turn it into 3.
TEST(ScheduleTexts, PanelStateFollowsSettingsEnabledAndLastResult) {
  ScheduleEntry e;
  EXPECT_EQ(e.PanelState(), 0);
  e.SetLoaded(true);
  EXPECT_EQ(e.PanelState(), 0);  // not enabled
  e.SetEnabled(true);
  EXPECT_EQ(e.PanelState(), 1);
  e.Result().Status = 1;
  EXPECT_EQ(e.PanelState(), 4);
  e.Result().ErrorTermNum = 2;
  EXPECT_EQ(e.PanelState(), 3);
}

// Only the fields of the selected timing are checked, and the code tells which one failed. Most
// cases start from a valid date and spoil one field.
TEST(ScheduleSettingsCheck, RangesOfTheSelectedTimingGiveTheirCodes) {
  struct Case {
    const char* name;
    void (*set)(ScheduleSettings&);
    int code;
  };
  auto once = [](ScheduleSettings& s) {
    s.OperatTiming = 0;
    s.AppointDateYear = 2024;
    s.AppointDateMonth = 2;
    s.AppointDateDay = 29;
    s.AppointDateHour = 23;
    s.AppointDateSecond = 59;
  };
  // Static so that the lambdas below can use it without a capture; with one they would no longer
  // convert to the function pointer in Case.
  static auto base = once;
  // A day outside 1 to 31 gives 3, but a day that its month does not have gives 2: 29 February is
  // valid in 2024 and fails in 2023. Where several fields are unset the earlier one is reported,
  // so "monthly hour" gives 10 although the minute is -1 too. The start delay counts only with
  // BeginMode 1 and is ignored when the schedule follows another one.
  const Case cases[] = {
      {"once valid (leap day)", [](ScheduleSettings& s) { base(s); }, 0},
      {"year 2100", [](ScheduleSettings& s) { base(s); s.AppointDateYear = 2100; }, 1},
      {"year 1899", [](ScheduleSettings& s) { base(s); s.AppointDateYear = 1899; }, 1},
      {"month 13", [](ScheduleSettings& s) { base(s); s.AppointDateMonth = 13; }, 2},
      {"day 32", [](ScheduleSettings& s) { base(s); s.AppointDateDay = 32; }, 3},
      {"2023/02/29", [](ScheduleSettings& s) { base(s); s.AppointDateYear = 2023; }, 2},
      {"31 April", [](ScheduleSettings& s) { base(s); s.AppointDateMonth = 4; s.AppointDateDay = 31; }, 2},
      {"hour 24", [](ScheduleSettings& s) { base(s); s.AppointDateHour = 24; }, 4},
      {"minute 60", [](ScheduleSettings& s) { base(s); s.AppointDateSecond = 60; }, 5},
      {"minute missing", [](ScheduleSettings& s) { base(s); s.AppointDateSecond = -1; }, 5},
      {"delay 0 with mode 1", [](ScheduleSettings& s) { base(s); s.BeginMode = 1; s.BeginPermTime = 0; }, 12},
      {"delay 241 with mode 1", [](ScheduleSettings& s) { base(s); s.BeginMode = 1; s.BeginPermTime = 241; }, 12},
      {"delay 0 with mode 0", [](ScheduleSettings& s) { base(s); s.BeginPermTime = 0; }, 0},
      {"weekly no day", [](ScheduleSettings& s) { s.OperatTiming = 1; s.EveryWeekTimeHour = 1; s.EveryWeekTimeSecond = 1; }, 6},
      {"weekly hour", [](ScheduleSettings& s) { s.OperatTiming = 1; s.EveryFridayCheck = 1; s.EveryWeekTimeSecond = 1; }, 7},
      {"weekly minute", [](ScheduleSettings& s) { s.OperatTiming = 1; s.EveryFridayCheck = 1; s.EveryWeekTimeHour = 1; }, 8},
      {"monthly day", [](ScheduleSettings& s) { s.OperatTiming = 2; s.EveryMonthDateDay = 0; }, 9},
      {"monthly hour", [](ScheduleSettings& s) { s.OperatTiming = 2; s.EveryMonthDateDay = 31; }, 10},
      {"monthly minute", [](ScheduleSettings& s) { s.OperatTiming = 2; s.EveryMonthDateDay = 1; s.EveryMonthDateHour = 0; }, 11},
      {"wait 0", [](ScheduleSettings& s) { s.OperatTiming = 3; s.WaitTime = 0; }, 13},
      {"wait 11", [](ScheduleSettings& s) { s.OperatTiming = 3; s.WaitTime = 11; }, 13},
      {"wait 10, bad delay ignored", [](ScheduleSettings& s) { s.OperatTiming = 3; s.WaitTime = 10; s.BeginMode = 1; s.BeginPermTime = 0; }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScheduleSettings s;
    c.set(s);
    ScheduleEntry e;
    // Kept to show that refused settings leave the stored ones untouched and the entry not loaded.
    const ScheduleSettings before = e.Settings();
    EXPECT_EQ(e.StoreSettings(s), c.code);
    EXPECT_EQ(e.Loaded(), c.code == 0);
    EXPECT_EQ(e.Settings(), c.code == 0 ? s : before);
  }
}

}  // namespace
}  // namespace vx::test
