#pragma once
// When a schedule is due. The run table remembers the runs made since the
// execution window opened; the served rule remembers the runs before it, from
// the result file (its wall minute and its real instant); planned starts are
// found on dates (a day is a date step, never 86,400 seconds). A start is on
// time when it lies after the previous tick and not after this one, and this
// tick comes at most one tick period and a margin after the previous one, in
// real time on both the monotonic and the real-time clock: a late tick or the
// summer-time gap loses no start, while a start passed in a suspend, a pause
// of the process or a clock set forward is late, and the late rule decides.
// Chains run by sequence and wait on the monotonic clock from the recorded end
// second, so setting the wall clock back blocks nothing.
#include <array>
#include <cstdint>

#include "schedule/schedule_entry.h"
#include "schedule/schedule_time.h"

namespace vx {

// The execution window's tick, and how much later than that a tick may come
// and still find a start on time (a busy machine delays timers).
constexpr std::int64_t kScheduleTickMs = 1000;
constexpr std::int64_t kOnTimeMarginMs = 2000;

struct ScheduleRunRow {
  ScheduleTime endTime{1900, 1, 1, 0, 0, 0};  // end of the last run since the window opened
  int endState = 0;           // 0 not run since opening, 1 ended without error, 2 with errors
  std::uint64_t endSequence = 0;  // order of the ends (0: none)
  std::int64_t endMonotonicMs = 0;  // monotonic count at the start of the recorded end second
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

// True when the last recorded run (result status 1) served the planned start:
// it started in the planned minute itself (in either pass of a repeated hour,
// or before the clock was set back), or at or after it and not in the future.
// A run in the future (the clock was set back past it; judged on its real
// instant where the file has it) serves no other start.
bool StartServedByLastRun(const ScheduleEntry& entry, const ScheduleInstant& now);

}  // namespace vx
