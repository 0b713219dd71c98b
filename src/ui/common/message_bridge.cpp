#include "ui/common/message_bridge.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>

#include "app/codes.h"
#include "app/messages.h"
#include "app/terminal_report.h"
#include "db/term_id.h"

namespace vx {

namespace {

const QEvent::Type kUiMessageEvent = static_cast<QEvent::Type>(QEvent::registerEventType());
const QEvent::Type kDrainEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// Waiting messages are handed out in slices, so that input and painting get
// their turn between slices when thousands have gathered.
constexpr auto kDrainSlice = std::chrono::milliseconds(8);

// The register compares terminal IDs and MAC addresses with SQLite's NOCASE,
// which folds the bytes A-Z alone (also inside CP932 characters); so does this.
std::string FoldedAscii(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

}  // namespace

std::optional<ReportIdentity> ReportIdentity::Of(const MessageBlock* block) {
  const auto* request = dynamic_cast<const RequestBlock*>(block);
  if (request == nullptr || request->kind != RequestKind::kTerminalReport) return std::nullopt;
  const auto* report = dynamic_cast<const TerminalReport*>(request->extra.get());
  if (report == nullptr) return std::nullopt;
  ReportIdentity id;
  id.termId = report->TermID;
  id.ip = report->IPAddr;
  // Prefixed by insert: GCC 12 -O3 misreads "lit" + string as -Wrestrict.
  id.termKey = FoldedAscii(PadTermId(report->TermID)).insert(0, 1, 'T');
  id.key = report->UserInfo1.empty() ? id.termKey : FoldedAscii(report->UserInfo1).insert(0, 1, 'M');
  return id;
}

std::optional<ReportIdentity> ReportIdentity::Of(const Message& message) {
  if (message.number != UM_REQUEST) return std::nullopt;
  return Of(message.block.get());
}

void ReportBacklog::Add(std::unique_ptr<MessageBlock> block) {
  std::optional<ReportIdentity> id = ReportIdentity::Of(block.get());
  if (!id) {
    m_blocks.push_back(std::move(block));
    m_identities.emplace_back();
    return;
  }
  if (id->key != id->termKey) m_open.erase(id->termKey);
  auto it = m_open.find(id->key);
  if (it != m_open.end() && id->Supersedes(m_identities[it->second])) {
    m_blocks[it->second] = std::move(block);
    return;
  }
  m_open[id->key] = m_blocks.size();
  m_blocks.push_back(std::move(block));
  m_identities.push_back(std::move(*id));
}

std::vector<std::unique_ptr<MessageBlock>> ReportBacklog::Take() {
  std::vector<std::unique_ptr<MessageBlock>> blocks = std::move(m_blocks);
  m_blocks.clear();
  m_identities.clear();
  m_open.clear();
  return blocks;
}

namespace {

struct UiMessageEvent : QEvent {
  UiMessageEvent(std::uint64_t k, Message&& m) : QEvent(kUiMessageEvent), key(k), message(std::move(m)) {}
  UiMessageEvent(std::uint64_t k, std::shared_ptr<void> s) : QEvent(kUiMessageEvent), key(k), slot(std::move(s)) {}
  std::uint64_t key;
  Message message;  // its block is destroyed with the event when nobody takes it
  std::shared_ptr<void> slot;  // or a report open to replacement (MessageBridge::ReportSlot)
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
  m_anchor->open.clear();
}

MessageSink MessageBridge::MakeSink(Key key) {
  return [anchor = m_anchor, key](Message&& msg) {
    std::lock_guard<std::mutex> lock(anchor->mutex);
    if (anchor->self == nullptr) return;  // dropped; the block goes with `msg`
    QCoreApplication::postEvent(anchor->self, new UiMessageEvent(key, std::move(msg)));
  };
}

MessageSink MessageBridge::MakeUiSink(Key key) {
  return [anchor = m_anchor, key](Message&& msg) {
    std::optional<ReportIdentity> id = ReportIdentity::Of(msg);
    std::lock_guard<std::mutex> lock(anchor->mutex);
    if (anchor->self == nullptr) return;  // dropped; the block goes with `msg`
    if (!id) {
      // A message between two reports of a phone could change its row: the
      // newer report then comes after it. Timer expiries touch no row.
      auto* request = dynamic_cast<RequestBlock*>(msg.block.get());
      if (msg.number != UM_REQUEST || request == nullptr || request->kind != RequestKind::kTimerExpired)
        anchor->open.clear();
      QCoreApplication::postEvent(anchor->self, new UiMessageEvent(key, std::move(msg)));
      return;
    }
    if (id->key != id->termKey) anchor->open.erase(id->termKey);
    auto it = anchor->open.find(id->key);
    if (it != anchor->open.end() && id->Supersedes(it->second->identity)) {
      it->second->message = std::move(msg);  // the older report goes with the message it replaces
      ++anchor->replaced;
      return;
    }
    auto slot = std::make_shared<ReportSlot>(ReportSlot{std::move(*id), std::move(msg)});
    anchor->open[slot->identity.key] = slot;  // an older slot of the phone stays, closed
    QCoreApplication::postEvent(anchor->self, new UiMessageEvent(key, std::shared_ptr<void>(slot)));
  };
}

Message MessageBridge::TakeSlot(const std::shared_ptr<ReportSlot>& slot) {
  std::lock_guard<std::mutex> lock(m_anchor->mutex);
  auto it = m_anchor->open.find(slot->identity.key);
  if (it != m_anchor->open.end() && it->second == slot) m_anchor->open.erase(it);
  return std::move(slot->message);
}

std::uint64_t MessageBridge::ReplacedReports() const {
  std::lock_guard<std::mutex> lock(m_anchor->mutex);
  return m_anchor->replaced;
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
  m_router.SetUiSink(MakeUiSink(m_uiKey));
}

void MessageBridge::RemoveUiHandler() {
  if (m_uiKey == 0) return;
  m_router.SetUiSink({});
  m_handlers.erase(m_uiKey);
  m_uiKey = 0;
  std::lock_guard<std::mutex> lock(m_anchor->mutex);
  m_anchor->open.clear();  // what still waits goes nowhere now
}

bool MessageBridge::event(QEvent* e) {
  if (e->type() == kDrainEvent) {
    m_drainPosted = false;
    Drain();
    return true;
  }
  if (e->type() != kUiMessageEvent) return QObject::event(e);
  auto* ev = static_cast<UiMessageEvent*>(e);
  auto slot = std::static_pointer_cast<ReportSlot>(ev->slot);
  auto it = m_handlers.find(ev->key);
  if (it != m_handlers.end() && it->second.held && (m_heldDepth > 0 || !m_waiting.empty())) {
    // Behind a running handler or behind earlier waiting messages: keep the
    // order; a waiting report stays open to replacement.
    m_waiting.push_back(Waiting{ev->key, std::move(ev->message), std::move(slot)});
    if (m_heldDepth == 0) PostDrain();
    return true;
  }
  Message message = slot ? TakeSlot(slot) : std::move(ev->message);
  Dispatch(ev->key, message);
  message.block.reset();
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
    if (next.slot) next.message = TakeSlot(next.slot);
    Dispatch(next.key, next.message);
    next.message.block.reset();
    if (std::chrono::steady_clock::now() - start >= kDrainSlice) break;
  }
  if (m_heldDepth == 0 && !m_waiting.empty()) PostDrain();
}

}  // namespace vx
