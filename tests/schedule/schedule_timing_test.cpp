// When schedules are due: planned starts found on dates, the late rule and its
// limit, runs before the window opened, chains, and the clock's own oddities
// (summer time, a clock set back, a late tick). The clock is set, never waited for.
#include "schedule_fixture.h"

namespace vx::test {
namespace {

struct NextCase {
  const char* name;
  ScheduleSettings settings;
  ScheduleTime base;
  bool fromTomorrow;
  ScheduleTime expected;
};

TEST(ScheduleNextStart, FoundOnDatesFromTodayOrTomorrow) {
  const ScheduleTime none;
  const NextCase cases[] = {
      {"monthly 31 in April", Monthly(31, 9, 0), {2023, 4, 10, 12, 0, 0}, false, {2023, 4, 30, 9, 0, 0}},
      {"monthly 31 in February 2023", Monthly(31, 9, 0), {2023, 2, 1, 0, 0, 0}, false, {2023, 2, 28, 9, 0, 0}},
      {"monthly 31 in February 2024", Monthly(31, 9, 0), {2024, 2, 1, 0, 0, 0}, false, {2024, 2, 29, 9, 0, 0}},
      {"monthly 31 in January 2024", Monthly(31, 9, 0), {2024, 1, 5, 0, 0, 0}, false, {2024, 1, 31, 9, 0, 0}},
      {"monthly 30 from 31 January", Monthly(30, 9, 0), {2023, 1, 31, 10, 0, 0}, false, {2023, 2, 28, 9, 0, 0}},
      {"monthly 29 from 30 January", Monthly(29, 9, 0), {2023, 1, 30, 10, 0, 0}, false, {2023, 2, 28, 9, 0, 0}},
      {"monthly 29 from 31 January, tomorrow", Monthly(29, 9, 0), {2023, 1, 30, 10, 0, 0}, true, {2023, 2, 28, 9, 0, 0}},
      {"monthly 15 passed this month", Monthly(15, 9, 0), {2023, 12, 20, 0, 0, 0}, false, {2024, 1, 15, 9, 0, 0}},
      {"monthly today, earlier hour", Monthly(20, 9, 0), {2023, 12, 20, 23, 0, 0}, false, {2023, 12, 20, 9, 0, 0}},
      {"monthly today, from tomorrow", Monthly(20, 9, 0), {2023, 12, 20, 23, 0, 0}, true, {2024, 1, 20, 9, 0, 0}},
      {"weekly Monday on a Monday", Weekly({1}, 9, 30), {2024, 3, 4, 23, 0, 0}, false, {2024, 3, 4, 9, 30, 0}},
      {"weekly Monday from tomorrow", Weekly({1}, 9, 30), {2024, 3, 4, 23, 0, 0}, true, {2024, 3, 11, 9, 30, 0}},
      {"weekly Sunday over the month end", Weekly({0, 3}, 2, 30), {2024, 3, 28, 0, 0, 0}, false, {2024, 3, 31, 2, 30, 0}},
      {"weekly, no day", Weekly({}, 9, 0), {2024, 3, 4, 0, 0, 0}, false, none},
      {"once", Once(2025, 1, 2, 3, 4), {2024, 3, 4, 0, 0, 0}, true, {2025, 1, 2, 3, 4, 0}},
      {"once, no date", Once(-1, -1, -1, -1, -1), {2024, 3, 4, 0, 0, 0}, false, none},
      {"monthly, damaged day", Monthly(40, 9, 0), {2024, 3, 4, 0, 0, 0}, false, none},
  };
  for (const NextCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScheduleEntry e;
    e.Init(1, "/tmp/");
    e.MutableSettings() = c.settings;
    e.SetNextStart({2000, 1, 1, 0, 0, 0});
    e.ComputeNextStart(c.fromTomorrow, c.base);
    EXPECT_EQ(e.NextStart(), c.expected);
  }
}

class ScheduleDue : public ScheduleFixture {
 protected:
  // Opens at the wall time, then ticks once a second for `seconds` (answering
  // every run at once with success); returns the schedules started, in order.
  std::vector<int> OpenAndRun(int y, int mo, int d, int h, int mi, int s, int seconds) {
    clock.SetWall(y, mo, d, h, mi, s);
    runner->Open();
    return Run(seconds);
  }
  std::vector<int> Run(int seconds, int status = 0) {
    std::vector<int> started;
    for (int i = 0; i < seconds; ++i) {
      clock.Advance(1);
      if (const int n = runner->Tick()) {
        started.push_back(n);
        if (runner->Running()) Answer({status, status});
      }
    }
    return started;
  }
  const std::vector<ScheduleTarget> one{Term("1001", "127.000.020.001")};
};

TEST_F(ScheduleDue, LateRuleOfAWeeklyStartOpenedAt0930) {
  struct Case {
    int beginMode, perm;
    bool starts;
  };
  const Case cases[] = {{0, 20, true}, {2, 20, false}, {1, 60, true}, {1, 20, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "mode " << c.beginMode << " perm " << c.perm);
    ForgetAll();
    Store(1, Weekly({1}, 9, 0, c.beginMode, c.perm), one);
    const auto started = OpenAndRun(2024, 3, 4, 9, 30, 0, 3);
    EXPECT_EQ(started, c.starts ? std::vector<int>{1} : std::vector<int>{});
    // Started or refused, the next start is next Monday: no rerun, no dead start.
    EXPECT_EQ(Entry(1).NextStart(), (ScheduleTime{2024, 3, 11, 9, 0, 0}));
  }
}

TEST_F(ScheduleDue, LateLimitIsInclusiveToTheSecond) {
  for (int late : {0, 1}) {
    SCOPED_TRACE(late);
    ForgetAll();
    Store(1, Weekly({1}, 9, 0, 1, 60), one);
    // The first tick comes exactly 60 minutes (+ late seconds) after the start.
    const auto started = OpenAndRun(2024, 3, 4, 9, 59, 59 + late, 1);
    EXPECT_EQ(started.size(), late == 0 ? 1u : 0u);
  }
}

TEST_F(ScheduleDue, OnTimeStartsSurviveALateTickAndTheSummerTimeGap) {
  struct Case {
    const char* name;
    ScheduleSettings settings;
    int y, mo, d, h, mi, s;  // opening
    int gapSeconds;          // the next tick comes this much later
  };
  const Case cases[] = {
      {"skipped tick", Weekly({1}, 9, 0, 2), 2024, 3, 4, 8, 59, 58, 3},
      {"start in the spring gap", Weekly({0}, 2, 30, 2), 2024, 3, 31, 1, 59, 58, 2},
      {"once, start in the gap", Once(2024, 3, 31, 2, 15, 2), 2024, 3, 31, 1, 59, 58, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ForgetAll();
    Store(2, c.settings, one);
    clock.SetWall(c.y, c.mo, c.d, c.h, c.mi, c.s);
    runner->Open();
    clock.Advance(1);
    EXPECT_EQ(runner->Tick(), 0);
    clock.Advance(c.gapSeconds);
    EXPECT_EQ(runner->Tick(), 2);
    Answer({0});
  }
}

TEST_F(ScheduleDue, TheRepeatedAutumnHourRunsAStartOnce) {
  Store(1, Weekly({0}, 2, 30, 0), one);
  const auto started = OpenAndRun(2024, 10, 27, 2, 29, 0, 2 * 3600);  // through both 02:30s
  EXPECT_EQ(started, std::vector<int>{1});
  EXPECT_EQ(Entry(1).NextStart(), (ScheduleTime{2024, 11, 3, 2, 30, 0}));
}

TEST_F(ScheduleDue, ARunBeforeTheOpeningIsNotRepeated) {
  // Once-only in the past, "always run": runs at the first tick, then never
  // again, also not after the window is opened again.
  Store(1, Once(2024, 3, 1, 8, 0), one);
  // Weekly that already ran today at 09:00.
  Store(2, Weekly({1}, 9, 0), one);
  EXPECT_EQ(OpenAndRun(2024, 3, 4, 10, 0, 0, 5), (std::vector<int>{1, 2}));
  EXPECT_EQ(OpenAndRun(2024, 3, 4, 11, 0, 0, 5), std::vector<int>{});
  EXPECT_EQ(Entry(2).NextStart(), (ScheduleTime{2024, 3, 11, 9, 0, 0}));

  // A saved schedule resets its result status: the once-only start is new again.
  Entry(1).Result().Status = 0;
  ASSERT_EQ(Entry(1).WriteResult(), 1);
  EXPECT_EQ(OpenAndRun(2024, 3, 4, 12, 0, 0, 2), std::vector<int>{1});
}

TEST_F(ScheduleDue, TwoDueInTheSameSecondRunLowerNumberFirst) {
  Store(5, Weekly({1}, 9, 0), one);
  Store(2, Weekly({1}, 9, 0), one);
  clock.SetWall(2024, 3, 4, 8, 59, 59);
  runner->Open();
  clock.Advance(1);
  EXPECT_EQ(runner->Tick(), 2);
  clock.Advance(1);
  EXPECT_EQ(runner->Tick(), 0);  // nothing else is tested while 2 runs
  Answer({0});
  clock.Advance(1);
  EXPECT_EQ(runner->Tick(), 5);
}

TEST_F(ScheduleDue, ChainsWaitOnTheMonotonicClockAndFollowTheOtherResult) {
  struct Case {
    const char* name;
    int afterMode;
    int firstStatus;  // status of A's terminal
    bool clockSetBack;
    bool chained;
  };
  const Case cases[] = {
      {"success, mode 2", 2, 0, false, true},
      {"error, mode 2", 2, 3, false, false},
      {"error, mode 1", 1, 3, false, true},
      {"clock set back", 1, 0, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ForgetAll();
    Store(1, Once(2024, 3, 4, 9, 0), one);
    Store(3, After(1, 5, c.afterMode), {});
    clock.SetWall(2024, 3, 4, 8, 59, 59);
    runner->Open();
    clock.Advance(1);
    ASSERT_EQ(runner->Tick(), 1);
    clock.Advance(10);
    Answer({c.firstStatus});
    if (c.clockSetBack) clock.ShiftWall(-7200);
    clock.Advance(299);  // 4:59 after the end
    EXPECT_EQ(runner->Tick(), 0);
    clock.Advance(1);  // 5:00
    EXPECT_EQ(runner->Tick(), c.chained ? 3 : 0);
    if (runner->Running()) Answer({0});
    clock.Advance(600);
    EXPECT_EQ(runner->Tick(), 0);  // once per end of the other schedule
  }
}

TEST_F(ScheduleDue, DamagedSchedulesAreNeverDue) {
  Store(1, Once(2024, 3, 4, 9, 0), one);
  Store(4, After(11, 1, 1), one);  // no such schedule
  Store(5, After(5, 1, 1), one);   // itself
  Store(6, Once(2024, 3, 4, 9, 0), one, /*enabled=*/false);
  {
    // Settings with no planned start (a hand-edited file).
    ScheduleEntry e;
    e.Init(7, folder.Path());
    e.MutableSettings() = Weekly({}, 9, 0);
    e.SetEnabled(true);
    ASSERT_EQ(e.WriteEnabled(), 1);
    ASSERT_EQ(e.WriteSettings(), 1);
  }
  EXPECT_EQ(OpenAndRun(2024, 3, 4, 8, 59, 59, 3600), std::vector<int>{1});
}

}  // namespace
}  // namespace vx::test
