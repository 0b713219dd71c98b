/*
 * Rings the application's bell and passes the kind to one process-wide observer, which can be
 * swapped and later restored.
 */
#include "ui/common/system_beep.h"

#include <QApplication>

namespace vx {

namespace {
std::function<void(BeepKind)>& Observer() {
  static std::function<void(BeepKind)> observer;
  return observer;
}
}  // namespace

void SystemBeep(BeepKind kind) {
  QApplication::beep();
  if (Observer()) Observer()(kind);
}

std::function<void(BeepKind)> SetBeepObserver(std::function<void(BeepKind)> observer) {
  // The moved-from slot has no defined content until the next line fills it.
  auto previous = std::move(Observer());
  Observer() = std::move(observer);
  return previous;
}

}  // namespace vx
