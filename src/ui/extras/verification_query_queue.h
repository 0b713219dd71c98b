#pragma once
// The verification's information queries on the UI thread: the terminals the
// hub (or 「再照会」) wants asked wait here until the user's window is idle (no
// command, batch, schedule window, menu or modal box, the engine not busy);
// then they go out as one request of 端末情報取得 without its question. A
// request the engine refuses as busy is queued again.
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <vector>

#include "extras/verification.h"

namespace vx {

class CTerminalView;
class MaintenanceCommands;

class VerificationQueryQueue : public QObject {
  Q_OBJECT
 public:
  static constexpr int kRetryMs = 250;

  VerificationQueryQueue(CTerminalView& view, MaintenanceCommands& maintenance, QObject* parent = nullptr);

  // Adds terminals (one entry per address) and tries to send at once.
  void Enqueue(const std::vector<QueryTarget>& targets);
  std::size_t Waiting() const { return m_waiting.size(); }
  bool Running() const { return m_running; }
  // The user's window is free: nothing of the user's may be disturbed now.
  bool UserIdle() const;
  // Told when a request went out, and when it ended (`ran` false: refused).
  void SetStateHook(std::function<void()> hook) { m_hook = std::move(hook); }
  // Told of the terminals of a request that the manager ran, when it ended.
  void SetSentHook(std::function<void(const std::vector<QueryTarget>&)> hook) { m_sentHook = std::move(hook); }
  // The frame is disabled by an extras window whose own work waits for these
  // queries (a rollout between its batches): it does not count as busy then.
  void SetFrameHolder(std::function<bool()> holds) { m_frameHolder = std::move(holds); }
  // What the status says of the queries ("" when none runs).
  QString StatusText() const;

 private:
  void TrySend();
  void Ended(std::vector<QueryTarget> sent, bool ran);

  CTerminalView& m_view;
  MaintenanceCommands& m_maintenance;
  std::vector<QueryTarget> m_waiting;
  std::size_t m_sentCount = 0;
  bool m_running = false;
  QTimer m_retry;
  std::function<void()> m_hook;
  std::function<bool()> m_frameHolder;
  std::function<void(const std::vector<QueryTarget>&)> m_sentHook;
};

}  // namespace vx
