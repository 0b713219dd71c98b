// Timing of the engine: the length of a countdown in ticks, and, against the
// simulator, the pacing of the terminal-information query and the cancel that
// ends it. Loopback block 127.0.23.x.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "engine/timer_thread.h"
#include "test_comm_mgr_harness.h"

namespace vx::test {
namespace {

std::string Ip(int n) { return "127.0.23." + std::to_string(n); }

// When a datagram reached the simulator's socket, on the scale of "t".
double Arrived(const SimRecord& r) { return std::stod(r.at("arrived")); }

HarnessOptions WithWait(int waitMs) {
  HarnessOptions options;
  options.waitValue = waitMs;
  return options;
}

// Ticks given by hand: the timer thread's own tick is set so long that none
// comes during the test, and a 0-tick registration, which comes back at once
// through the same queue, shows that every tick before it has been counted.
TEST(TimerTicks, ACountdownOfNTicksEndsOnTheNthTick) {
  TempProgramFolder folder;
  AppState state(folder.Path());
  state.tickMs = 3600 * 1000;
  MessageInbox inbox;
  const ThreadId ui = state.router.NewThreadId();
  state.router.SetUiThreadId(ui);
  state.router.SetUiSink([&inbox](Message&& msg) { inbox.Add(std::move(msg)); });
  CTimerThread timer(state);
  ASSERT_TRUE(timer.Start());
  auto post = [&](std::uint32_t number, std::unique_ptr<MessageBlock> block = nullptr) {
    state.router.PostThreadMessage(timer.Id(), Message{number, 0, 0, std::move(block)});
  };
  auto registerTimer = [&](std::uint16_t id, std::uint16_t ticks) {
    auto block = std::make_unique<RequestBlock>(ui, RequestKind::kTimerRegister);
    block->timer = std::make_unique<TimerRecord>(ui, id, ticks);
    post(UM_REQUEST, std::move(block));
  };
  // Expiries (timer ids) that have come once every tick so far was counted.
  auto expiredAfterBarrier = [&] {
    registerTimer(0, 0);
    std::vector<std::uint16_t> ids;
    for (int round = 0; round < 10; ++round) {
      if (inbox.WaitCount(RequestKind::kTimerExpired, 1, 10s) == 0) break;
      bool barrier = false;
      for (auto& block : inbox.TakeAll(RequestKind::kTimerExpired)) {
        if (block->timer->timerId == 0) barrier = true;
        else ids.push_back(block->timer->timerId);
      }
      if (barrier) return ids;
    }
    ADD_FAILURE() << "the barrier never came back";
    return ids;
  };

  const std::uint16_t lengths[] = {1, 2, 5, 900};
  for (std::uint16_t n : lengths) registerTimer(n, n);
  // A tick that came before a registration does not count for it.
  post(UM_TIMER_TICK);
  registerTimer(1000, 3);
  ASSERT_TRUE(expiredAfterBarrier() == std::vector<std::uint16_t>{1});
  std::map<std::uint16_t, int> endedOnTick = {{1, 1}};
  for (int tick = 2; tick <= 901; ++tick) {
    post(UM_TIMER_TICK);
    for (std::uint16_t id : expiredAfterBarrier()) endedOnTick[id] = tick;
  }
  EXPECT_EQ(endedOnTick, (std::map<std::uint16_t, int>{{1, 1}, {2, 2}, {5, 5}, {900, 900}, {1000, 4}}));
  timer.Stop();
  state.router.SetUiSink(nullptr);
}

TEST(InfoQueryTiming, PauseCountsFromTheSendAndTheEndFollowsTheLastQuery) {
  constexpr int kWaitMs = 300;
  constexpr double kStep = (kWaitMs + 200) / 1000.0;  // wait value, send, 200 ms pause
  TermsimConfig sim;
  sim.terminals = {Terminal(Ip(1), "2301"), Terminal(Ip(2), "2302"), Terminal(Ip(3), "2303")};
  EngineHarness h(sim, WithWait(kWaitMs));
  ASSERT_TRUE(h.simulatorReady);
  const auto start = std::chrono::steady_clock::now();
  h.Request(RequestKind::kQueryInfo, {Target(sim.terminals[0]), Target(sim.terminals[1]), Target(sim.terminals[2])});
  ASSERT_NE(h.Ui().Take(RequestKind::kQueryEnd, 20s), nullptr);
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Each query is a wait, the send and the pause: the end cannot come before
  // three of them (lower bounds only; a loaded machine only adds time).
  EXPECT_GE(took, 3 * kStep - 0.02);

  const auto queries = h.simulator->WaitForRecords({{"event", "udp_in"}, {"name", "InfoQuery"}}, 3);
  ASSERT_EQ(queries.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(queries[i].at("terminal"), Ip(int(i) + 1));
  // Send to send (the kernel's arrival times): the pause and the next wait
  // value (not the wait value alone).
  for (std::size_t i = 1; i < queries.size(); ++i)
    EXPECT_GE(Arrived(queries[i]) - Arrived(queries[i - 1]), kStep - 0.05) << i;
  EXPECT_EQ(h.Ui().TakeAll(RequestKind::kQueryOne).size(), 3u);
  EXPECT_EQ(h.ProgressWindow().Progress().back(), std::make_pair(3, 3));
}

TEST(InfoQueryTiming, CancelDropsTheQueriesNotYetSent) {
  TermsimConfig sim;
  sim.terminals = {Terminal(Ip(4), "2304"), Terminal(Ip(5), "2305"), Terminal(Ip(6), "2306"),
                   Terminal(Ip(7), "2307")};
  // A long wait leaves time to cancel before the second query's turn.
  EngineHarness h(sim, WithWait(1000));
  ASSERT_TRUE(h.simulatorReady);
  h.Request(RequestKind::kQueryInfo, {Target(sim.terminals[0]), Target(sim.terminals[1]), Target(sim.terminals[2])});
  ASSERT_EQ(h.simulator->WaitForRecords({{"event", "udp_in"}, {"name", "InfoQuery"}}, 1).size(), 1u);
  h.Post(UM_REQUEST, std::make_unique<RequestBlock>(h.state.uiThreadId.load(), RequestKind::kCancel));
  auto end = h.Ui().Take(RequestKind::kQueryEnd, 20s);
  ASSERT_NE(end, nullptr);
  EXPECT_EQ(h.Ui().TakeAll(RequestKind::kQueryOne).size(), 1u);

  // The next query goes through the same send queue: anything still queued
  // from the cancelled run would leave before it.
  h.Request(RequestKind::kQueryInfo, {Target(sim.terminals[3])});
  ASSERT_NE(h.Ui().Take(RequestKind::kQueryEnd, 20s), nullptr);
  const auto queries = h.simulator->WaitForRecords({{"event", "udp_in"}, {"name", "InfoQuery"}}, 2);
  ASSERT_EQ(queries.size(), 2u);
  EXPECT_EQ(queries[0].at("terminal"), Ip(4));
  EXPECT_EQ(queries[1].at("terminal"), Ip(7));
  EXPECT_EQ(h.LogLinesWith({"Ope09:端末情報取得要求"}).size(), 2u);
}

}  // namespace
}  // namespace vx::test
