#pragma once
// The real engine behind a list view of the window tests: the simulated
// terminals, and the timer and communication-manager threads bound to the
// tool's address, owned by the view and started as the program starts them.
// Call the helpers through ASSERT_NO_FATAL_FAILURE.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/app_state.h"
#include "app/messages.h"
#include "engine/comm_mgr_thread.h"
#include "engine/timer_thread.h"
#include "platform/udp_socket.h"
#include "support/termsim_process.h"
#include "ui/list/terminal_view.h"
#include "ui_test_util.h"

namespace vx::test {

// Starts the simulator with these terminals; they answer the tool at `toolIp`:`port`.
inline void StartSimulator(std::unique_ptr<TermsimProcess>& simulator, const std::string& toolIp, std::uint16_t port,
                           std::vector<SimTerminal> terminals) {
  TermsimConfig sim;
  sim.toolAddress = toolIp;
  sim.toolPort = port;
  sim.udpPort = port;
  sim.maxSeconds = 90;
  sim.terminals = std::move(terminals);
  simulator = std::make_unique<TermsimProcess>(sim);
  std::string error;
  ASSERT_TRUE(simulator->Start(&error)) << error;
}

// Starts the engine threads bound to `toolIp` (FTP waits of 3 s), hands them to
// the view and sends both their start message (the manager's on `port`);
// `live` is the manager once it listens.
inline void StartViewEngine(AppState& state, CTerminalView& view, const std::string& toolIp, std::uint16_t port,
                            CCommMgrThread*& live) {
  auto timerThread = std::make_unique<CTimerThread>(state);
  ASSERT_TRUE(timerThread->Start());
  CommMgrOptions options;
  options.bindAddress = Ipv4FromText(toolIp);
  options.ftpTimeoutOverrideSeconds = 3;
  auto managerThread = std::make_unique<CCommMgrThread>(state, std::move(options));
  ASSERT_TRUE(managerThread->Start());
  live = managerThread.get();
  state.timerThreadId = timerThread->Id();
  state.commMgrThreadId = managerThread->Id();
  view.AdoptEngineThreads(std::move(timerThread), std::move(managerThread));
  const ThreadId ui = state.uiThreadId.load();
  state.router.PostThreadMessage(state.commMgrThreadId.load(),
                                 Message{UM_START_STOP, 0, 0, std::make_unique<StartStopBlock>(ui, kStartCommand, port, 1, 5)});
  state.router.PostThreadMessage(state.timerThreadId.load(),
                                 Message{UM_START_STOP, 0, 0, std::make_unique<StartStopBlock>(ui, kStartCommand)});
  CCommMgrThread* manager = live;
  ASSERT_TRUE(WaitFor([&] { return manager->IsListening(); }));
}

}  // namespace vx::test
