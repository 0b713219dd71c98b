#pragma once
// The daily settings drift check (「毎日 hh:mm に実行」): while Vextor is open a
// one-second timer asks the check whether the daily run is due, and starts it
// over every row the list shows, all three files, when the frame is idle.
// While a schedule window is open (a schedule runs, or may start at any
// second) the run waits, and it starts once the window has closed.
#include <QObject>
#include <QTimer>

#include <functional>

#include "extras/drift.h"
#include "platform/local_time.h"

namespace vx {

class DriftDailyTimer : public QObject {
  Q_OBJECT
 public:
  static constexpr int kTickMs = 1000;
  using LocalClock = std::function<LocalTime()>;

  // `idle`: the frame is idle; `scheduleRunning`: a schedule runs or may start;
  // `start`: starts the run, true when it started.
  DriftDailyTimer(DriftCheck& check, std::function<bool()> idle, std::function<bool()> scheduleRunning,
                  std::function<bool()> start, QObject* parent = nullptr);

  // Tests: their own clock, and the last run's time from now on.
  void SetClock(LocalClock clock);
  // One tick now (the timer calls it every second); true when a run started.
  bool Tick();
  // A daily run was due but waits (for the idle frame or a schedule's end).
  bool Waiting() const { return m_waiting; }
  const LocalTime& LastRun() const { return m_lastRun; }

 private:
  DriftCheck& m_check;
  std::function<bool()> m_idle;
  std::function<bool()> m_scheduleRunning;
  std::function<bool()> m_start;
  LocalClock m_clock;
  LocalTime m_lastRun;
  bool m_waiting = false;
  QTimer m_timer;
};

}  // namespace vx
