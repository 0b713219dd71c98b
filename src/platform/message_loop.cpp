#include "platform/message_loop.h"

#include <shared_mutex>
#include <system_error>
#include <unordered_map>
#include <utility>

namespace vx {

namespace {

// One receiver as the router knows it. Posters call the sink under the shared
// gate; closing takes the gate exclusively, so once a receiver is closed no
// call of its sink is under way and none will start.
struct Receiver {
  explicit Receiver(MessageSink s) : sink(std::move(s)) {}
  std::shared_mutex gate;
  MessageSink sink;
  bool closed = false;
};

using ReceiverPtr = std::shared_ptr<Receiver>;

void Close(const ReceiverPtr& receiver) {
  if (!receiver) return;
  std::unique_lock lock(receiver->gate);
  receiver->closed = true;
}

// Hands the message to the receiver; on any failure the block is destroyed here.
bool Deliver(const ReceiverPtr& receiver, Message&& msg) {
  if (receiver) {
    std::shared_lock lock(receiver->gate);
    if (!receiver->closed && receiver->sink) {
      try {
        receiver->sink(std::move(msg));
        return true;
      } catch (...) {
        // A sink that fails to queue loses the message like an ended receiver.
      }
    }
  }
  msg.block.reset();
  return false;
}

}  // namespace

struct MessageRouter::Impl {
  mutable std::mutex mutex;
  std::uint32_t lastId = 0;
  std::unordered_map<ThreadId, ReceiverPtr> threads;
  std::unordered_map<WindowHandle, ReceiverPtr> windows;
  ThreadId uiThreadId = kNoThread;
  ReceiverPtr uiSink;

  std::uint32_t NextIdLocked() {
    ++lastId;
    if (lastId == 0) ++lastId;  // 0 means "no thread" / "no window"
    return lastId;
  }

  ReceiverPtr Find(const std::unordered_map<std::uint32_t, ReceiverPtr>& map, std::uint32_t id) const {
    auto it = map.find(id);
    return it == map.end() ? nullptr : it->second;
  }

  ReceiverPtr TakeOut(std::unordered_map<std::uint32_t, ReceiverPtr>& map, std::uint32_t id) {
    auto it = map.find(id);
    if (it == map.end()) return nullptr;
    ReceiverPtr receiver = std::move(it->second);
    map.erase(it);
    return receiver;
  }

