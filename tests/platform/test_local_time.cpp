/*
 * Checks conversion between calendar times and OLE dates, which count days from 30 December 1899
 * with the time as a fraction, along with date validation and reading of the local clock. Tables
 * cover both ends of the supported range, negative values and rounding. The clock tests build
 * their expectations through the C library in the local time zone, so they do not depend on where
 * they run.
 */
#include "platform/local_time.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <limits>

namespace vx {
namespace {

// Builds an expected time. The weekday runs from 0 for Sunday to 6 for Saturday and is given by
// hand, so the conversion's own calculation is checked against it.
LocalTime At(int y, int mo, int d, int h, int mi, int s, int dow) {
  LocalTime t;
  t.year = y;
  t.month = mo;
  t.day = d;
  t.hour = h;
  t.minute = mi;
  t.second = s;
  t.dayOfWeek = dow;
  return t;
}

struct OleCase {
  double ole;
  LocalTime time;
};

TEST(OleDate, ConvertsBothWaysIncludingDatesBeforeDayZero) {
  // Below zero the whole part counts days backwards but the fraction still runs forwards: -1.25 is
  // the day before day zero at 0.25 * 24 = 6 o'clock, not 18 o'clock the day before that.
  const OleCase cases[] = {
      {0.0, At(1899, 12, 30, 0, 0, 0, 6)},
      {1.0, At(1899, 12, 31, 0, 0, 0, 0)},
      {2.25, At(1900, 1, 1, 6, 0, 0, 1)},
      {-1.25, At(1899, 12, 29, 6, 0, 0, 5)},  // the fraction counts forwards from midnight
      {-1.75, At(1899, 12, 29, 18, 0, 0, 5)},
      {-2.0, At(1899, 12, 28, 0, 0, 0, 4)},
      {36526.5, At(2000, 1, 1, 12, 0, 0, 6)},
      {45716.0 + (13 * 3600 + 5 * 60 + 9) / 86400.0, At(2025, 2, 28, 13, 5, 9, 5)},
      {2958465.0, At(9999, 12, 31, 0, 0, 0, 5)},
      {-657434.0, At(100, 1, 1, 0, 0, 0, 5)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ole);
    const auto t = OleDateToLocalTime(c.ole);
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(*t, c.time);
    // The tolerance of 1e-9 days is about 0.09 milliseconds, so an error of one second cannot
    // pass.
    EXPECT_NEAR(LocalTimeToOleDate(c.time), c.ole, 1e-9);
  }
}

TEST(OleDate, RoundsToTheNearestSecondAcrossMidnight) {
  const double oneSecond = 1.0 / 86400.0;
  // Rounding up to a full day must carry into the date. In the fourth case the whole part is -1
  // and the fraction is 0.2 seconds short of a day, so it becomes midnight of day zero. These
  // inputs are not checked backwards, since the rounding has dropped part of them.
  const struct {
    double ole;
    LocalTime time;
  } cases[] = {
      {0.5 + 0.4 * oneSecond, At(1899, 12, 30, 12, 0, 0, 6)},
      {0.5 + 0.6 * oneSecond, At(1899, 12, 30, 12, 0, 1, 6)},
      {1.0 - 0.2 * oneSecond, At(1899, 12, 31, 0, 0, 0, 0)},
      {-1.0 - (1.0 - 0.2 * oneSecond), At(1899, 12, 30, 0, 0, 0, 6)},
      {-0.5, At(1899, 12, 30, 12, 0, 0, 6)},  // the same moment as 0.5
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ole);
    const auto t = OleDateToLocalTime(c.ole);
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(*t, c.time);
  }
}

TEST(OleDate, RejectsValuesOutsideTheCalendar) {
  // 2958466 and -657435 lie one day beyond the last and first dates accepted above. NaN compares
  // false with any limit, so a range check must be written to turn it away.
  for (double v : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                   -std::numeric_limits<double>::infinity(), 2958466.0, 1e300, -657435.0, -1e300}) {
    EXPECT_FALSE(OleDateToLocalTime(v).has_value()) << v;
  }
  // An impossible calendar time has no OLE date: 0.0, "none".
  EXPECT_EQ(LocalTimeToOleDate(At(2023, 2, 29, 0, 0, 0, 0)), 0.0);
}

TEST(LocalTimeCheck, ValidDateTimes) {
  // Years divisible by 100 are leap years only if divisible by 400, so 29 February exists in 2000
  // but not in 1900. Second 60 is refused, so leap seconds are not accepted.
  const struct {
    int y, mo, d, h, mi, s;
    bool valid;
  } cases[] = {
      {2024, 2, 29, 0, 0, 0, true},    {2023, 2, 29, 0, 0, 0, false}, {1900, 2, 29, 0, 0, 0, false},
      {2000, 2, 29, 23, 59, 59, true}, {2024, 4, 31, 0, 0, 0, false}, {2024, 13, 1, 0, 0, 0, false},
      {2024, 0, 1, 0, 0, 0, false},    {2024, 1, 0, 0, 0, 0, false},  {2024, 1, 1, 24, 0, 0, false},
      {2024, 1, 1, 0, 60, 0, false},   {2024, 1, 1, 0, 0, 60, false}, {2024, 1, 1, -1, 0, 0, false},
      {99, 12, 31, 0, 0, 0, false},    {10000, 1, 1, 0, 0, 0, false}, {100, 1, 1, 0, 0, 0, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsValidDateTime(c.y, c.mo, c.d, c.h, c.mi, c.s), c.valid)
        << c.y << "-" << c.mo << "-" << c.d << " " << c.h << ":" << c.mi << ":" << c.s;
  }
}

TEST(LocalTimeCheck, FollowsTheLocalClock) {
  std::tm tm{};
  tm.tm_year = 2024 - 1900;
  tm.tm_mon = 6;
  tm.tm_mday = 15;
  tm.tm_hour = 8;
  tm.tm_min = 30;
  tm.tm_sec = 45;
  tm.tm_isdst = -1;
  const std::time_t t = std::mktime(&tm);
  EXPECT_EQ(LocalTimeFromTimeT(t), At(2024, 7, 15, 8, 30, 45, 1));

  // Reads the clock before and after, so the tested time must lie between the two even if a second
  // passes meanwhile. The readings have whole seconds, so the upper limit holds only as long as
  // milliseconds stay out of the OLE date.
  const double before = LocalTimeToOleDate(LocalTimeFromTimeT(std::time(nullptr)));
  const LocalTime now = GetLocalTime();
  const double after = LocalTimeToOleDate(LocalTimeFromTimeT(std::time(nullptr)));
  EXPECT_GE(LocalTimeToOleDate(now), before);
  EXPECT_LE(LocalTimeToOleDate(now), after);
  EXPECT_GE(now.millisecond, 0);
  EXPECT_LE(now.millisecond, 999);
}

}  // namespace
}  // namespace vx
