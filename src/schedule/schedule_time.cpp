#include "schedule/schedule_time.h"

#include <chrono>
#include <cstdio>
#include <time.h>

namespace vx {

int WeekdayOfDays(std::int64_t days) {
  // The remainder of a negative number is negative or zero: day -5 gives -1, which becomes 6, a
  // Saturday.
  const std::int64_t w = (days + 4) % 7;  // 1970-01-01 was a Thursday
  return static_cast<int>(w < 0 ? w + 7 : w);
}

int DaysInMonth(int year, int month) {
  static const int kLength[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  if (month != 2) return kLength[month - 1];
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return leap ? 29 : 28;
}

bool IsCalendarDate(int year, int month, int day) {
  return year >= 1 && day >= 1 && day <= DaysInMonth(year, month);
}

std::int64_t WallSeconds(const ScheduleTime& t) {
  return DaysFromDate(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 + (t.second < 0 ? 0 : t.second);
}

ScheduleTime WallFromSeconds(std::int64_t seconds) {
  std::int64_t days = seconds / 86400;
  std::int64_t rest = seconds % 86400;
  // Division rounds towards zero, so times before 1970 need a step back: -1 becomes day -1 with
  // 86399 seconds, 23:59:59.
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  ScheduleTime t;
  DateFromDays(days, t.year, t.month, t.day);
  t.hour = static_cast<int>(rest / 3600);
  t.minute = static_cast<int>(rest / 60 % 60);
  t.second = static_cast<int>(rest % 60);
  return t;
}

std::time_t InstantOf(const ScheduleTime& t) {
  std::tm tm{};
  tm.tm_year = t.year - 1900;
  tm.tm_mon = t.month - 1;
  tm.tm_mday = t.day;
  tm.tm_hour = t.hour;
  tm.tm_min = t.minute;
  tm.tm_sec = t.second < 0 ? 0 : t.second;
  // -1 lets mktime find out itself whether summer time applies.
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

std::string MinuteText(const ScheduleTime& t) {
  char text[48];
  std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d", t.year, t.month, t.day, t.hour, t.minute);
  return text;
}

bool ParseMinuteText(const std::string& text, ScheduleTime& out) {
  int y, mo, d, h, mi;
  char tail;
  // The trailing %c catches extra text: any character after the minute makes the count 6, and the
  // text is refused.
  if (std::sscanf(text.c_str(), "%4d/%2d/%2d %2d:%2d%c", &y, &mo, &d, &h, &mi, &tail) != 5) return false;
  if (!IsCalendarDate(y, mo, d) || h < 0 || h > 23 || mi < 0 || mi > 59) return false;
  out = {y, mo, d, h, mi, 0};
  return true;
}

namespace {

ScheduleTime WallOf(std::time_t epoch) {
  std::tm tm{};
  localtime_r(&epoch, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

}  // namespace

ScheduleInstant SystemScheduleClock::Now() const {
  ScheduleInstant now;
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  now.epoch = ts.tv_sec;
  now.wallMs = static_cast<int>(ts.tv_nsec / 1'000'000);
  now.wall = WallOf(now.epoch);
  now.monotonicMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count();
  return now;
}

ScheduleInstant ManualScheduleClock::Now() const {
  ScheduleInstant now;
  now.epoch = m_epoch;
  now.wallMs = m_wallMs;
  now.wall = WallOf(m_epoch);
  now.monotonicMs = m_monotonicMs;
  return now;
}

void ManualScheduleClock::SetWall(int year, int month, int day, int hour, int minute, int second) {
  const ScheduleTime wanted = WallFromSeconds(WallSeconds({year, month, day, hour, minute, second}));
  auto make = [&wanted](int isDst) {
    std::tm tm{};
    tm.tm_year = wanted.year - 1900;
    tm.tm_mon = wanted.month - 1;
    tm.tm_mday = wanted.day;
    tm.tm_hour = wanted.hour;
    tm.tm_min = wanted.minute;
    tm.tm_sec = wanted.second;
    tm.tm_isdst = isDst;
    return std::mktime(&tm);
  };
  // Of a repeated hour, the first pass (summer time); a time in a gap moves on.
  const std::time_t summer = make(1);
  m_epoch = WallOf(summer) == wanted ? summer : make(-1);
  m_wallMs = 0;
}

}  // namespace vx
