#pragma once
// Posted messages between the tool's threads. A message carries a number, two
// plain words and an optional owned block; the block moves with the message and
// is destroyed by whoever ends up holding it, also when the receiver ignores the
// kind or the receiver no longer exists. Threads and windows are reached through
// a router by their own ids; a post to an ended thread or a closed window is
// dropped (and its block destroyed), never delivered to freed memory.
#include <asio.hpp>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace vx {

using ThreadId = std::uint32_t;
using WindowHandle = std::uint32_t;
constexpr ThreadId kNoThread = 0;
constexpr WindowHandle kNoWindow = 0;

// Base of every message block; deleted through the virtual destructor.
struct MessageBlock {
  virtual ~MessageBlock() = default;
};

struct Message {
  std::uint32_t number = 0;
  std::intptr_t wParam = 0;
  std::intptr_t lParam = 0;  // plain values only (codes, indexes); owned data goes in `block`
  std::unique_ptr<MessageBlock> block;
};

// Takes a message on the receiving side. A sink must not block and must not
// post through the router itself; it queues the message for the receiver's own
// thread. A sink is never called after its receiver was unregistered.
using MessageSink = std::function<void(Message&&)>;

class MessageRouter {
 public:
  MessageRouter();
  ~MessageRouter();
  MessageRouter(const MessageRouter&) = delete;
  MessageRouter& operator=(const MessageRouter&) = delete;

  // Ids are the router's own numbers, starting at 1 and never reused; threads
  // and windows draw from one sequence. Unregistering waits until a call of the
  // receiver's sink that is under way has returned.
  ThreadId RegisterThread(MessageSink sink);
  void UnregisterThread(ThreadId id);
  WindowHandle RegisterWindow(MessageSink sink);
  void UnregisterWindow(WindowHandle handle);
  bool IsWindow(WindowHandle handle) const;

  // The UI thread has an id like any thread, but its messages go to the sink
  // the GUI installs (the list view); tests install their own.
  // NewThreadId hands out a fresh id (for the UI thread, which has no loop here).
  ThreadId NewThreadId();
  void SetUiThreadId(ThreadId id);
  ThreadId UiThreadId() const;
  // An empty sink removes the current one; messages for the UI are dropped then.
  void SetUiSink(MessageSink sink);

  // Posting. The result is false when the message was dropped (unknown or ended
  // receiver, closed window, no UI sink); the block is destroyed then.
  // Messages for the UI thread id go to the UI sink, all others to the thread.
  bool PostThreadMessage(ThreadId id, Message&& msg);
  bool PostMessage(WindowHandle handle, Message&& msg);
  bool PostToThread(ThreadId id, Message&& msg);
  bool PostToThread(ThreadId id, std::uint32_t number, std::intptr_t wParam,
                    std::unique_ptr<MessageBlock> block, std::intptr_t lParam = 0);

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

// A thread with its own message loop on an Asio io_context. Derived classes
// handle their messages in OnMessage (the counterpart of PreTranslateMessage);
// the block of a message is destroyed after OnMessage returns unless the
// handler moved it on. An exception thrown by OnMessage ends only that message.
class MessageThread {
 public:
  explicit MessageThread(MessageRouter& router);
  virtual ~MessageThread();  // derived destructors must call Stop() first
  MessageThread(const MessageThread&) = delete;
  MessageThread& operator=(const MessageThread&) = delete;

  // Registers the thread's id and starts the loop; false when the thread
  // cannot be created or is already running. A stopped thread may be started
  // again; it then gets a new id.
  bool Start();
  // Ends the loop after the message being handled; messages still queued are
  // dropped with their blocks. Joins unless called from the thread itself.
  void Stop();
  // Ends the loop from inside a handler (the thread's own quit).
  void Quit();
  bool IsRunning() const { return m_running.load(); }
  // The id of the current (or last) run; kNoThread before the first Start.
  ThreadId Id() const { return m_id.load(); }
  MessageRouter& Router() { return m_router; }
  asio::io_context& Context() { return m_io; }

 protected:
  virtual void OnMessage(Message& msg) = 0;
  virtual void OnThreadStart() {}
  virtual void OnThreadEnd() {}

 private:
  void Run();
  void Enqueue(Message&& msg);
  void DeliverOne();
  void EndLoop();
  void DropQueued();

  MessageRouter& m_router;
  asio::io_context m_io;
  std::thread m_thread;
  std::mutex m_controlMutex;  // Start and Stop
  std::mutex m_queueMutex;
  std::deque<Message> m_queue;
  std::atomic<ThreadId> m_id{kNoThread};
  std::atomic<bool> m_running{false};
};

}  // namespace vx
