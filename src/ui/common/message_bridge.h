#pragma once
// Brings posted messages onto the UI thread. Engine threads post through the
// router; the router hands the message to a sink on the poster's thread, and
// the sink only queues a Qt event here. On the UI thread the event is given to
// the window it was addressed to, if that window is still registered;
// otherwise it is dropped together with its block.
//
// Engine messages never nest. A handler of a message for the UI thread (and of
// a window registered as `Delivery::kHeld`) may open a modal box; the box's
// event loop would otherwise hand it the next engine message, whose handler
// could open another box inside the first, and so on without end. While such
// a handler runs, further held messages wait in arrival order and are handed
// out after it returns. Other windows (progress, a box's own close message)
// are served at once, and a box a user command opened holds nothing back.
#include <QEvent>
#include <QObject>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/message_loop.h"

namespace vx {

using UiHandler = std::function<void(Message&)>;

class MessageBridge : public QObject {
  Q_OBJECT
 public:
  explicit MessageBridge(MessageRouter& router, QObject* parent = nullptr);
  ~MessageBridge() override;

  MessageRouter& Router() { return m_router; }

  enum class Delivery { kDirect, kHeld };

  // A window that receives posted messages; the handle is what others post to.
  WindowHandle RegisterWindow(UiHandler handler, Delivery delivery = Delivery::kDirect);
  void UnregisterWindow(WindowHandle handle);

  // Messages posted to the UI thread id reach this handler (the list view).
  void InstallUiHandler(ThreadId uiThreadId, UiHandler handler);
  void RemoveUiHandler();

  // Marks code that is not a posted message's handler but may open a box the
  // same way (the end of a list load): held messages wait behind it too.
  class HeldScope {
   public:
    explicit HeldScope(MessageBridge& bridge);
    ~HeldScope();
    HeldScope(const HeldScope&) = delete;
    HeldScope& operator=(const HeldScope&) = delete;

   private:
    MessageBridge& m_bridge;
  };

  // A handler of a held message is running (a box opened now is opened from
  // an engine message).
  bool InHeldHandler() const { return m_heldDepth > 0; }
  // Held messages that arrived while a held handler ran and are not handled yet.
  std::size_t WaitingCount() const { return m_waiting.size(); }
  // The deepest nesting of held handlers seen so far (1 when nothing nested).
  int MaxHeldDepth() const { return m_maxHeldDepth; }

 protected:
  bool event(QEvent* e) override;

 private:
  using Key = std::uint64_t;
  MessageSink MakeSink(Key key);
  Key NextKey() { return ++m_lastKey; }
  struct Entry {
    UiHandler handler;
    bool held = false;
  };
  struct Waiting {
    Key key;
    Message message;
  };
  void Dispatch(Key key, Message& message);
  void PostDrain();
  void Drain();

  MessageRouter& m_router;
  // Shared with the sinks, so that a sink called after this object is gone
  // drops its message instead of posting to freed memory.
  struct Anchor {
    std::mutex mutex;
    MessageBridge* self = nullptr;
  };
  std::shared_ptr<Anchor> m_anchor;
  Key m_lastKey = 0;
  std::unordered_map<Key, Entry> m_handlers;
  std::unordered_map<WindowHandle, Key> m_windows;
  Key m_uiKey = 0;
  int m_heldDepth = 0;
  int m_maxHeldDepth = 0;
  std::deque<Waiting> m_waiting;
  bool m_drainPosted = false;
};

}  // namespace vx
