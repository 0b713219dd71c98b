// The timer thread with a shortened tick: registration, expiry order, cancel,
// immediate expiry, and expiries for the UI thread arriving at the UI sink.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "app/app_state.h"
#include "app/codes.h"
#include "app/messages.h"
#include "engine/timer_thread.h"
#include "support/temp_folder.h"

namespace vx {
namespace {

using namespace std::chrono_literals;

// The tests post register and cancel requests to a running timer thread and look at the expiry
// notices that come back. Send wraps a TimerRecord in a RequestBlock, and the router takes it to
// the timer thread. An expiry reaches an Owner thread or the UI sink, and both put it into the one
// mutex-guarded Inbox as an Expiry. The test body blocks in WaitFor until enough notices are
// there, then checks receiver, timer ID and order. The fixture starts the threads before a test
// body runs and stops them before its members go.
struct Expiry {
  ThreadId receiver;
  std::int32_t kind;
  // Read from the record, or 0 without one; receiver is instead the ID under which the notice was
  // delivered.
  ThreadId owner;
  std::uint16_t timerId;
  const TimerRecord* record;  // identity only, never dereferenced
};

// Collects the expiry notices of every owner (threads and the UI sink).
class Inbox {
 public:
  // Runs on the receiving side while the test body waits. Only values and the record's address are
  // kept, since the message may be gone by the time the test looks. A message without a block is
  // stored with kind -1, so it still counts and fails the kind checks.
  void Add(ThreadId receiver, Message& msg) {
    auto* block = BlockAs<RequestBlock>(msg);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_items.push_back({receiver, block ? block->kind : -1, block && block->timer ? block->timer->ownerThread : 0,
                       block && block->timer ? block->timer->timerId : std::uint16_t(0),
                       block ? block->timer.get() : nullptr});
    m_cv.notify_all();
  }
  // Waits (bounded) until `count` notices arrived; returns them.
  std::vector<Expiry> WaitFor(std::size_t count, std::chrono::milliseconds limit = 10s) {
    // On a timeout this returns whatever has arrived, and it can also return more than `count`, so
    // callers check the size before they index.
    std::unique_lock<std::mutex> lock(m_mutex);
    m_cv.wait_for(lock, limit, [&] { return m_items.size() >= count; });
    return m_items;
  }
  std::vector<Expiry> Items() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_items;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::vector<Expiry> m_items;
};

class Owner : public MessageThread {
 public:
  Owner(MessageRouter& router, Inbox& inbox) : MessageThread(router), m_inbox(inbox) {}
  // The thread must end here, while OnMessage and m_inbox still exist; in the base destructor the
  // derived part would already be gone.
  ~Owner() override { Stop(); }

 protected:
  void OnMessage(Message& msg) override {
    if (msg.number == UM_REQUEST) m_inbox.Add(Id(), msg);
  }

 private:
  Inbox& m_inbox;
};

class TimerThreadTest : public ::testing::Test {
 protected:
  TimerThreadTest() : state(folder.Path()), timer(state) {
    // Set before the timer thread starts; 40 ticks then last about 80 ms.
    state.tickMs = 2;
    const ThreadId ui = state.router.NewThreadId();
    state.router.SetUiThreadId(ui);
    state.uiThreadId = ui;
    state.router.SetUiSink([this, ui](Message&& msg) { inbox.Add(ui, msg); });
    EXPECT_TRUE(timer.Start());
    EXPECT_TRUE(owner.Start());
    EXPECT_TRUE(other.Start());
  }
  // The timer stops first so that it posts no expiry to an owner that is ending. The sink captures
  // `this` and writes to inbox, which is destroyed before state and its router, so it is cleared
  // here. The owners are stopped again by their own destructors, so Stop has to bear a second
  // call.
  ~TimerThreadTest() override {
    timer.Stop();
    owner.Stop();
    other.Stop();
    state.router.SetUiSink(nullptr);
  }

  void Send(ThreadId ownerId, std::int32_t kind, std::uint16_t id, std::uint16_t ticks,
            const TimerRecord** sent = nullptr) {
    auto block = std::make_unique<RequestBlock>(ownerId, kind);
    block->timer = std::make_unique<TimerRecord>(ownerId, id, ticks);
    // The address is taken before the block moves into the message; from then on the timer thread
    // may expire and free the record at any moment.
    if (sent) *sent = block->timer.get();
    state.router.PostThreadMessage(timer.Id(), Message{UM_REQUEST, 0, 0, std::move(block)});
  }

  test::TempProgramFolder folder{false};
  AppState state;
  CTimerThread timer;
  Inbox inbox;
  Owner owner{state.router, inbox};
  Owner other{state.router, inbox};
};

TEST_F(TimerThreadTest, ZeroTicksComeBackAtOnceAsTheSameRecord) {
  const TimerRecord* sent = nullptr;
  Send(owner.Id(), RequestKind::kTimerRegister, 7, 0, &sent);
  const auto items = inbox.WaitFor(1);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].receiver, owner.Id());
  EXPECT_EQ(items[0].kind, RequestKind::kTimerExpired);
  EXPECT_EQ(items[0].timerId, 7);
  // An equal address means the registered record itself travelled back, not a copy of it.
  EXPECT_EQ(items[0].record, sent);
}

