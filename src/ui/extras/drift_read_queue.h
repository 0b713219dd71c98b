#pragma once
// The settings drift check's reads on the UI thread: each batch the check
// asks for waits here until the user's window is idle and no schedule window
// is open (a schedule's start while another batch runs would be refused and
// its run lost); then it goes out as the read command's request (kind 10, 12
// or 18) without its question or progress dialog, one batch at a time. Its
// answers are told apart from the list's by the window handle of this queue,
// to which the manager also posts its progress, and they store nothing in the
// register: the PC copies and the list stay as they are.
#include <QObject>
#include <QTimer>

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "app/messages.h"
#include "extras/drift.h"

namespace vx {

class CTerminalView;

class DriftReadQueue : public QObject {
  Q_OBJECT
 public:
  static constexpr int kRetryMs = 250;
  // `mayPost`: the window is free for a background request now.
  DriftReadQueue(CTerminalView& view, std::function<bool()> mayPost, QObject* parent = nullptr);
  ~DriftReadQueue() override;

  void Enqueue(std::int32_t requestKind, std::vector<TargetRecord> targets, DriftBatchEnded ended);
  // The answer of this queue's batch (ended or refused); true when it was one.
  bool OnMessage(Message& msg);

  bool Running() const { return m_running; }
  std::size_t Waiting() const { return m_waiting.size(); }
  WindowHandle Handle() const { return m_handle; }
  // The last progress the manager posted for the running batch.
  int ProgressDone() const { return m_done; }
  int ProgressTotal() const { return m_total; }

 signals:
  void stateChanged();

 private:
  struct Batch {
    std::int32_t kind = 0;
    std::vector<TargetRecord> targets;
    DriftBatchEnded ended;
  };
  void TrySend();

  CTerminalView& m_view;
  MessageRouter& m_router;  // the view may be gone when this object goes
  std::function<bool()> m_mayPost;
  std::deque<Batch> m_waiting;
  bool m_running = false;
  std::int32_t m_runningKind = 0;
  DriftBatchEnded m_runningEnded;
  std::vector<TargetRecord> m_runningTargets;
  WindowHandle m_handle = kNoWindow;
  int m_done = 0;
  int m_total = 0;
  QTimer m_retry;
};

}  // namespace vx
