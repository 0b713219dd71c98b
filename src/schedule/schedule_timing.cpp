#include "schedule/schedule_timing.h"

namespace vx {

namespace {

bool InRange(int v, int lo, int hi) { return v >= lo && v <= hi; }

}  // namespace

// Rows and counter go back together: an old row with a high sequence would outrank new ends
// counted from 1.
void ScheduleRunTable::Reset() {
  m_rows.fill(ScheduleRunRow{});
  m_lastSequence = 0;
}

void ScheduleRunTable::MarkEnded(int number, int state, const ScheduleInstant& now) {
  if (number < 1 || number > kScheduleCount) return;
  ScheduleRunRow& row = Row(number);
  row.endTime = now.wall;
  row.endState = state;
  row.endSequence = ++m_lastSequence;
  // The wait of a chain counts from the end time as recorded, to the second.
  row.endMonotonicMs = now.monotonicMs - now.wallMs;
}

void ScheduleEntry::ComputeNextStart(bool fromTomorrow, const ScheduleTime& now) {
  const ScheduleSettings& s = m_settings;
  // Only the date counts here, so the start may already have passed today; ScheduleIsDue then
  // applies the late rule.
  const std::int64_t baseDays = DaysFromDate(now.year, now.month, now.day) + (fromTomorrow ? 1 : 0);
  int by, bm, bd;
  DateFromDays(baseDays, by, bm, bd);
  switch (s.OperatTiming) {
    case ScheduleTiming::kAtDate:
      if (IsCalendarDate(s.AppointDateYear, s.AppointDateMonth, s.AppointDateDay) &&
          InRange(s.AppointDateHour, 0, 23) && InRange(s.AppointDateSecond, 0, 59)) {
        // The setting named Second fills the minute field; the start's own second is 0.
        m_next = {s.AppointDateYear, s.AppointDateMonth, s.AppointDateDay, s.AppointDateHour, s.AppointDateSecond, 0};
      } else {
        m_next = ScheduleTime{};
      }
      return;
    case ScheduleTiming::kWeekly:
      m_next = ScheduleTime{};
      if (!InRange(s.EveryWeekTimeHour, 0, 23) || !InRange(s.EveryWeekTimeSecond, 0, 59)) return;
      // Seven days from base, base included, meet each weekday once; with no weekday chosen the
      // start stays unset.
      for (int k = 0; k < 7; ++k) {
        if (s.Weekday(WeekdayOfDays(baseDays + k)) == 0) continue;
        int y, m, d;
        DateFromDays(baseDays + k, y, m, d);
        m_next = {y, m, d, s.EveryWeekTimeHour, s.EveryWeekTimeSecond, 0};
        return;
      }
      return;
    case ScheduleTiming::kMonthly: {
      m_next = ScheduleTime{};
      if (!InRange(s.EveryMonthDateDay, 1, 31) || !InRange(s.EveryMonthDateHour, 0, 23) ||
          !InRange(s.EveryMonthDateSecond, 0, 59)) {
        return;
      }
      // The first month from base's whose day (the wanted day, or the month's
      // last one when it is shorter) is not before base.
      int y = by, m = bm;
      // Two months are enough, as any day of the next month lies after base. Day 31 with base 30
      // April gives 30 April; day 5 with base 10 December gives 5 January.
      for (int step = 0; step < 2; ++step) {
        const int length = DaysInMonth(y, m);
        const int d = s.EveryMonthDateDay < length ? s.EveryMonthDateDay : length;
        if (DaysFromDate(y, m, d) >= baseDays) {
          m_next = {y, m, d, s.EveryMonthDateHour, s.EveryMonthDateSecond, 0};
          return;
        }
        if (++m > 12) {
          m = 1;
          ++y;
        }
      }
      return;
    }
    default:
      return;  // after another schedule: no planned start of its own
  }
}

bool StartServedByLastRun(const ScheduleEntry& entry, const ScheduleInstant& now) {
  const ScheduleResultSummary& r = entry.Result();
  const ScheduleTime& start = entry.NextStart();
  if (r.Status != 1 || !start.IsSet()) return false;
  ScheduleTime last;
  if (!ParseMinuteText(r.ScheduleDate, last)) return false;
  if (WallSeconds(last) == WallSeconds(start)) return true;  // this very minute has run
  // A run "in the future": the clock was wrong when it ran, or has been set back.
  const bool future = r.ScheduleDateUtc != 0 ? r.ScheduleDateUtc > static_cast<std::int64_t>(now.epoch)
                                             : WallSeconds(last) > WallSeconds(now.wall);
  if (future) return false;
  return WallSeconds(start) <= WallSeconds(last);
}

DueVerdict ScheduleIsDue(const ScheduleEntry& entry, const ScheduleInstant& now, const ScheduleInstant& previousTick,
                         const ScheduleRunTable& table) {
  if (!entry.Loaded() || !entry.Enabled()) return DueVerdict::kNotDue;
  const ScheduleSettings& s = entry.Settings();
  const ScheduleRunRow& own = table.Row(entry.Number());

  if (s.OperatTiming == ScheduleTiming::kAfterOther) {
    const int other = s.OtherSchedule;
    if (other < 1 || other > kScheduleCount || other == entry.Number()) return DueVerdict::kNotDue;
    const ScheduleRunRow& o = table.Row(other);
    if (o.endSequence == 0 || own.endSequence >= o.endSequence) return DueVerdict::kNotDue;
    if (now.monotonicMs - o.endMonotonicMs < static_cast<std::int64_t>(s.WaitTime) * 60 * 1000)
      return DueVerdict::kNotDue;
    if (s.AfterOtherMode == 2 && o.endState == 2) return DueVerdict::kNotDue;
    return DueVerdict::kDue;
  }
  if (s.OperatTiming < ScheduleTiming::kAtDate || s.OperatTiming > ScheduleTiming::kMonthly)
    return DueVerdict::kNotDue;
  if (s.OperatTiming == ScheduleTiming::kAtDate && (own.endState != 0 || own.served)) return DueVerdict::kNotDue;

  const ScheduleTime& start = entry.NextStart();
  if (!start.IsSet()) return DueVerdict::kNotDue;
  const std::int64_t startWall = WallSeconds(start);
  const std::int64_t nowWall = WallSeconds(now.wall);
  if (startWall > nowWall) return DueVerdict::kNotDue;
  const std::int64_t bound = kScheduleTickMs + kOnTimeMarginMs;
  const bool sincePreviousTick = startWall > WallSeconds(previousTick.wall);
  // The real time since the previous tick, on the monotonic clock (a pause of
  // the process) and on the real-time clock (a suspend, a clock set forward;
  // the summer-time gap moves the wall clock only).
  const std::int64_t realMs =
      (static_cast<std::int64_t>(now.epoch) - static_cast<std::int64_t>(previousTick.epoch)) * 1000 +
      (now.wallMs - previousTick.wallMs);
  const bool tickInTime = now.monotonicMs - previousTick.monotonicMs <= bound && realMs <= bound;
  if (sincePreviousTick && tickInTime) return DueVerdict::kDue;  // on time

  // Late: the start passed before the previous tick, or this tick came too long after it.
  switch (s.BeginMode) {
    case 0:
      return DueVerdict::kDue;
    case 1: {
      const std::int64_t elapsed = static_cast<std::int64_t>(now.epoch) - static_cast<std::int64_t>(InstantOf(start));
      return elapsed <= static_cast<std::int64_t>(s.BeginPermTime) * 60 ? DueVerdict::kDue : DueVerdict::kLateRefused;
    }
    default:
      return DueVerdict::kLateRefused;
  }
}

}  // namespace vx
