#pragma once
// Small helpers of the widget tests: bounded waits and acting inside a modal
// dialog without leaving it open when something goes wrong.
#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace vx::test {

// Processes events until `done` holds or `ms` have passed; returns `done()`.
// It sleeps between events, as the program's own loop does, and looks at
// `done` at least every 10 ms (it may wait for another thread); a polling loop
// would take a core from the threads and processes the test waits for.
inline bool WaitFor(const std::function<bool()>& done, int ms = 5000) {
  QDeadlineTimer deadline(ms);
  QTimer wake;
  wake.start(10);
  while (!done() && !deadline.hasExpired())
    QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  return done();
}

// Processes events for `ms` milliseconds.
inline void Pump(int ms) {
  QDeadlineTimer deadline(ms);
  QTimer wake;
  wake.start(10);
  while (!deadline.hasExpired()) QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

// Runs `act` on the modal dialog once it is open. Whatever `act` does, the
// dialog is rejected after `ms` so that a failing test cannot hang.
inline void WhenModalOpens(const std::function<void(QWidget*)>& act, int ms = 5000) {
  auto* poll = new QTimer;
  auto* started = new QDeadlineTimer(ms);
  QObject::connect(poll, &QTimer::timeout, [poll, started, act] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal != nullptr && modal->isVisible()) {
      poll->stop();
      act(modal);
      // A safety net in case `act` left the dialog open.
      QTimer::singleShot(2000, modal, [modal] {
        if (auto* d = qobject_cast<QDialog*>(modal); d != nullptr && d->isVisible()) d->reject();
      });
    } else if (started->hasExpired()) {
      poll->stop();
    } else {
      return;
    }
    poll->deleteLater();
    delete started;
  });
  poll->start(10);
}

}  // namespace vx::test