  // The receiver of a thread id: the UI sink for the UI thread's id.
  ReceiverPtr ThreadReceiver(ThreadId id) const {
    std::lock_guard lock(mutex);
    if (id == kNoThread) return nullptr;
    if (id == uiThreadId) return uiSink;
    return Find(threads, id);
  }
};

MessageRouter::MessageRouter() : m_impl(std::make_unique<Impl>()) {}

MessageRouter::~MessageRouter() {
  std::unordered_map<ThreadId, ReceiverPtr> threads;
  std::unordered_map<WindowHandle, ReceiverPtr> windows;
  ReceiverPtr ui;
  {
    std::lock_guard lock(m_impl->mutex);
    threads.swap(m_impl->threads);
    windows.swap(m_impl->windows);
    ui = std::move(m_impl->uiSink);
  }
  for (auto& [id, r] : threads) Close(r);
  for (auto& [id, r] : windows) Close(r);
  Close(ui);
}

ThreadId MessageRouter::RegisterThread(MessageSink sink) {
  auto receiver = std::make_shared<Receiver>(std::move(sink));
  std::lock_guard lock(m_impl->mutex);
  ThreadId id = m_impl->NextIdLocked();
  m_impl->threads.emplace(id, std::move(receiver));
  return id;
}

void MessageRouter::UnregisterThread(ThreadId id) {
  ReceiverPtr receiver;
  {
    std::lock_guard lock(m_impl->mutex);
    receiver = m_impl->TakeOut(m_impl->threads, id);
  }
  Close(receiver);
}

WindowHandle MessageRouter::RegisterWindow(MessageSink sink) {
  auto receiver = std::make_shared<Receiver>(std::move(sink));
  std::lock_guard lock(m_impl->mutex);
  WindowHandle handle = m_impl->NextIdLocked();
  m_impl->windows.emplace(handle, std::move(receiver));
  return handle;
}

void MessageRouter::UnregisterWindow(WindowHandle handle) {
  ReceiverPtr receiver;
  {
    std::lock_guard lock(m_impl->mutex);
    receiver = m_impl->TakeOut(m_impl->windows, handle);
  }
  Close(receiver);
}

bool MessageRouter::IsWindow(WindowHandle handle) const {
  std::lock_guard lock(m_impl->mutex);
  return handle != kNoWindow && m_impl->windows.count(handle) != 0;
}

ThreadId MessageRouter::NewThreadId() {
  std::lock_guard lock(m_impl->mutex);
  return m_impl->NextIdLocked();
}

void MessageRouter::SetUiThreadId(ThreadId id) {
  std::lock_guard lock(m_impl->mutex);
  m_impl->uiThreadId = id;
}

ThreadId MessageRouter::UiThreadId() const {
  std::lock_guard lock(m_impl->mutex);
  return m_impl->uiThreadId;
}

void MessageRouter::SetUiSink(MessageSink sink) {
  ReceiverPtr fresh = sink ? std::make_shared<Receiver>(std::move(sink)) : nullptr;
  ReceiverPtr old;
  {
    std::lock_guard lock(m_impl->mutex);
    old = std::exchange(m_impl->uiSink, std::move(fresh));
  }
  Close(old);
}

bool MessageRouter::PostThreadMessage(ThreadId id, Message&& msg) {
  return Deliver(m_impl->ThreadReceiver(id), std::move(msg));
}

bool MessageRouter::PostMessage(WindowHandle handle, Message&& msg) {
  ReceiverPtr receiver;
  {
    std::lock_guard lock(m_impl->mutex);
    if (handle != kNoWindow) receiver = m_impl->Find(m_impl->windows, handle);
  }
  return Deliver(receiver, std::move(msg));
}

bool MessageRouter::PostToThread(ThreadId id, Message&& msg) {
  return Deliver(m_impl->ThreadReceiver(id), std::move(msg));
}

bool MessageRouter::PostToThread(ThreadId id, std::uint32_t number, std::intptr_t wParam,
                                 std::unique_ptr<MessageBlock> block, std::intptr_t lParam) {
  Message msg;
  msg.number = number;
  msg.wParam = wParam;
  msg.lParam = lParam;
  msg.block = std::move(block);
  return PostToThread(id, std::move(msg));
}

// ---------------------------------------------------------------------------

MessageThread::MessageThread(MessageRouter& router) : m_router(router) {}

MessageThread::~MessageThread() {
  Stop();
  if (m_thread.joinable()) {
    // Only reached when the thread object is destroyed on its own thread.
    m_thread.detach();
  }
}

bool MessageThread::Start() {
  std::lock_guard control(m_controlMutex);
  if (m_running.load() || m_thread.joinable()) return false;
  if (m_io.stopped()) m_io.restart();
  ThreadId id = m_router.RegisterThread([this](Message&& msg) { Enqueue(std::move(msg)); });
  m_id.store(id);
  m_running.store(true);
  try {
    m_thread = std::thread([this] { Run(); });
  } catch (const std::system_error&) {
    m_running.store(false);
    m_router.UnregisterThread(id);
    DropQueued();
    return false;
  }
  return true;
}

void MessageThread::Stop() {
  std::lock_guard control(m_controlMutex);
  EndLoop();
  if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) m_thread.join();
  DropQueued();
}

void MessageThread::Quit() { EndLoop(); }

void MessageThread::EndLoop() {
  if (m_running.exchange(false)) m_router.UnregisterThread(m_id.load());
  m_io.stop();
  DropQueued();
}

void MessageThread::DropQueued() {
  std::deque<Message> dropped;
  {
    std::lock_guard lock(m_queueMutex);
    dropped.swap(m_queue);
  }
  // The blocks are destroyed here, outside the lock.
}

void MessageThread::Enqueue(Message&& msg) {
  {
    std::lock_guard lock(m_queueMutex);
    m_queue.push_back(std::move(msg));
  }
  // One handler per message; a handler that finds the queue empty (the
  // messages were dropped by Stop) does nothing.
  asio::post(m_io, [this] { DeliverOne(); });
}

void MessageThread::DeliverOne() {
  Message msg;
  {
    std::lock_guard lock(m_queueMutex);
    if (m_queue.empty()) return;
    msg = std::move(m_queue.front());
    m_queue.pop_front();
  }
  if (!m_running.load()) return;
  try {
    OnMessage(msg);
  } catch (...) {
    // A failing handler loses its message, never the thread.
  }
}

void MessageThread::Run() {
  try {
    OnThreadStart();
  } catch (...) {
  }
  auto work = asio::make_work_guard(m_io);
  for (;;) {
    try {
      m_io.run();
      break;
    } catch (...) {
      // A completion handler of the derived thread failed; keep serving.
      if (m_io.stopped()) break;
    }
  }
  work.reset();
  try {
    OnThreadEnd();
  } catch (...) {
  }
}

}  // namespace vx
