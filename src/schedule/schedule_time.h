#pragma once
// Time as the schedules see it: wall-clock fields for planned starts and the
// texts, plus the real instant and a monotonic count for elapsed times, all
// from one injectable clock so that a run can be tested without waiting.
#include <cstdint>
#include <ctime>
#include <string>

#include "platform/local_time.h"

namespace vx {

// A wall-clock date and time; every field -1 means "none".
struct ScheduleTime {
  int year = -1;
  int month = -1;
  int day = -1;
  int hour = -1;
  int minute = -1;
  int second = -1;

  bool IsSet() const { return year >= 0; }
  bool operator==(const ScheduleTime&) const = default;
  static ScheduleTime FromLocal(const LocalTime& t) { return {t.year, t.month, t.day, t.hour, t.minute, t.second}; }
};

// Calendar helpers on proleptic Gregorian dates (DaysFromDate and
// DateFromDays come from platform/local_time).
int WeekdayOfDays(std::int64_t days);  // 0 = Sunday
int DaysInMonth(int year, int month);  // 0 for a month outside 1..12
bool IsCalendarDate(int year, int month, int day);
// Seconds of a wall-clock time on a naive scale (every day 86,400 s): orders
// wall times as the clock on the wall shows them, gaps and repeats included.
std::int64_t WallSeconds(const ScheduleTime& t);
ScheduleTime WallFromSeconds(std::int64_t seconds);
// The real instant of a wall time in the local zone (a time in a gap moves forward).
std::time_t InstantOf(const ScheduleTime& t);

// "%04d/%02d/%02d %02d:%02d" and back; nothing for a text of another form.
std::string MinuteText(const ScheduleTime& t);
bool ParseMinuteText(const std::string& text, ScheduleTime& out);

// One reading of the clock.
struct ScheduleInstant {
  ScheduleTime wall;            // local wall clock, to the second
  int wallMs = 0;               // milliseconds past that second
  std::time_t epoch = 0;        // the real instant (UTC seconds)
  std::int64_t monotonicMs = 0; // never goes back, whatever the wall clock does
};

class ScheduleClock {
 public:
  virtual ~ScheduleClock() = default;
  virtual ScheduleInstant Now() const = 0;
};

// The system's clocks.
class SystemScheduleClock : public ScheduleClock {
 public:
  ScheduleInstant Now() const override;
};

// A clock the caller sets and advances (tests, benchmarks). The wall time is
// the local time of the instant, so TZ decides about summer time.
class ManualScheduleClock : public ScheduleClock {
 public:
  ScheduleInstant Now() const override;
  // Sets the instant from a local wall time (the earlier one where it repeats).
  void SetWall(int year, int month, int day, int hour, int minute, int second);
  void SetEpoch(std::time_t epoch) {
    m_epoch = epoch;
    m_wallMs = 0;
  }
  // Advances both the instant and the monotonic count.
  void Advance(std::int64_t seconds) { AdvanceMs(seconds * 1000); }
  void AdvanceMs(std::int64_t ms) {
    const std::int64_t wall = static_cast<std::int64_t>(m_epoch) * 1000 + m_wallMs + ms;
    m_epoch = static_cast<std::time_t>(wall >= 0 ? wall / 1000 : (wall - 999) / 1000);
    m_wallMs = static_cast<int>(wall - static_cast<std::int64_t>(m_epoch) * 1000);
    m_monotonicMs += ms;
  }
  // Moves the wall clock only (someone set the clock); the monotonic count stays.
  void ShiftWall(std::int64_t seconds) { m_epoch += seconds; }
  std::time_t Epoch() const { return m_epoch; }

 private:
  std::time_t m_epoch = 0;
  int m_wallMs = 0;
  std::int64_t m_monotonicMs = 1'000'000;
};

}  // namespace vx
