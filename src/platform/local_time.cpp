/*
 * Converts between the system clock, broken-down local time and OLE dates. Both OLE directions
 * pass through a count of days since 1970-01-01, shifted by the OLE epoch, and carry the time of
 * day separately as whole seconds. Validation guards the way out to an OLE date, range checks
 * guard the way back. Nothing is shared between calls, so order does not matter.
 */
#include "platform/local_time.h"

#include <cmath>
#include <cstdint>
#include <time.h>

namespace vx {

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
std::int64_t DaysFromDate(int year, int month, int day) {
  std::int64_t y = year;
  const unsigned m = static_cast<unsigned>(month);
  const unsigned d = static_cast<unsigned>(day);
  // Years are counted from March, so that a leap day comes last; January and February belong to
  // the year before.
  y -= m <= 2;
  // Rounds down for negative years too: -1 gives era -1 and year 399 of it, where plain division
  // would give era 0.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  // Day within the March-based year: 1 March is 0, 1 January is 306.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void DateFromDays(std::int64_t z, int& year, int& month, int& day) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  // Takes the leap days out before dividing: day 1460, the first 29 February of the era, gives
  // 1459 / 365 = 3 and so stays in year 3.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2));
}

namespace {

// 1899-12-30, day 0 of the OLE calendar, counted from 1970-01-01.
constexpr std::int64_t kOleEpochDays = -25569;
constexpr double kSecondsPerDay = 86400.0;

int DayOfWeek(std::int64_t daysSince1970) {
  // 1970-01-01 was a Thursday (4).
  const std::int64_t w = (daysSince1970 + 4) % 7;
  // The remainder keeps the sign of a day before 1970: day -5 gives -1, which becomes 6, Saturday.
  return static_cast<int>(w < 0 ? w + 7 : w);
}

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

}  // namespace

LocalTime LocalTimeFromTimeT(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  LocalTime lt;
  lt.year = tm.tm_year + 1900;
  lt.month = tm.tm_mon + 1;
  lt.day = tm.tm_mday;
  lt.hour = tm.tm_hour;
  lt.minute = tm.tm_min;
  lt.second = tm.tm_sec > 59 ? 59 : tm.tm_sec;  // a leap second stays in its minute
  lt.millisecond = 0;
  lt.dayOfWeek = tm.tm_wday;
  return lt;
}

LocalTime GetLocalTime() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  LocalTime lt = LocalTimeFromTimeT(ts.tv_sec);
  lt.millisecond = static_cast<int>(ts.tv_nsec / 1000000);
  return lt;
}

bool IsValidDateTime(int year, int month, int day, int hour, int minute, int second) {
  // The month must pass before DaysInMonth uses it as a table index.
  if (year < 100 || year > 9999 || month < 1 || month > 12) return false;
  if (day < 1 || day > DaysInMonth(year, month)) return false;
  return hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 59;
}

double LocalTimeToOleDate(const LocalTime& t) {
  if (!IsValidDateTime(t.year, t.month, t.day, t.hour, t.minute, t.second)) return 0.0;
  const std::int64_t days =
      DaysFromDate(t.year, t.month, t.day) - kOleEpochDays;
  const double fraction = (t.hour * 3600 + t.minute * 60 + t.second) / kSecondsPerDay;
  // Before day 0 the time of day still counts forwards: 1899-12-29 06:00 is -1.25.
  return days >= 0 ? static_cast<double>(days) + fraction : static_cast<double>(days) - fraction;
}

std::optional<LocalTime> OleDateToLocalTime(double oleDate) {
  // 0100-01-01 00:00:00 and 9999-12-31 23:59:59.
  if (!std::isfinite(oleDate) || oleDate < -657435.0 || oleDate >= 2958466.0) return std::nullopt;
  // The calendar day is the integer part (towards zero); the fraction is the
  // time of day on either side of day 0.
  double dayPart = std::trunc(oleDate);
  // Values between -1 and 0 truncate to day 0, so -0.25 reads as 1899-12-30 06:00.
  auto days = static_cast<std::int64_t>(dayPart);
  auto seconds = static_cast<std::int64_t>(std::llround(std::fabs(oleDate - dayPart) * kSecondsPerDay));
  // Rounding can reach a full day: -1.999999 gives 86400 seconds, which becomes day 0 at 00:00.
  if (seconds >= 86400) {
    seconds -= 86400;
    ++days;
  }
  const std::int64_t unixDays = days + kOleEpochDays;
  LocalTime lt;
  DateFromDays(unixDays, lt.year, lt.month, lt.day);
  // That carry can also pass the upper limit: 2958465.999999 rounds into the year 10000.
  if (lt.year < 100 || lt.year > 9999) return std::nullopt;
  lt.hour = static_cast<int>(seconds / 3600);
  lt.minute = static_cast<int>(seconds / 60 % 60);
  lt.second = static_cast<int>(seconds % 60);
  lt.millisecond = 0;
  lt.dayOfWeek = DayOfWeek(unixDays);
  return lt;
}

}  // namespace vx
