/*
 * Each test gets a temporary program folder, and the application state, schedules and runner are
 * wired to it through lambdas that read the fixture's own members. A test writes schedules into
 * the folder with Store, moves the clock and drives the runner. What the runner posts collects in
 * a queue shared under a mutex, until TakePosted empties it or Answer turns the waiting request
 * into a reply and hands it back to the runner. The free functions at the end build settings and
 * targets to pass to Store.
 */
#pragma once
// The schedules with a clock the test sets, a stand-in communication manager
// that keeps what is posted to it, and helpers to store schedules and answer
// their runs. Local time is Berlin's unless a test names another zone, so
// that summer-time cases are real.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/codes.h"
#include "app/messages.h"
#include "platform/cp932.h"
#include "schedule/schedule_runner.h"
#include "support/temp_folder.h"

namespace vx::test {

// The zone belongs to the whole process, so it outlasts the test that sets it unless it is put
// back.
inline void UseZone(const char* zone) {
  setenv("TZ", zone, 1);
  // Makes the C library take up the changed TZ now, before the next conversion to local time.
  tzset();
}
inline void UseBerlinTime() { UseZone("Europe/Berlin"); }

class ScheduleFixture : public ::testing::Test {
 protected:
  ScheduleFixture() : state(folder.Path()) {
    UseBerlinTime();
    InitSchedules(schedules, folder.Path());
    const ThreadId ui = state.router.NewThreadId();
    state.router.SetUiThreadId(ui);
    state.uiThreadId = ui;
    // The queue is locked here and in TakePosted, so a post from another thread cannot disturb a
    // test that is emptying it.
    state.commMgrThreadId = state.router.RegisterThread([this](Message&& msg) {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_posted.push_back(std::move(msg));
    });
    window = state.router.RegisterWindow([](Message&&) {});
    // The log takes its time from the test's clock, so its lines are dated by the same day from
    // which LogLines builds the file name.
    state.log.SetClock([this] {
      const ScheduleTime w = clock.Now().wall;
      LocalTime t;
      t.year = w.year;
      t.month = w.month;
      t.day = w.day;
      t.hour = w.hour;
      t.minute = w.minute;
      t.second = w.second;
      return t;
    });
    ScheduleRunner::Environment env;
    // Looks in registry at the moment of the call, so a test can add or remove terminals after
    // construction. For an unknown ID, found is left as it was.
    env.findTerminalById = [this](const std::string& id, ScheduleTarget& found) {
      auto it = registry.find(id);
      if (it == registry.end()) return false;
      found = it->second;
      return true;
    };
    // Read on each call as well; a test can change the port midway, or reset it to have none.
    env.udpPort = [this]() -> std::optional<std::int32_t> { return udpPort; };
    runner = std::make_unique<ScheduleRunner>(state, schedules, clock, env);
    runner->SetWindow(window);
  }
  ~ScheduleFixture() override {
    // The runner goes first because it was built on state, schedules and clock. The handlers are
    // unregistered next, while the queue and mutex they capture still exist.
    runner.reset();
    state.router.UnregisterWindow(window);
    state.router.UnregisterThread(state.commMgrThreadId.load());
    UseBerlinTime();  // a test that named another zone leaves none behind
  }

  // Removes every schedule's files (between the cases of a table).
  void ForgetAll() {
    for (ScheduleEntry& e : schedules) e.DeleteSchedule();
  }

  // Stores schedule `number` in its file: enabled, with `settings` and targets.
  void Store(int number, const ScheduleSettings& settings, const std::vector<ScheduleTarget>& targets = {},
             bool enabled = true) {
    // A separate entry does the writing, so the fixture's schedules in memory do not change here.
    // A failed assertion leaves only this function, and the calling test runs on.
    ScheduleEntry e;
    e.Init(number, folder.Path());
    ASSERT_EQ(e.StoreSettings(settings), 0) << "schedule " << number;
    e.SetEnabled(enabled);
    for (const ScheduleTarget& t : targets) e.Targets().Add(t);
    ASSERT_EQ(e.WriteEnabled(), 1);
    ASSERT_EQ(e.WriteSettingsAndTargets(), 1);
  }

  // Requests posted to the manager so far (taken out).
  std::vector<std::unique_ptr<RequestBlock>> TakePosted() {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::unique_ptr<RequestBlock>> out;
    for (Message& m : m_posted)
      if (auto* b = dynamic_cast<RequestBlock*>(m.block.get())) {
        // Ownership moves to the result before the queue is cleared, otherwise the clear would
        // delete the block. Messages with another kind of block, or none, are dropped.
        m.block.release();
        out.emplace_back(b);
      }
    m_posted.clear();
    return out;
  }

