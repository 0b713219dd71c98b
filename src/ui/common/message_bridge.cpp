#include "ui/common/message_bridge.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>

namespace vx {

namespace {

const QEvent::Type kUiMessageEvent = static_cast<QEvent::Type>(QEvent::registerEventType());
const QEvent::Type kDrainEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// Waiting messages are handed out in slices, so that input and painting get
// their turn between slices when thousands have gathered.
constexpr auto kDrainSlice = std::chrono::milliseconds(8);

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
  for (auto& [handle, key] : m_windows) m_router.UnregisterWindow(handle);
  m_windows.clear();
  std::lock_guard<std::mutex> lock(m_anchor->mutex);
  m_anchor->self = nullptr;
}

MessageSink MessageBridge::MakeSink(Key key) {
  return [anchor = m_anchor, key](Message&& msg) {
    std::lock_guard<std::mutex> lock(anchor->mutex);
    if (anchor->self == nullptr) return;  // dropped; the block goes with `msg`
    QCoreApplication::postEvent(anchor->self, new UiMessageEvent(key, std::move(msg)));
  };
}

WindowHandle MessageBridge::RegisterWindow(UiHandler handler, Delivery delivery) {
  const Key key = NextKey();
  m_handlers.emplace(key, Entry{std::move(handler), delivery == Delivery::kHeld});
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
  m_handlers.emplace(m_uiKey, Entry{std::move(handler), true});
  m_router.SetUiThreadId(uiThreadId);
  m_router.SetUiSink(MakeSink(m_uiKey));
}

void MessageBridge::RemoveUiHandler() {
  if (m_uiKey == 0) return;
  m_router.SetUiSink({});
  m_handlers.erase(m_uiKey);
  m_uiKey = 0;
}

bool MessageBridge::event(QEvent* e) {
  if (e->type() == kDrainEvent) {
    m_drainPosted = false;
    Drain();
    return true;
  }
  if (e->type() != kUiMessageEvent) return QObject::event(e);
  auto* ev = static_cast<UiMessageEvent*>(e);
  auto it = m_handlers.find(ev->key);
  if (it != m_handlers.end() && it->second.held && (m_heldDepth > 0 || !m_waiting.empty())) {
    // Behind a running handler or behind earlier waiting messages: keep the order.
    m_waiting.push_back(Waiting{ev->key, std::move(ev->message)});
    if (m_heldDepth == 0) PostDrain();
    return true;
  }
  Dispatch(ev->key, ev->message);
  ev->message.block.reset();
  return true;
}

void MessageBridge::Dispatch(Key key, Message& message) {
  auto it = m_handlers.find(key);
  if (it == m_handlers.end()) return;  // the window has gone: dropped with its block
  // A copy, so that a handler may unregister itself (a dialog closing on the message).
  const Entry entry = it->second;
  if (!entry.held) {
    entry.handler(message);
    return;
  }
  HeldScope scope(*this);
  entry.handler(message);
}

MessageBridge::HeldScope::HeldScope(MessageBridge& bridge) : m_bridge(bridge) {
  ++m_bridge.m_heldDepth;
  m_bridge.m_maxHeldDepth = std::max(m_bridge.m_maxHeldDepth, m_bridge.m_heldDepth);
}

MessageBridge::HeldScope::~HeldScope() {
  if (--m_bridge.m_heldDepth == 0 && !m_bridge.m_waiting.empty()) m_bridge.PostDrain();
}

void MessageBridge::PostDrain() {
  if (m_drainPosted) return;
  m_drainPosted = true;
  QCoreApplication::postEvent(this, new QEvent(kDrainEvent));
}

void MessageBridge::Drain() {
  const auto start = std::chrono::steady_clock::now();
  while (m_heldDepth == 0 && !m_waiting.empty()) {
    Waiting next = std::move(m_waiting.front());
    m_waiting.pop_front();
    Dispatch(next.key, next.message);
    next.message.block.reset();
    if (std::chrono::steady_clock::now() - start >= kDrainSlice) break;
  }
  if (m_heldDepth == 0 && !m_waiting.empty()) PostDrain();
}

}  // namespace vx
