#include "ui/extras/rollout_batch_link.h"

#include <QPointer>

#include "app/app_state.h"
#include "app/codes.h"
#include "db/terminal_database.h"
#include "ui/common/message_bridge.h"
#include "ui/list/terminal_view.h"
#include "ui/maintenance/maintenance_commands.h"

namespace vx {

RolloutBatchLink::RolloutBatchLink(CTerminalView& view, MaintenanceCommands& maintenance, QObject* parent)
    : QObject(parent), m_view(view), m_bridge(view.Bridge()), m_maintenance(maintenance) {
  m_handle = m_bridge.RegisterWindow([this](Message& msg) { OnProgress(msg); });
  QPointer<RolloutBatchLink> self(this);
  // Its own answers first; the rest to the hook in place (the drift reads',
  // the maintenance commands'), whichever order the extras installed them in.
  CTerminalView::MessageHook next = m_view.CurrentMessageHook();
  m_view.SetMessageHook([self, next](Message& msg) {
    if (self && self->OnAnswer(msg)) return true;
    return next && next(msg);
  });
}

// The view may be going already (this object is one of its children): its hook
// finds this object gone and leaves every message to the maintenance commands.
RolloutBatchLink::~RolloutBatchLink() { m_bridge.UnregisterWindow(m_handle); }

TargetRecord RolloutBatchLink::RecordOf(const RolloutTarget& phone, const std::string& filePath) {
  TargetRecord t;
  t.termId = phone.termId;
  t.machineName = phone.model;
  t.macAddress = phone.mac;
  t.ipAddress = phone.ipAddress;
  t.udpPort = phone.udpPort;
  t.localPath = filePath;
  return t;
}

bool RolloutBatchLink::StartBatch(std::int32_t requestKind, const std::string& filePath,
                                  const std::vector<RolloutTarget>& phones) {
  std::vector<TargetRecord> records;
  for (const RolloutTarget& p : phones) records.push_back(RecordOf(p, filePath));
  // From the controller's thread: the request is built and posted on the UI thread.
  return QMetaObject::invokeMethod(
      this, [this, requestKind, records = std::move(records)]() mutable { Post(requestKind, std::move(records)); },
      Qt::QueuedConnection);
}

void RolloutBatchLink::CancelBatch() {
  QMetaObject::invokeMethod(this, [this] { Cancel(); }, Qt::QueuedConnection);
}

void RolloutBatchLink::Post(std::int32_t requestKind, std::vector<TargetRecord> targets) {
  // One batch at a time; the verification's query out now would be refused by the manager too.
  if (m_inFlight || m_maintenance.BackgroundQueryRunning() || targets.empty()) {
    if (m_controller != nullptr) m_controller->BatchRefused();
    return;
  }
  AppState& state = m_view.State();
  auto block = MakeRequest(state.uiThreadId.load(), requestKind, true);
  block->targets->progressWindow = m_handle;
  for (TargetRecord& t : targets) block->targets->Add(std::move(t));
  m_kind = requestKind;
  m_total = static_cast<int>(block->targets->size());
  m_processed = 0;
  if (!state.router.PostThreadMessage(state.commMgrThreadId.load(), Message{UM_REQUEST, 0, 0, std::move(block)})) {
    if (m_controller != nullptr) m_controller->BatchRefused();  // no manager now
    return;
  }
  m_inFlight = true;
  emit progressChanged(m_total, 0);
}

void RolloutBatchLink::Cancel() {
  if (!m_inFlight) return;
  AppState& state = m_view.State();
  auto request = MakeRequest(state.uiThreadId.load(), RequestKind::kCancel, true);
  request->targets->progressWindow = m_handle;
  state.router.PostThreadMessage(state.commMgrThreadId.load(), Message{UM_REQUEST, 0, 0, std::move(request)});
}

bool RolloutBatchLink::OnAnswer(Message& msg) {
  if (msg.number != UM_REQUEST || !m_inFlight) return false;
  auto* block = BlockAs<RequestBlock>(msg);
  if (block == nullptr || !block->targets || block->targets->progressWindow != m_handle) return false;
  const bool refused = block->kind == RequestKind::kQueryEnd && block->targets->done == 0;
  if (!refused && block->kind != m_kind + 1) return false;
  m_inFlight = false;
  if (refused) {
    if (m_controller != nullptr) m_controller->BatchRefused();
    return true;
  }
  // Stored as the menu's answer stores it, so the list shows each write's result.
  const std::int32_t resultKind = ResultKindForAnswer(block->kind, false);
  TerminalDatabase& db = m_view.Database();
  std::vector<RolloutOutcome> outcomes;
  for (const auto& record : block->targets->targets) {
    if (record->macAddress.empty()) {
      db.UpdateResultByIp(record->termId, record->ipAddress, resultKind, record->status);
    } else {
      db.UpdateResultByMac(record->macAddress, resultKind, record->status);
    }
    outcomes.push_back({record->termId, record->ipAddress, record->status});
  }
  m_view.Reload(false);
  m_processed = m_total;
  emit progressChanged(m_total, m_processed);
  if (m_controller != nullptr) m_controller->BatchEnded(std::move(outcomes));
  return true;
}

void RolloutBatchLink::OnProgress(Message& msg) {
  if (msg.number != UM_REQUEST) return;
  auto* request = BlockAs<RequestBlock>(msg);
  if (request == nullptr || request->kind != RequestKind::kProgress || !request->progress) return;
  m_total = request->progress->total;
  m_processed = request->progress->processed;
  emit progressChanged(m_total, m_processed);
}

}  // namespace vx
