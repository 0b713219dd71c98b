/*
 * Exercises the message router and the threads that run its loops, checking where posted messages
 * go and that their blocks are destroyed exactly once. Test bodies post through the fixture's
 * router; a RecordingThread notes what reaches its handler under a mutex, and the test polls those
 * notes with WaitFor. Blocks raise a shared live count when built and lower it when destroyed, so
 * a leak leaves the count above zero at teardown. The count is settled only once the receivers
 * have stopped, because a message is recorded before its block is destroyed.
 */
#include "platform/message_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace vx {
namespace {

using namespace std::chrono_literals;

// A block that knows how many of its kind are alive, so tests see leaks and
// double frees as a wrong count.
struct CountedBlock : MessageBlock {
  explicit CountedBlock(int v = 0) : value(v) { ++live; }
  ~CountedBlock() override { --live; }
  int value;
  static std::atomic<int> live;
};
std::atomic<int> CountedBlock::live{0};

constexpr std::uint32_t kPlain = 0x100;
constexpr std::uint32_t kIgnored = 0x101;
constexpr std::uint32_t kThrow = 0x102;
constexpr std::uint32_t kQuit = 0x103;
constexpr std::uint32_t kForward = 0x104;  // wParam = thread id to pass the block on to
constexpr std::uint32_t kBlock = 0x105;    // waits until the test opens the gate

Message Make(std::uint32_t number, std::intptr_t wParam = 0, std::unique_ptr<MessageBlock> block = nullptr) {
  Message msg;
  msg.number = number;
  msg.wParam = wParam;
  msg.block = std::move(block);
  return msg;
}

// Waits (bounded) until `done` holds.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
  // The condition is tested before the deadline, so it runs at least once and a zero limit still
  // succeeds when it already holds. It runs on the calling thread and must do its own locking.
  auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

class RecordingThread : public MessageThread {
 public:
  using MessageThread::MessageThread;
  // Stopping here, while the derived part still exists, keeps the loop from calling OnMessage on a
  // half-destroyed object or touching m_mutex and m_seen after they are gone.
  ~RecordingThread() override { Stop(); }

  struct Seen {
    std::uint32_t number;
    std::intptr_t wParam;
    int value;  // of a CountedBlock, -1 without one
  };

  std::vector<Seen> Handled() {
    std::lock_guard lock(m_mutex);
    return m_seen;
  }
  std::size_t HandledCount() {
    std::lock_guard lock(m_mutex);
    return m_seen.size();
  }
  void OpenGate() {
    std::lock_guard lock(m_mutex);
    m_gateOpen = true;
    m_gate.notify_all();
  }
  std::atomic<bool> insideBlockingHandler{false};
  std::atomic<bool> started{false};
  std::atomic<bool> ended{false};

