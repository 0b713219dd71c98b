// Schedule files hold terminal IDs, model names and file names in CP932: texts
// whose double-byte characters end in the bytes of "]" or "\" (転 0x93 0x5D,
// ゾ 0x83 0x5D, ソ 0x83 0x5C) are written and read back whole.
#include <gtest/gtest.h>

#include <string>

#include "platform/cp932.h"
#include "schedule/schedule_entry.h"
#include "support/temp_folder.h"

namespace vx::test {
namespace {

TEST(ScheduleNames, DoubleByteTextsWithDelimiterTrailBytesReadBack) {
  const char* const texts[] = {"転送", "ゾソ", "転送]ゾソ", "[転]", "ソ\\ゾ=", "表示|予定"};
  int number = 0;
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    TempProgramFolder folder;
    ScheduleEntry e;
    e.Init(++number, folder.Path());
    ScheduleSettings s;
    s.OperatTiming = 0;
    s.AppointDateYear = 2030;
    s.AppointDateMonth = 1;
    s.AppointDateDay = 2;
    s.AppointDateHour = 3;
    s.AppointDateSecond = 4;
    s.ProcessKind = 0;
    s.FirmApplWrite = 1;
    s.FirmApplFileName = std::string("/opt/vx/Apli/") + text + ".s";
    ASSERT_EQ(e.StoreSettings(s), 0);
    e.Targets().Add(ScheduleTarget{0, text, "010.000.000.001", "", text});
    ASSERT_EQ(e.WriteSettingsAndTargets(), 1);
    e.Result().Status = 1;
    e.Result().BeginDate = text;
    e.ResultTargets().Add(ScheduleTarget{4, text, "", "", std::string(text) + "-2"});
    ASSERT_EQ(e.WriteResultAll(), 1);
    // On disk as CP932, in one line each.
    EXPECT_NE(folder.ReadFile(e.SettingsPath().substr(folder.Path().size())).find(Utf8ToCp932(s.FirmApplFileName)),
              std::string::npos);

    ScheduleEntry back;
    back.Init(number, folder.Path());
    ASSERT_EQ(back.Load(), 1);
    EXPECT_EQ(back.Settings().FirmApplFileName, s.FirmApplFileName);
    EXPECT_EQ(back.Targets().Items(), e.Targets().Items());
    EXPECT_EQ(back.Result().BeginDate, text);
    EXPECT_EQ(back.ResultTargets().Items(), e.ResultTargets().Items());
  }
}

}  // namespace
}  // namespace vx::test
