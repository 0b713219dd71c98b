#pragma once
// The probes of the window benchmarks: a message posted to the UI thread id
// (how long until the bridge hands it over) and a Qt event posted straight to
// an object on the UI thread, as input is (how long until the event loop
// delivers it).
#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "app/app_state.h"
#include "app/messages.h"

namespace vx::bench {

constexpr std::uint32_t kProbeMessage = 0x7F00;  // no message of the program uses it

struct ProbeBlock : MessageBlock {
  explicit ProbeBlock(std::chrono::steady_clock::time_point t) : sent(t) {}
  std::chrono::steady_clock::time_point sent;
};

inline const QEvent::Type kInputProbe = static_cast<QEvent::Type>(QEvent::registerEventType());
struct InputProbe : QEvent {
  explicit InputProbe(std::chrono::steady_clock::time_point t) : QEvent(kInputProbe), sent(t) {}
  std::chrono::steady_clock::time_point sent;
};
// Keeps the wait of every input probe it is sent, in milliseconds.
class InputTarget : public QObject {
 public:
  bool event(QEvent* e) override {
    if (e->type() != kInputProbe) return QObject::event(e);
    delays.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                               static_cast<InputProbe*>(e)->sent)
                         .count());
    return true;
  }
  std::vector<double> delays;
};

// Sends both probes every `every` on a thread of its own until `stop`; bounded
// by the benchmarks' own loop limit (15 minutes of 10 ms steps).
inline std::thread StartProbes(AppState& state, InputTarget& input, const std::atomic<bool>& stop,
                               std::chrono::milliseconds every) {
  return std::thread([&state, &input, &stop, every] {
    for (int i = 0; i < 90000 && !stop.load(); ++i) {
      const auto now = [] { return std::chrono::steady_clock::now(); };
      state.router.PostThreadMessage(state.uiThreadId.load(),
                                     Message{kProbeMessage, 0, 0, std::make_unique<ProbeBlock>(now())});
      QCoreApplication::postEvent(&input, new InputProbe(now()));
      std::this_thread::sleep_for(every);
    }
  });
}

}  // namespace vx::bench
