// The terminal-information query: one 0x0020 per target, paced, each answered
// (uncorrelated) by a report.
#include "app/codes.h"
#include "engine/comm_mgr_thread.h"
#include "engine/datagram.h"

namespace vx {

namespace {
constexpr int kPauseBetweenQueriesMs = 200;
}  // namespace

void CCommMgrThread::OnNextInfoRequest() {
  if (!m_current || m_requestKind != RequestKind::kQueryInfo) return;
  if (m_dispatched < m_total && m_cancel == 0) {
    const std::size_t index = m_cursor++;
    const TargetRecord& target = *m_current->targets->targets[index];
    // The step goes on when the query has left (after the wait value), so the
    // pause counts from the send and the end comes after the last query; a
    // cancel meanwhile drops the query and ends the run.
    SendPaced(
        BuildInfoQuery(), target.ipAddress, m_udpPort,
        [this, index](bool sent) {
          if (!m_current || m_requestKind != RequestKind::kQueryInfo) return;
          if (!sent) {
            PostToSelf(UM_NEXT_INFO_REQUEST);
            return;
          }
          const TargetRecord& target = *m_current->targets->targets[index];
          auto list = std::make_unique<TargetList>();
          TargetRecord& copy = list->Add(target);
          copy.status = 0;
          auto one = std::make_unique<RequestBlock>(Id(), RequestKind::kQueryOne);
          one->targets = std::move(list);
          PostToUi(std::move(one));
          ++m_dispatched;
          PostProgress(m_dispatched);
          WriteOperation(target.termId, LogOperation::kInfoQuery, -1, target.ipAddress, target.localPath,
                         LineContext(target));
          // The next query follows after the pause; reports are served meanwhile.
          After(kPauseBetweenQueriesMs, [this] { PostToSelf(UM_NEXT_INFO_REQUEST); });
        },
        true);
    return;
  }
  // All sent, or cancelled: the block goes back as the end of the query.
  m_current->sender = Id();
  m_current->kind = RequestKind::kQueryEnd;
  m_current->targets->done = 1;
  PostToUi(std::move(m_current));
  ResetBatch();
}

}  // namespace vx
