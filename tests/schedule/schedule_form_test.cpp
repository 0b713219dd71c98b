// The detail dialog's entries before the range check: which edits are checked
// for digits at each timing, what the others store, and the terminal-ID
// characters a target line can carry.
#include <gtest/gtest.h>

#include "schedule/schedule_form.h"

namespace vx::test {
namespace {

ScheduleEdits AllValid() {
  ScheduleEdits e;
  e.year = "2024", e.month = "3", e.day = "4", e.hour = "9", e.minute = "0";
  e.weekHour = "9", e.weekMinute = "0";
  e.monthDay = "31", e.monthHour = "9", e.monthMinute = "0";
  e.permTime = "20", e.waitTime = "1";
  return e;
}

TEST(ScheduleForm, OnlyTheChosenTimingsEditsAreCheckedTheOthersStoreTheirNumber) {
  struct Case {
    const char* name;
    int timing;
    int beginMode;
    std::string ScheduleEdits::*edit;
    const char* text;
    int code;
  };
  const Case cases[] = {
      {"year with a letter", 0, 0, &ScheduleEdits::year, "20x4", 1},
      {"empty minute", 0, 0, &ScheduleEdits::minute, "", 5},
      {"weekly hour with a blank", 1, 0, &ScheduleEdits::weekHour, " 9", 7},
      {"monthly minute with a sign", 2, 0, &ScheduleEdits::monthMinute, "-1", 11},
      {"delay asked for", 1, 1, &ScheduleEdits::permTime, "", 12},
      {"wait", 3, 0, &ScheduleEdits::waitTime, "1.", 13},
      // Not checked: stored as their number.
      {"other timing's year", 1, 0, &ScheduleEdits::year, "20x4", 0},
      {"delay with another late rule", 0, 2, &ScheduleEdits::permTime, "", 0},
      {"delay at timing 3", 3, 1, &ScheduleEdits::permTime, "x", 0},
      {"wait at another timing", 0, 0, &ScheduleEdits::waitTime, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScheduleEdits e = AllValid();
    e.*c.edit = c.text;
    ScheduleSettings r;
    r.OperatTiming = c.timing;
    r.BeginMode = c.beginMode;
    const ScheduleSettings before = r;
    EXPECT_EQ(ReadScheduleEdits(e, r), c.code);
    if (c.code != 0) {
      EXPECT_EQ(r, before);  // nothing taken from a failed form
    }
  }

  // What unchecked edits store: -1 when empty, the leading number otherwise,
  // and a long number is held large instead of wrapping into a valid range.
  ScheduleEdits e = AllValid();
  e.year = "";
  e.month = "12a";
  e.day = "4294967297";
  e.permTime = "";
  ScheduleSettings r;
  r.OperatTiming = ScheduleTiming::kWeekly;
  ASSERT_EQ(ReadScheduleEdits(e, r), 0);
  EXPECT_EQ(r.AppointDateYear, -1);
  EXPECT_EQ(r.AppointDateMonth, 12);
  EXPECT_GT(r.AppointDateDay, 31);
  EXPECT_EQ(r.BeginPermTime, -1);
  EXPECT_EQ(r.EveryWeekTimeHour, 9);
  EXPECT_EQ(r.EveryMonthDateDay, 31);
}

TEST(ScheduleForm, TerminalIdCharacters) {
  for (const char* ok : {"T1", "a-b_c.d", "!#$%&'()*+-./:;<=>?@[\\]^_`{|}~"}) EXPECT_TRUE(ScheduleTermIdCharsOk(ok)) << ok;
  for (const char* bad : {"T 1", "T,1", "T\"1", "端末", "T\t1"}) EXPECT_FALSE(ScheduleTermIdCharsOk(bad)) << bad;
}

}  // namespace
}  // namespace vx::test
