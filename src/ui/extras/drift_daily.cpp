#include "ui/extras/drift_daily.h"

namespace vx {

DriftDailyTimer::DriftDailyTimer(DriftCheck& check, std::function<bool()> idle,
                                 std::function<bool()> scheduleRunning, std::function<bool()> start, QObject* parent)
    : QObject(parent),
      m_check(check),
      m_idle(std::move(idle)),
      m_scheduleRunning(std::move(scheduleRunning)),
      m_start(std::move(start)),
      m_clock([] { return GetLocalTime(); }) {
  // A day missed while Vextor was closed is not caught up.
  m_lastRun = m_clock();
  m_timer.setInterval(kTickMs);
  connect(&m_timer, &QTimer::timeout, this, [this] { Tick(); });
  m_timer.start();
}

void DriftDailyTimer::SetClock(LocalClock clock) {
  m_clock = std::move(clock);
  m_lastRun = m_clock();
}

bool DriftDailyTimer::Tick() {
  const DriftSettings settings = m_check.Settings();
  if (settings.dailyMinute < 0) {
    m_waiting = false;
    return false;
  }
  const LocalTime now = m_clock();
  // The time has come (as if no schedule ran); whether it may start now is the rest.
  if (!DriftDailyDue(settings, now, m_lastRun, false)) {
    m_waiting = false;
    return false;
  }
  if (m_check.Running() || !m_idle() || m_scheduleRunning()) {
    m_waiting = true;
    return false;
  }
  m_waiting = false;
  // The day's run is taken, also when there was nothing to read.
  m_lastRun = now;
  return m_start();
}

}  // namespace vx
