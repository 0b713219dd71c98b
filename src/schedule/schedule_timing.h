#pragma once
// When a schedule is due. The run table remembers the runs made since the
// execution window opened; the served rule remembers the runs before it, from
// the result file; planned starts are found on dates (a day is a date step,
// never 86,400 seconds), and a start counts as on time when it lies after the
// previous tick and not after this one, so a late or skipped tick or a summer-
// time gap loses none. Chains run by sequence and wait on the monotonic clock,
// so setting the wall clock back blocks nothing.
#include <array>
#include <cstdint>

#include "schedule/schedule_entry.h"
#include "schedule/schedule_time.h"

namespace vx {

struct ScheduleRunRow {
  ScheduleTime endTime{1900, 1, 1, 0, 0, 0};  // end of the last run since the window opened
  int endState = 0;           // 0 not run since opening, 1 ended without error, 2 with errors
  std::uint64_t endSequence = 0;  // order of the ends (0: none)
  std::int64_t endMonotonicMs = 0;
  bool served = false;        // a once-only start already run before the window opened
};

class ScheduleRunTable {
 public:
  void Reset();
  ScheduleRunRow& Row(int number) { return m_rows[static_cast<std::size_t>(number - 1)]; }
  const ScheduleRunRow& Row(int number) const { return m_rows[static_cast<std::size_t>(number - 1)]; }
  // A run of `number` ended (state 1 or 2) at `now`.
  void MarkEnded(int number, int state, const ScheduleInstant& now);

 private:
  std::array<ScheduleRunRow, kScheduleCount> m_rows;
  std::uint64_t m_lastSequence = 0;
};

enum class DueVerdict {
  kNotDue,
  kDue,
  kLateRefused,  // the planned start passed and the late rule refuses it
};

// The decision for one schedule on one tick: `previousTick` is the clock at the
// previous tick (at the window's opening for the first one).
DueVerdict ScheduleIsDue(const ScheduleEntry& entry, const ScheduleInstant& now, const ScheduleInstant& previousTick,
                         const ScheduleRunTable& table);

// True when the last recorded run (result status 1, start not in the future)
// started at or after the planned start: that start has been served.
bool StartServedByLastRun(const ScheduleEntry& entry, const ScheduleTime& now);

}  // namespace vx
