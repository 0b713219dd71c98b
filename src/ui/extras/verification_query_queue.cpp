#include "ui/extras/verification_query_queue.h"

#include <QApplication>
#include <QPointer>

#include <algorithm>

#include "app/app_state.h"
#include "app/messages.h"
#include "ui/list/terminal_view.h"
#include "ui/maintenance/maintenance_commands.h"

namespace vx {

VerificationQueryQueue::VerificationQueryQueue(CTerminalView& view, MaintenanceCommands& maintenance,
                                               QObject* parent)
    : QObject(parent), m_view(view), m_maintenance(maintenance) {
  m_retry.setInterval(kRetryMs);
  connect(&m_retry, &QTimer::timeout, this, &VerificationQueryQueue::TrySend);
}

void VerificationQueryQueue::Enqueue(const std::vector<QueryTarget>& targets) {
  for (const QueryTarget& t : targets) {
    const bool queued = std::any_of(m_waiting.begin(), m_waiting.end(),
                                    [&](const QueryTarget& q) { return q.ipAddress == t.ipAddress; });
    if (!queued && t.ipAddress != 0) m_waiting.push_back(t);
  }
  TrySend();
}

bool VerificationQueryQueue::UserIdle() const {
  AppState& state = m_view.State();
  const bool frameFree = m_view.FrameEnabled() || (m_frameHolder && m_frameHolder());
  return frameFree && state.menuBusy.load() == 0 && state.engineBusy.load() == 0 &&
         state.initialSetupMode.load() == 0 && !m_maintenance.EditWaiting() &&
         QApplication::activeModalWidget() == nullptr && QApplication::activePopupWidget() == nullptr &&
         !m_view.Loading();
}

void VerificationQueryQueue::TrySend() {
  if (m_waiting.empty() || m_running) {
    m_retry.stop();
    return;
  }
  if (!UserIdle() || m_maintenance.BackgroundQueryRunning()) {
    m_retry.start();
    return;
  }
  std::vector<QueryTarget> sent = std::move(m_waiting);
  m_waiting.clear();
  // The target records as the menu's query builds them from a list entry.
  std::vector<TargetRecord> records;
  for (const QueryTarget& q : sent) records.push_back(QueryTargetRecord(q));
  QPointer<VerificationQueryQueue> self(this);
  const bool posted = m_maintenance.PostBackgroundQuery(std::move(records), [self, sent](bool ran) {
    if (self) self->Ended(sent, ran);
  });
  if (!posted) {
    m_waiting = std::move(sent);
    m_retry.start();
    return;
  }
  m_running = true;
  m_sentCount = sent.size();
  m_retry.stop();
  if (m_hook) m_hook();
}

void VerificationQueryQueue::Ended(std::vector<QueryTarget> sent, bool ran) {
  m_running = false;
  m_sentCount = 0;
  if (ran && m_sentHook) m_sentHook(sent);
  if (!ran) {
    // Refused as busy: the terminals wait again, ahead of newer ones.
    for (const QueryTarget& q : m_waiting)
      if (std::none_of(sent.begin(), sent.end(), [&](const QueryTarget& s) { return s.ipAddress == q.ipAddress; }))
        sent.push_back(q);
    m_waiting = std::move(sent);
  }
  if (m_hook) m_hook();
  TrySend();
}

QString VerificationQueryQueue::StatusText() const {
  if (m_running) return QStringLiteral("書込後検証: %1 台の端末情報を取得中").arg(m_sentCount);
  if (!m_waiting.empty()) return QStringLiteral("書込後検証: %1 台の端末情報取得を待機中").arg(m_waiting.size());
  return QString();
}

}  // namespace vx