  // Answers the running request as the manager would: each target's status
  // from `statuses` (7 for those beyond it).
  std::unique_ptr<RequestBlock> Answer(std::vector<int> statuses = {}) {
    auto posted = TakePosted();
    std::unique_ptr<RequestBlock> request;
    // Cancel requests are passed over and discarded; if several others wait, the last one is
    // answered.
    for (auto& b : posted)
      if (b->kind != RequestKind::kCancel) request = std::move(b);
    if (!request) {
      ADD_FAILURE() << "no request was posted";
      return nullptr;
    }
    // A reply's kind is the request's kind plus one.
    request->kind += 1;
    request->targets->done = 1;
    // With three targets and statuses {0}, the targets get 0, 7 and 7.
    for (std::size_t i = 0; i < request->targets->size(); ++i)
      request->targets->targets[i]->status = static_cast<std::uint16_t>(i < statuses.size() ? statuses[i] : 7);
    EXPECT_TRUE(runner->OnRequest(*request));
    return request;
  }

  // The day's log lines (UTF-8) of the clock's date.
  std::vector<std::string> LogLines() {
    const ScheduleTime w = clock.Now().wall;
    char name[40];
    std::snprintf(name, sizeof name, "Log/Log_%04d%02d%02d.txt", w.year, w.month, w.day);
    const std::string text = Cp932ToUtf8(folder.ReadFile(name));
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
      // Text after the last line break still counts as a line, while a closing break adds no empty
      // one: "a\r\nb" and "a\r\nb\r\n" both give a and b.
      std::size_t end = text.find("\r\n", start);
      if (end == std::string::npos) end = text.size();
      lines.push_back(text.substr(start, end - start));
      start = end + 2;
    }
    return lines;
  }

  // Schedule numbers start at 1, so schedule 1 is at index 0.
  ScheduleEntry& Entry(int number) { return schedules[static_cast<std::size_t>(number - 1)]; }

  // Must stay declared before state, whose constructor takes this folder's path.
  TempProgramFolder folder;
  AppState state;
  ScheduleSet schedules;
  ManualScheduleClock clock;
  WindowHandle window = kNoWindow;
  std::map<std::string, ScheduleTarget> registry;
  std::optional<std::int32_t> udpPort = 4100;
  std::unique_ptr<ScheduleRunner> runner;

 private:
  std::mutex m_mutex;
  std::deque<Message> m_posted;
};

// Settings helpers.
inline ScheduleSettings Weekly(std::initializer_list<int> days, int hour, int minute, int beginMode = 0,
                               int permMinutes = 20) {
  ScheduleSettings s;
  s.OperatTiming = ScheduleTiming::kWeekly;
  for (int d : days) s.SetWeekday(d, 1);
  s.EveryWeekTimeHour = hour;
  // The minute goes into the field named Second, here and in the other timings' helpers below.
  s.EveryWeekTimeSecond = minute;
  s.BeginMode = beginMode;
  s.BeginPermTime = permMinutes;
  s.ProcessKind = ScheduleOperation::kRestart;
  return s;
}

inline ScheduleSettings Monthly(int day, int hour, int minute) {
  ScheduleSettings s;
  s.OperatTiming = ScheduleTiming::kMonthly;
  s.EveryMonthDateDay = day;
  s.EveryMonthDateHour = hour;
  s.EveryMonthDateSecond = minute;
  s.ProcessKind = ScheduleOperation::kRestart;
  return s;
}

inline ScheduleSettings Once(int y, int mo, int d, int h, int mi, int beginMode = 0) {
  ScheduleSettings s;
  s.OperatTiming = ScheduleTiming::kAtDate;
  s.AppointDateYear = y;
  s.AppointDateMonth = mo;
  s.AppointDateDay = d;
  s.AppointDateHour = h;
  s.AppointDateSecond = mi;
  s.BeginMode = beginMode;
  s.ProcessKind = ScheduleOperation::kRestart;
  return s;
}

inline ScheduleSettings After(int other, int waitMinutes, int afterMode) {
  ScheduleSettings s;
  s.OperatTiming = ScheduleTiming::kAfterOther;
  s.OtherSchedule = other;
  s.WaitTime = waitMinutes;
  s.AfterOtherMode = afterMode;
  s.ProcessKind = ScheduleOperation::kRestart;
  return s;
}

inline ScheduleTarget Term(const std::string& id, const std::string& ip, const std::string& mac = {},
                           const std::string& model = "VX-100") {
  return ScheduleTarget{0, id, ip, mac, model};
}

}  // namespace vx::test
