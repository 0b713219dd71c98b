#pragma once
// The engine of the window benchmarks: the timer thread and the
// communication manager bound to the tool's address, owned by the list view
// as the program has them, started on `port`.
#include <chrono>
#include <memory>
#include <thread>

#include "app/app_state.h"
#include "app/messages.h"
#include "engine/comm_mgr_thread.h"
#include "engine/timer_thread.h"
#include "platform/udp_socket.h"
#include "ui/list/terminal_view.h"

namespace vx::bench {

// Returns the manager (kept by the view) once it listens, or null.
inline CCommMgrThread* StartViewEngine(AppState& state, CTerminalView& view, const char* toolIp, std::uint16_t port) {
  auto timer = std::make_unique<CTimerThread>(state);
  timer->Start();
  state.timerThreadId = timer->Id();
  CommMgrOptions options;
  options.bindAddress = Ipv4FromText(toolIp);
  auto manager = std::make_unique<CCommMgrThread>(state, std::move(options));
  manager->Start();
  state.commMgrThreadId = manager->Id();
  CCommMgrThread* live = manager.get();
  view.AdoptEngineThreads(std::move(timer), std::move(manager));
  const ThreadId ui = state.uiThreadId.load();
  state.router.PostThreadMessage(state.commMgrThreadId.load(),
                                 Message{UM_START_STOP, 0, 0, std::make_unique<StartStopBlock>(ui, kStartCommand, port, 1, 5)});
  state.router.PostThreadMessage(state.timerThreadId.load(),
                                 Message{UM_START_STOP, 0, 0, std::make_unique<StartStopBlock>(ui, kStartCommand)});
  for (int i = 0; i < 1000 && !live->IsListening(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return live->IsListening() ? live : nullptr;
}

}  // namespace vx::bench
