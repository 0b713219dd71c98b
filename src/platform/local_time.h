#pragma once
// Local wall-clock time and OLE automation dates (days since 1899-12-30 00:00,
// fraction = time of day), the form in which the register keeps DateTime columns.
#include <cstdint>
#include <ctime>
#include <optional>

namespace vx {

struct LocalTime {
  int year = 1899;
  int month = 12;
  int day = 30;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
  int dayOfWeek = 6;  // 0 = Sunday
  bool operator==(const LocalTime&) const = default;
};

// The current local time.
LocalTime GetLocalTime();

// Local time of a time_t.
LocalTime LocalTimeFromTimeT(std::time_t t);

// OLE date of a local time (milliseconds are ignored, as Jet keeps seconds);
// 0.0 (no date) for a time that IsValidDateTime rejects.
double LocalTimeToOleDate(const LocalTime& t);

// Local time of an OLE date, rounded to the nearest second; nullopt for values
// outside the years 100..9999 or not finite.
std::optional<LocalTime> OleDateToLocalTime(double oleDate);

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
std::int64_t DaysFromDate(int year, int month, int day);
void DateFromDays(std::int64_t days, int& year, int& month, int& day);

// True when year/month/day/hour/minute/second form a valid calendar time in
// the years 100..9999.
bool IsValidDateTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

}  // namespace vx
