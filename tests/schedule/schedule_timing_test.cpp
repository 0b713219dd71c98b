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

ScheduleTime WeekAfter(ScheduleTime t) {
  DateFromDays(DaysFromDate(t.year, t.month, t.day) + 7, t.year, t.month, t.day);
  return t;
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
  struct Case {
    const char* zone;
    int month, day, hour;  // the Sunday and the hour that repeats (in Tokyo nothing repeats)
  };
  const Case cases[] = {{"Europe/Berlin", 10, 27, 2}, {"America/New_York", 11, 3, 1}, {"Asia/Tokyo", 10, 27, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zone);
    UseZone(c.zone);
    ForgetAll();
    Store(1, Weekly({0}, c.hour, 30, 0), one);
    const auto started = OpenAndRun(2024, c.month, c.day, c.hour, 29, 0, 2 * 3600);  // through both passes
    EXPECT_EQ(started, std::vector<int>{1});
    EXPECT_EQ(Entry(1).NextStart(), WeekAfter({2024, c.month, c.day, c.hour, 30, 0}));
  }
}

TEST_F(ScheduleDue, AMinuteServedInEitherPassOrBeforeTheClockWentBackDoesNotRunAgain) {
  struct Case {
    const char* name;
    const char* zone;
    int month, day;         // a Sunday
    int hour, minute;       // the weekly start
    int openH, openM;       // first window (first pass), at :45 seconds: on time or late
    int reopenH, reopenM;   // second window, before the start comes round again
    bool secondPass;        // the hour repeats (autumn); otherwise the clock was set back
  };
  const Case cases[] = {
      {"Berlin, on time", "Europe/Berlin", 10, 27, 2, 30, 2, 29, 2, 10, true},
      {"Berlin, late", "Europe/Berlin", 10, 27, 2, 30, 2, 45, 2, 10, true},
      {"New York, on time", "America/New_York", 11, 3, 1, 30, 1, 29, 1, 10, true},
      {"New York, late", "America/New_York", 11, 3, 1, 30, 1, 45, 1, 10, true},
      {"Tokyo, clock set back", "Asia/Tokyo", 10, 27, 2, 30, 2, 29, 2, 10, false},
      {"Berlin summer, clock set back", "Europe/Berlin", 7, 7, 9, 0, 8, 59, 8, 50, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UseZone(c.zone);
    ForgetAll();
    Store(1, Weekly({0}, c.hour, c.minute, 0), one);
    EXPECT_EQ(OpenAndRun(2024, c.month, c.day, c.openH, c.openM, 45, 60), std::vector<int>{1});
    clock.SetWall(2024, c.month, c.day, c.reopenH, c.reopenM, 0);
    if (c.secondPass) clock.ShiftWall(3600);
    runner->Open();
    EXPECT_EQ(Run(3600), std::vector<int>{});
    EXPECT_EQ(Entry(1).NextStart(), WeekAfter({2024, c.month, c.day, c.hour, c.minute, 0}));
  }
}

TEST_F(ScheduleDue, ARunInTheFutureServesNoOtherStart) {
  // The clock was a week fast when the schedule last ran; once it is right
  // again, this week's start runs. A file of an earlier version has the wall
  // minute only.
  for (const bool withInstant : {true, false}) {
    SCOPED_TRACE(withInstant ? "with the real instant" : "wall minute only");
    ForgetAll();
    Store(1, Weekly({1}, 9, 0, 2), one);
    ASSERT_EQ(OpenAndRun(2024, 3, 11, 8, 59, 59, 2), std::vector<int>{1});
    if (!withInstant) {
      Entry(1).Result().ScheduleDateUtc = 0;
      ASSERT_EQ(Entry(1).WriteResult(), 1);
      ASSERT_EQ(folder.ReadFile("Schedule/Result/ScheduleResult01.ini").find("ScheduleDateUtc"), std::string::npos);
    } else {
      EXPECT_NE(folder.ReadFile("Schedule/Result/ScheduleResult01.ini").find("ScheduleDateUtc=\"2024-03-11T08:00:00Z\""),
                std::string::npos);
    }
    EXPECT_EQ(OpenAndRun(2024, 3, 4, 8, 59, 59, 2), std::vector<int>{1});
  }
}

TEST_F(ScheduleDue, OnTimeMeansWithinATickOfRealTime) {
  // Weekly 09:00; the tick before it comes at 08:59:59, the next one after a
  // gap in which the start passed.
  struct Case {
    const char* name;
    int beginMode, perm;
    void (*gap)(ManualScheduleClock&);
    bool starts;
  };
  auto late = [](ManualScheduleClock& c) { c.AdvanceMs(3000); };                 // a busy machine
  auto pause = [](ManualScheduleClock& c) { c.Advance(3600); };                  // the process stopped
  auto suspend = [](ManualScheduleClock& c) { c.ShiftWall(3599); c.Advance(1); };  // no monotonic time passes
  auto tooLate = [](ManualScheduleClock& c) { c.AdvanceMs(3001); };
  const Case cases[] = {
      {"tick 3 s after the last one, never late", 2, 20, late, true},
      {"tick 3.001 s after, never late", 2, 20, tooLate, false},
      {"pause, never late", 2, 20, pause, false},
      {"suspend or clock set forward, never late", 2, 20, suspend, false},
      {"pause, within 60 minutes", 1, 60, pause, true},
      {"suspend, beyond 20 minutes", 1, 20, suspend, false},
      {"suspend, always run", 0, 20, suspend, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ForgetAll();
    Store(1, Weekly({1}, 9, 0, c.beginMode, c.perm), one);
    clock.SetWall(2024, 3, 4, 8, 59, 58);
    runner->Open();
    clock.Advance(1);
    ASSERT_EQ(runner->Tick(), 0);
    c.gap(clock);
    EXPECT_EQ(runner->Tick(), c.starts ? 1 : 0);
    if (runner->Running()) Answer({0});
    EXPECT_EQ(Entry(1).NextStart(), (ScheduleTime{2024, 3, 11, 9, 0, 0}));
  }
}

TEST_F(ScheduleDue, TicksDuringARunKeepTheOnTimeWindowCurrent) {
  // 1 runs from 09:00 for ten minutes. 2 (09:05) passes during the run and is
  // late; 3 (09:10) comes just after its end and is on time.
  Store(1, Weekly({1}, 9, 0, 2), one);
  Store(2, Weekly({1}, 9, 5, 2), one);
  Store(3, Weekly({1}, 9, 10, 2), one);
  clock.SetWall(2024, 3, 4, 8, 59, 59);
  runner->Open();
  clock.Advance(1);
  ASSERT_EQ(runner->Tick(), 1);
  const bool blink = runner->BlinkOn();
  for (int i = 0; i < 599; ++i) {
    clock.Advance(1);
    ASSERT_EQ(runner->Tick(), 0);
    EXPECT_EQ(runner->BlinkOn(), i % 2 == 0 ? !blink : blink);
  }
  clock.AdvanceMs(500);  // 09:09:59.5
  Answer({0});
  std::vector<int> started;
  for (int i = 0; i < 3; ++i) {
    clock.AdvanceMs(i == 0 ? 500 : 1000);
    if (const int n = runner->Tick()) {
      started.push_back(n);
      Answer({0});
    }
  }
  EXPECT_EQ(started, std::vector<int>{3});
  EXPECT_EQ(Entry(2).NextStart(), (ScheduleTime{2024, 3, 11, 9, 5, 0}));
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

TEST_F(ScheduleDue, AChainWaitsFromTheRecordedEndSecond) {
  // Ticks come at .300 of each second; A's answer at 09:00:10.800, recorded as
  // 09:00:10. B (five minutes after A) starts at the tick of 09:05:10.
  Store(1, Once(2024, 3, 4, 9, 0), one);
  Store(3, After(1, 5, 1), {});
  clock.SetWall(2024, 3, 4, 8, 59, 59);
  clock.AdvanceMs(300);
  runner->Open();
  clock.Advance(1);
  ASSERT_EQ(runner->Tick(), 1);
  for (int i = 0; i < 10; ++i) {
    clock.Advance(1);
    ASSERT_EQ(runner->Tick(), 0);
  }
  clock.AdvanceMs(500);
  Answer({0});
  EXPECT_EQ(runner->RunTable().Row(1).endTime, (ScheduleTime{2024, 3, 4, 9, 0, 10}));
  clock.AdvanceMs(500);  // ticks at .300 again
  ScheduleTime startedAt;
  for (int i = 0; i < 400 && !startedAt.IsSet(); ++i) {
    if (runner->Tick() == 3) startedAt = clock.Now().wall;
    clock.Advance(1);
  }
  EXPECT_EQ(startedAt, (ScheduleTime{2024, 3, 4, 9, 5, 10}));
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
