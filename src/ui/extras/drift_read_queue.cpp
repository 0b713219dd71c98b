#include "ui/extras/drift_read_queue.h"

#include <QPointer>

#include "app/codes.h"
#include "ui/list/terminal_view.h"

namespace vx {

DriftReadQueue::DriftReadQueue(CTerminalView& view, std::function<bool()> mayPost, QObject* parent)
    : QObject(parent), m_view(view), m_router(view.State().router), m_mayPost(std::move(mayPost)) {
  m_retry.setInterval(kRetryMs);
  connect(&m_retry, &QTimer::timeout, this, &DriftReadQueue::TrySend);
  // The manager posts the batch's progress to this handle, from its own thread.
  QPointer<DriftReadQueue> self(this);
  m_handle = m_router.RegisterWindow([self](Message&& msg) {
    auto* block = BlockAs<RequestBlock>(msg);
    if (block == nullptr || block->kind != RequestKind::kProgress || !block->progress) return;
    const int done = block->progress->processed;
    const int total = block->progress->total;
    QMetaObject::invokeMethod(
        self.data(),
        [self, done, total] {
          if (!self) return;
          self->m_done = done;
          self->m_total = total;
          emit self->stateChanged();
        },
        Qt::QueuedConnection);
  });
}

DriftReadQueue::~DriftReadQueue() {
  m_router.UnregisterWindow(m_handle);
  // A batch still out is told it did not run, so the check does not wait for it.
  if (m_runningEnded) m_runningEnded(std::move(m_runningTargets), false);
  for (Batch& b : m_waiting)
    if (b.ended) b.ended(std::move(b.targets), false);
}

void DriftReadQueue::Enqueue(std::int32_t requestKind, std::vector<TargetRecord> targets, DriftBatchEnded ended) {
  m_waiting.push_back({requestKind, std::move(targets), std::move(ended)});
  TrySend();
}

void DriftReadQueue::TrySend() {
  if (m_waiting.empty() || m_running) {
    m_retry.stop();
    return;
  }
  if (m_mayPost && !m_mayPost()) {
    m_retry.start();
    return;
  }
  Batch batch = std::move(m_waiting.front());
  m_waiting.pop_front();
  AppState& state = m_view.State();
  auto block = std::make_unique<RequestBlock>(state.uiThreadId.load(), batch.kind);
  block->targets = std::make_unique<TargetList>();
  block->targets->progressWindow = m_handle;
  for (const TargetRecord& t : batch.targets) block->targets->Add(t);
  m_runningTargets = batch.targets;
  if (!state.router.PostThreadMessage(state.commMgrThreadId.load(), Message{UM_REQUEST, 0, 0, std::move(block)})) {
    m_waiting.push_front(std::move(batch));
    m_retry.start();
    return;
  }
  m_running = true;
  m_runningKind = batch.kind;
  m_runningEnded = std::move(batch.ended);
  m_done = 0;
  m_total = static_cast<int>(batch.targets.size());
  m_retry.stop();
  emit stateChanged();
}

bool DriftReadQueue::OnMessage(Message& msg) {
  if (msg.number != UM_REQUEST || !m_running) return false;
  auto* block = BlockAs<RequestBlock>(msg);
  if (block == nullptr || !block->targets || block->targets->progressWindow != m_handle) return false;
  if (block->kind != RequestKind::kQueryEnd && block->kind != m_runningKind + 1) return false;
  const bool ran = block->kind != RequestKind::kQueryEnd || block->targets->done != 0;
  std::vector<TargetRecord> records;
  for (const auto& t : block->targets->targets) records.push_back(*t);
  DriftBatchEnded ended = std::move(m_runningEnded);
  m_runningEnded = nullptr;
  m_runningTargets.clear();
  m_running = false;
  if (ended) ended(std::move(records), ran);
  emit stateChanged();
  TrySend();
  return true;
}

}  // namespace vx
