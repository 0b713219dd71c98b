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
//
// Terminal reports (kind 40) for the UI thread do not pile up while merges
// fall behind: a phone that already has a report waiting, not yet merged,
// gets that report replaced by its newer one in the older one's place, when
// the older merge is wholly superseded (see ReportIdentity). Every other
// message keeps its own place, and so do the reports of other phones.
#include <QEvent>
#include <QObject>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/message_loop.h"

namespace vx {

using UiHandler = std::function<void(Message&)>;

// Whom a terminal report speaks for, as the register's merge finds its row:
// by the MAC address, or, without one, by the terminal ID (compared as the
// register compares them: padded to 64 and ASCII letters folded). A newer
// report supersedes a waiting one of the same phone only when both carry the
// same terminal ID and address: the older merge then changes only columns the
// newer one overwrites on the same row, and both alert passes run over the
// same ID and address, whose alerts the newer pass computes afresh from the
// rows as they are. Between reports of one phone, a report of another phone
// with the same terminal ID could take over a row that has no MAC address
// (`termKey`), and any message other than a report could change the row
// (a result, "being fetched"): both end the replacing.
struct ReportIdentity {
  std::string key;      // "M" + MAC address, or "T" + terminal ID without one
  std::string termKey;  // "T" + terminal ID
  std::string termId;   // as reported
  std::uint32_t ip = 0;

  // The identity of a kind-40 report (UM_REQUEST with a `TerminalReport`).
  static std::optional<ReportIdentity> Of(const Message& message);
  static std::optional<ReportIdentity> Of(const MessageBlock* block);
  bool Supersedes(const ReportIdentity& older) const {
    return key == older.key && termId == older.termId && ip == older.ip;
  }
};

// Reports kept in arrival order for a later merge (while a list load has the
// register), at most one per phone while they supersede each other.
class ReportBacklog {
 public:
  void Add(std::unique_ptr<MessageBlock> block);
  std::vector<std::unique_ptr<MessageBlock>> Take();
  std::size_t Size() const { return m_blocks.size(); }

 private:
  std::vector<std::unique_ptr<MessageBlock>> m_blocks;
  std::vector<ReportIdentity> m_identities;
  std::unordered_map<std::string, std::size_t> m_open;  // key → index of the phone's waiting report
};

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
  // Reports that replaced a waiting report of the same phone so far.
  std::uint64_t ReplacedReports() const;

 protected:
  bool event(QEvent* e) override;

 private:
  using Key = std::uint64_t;
  // A report waiting to be handed out; a newer one of the phone may take its place.
  struct ReportSlot {
    ReportIdentity identity;
    Message message;
  };
  MessageSink MakeSink(Key key);
  MessageSink MakeUiSink(Key key);
  Message TakeSlot(const std::shared_ptr<ReportSlot>& slot);
  Key NextKey() { return ++m_lastKey; }
  struct Entry {
    UiHandler handler;
    bool held = false;
  };
  struct Waiting {
    Key key;
    Message message;
    std::shared_ptr<ReportSlot> slot;  // a report still open to replacement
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
    // Waiting reports open to replacement, by phone.
    std::unordered_map<std::string, std::shared_ptr<ReportSlot>> open;
    std::uint64_t replaced = 0;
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