TEST_F(TimerThreadTest, TimersExpireInTheOrderOfTheirTicks) {
  // Registered out of order on purpose: 40, 5 and 20 ticks must come back as timers 2, 3, 1, so
  // neither arrival order nor ID order would pass.
  Send(owner.Id(), RequestKind::kTimerRegister, 1, 40);
  Send(owner.Id(), RequestKind::kTimerRegister, 2, 5);
  Send(owner.Id(), RequestKind::kTimerRegister, 3, 20);
  const auto items = inbox.WaitFor(3);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].timerId, 2);
  EXPECT_EQ(items[1].timerId, 3);
  EXPECT_EQ(items[2].timerId, 1);
  for (const Expiry& e : items) {
    EXPECT_EQ(e.kind, RequestKind::kTimerExpired);
    EXPECT_EQ(e.receiver, owner.Id());
  }
}

TEST_F(TimerThreadTest, ACancelledTimerNeverExpires) {
  // 900 ticks, cancelled when a 500-tick probe expires; a 1,000-tick probe
  // shows that the 900-tick mark has passed without an expiry.
  state.tickMs = 1;
  Send(owner.Id(), RequestKind::kTimerRegister, 9, 900);
  Send(other.Id(), RequestKind::kTimerRegister, 50, 500);
  auto items = inbox.WaitFor(1);
  ASSERT_EQ(items.size(), 1u);
  ASSERT_EQ(items[0].timerId, 50);
  // Sent about 500 ticks in, so some 400 are left on timer 9. The next probe ends near tick 1,000,
  // after the mark the cancelled timer would have had.
  Send(owner.Id(), RequestKind::kTimerCancel, 9, 0);
  Send(other.Id(), RequestKind::kTimerRegister, 51, 500);
  items = inbox.WaitFor(2, 20s);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[1].timerId, 51);
  for (const Expiry& e : inbox.Items()) EXPECT_NE(e.timerId, 9);
}

TEST_F(TimerThreadTest, OwnersWithTheSameTimerIdAreIndependent) {
  Send(owner.Id(), RequestKind::kTimerRegister, 1, 30);
  Send(other.Id(), RequestKind::kTimerRegister, 1, 30);
  // A cancel that matched on the timer ID alone would also remove the other owner's timer 1, and
  // the first notice below would be missing.
  Send(owner.Id(), RequestKind::kTimerCancel, 1, 0);
  Send(other.Id(), RequestKind::kTimerRegister, 2, 60);  // a later mark
  const auto items = inbox.WaitFor(2);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].receiver, other.Id());
  EXPECT_EQ(items[0].timerId, 1);
  EXPECT_EQ(items[1].timerId, 2);
  // Cancelling what has expired or was never there does nothing.
  Send(other.Id(), RequestKind::kTimerCancel, 1, 0);
  Send(owner.Id(), RequestKind::kTimerCancel, 99, 0);
  Send(owner.Id(), RequestKind::kTimerRegister, 3, 1);
  // Timer 3 still expires, so the two cancels without a match did not upset the thread; exactly
  // three notices means they produced none of their own.
  EXPECT_EQ(inbox.WaitFor(3).size(), 3u);
}

TEST_F(TimerThreadTest, UiTimersExpireAtTheUiSink) {
  const ThreadId ui = state.uiThreadId.load();
  Send(ui, RequestKind::kTimerRegister, 4, 3);
  // Registered second with zero ticks, yet expected first: it does not wait behind the 3 ticks of
  // timer 4.
  Send(ui, RequestKind::kTimerRegister, 5, 0);
  const auto items = inbox.WaitFor(2);
  ASSERT_EQ(items.size(), 2u);
  for (const Expiry& e : items) {
    EXPECT_EQ(e.receiver, ui);
    EXPECT_EQ(e.kind, RequestKind::kTimerExpired);
  }
  EXPECT_EQ(items[0].timerId, 5);
  EXPECT_EQ(items[1].timerId, 4);
}

TEST_F(TimerThreadTest, StopEndsTheThreadAndDropsItsTimers) {
  Send(owner.Id(), RequestKind::kTimerRegister, 1, 20);
  state.router.PostThreadMessage(timer.Id(),
                                 Message{UM_START_STOP, 0, 0, std::make_unique<StartStopBlock>(0, kStopCommand)});
  // Polls for at most 5000 x 2 ms, about 10 seconds, so a thread that fails to stop fails the test
  // instead of hanging it.
  for (int i = 0; i < 5000 && timer.IsRunning(); ++i) std::this_thread::sleep_for(2ms);
  EXPECT_FALSE(timer.IsRunning());
  // A registration after the stop is never served.
  Send(owner.Id(), RequestKind::kTimerRegister, 2, 0);
  // Longer than the 20 ticks (about 40 ms) of timer 1, so the empty inbox speaks for the dropped
  // timer as well as for the late registration.
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(inbox.Items().empty());
}

}  // namespace
}  // namespace vx
