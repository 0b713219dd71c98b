#include "ui/message_bridge.h"

#include <QCoreApplication>

namespace vx {

namespace {

const QEvent::Type kUiMessageEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

struct UiMessageEvent : QEvent {
  UiMessageEvent(std::uint64_t k, Message&& m) : QEvent(kUiMessageEvent), key(k), message(std::move(m)) {}
  std::uint64_t key;
  Message message;  // its block is destroyed with the event when nobody takes it
};

}  // namespace

MessageBridge::MessageBridge(MessageRouter& router, QObject* parent)
    : QObject(parent), m_router(router), m_anchor(std::make_shared<Anchor>()) {
  m_anchor->self = this;
}

MessageBridge::~MessageBridge() {
  RemoveUiHandler();
  // Works on the router directly, because UnregisterWindow would erase from the map being walked.
  for (auto& [handle, key] : m_windows) m_router.UnregisterWindow(handle);
  m_windows.clear();
  std::lock_guard<std::mutex> lock(m_anchor->mutex);
  m_anchor->self = nullptr;
}

// Captures the key, not the handler, so the posting thread never touches handler state. The lock
// covers the post as well, which keeps the destructor from finishing in between.
MessageSink MessageBridge::MakeSink(Key key) {
  return [anchor = m_anchor, key](Message&& msg) {
    std::lock_guard<std::mutex> lock(anchor->mutex);
    if (anchor->self == nullptr) return;  // dropped; the block goes with `msg`
    QCoreApplication::postEvent(anchor->self, new UiMessageEvent(key, std::move(msg)));
  };
}

WindowHandle MessageBridge::RegisterWindow(UiHandler handler) {
  const Key key = NextKey();
  m_handlers.emplace(key, std::move(handler));
  const WindowHandle handle = m_router.RegisterWindow(MakeSink(key));
  m_windows.emplace(handle, key);
  return handle;
}

void MessageBridge::UnregisterWindow(WindowHandle handle) {
  auto it = m_windows.find(handle);
  if (it == m_windows.end()) return;
  m_router.UnregisterWindow(handle);
  m_handlers.erase(it->second);
  m_windows.erase(it);
}

void MessageBridge::InstallUiHandler(ThreadId uiThreadId, UiHandler handler) {
  RemoveUiHandler();
  m_uiKey = NextKey();
  m_handlers.emplace(m_uiKey, std::move(handler));
  m_router.SetUiThreadId(uiThreadId);
  m_router.SetUiSink(MakeSink(m_uiKey));
}

// Key 0 means no handler, as NextKey starts at 1.
void MessageBridge::RemoveUiHandler() {
  if (m_uiKey == 0) return;
  m_router.SetUiSink({});
  m_handlers.erase(m_uiKey);
  m_uiKey = 0;
}

bool MessageBridge::event(QEvent* e) {
  if (e->type() != kUiMessageEvent) return QObject::event(e);
  auto* ev = static_cast<UiMessageEvent*>(e);
  auto it = m_handlers.find(ev->key);
  if (it != m_handlers.end()) {
    // A copy, so that a handler may unregister itself (a dialog closing on the message).
    UiHandler handler = it->second;
    handler(ev->message);
  }
  ev->message.block.reset();
  return true;
}

}  // namespace vx
