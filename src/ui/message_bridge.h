#pragma once
// Brings posted messages onto the UI thread. Engine threads post through the
// router; the router hands the message to a sink on the poster's thread, and
// the sink only queues a Qt event here. On the UI thread the event is given to
// the window it was addressed to, if that window is still registered;
// otherwise it is dropped together with its block.
#include <QEvent>
#include <QObject>

#include <cstdint>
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

  // A window that receives posted messages; the handle is what others post to.
  WindowHandle RegisterWindow(UiHandler handler);
  void UnregisterWindow(WindowHandle handle);

  // Messages posted to the UI thread id reach this handler (the list view).
  void InstallUiHandler(ThreadId uiThreadId, UiHandler handler);
  void RemoveUiHandler();

 protected:
  bool event(QEvent* e) override;

 private:
  using Key = std::uint64_t;
  MessageSink MakeSink(Key key);
  Key NextKey() { return ++m_lastKey; }

  MessageRouter& m_router;
  // Shared with the sinks, so that a sink called after this object is gone
  // drops its message instead of posting to freed memory.
  struct Anchor {
    std::mutex mutex;
    MessageBridge* self = nullptr;
  };
  std::shared_ptr<Anchor> m_anchor;
  Key m_lastKey = 0;
  std::unordered_map<Key, UiHandler> m_handlers;
  std::unordered_map<WindowHandle, Key> m_windows;
  Key m_uiKey = 0;
};

}  // namespace vx