 protected:
  void OnThreadStart() override { started = true; }
  void OnThreadEnd() override { ended = true; }
  void OnMessage(Message& msg) override {
    // The value is read before the switch because kForward moves the block away. A null block
    // gives a null cast, recorded as -1.
    auto* counted = dynamic_cast<CountedBlock*>(msg.block.get());
    {
      // The lock ends with this scope, since kBlock takes the same non-recursive mutex again
      // below.
      std::lock_guard lock(m_mutex);
      m_seen.push_back({msg.number, msg.wParam, counted ? counted->value : -1});
    }
    switch (msg.number) {
      case kThrow:
        throw std::runtime_error("handler failed");
      case kQuit:
        Quit();
        break;
      case kForward:
        // Passed on as kPlain with wParam 0, so the receiving thread does not forward it again.
        Router().PostToThread(static_cast<ThreadId>(msg.wParam), kPlain, 0, std::move(msg.block));
        break;
      case kBlock: {
        // Set before the wait, so a test that sees it knows the handler has this message and later
        // posts queue up behind it.
        insideBlockingHandler = true;
        std::unique_lock lock(m_mutex);
        // The wait releases m_mutex, so HandledCount and OpenGate can get in meanwhile. Testing
        // m_gateOpen covers a gate opened before the wait began, and the 10 s bound keeps a failed
        // test from hanging here.
        m_gate.wait_for(lock, 10s, [this] { return m_gateOpen; });
        break;
      }
      default:
        break;  // kPlain and kIgnored: the loop destroys the block
    }
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_gate;
  bool m_gateOpen = false;
  std::vector<Seen> m_seen;
};

class MessageLoopTest : public ::testing::Test {
 protected:
  void SetUp() override { CountedBlock::live = 0; }
  // Runs after the test body's locals are destroyed, so threads and inboxes there have let go of
  // their blocks. The router still exists, so a block it kept would show here too.
  void TearDown() override { EXPECT_EQ(CountedBlock::live.load(), 0); }
  MessageRouter router;
};

// Thread ids, window handles and NewThreadId draw on one rising sequence, which is why ids of
// different kinds are compared with each other. Unregistering does not give a number back, and a
// restarted thread gets a new one.
TEST_F(MessageLoopTest, IdsStartAtOneAndAreNeverReused) {
  ThreadId t1 = router.RegisterThread([](Message&&) {});
  WindowHandle w1 = router.RegisterWindow([](Message&&) {});
  EXPECT_EQ(t1, 1u);
  router.UnregisterThread(t1);
  router.UnregisterWindow(w1);
  ThreadId t2 = router.RegisterThread([](Message&&) {});
  ThreadId ui = router.NewThreadId();
  EXPECT_GT(t2, w1);
  EXPECT_GT(ui, t2);
  router.UnregisterThread(t2);

  RecordingThread thread(router);
  ASSERT_TRUE(thread.Start());
  ThreadId first = thread.Id();
  EXPECT_GT(first, ui);
  EXPECT_FALSE(thread.Start()) << "a running thread is not started twice";
  thread.Stop();
  ASSERT_TRUE(thread.Start());
  EXPECT_GT(thread.Id(), first);
  EXPECT_FALSE(router.PostThreadMessage(first, Make(kPlain, 0, std::make_unique<CountedBlock>())))
      << "the id of the earlier run is gone";
  EXPECT_TRUE(router.PostThreadMessage(thread.Id(), Make(kQuit)));
  EXPECT_TRUE(WaitFor([&] { return !thread.IsRunning(); }));
}

TEST_F(MessageLoopTest, MessagesAreHandledInOrderWithTheirWords) {
  RecordingThread thread(router);
  ASSERT_TRUE(thread.Start());
  // For i = 3 the message carries wParam 3 and a block worth 30, so a block paired with the wrong
  // message shows up.
  for (int i = 0; i < 20; ++i)
    ASSERT_TRUE(router.PostToThread(thread.Id(), kPlain, i, std::make_unique<CountedBlock>(i * 10), 7));
  ASSERT_TRUE(WaitFor([&] { return thread.HandledCount() == 20; }));
  auto seen = thread.Handled();
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(seen[i].wParam, i);
    EXPECT_EQ(seen[i].value, i * 10);
  }
  EXPECT_TRUE(thread.started);
  thread.Stop();
  EXPECT_TRUE(thread.ended) << "the thread's end runs on the thread before Stop returns";
}

TEST_F(MessageLoopTest, UiThreadIdGoesToTheUiSinkNotToAThread) {
  // Even when a thread is registered under the id, the UI sink takes it.
  std::atomic<int> threadSinkCalls{0};
  ThreadId uiId = router.RegisterThread([&](Message&&) { ++threadSinkCalls; });
  router.SetUiThreadId(uiId);
  EXPECT_EQ(router.UiThreadId(), uiId);

  // Without a sink the UI's messages are dropped with their blocks.
  EXPECT_FALSE(router.PostToThread(uiId, kPlain, 0, std::make_unique<CountedBlock>()));
  EXPECT_EQ(CountedBlock::live.load(), 0);

  std::mutex mutex;
  std::vector<Message> uiInbox;
  router.SetUiSink([&](Message&& msg) {
    std::lock_guard lock(mutex);
    uiInbox.push_back(std::move(msg));
  });

  // Posted from an engine thread's handler, as the engine answers the UI.
  RecordingThread engine(router);
  ASSERT_TRUE(engine.Start());
  // The engine's handler sends block 42 to uiId while the test thread posts 43 directly; either
  // may arrive first, so both orders are accepted below.
  ASSERT_TRUE(router.PostToThread(engine.Id(), kForward, static_cast<std::intptr_t>(uiId),
                                  std::make_unique<CountedBlock>(42)));
  ASSERT_TRUE(router.PostThreadMessage(uiId, Make(kIgnored, 3, std::make_unique<CountedBlock>(43))));
  ASSERT_TRUE(WaitFor([&] {
    std::lock_guard lock(mutex);
    return uiInbox.size() == 2;
  }));
  EXPECT_EQ(threadSinkCalls.load(), 0);
  {
    std::lock_guard lock(mutex);
    std::vector<int> values;
    for (auto& m : uiInbox) values.push_back(static_cast<CountedBlock*>(m.block.get())->value);
    EXPECT_EQ(CountedBlock::live.load(), 2) << "the UI holds both blocks";
    EXPECT_TRUE((values == std::vector<int>{42, 43}) || (values == std::vector<int>{43, 42}));
    uiInbox.clear();
  }

  // Removing the sink drops later messages again.
  router.SetUiSink({});
  EXPECT_FALSE(router.PostToThread(uiId, kPlain, 0, std::make_unique<CountedBlock>()));
  router.UnregisterThread(uiId);
}

TEST_F(MessageLoopTest, IgnoredAndFailingMessagesStillDestroyTheirBlocks) {
  RecordingThread thread(router);
  ASSERT_TRUE(thread.Start());
  for (int i = 0; i < 50; ++i) {
    router.PostToThread(thread.Id(), kIgnored, 0, std::make_unique<CountedBlock>(i));
    router.PostToThread(thread.Id(), kThrow, 0, std::make_unique<CountedBlock>(i));
  }
  // A block handed from thread to thread is destroyed once, by the last holder.
  RecordingThread second(router);
  ASSERT_TRUE(second.Start());
  router.PostToThread(thread.Id(), kForward, static_cast<std::intptr_t>(second.Id()),
                      std::make_unique<CountedBlock>(99));
  // 50 ignored, 50 throwing and 1 forwarded message make 101. Entries are recorded before the
  // switch, so the last block may still be alive here; the live count is checked only after both
  // Stops.
  ASSERT_TRUE(WaitFor([&] { return thread.HandledCount() == 101 && second.HandledCount() == 1; }));
  EXPECT_EQ(second.Handled()[0].value, 99);
  EXPECT_TRUE(thread.IsRunning()) << "a failing handler does not end the thread";
  thread.Stop();
  second.Stop();
  EXPECT_EQ(CountedBlock::live.load(), 0);
}

TEST_F(MessageLoopTest, PostsToEndedThreadsAndClosedWindowsAreDropped) {
  std::atomic<int> windowCalls{0};
  WindowHandle window = router.RegisterWindow([&](Message&& msg) {
    ++windowCalls;
    msg.block.reset();
  });
  EXPECT_TRUE(router.IsWindow(window));
  EXPECT_TRUE(router.PostMessage(window, Make(kPlain, 0, std::make_unique<CountedBlock>())));
  router.UnregisterWindow(window);
  EXPECT_FALSE(router.IsWindow(window));

  RecordingThread thread(router);
  ASSERT_TRUE(thread.Start());
  ThreadId ended = thread.Id();
  thread.Stop();

  struct Case {
    const char* what;
    std::function<bool(Message&&)> post;
  };
  const Case cases[] = {
      {"closed window", [&](Message&& m) { return router.PostMessage(window, std::move(m)); }},
      {"no window", [&](Message&& m) { return router.PostMessage(kNoWindow, std::move(m)); }},
      {"unknown window", [&](Message&& m) { return router.PostMessage(777777, std::move(m)); }},
      {"ended thread", [&](Message&& m) { return router.PostToThread(ended, std::move(m)); }},
      {"ended thread, direct", [&](Message&& m) { return router.PostThreadMessage(ended, std::move(m)); }},
      {"no thread", [&](Message&& m) { return router.PostToThread(kNoThread, std::move(m)); }},
      {"unknown thread", [&](Message&& m) { return router.PostToThread(888888, std::move(m)); }},
  };
  for (const auto& c : cases) {
    Message msg = Make(kPlain, 0, std::make_unique<CountedBlock>());
    EXPECT_FALSE(c.post(std::move(msg))) << c.what;
    // A refused post must still empty the caller's message. std::move alone moves nothing, so a
    // router that returned false without taking the block would leave it set here.
    EXPECT_EQ(msg.block, nullptr) << c.what;
    EXPECT_EQ(CountedBlock::live.load(), 0) << c.what;
  }
  EXPECT_EQ(windowCalls.load(), 1);
  EXPECT_EQ(thread.HandledCount(), 0u);
}

TEST_F(MessageLoopTest, StopDropsQueuedMessagesAfterTheCurrentOne) {
  RecordingThread thread(router);
  ASSERT_TRUE(thread.Start());
  router.PostToThread(thread.Id(), kBlock, 0, std::make_unique<CountedBlock>());
  ASSERT_TRUE(WaitFor([&] { return thread.insideBlockingHandler.load(); }));
  for (int i = 0; i < 100; ++i) router.PostToThread(thread.Id(), kPlain, i, std::make_unique<CountedBlock>(i));
  // One block held by the waiting handler plus 100 queued ones.
  EXPECT_EQ(CountedBlock::live.load(), 101);

  // Stop may wait for the running handler, which itself waits for the gate, so it gets its own
  // thread while this one opens the gate.
  std::thread stopper([&] { thread.Stop(); });
  // IsRunning has to turn false while the handler is still held. Opening the gate earlier could
  // let the loop take queued messages before the stop, and the count of 1 below would fail.
  ASSERT_TRUE(WaitFor([&] { return !thread.IsRunning(); }));
  thread.OpenGate();
  stopper.join();
  EXPECT_EQ(thread.HandledCount(), 1u);
  EXPECT_EQ(CountedBlock::live.load(), 0);
}

TEST_F(MessageLoopTest, QuitFromAHandlerEndsTheThread) {
  RecordingThread thread(router);
  ASSERT_TRUE(thread.Start());
  ThreadId id = thread.Id();
  router.PostToThread(id, kQuit, 0, nullptr);
  ASSERT_TRUE(WaitFor([&] { return !thread.IsRunning(); }));
  EXPECT_FALSE(router.PostToThread(id, kPlain, 0, std::make_unique<CountedBlock>()));
  // ended is read after Stop, since IsRunning turning false does not by itself show that
  // OnThreadEnd has run.
  thread.Stop();
  EXPECT_TRUE(thread.ended);
}

TEST_F(MessageLoopTest, ManyThreadsPostingConcurrently) {
  constexpr int kPosters = 8;
  constexpr int kEach = 1000;
  RecordingThread receiver(router);
  ASSERT_TRUE(receiver.Start());
  std::vector<std::thread> posters;
  for (int p = 0; p < kPosters; ++p) {
    posters.emplace_back([&, p] {
      for (int i = 0; i < kEach; ++i)
        router.PostToThread(receiver.Id(), kPlain, p, std::make_unique<CountedBlock>(i));
    });
  }
  for (auto& t : posters) t.join();
  ASSERT_TRUE(WaitFor([&] { return receiver.HandledCount() == kPosters * kEach; }));
  // Each poster's messages arrive in the order it posted them.
  std::vector<int> next(kPosters, 0);
  for (const auto& seen : receiver.Handled()) {
    // wParam names the poster and value its running number, so poster 2's entries must read 0, 1,
    // 2 and so on, whatever other posters' entries lie between them.
    ASSERT_EQ(seen.value, next[seen.wParam]) << "poster " << seen.wParam;
    ++next[seen.wParam];
  }
  receiver.Stop();
}

TEST_F(MessageLoopTest, ReceiversEndingWhilePostsArriveLoseNothingAndLeakNothing) {
  // Posters keep posting to threads and windows that end under them; every
  // post is either handled or dropped, and every block is destroyed once.
  constexpr int kRounds = 20;
  std::atomic<bool> stop{false};
  std::atomic<ThreadId> target{kNoThread};
  std::atomic<WindowHandle> window{kNoWindow};
  std::atomic<long> accepted{0};
  std::atomic<long> windowReceived{0};
  std::vector<std::thread> posters;
  for (int p = 0; p < 4; ++p) {
    posters.emplace_back([&] {
      for (int i = 0; i < 200000 && !stop; ++i) {
        // Between rounds target still holds the ended thread's id, so these posts also hit
        // receivers that are gone or closing. accepted rises only after the post returns and may
        // lag behind the handler.
        if (router.PostToThread(target.load(), kPlain, 0, std::make_unique<CountedBlock>(i))) ++accepted;
        router.PostMessage(window.load(), Make(kPlain, 0, std::make_unique<CountedBlock>(i)));
      }
    });
  }
  long handled = 0;
  for (int round = 0; round < kRounds; ++round) {
    auto thread = std::make_unique<RecordingThread>(router);
    ASSERT_TRUE(thread->Start());
    target = thread->Id();
    window = router.RegisterWindow([&](Message&& msg) {
      ++windowReceived;
      msg.block.reset();
    });
    std::this_thread::sleep_for(2ms);
    router.UnregisterWindow(window.load());
    thread->Stop();
    handled += static_cast<long>(thread->HandledCount());
    thread.reset();  // posts still on their way must not reach the freed thread
  }
  stop = true;
  for (auto& t : posters) t.join();
  // Not equality: a post can be accepted and then dropped from the queue by Stop. The comparison
  // follows the joins because a late increment of accepted could otherwise make handled look
  // larger.
  EXPECT_LE(handled, accepted.load());
  EXPECT_GT(accepted.load(), 0);
  EXPECT_GT(windowReceived.load(), 0);
  EXPECT_EQ(CountedBlock::live.load(), 0);
}

TEST_F(MessageLoopTest, DestroyingTheRouterClosesEveryReceiver) {
  auto own = std::make_unique<MessageRouter>();
  std::atomic<int> calls{0};
  ThreadId id = own->RegisterThread([&](Message&&) { ++calls; });
  // The UI gets an id of its own, so the post below goes to the registered thread sink and not to
  // the UI sink; calls therefore ends at 1.
  own->SetUiThreadId(own->NewThreadId());
  own->SetUiSink([&](Message&&) { ++calls; });
  EXPECT_TRUE(own->PostToThread(id, kPlain, 0, std::make_unique<CountedBlock>()));
  own.reset();
  EXPECT_EQ(calls.load(), 1);
}

}  // namespace
}  // namespace vx
