// The remote slots: five permanent workers that serve the terminals' own
// setting-update requests once they are accepted and queued.
#include <cstdio>

#include "app/codes.h"
#include "engine/comm_mgr_thread.h"
#include "engine/job_records.h"

namespace vx {

namespace {

constexpr int kPauseAfterWorkersMs = 100;
constexpr std::uint16_t kVerdictInitialSetup = 0xfe;

const char* RequestFileText(std::int32_t requestKind) {
  switch (requestKind) {
    case 1: return "システム設定ファイル";
    case 2: return "ユーザ設定ファイル";
    case 3: return "電話帳ファイル";
    case 4: return "全てのファイル";
    default: return "";
  }
}

}  // namespace

void CCommMgrThread::StartRemoteWorkers() {
  int started = 0;
  for (int i = 0; i < kRemoteSlots; ++i) {
    m_remoteSlots[i].worker = CreateWorker(i);
    if (m_remoteSlots[i].worker) ++started;
  }
  Sleep(kPauseAfterWorkersMs);
  if (started == kRemoteSlots) {
    m_workerCount = kRemoteSlots;
    return;
  }
  for (RemoteSlot& slot : m_remoteSlots) {
    if (slot.worker) PostToWorker(*slot.worker, UM_WORKER_QUIT);
  }
  for (RemoteSlot& slot : m_remoteSlots) slot.worker.reset();
  m_workerCount = 0;
  Sleep(kPauseAfterWorkersMs);
}

void CCommMgrThread::EndRemoteWorkers() {
  for (RemoteSlot& slot : m_remoteSlots)
    if (slot.worker) PostToWorker(*slot.worker, UM_WORKER_QUIT);
  Sleep(kPauseAfterWorkersMs);
  m_pending.clear();
  if (m_dialogShown != 0) {
    m_dialogShown = 0;
    PostToUi(std::make_unique<RequestBlock>(Id(), RequestKind::kRemoteAllDone));
  }
}

void CCommMgrThread::OnUpdateRequest(const std::uint8_t*, std::size_t, std::uint32_t, std::uint16_t) {
  // Evaluating a terminal's update request belongs to the terminal-initiated
  // update, which is not built yet: the request goes unanswered, and the
  // terminal asks again later.
}

void CCommMgrThread::OnRemoteLookupAnswer(std::unique_ptr<RequestBlock> block) {
  // See OnUpdateRequest: no lookup is ever asked for yet; the block is dropped.
  block.reset();
}

int CCommMgrThread::RemoteSlotsInUse() const {
  int inUse = 0;
  for (const RemoteSlot& slot : m_remoteSlots)
    if (slot.inUse) ++inUse;
  return inUse;
}

void CCommMgrThread::UpdateEngineBusy() { m_state.engineBusy.store(RemoteSlotsInUse()); }

void CCommMgrThread::OnNextRemoteRequest() {
  if (m_pending.empty()) {
    if (RemoteSlotsInUse() == 0 && m_dialogShown != 0) {
      m_dialogShown = 0;
      PostToUi(std::make_unique<RequestBlock>(Id(), RequestKind::kRemoteAllDone));
    }
    return;
  }
  for (int i = 0; i < kRemoteSlots && !m_pending.empty(); ++i) {
    if (m_remoteSlots[i].inUse || !m_remoteSlots[i].worker) continue;
    std::unique_ptr<TerminalRequestRecord> request = std::move(m_pending.front());
    m_pending.erase(m_pending.begin());
    ServeRemoteRequest(i, std::move(request));
  }
}

void CCommMgrThread::ServeRemoteRequest(int slotIndex, std::unique_ptr<TerminalRequestRecord> request) {
  RemoteSlot& slot = m_remoteSlots[slotIndex];
  auto job = std::make_unique<RemoteJobRecord>();
  job->address = request->address;
  job->port = request->port;
  job->termId = request->termId;
  job->modelName = request->modelName;
  job->passive = m_ftpMode;
  job->restart = 0;
  const int count = request->fileCount < kRequestFileRecords ? request->fileCount : kRequestFileRecords;
  for (int i = 0; i < count; ++i) {
    const RequestFileRecord& file = request->files[i];
    if (file.path.empty()) continue;
    RemoteFileEntry entry;
    entry.localPath = file.path;
    entry.kind = file.kind;
    entry.sizeText = file.sizeText;
    entry.stamp = file.stamp;
    switch (file.kind) {
      case 1:
        entry.terminalName = TerminalFileName(file.path);
        job->restart = 1;
        break;
      case 2:
        entry.terminalName = TerminalFileName(file.path);
        break;
      case 3:
        entry.terminalName = "vex_sys" + file.stamp + ".ini";
        job->restart = 1;
        break;
      case 4:
        entry.terminalName = "vex_user" + file.stamp + ".ini";
        break;
      case 5:
        entry.terminalName = "vex_dial" + file.stamp + ".csv";
        break;
      default:
        entry.terminalName = TerminalFileName(file.path);
        break;
    }
    job->files.push_back(std::move(entry));
  }
  const bool initialSetup = request->verdict == kVerdictInitialSetup;

  PostToWorker(*slot.worker, UM_NEW_SESSION, std::make_unique<TextBlock>(request->modelName));
  PostToWorker(*slot.worker, UM_SET_REMOTE_TARGET, std::move(job));

  for (DisplayEntry& entry : m_display) {
    if (entry.inUse) continue;
    entry = DisplayEntry{true, request->address, request->port, request->termId, request->requestKind};
    break;
  }
  slot.inUse = true;
  slot.request = std::move(request);
  if (m_dialogShown == 0) {
    UpdateEngineBusy();
    PostToUi(std::make_unique<RequestBlock>(Id(), RequestKind::kRemoteBegin));
    m_dialogShown = 1;
  } else {
    UpdateEngineBusy();
  }
  PostDisplayLines();
  PostToWorker(*slot.worker, initialSetup ? UM_JOB_INITIAL_SETUP : UM_JOB_REMOTE_WRITE);
}

void CCommMgrThread::PostDisplayLines() {
  if (m_dialogShown == 0) return;
  auto block = std::make_unique<TextLinesBlock>();
  block->sender = Id();
  block->kind = RequestKind::kRemoteStatusLines;
  for (int i = 0; i < kRemoteSlots; ++i) {
    if (!m_display[i].inUse) continue;
    block->lines[i] = "端末ID:" + m_display[i].termId + " " + RequestFileText(m_display[i].requestKind);
  }
  Router().PostToThread(UiThread(), Message{UM_REQUEST, 0, 0, std::move(block)});
}

void CCommMgrThread::OnRemoteDone(int slotIndex, std::int32_t outcome) {
  if (slotIndex < 0 || slotIndex >= kRemoteSlots) return;
  RemoteSlot& slot = m_remoteSlots[slotIndex];
  if (!slot.inUse || !slot.request) return;
  const TerminalRequestRecord& request = *slot.request;

  auto list = std::make_unique<TargetList>();
  TargetRecord& target = list->Add(TargetRecord{});
  target.ipAddress = request.address;
  target.udpPort = request.port;
  target.termId = request.termId;
  target.machineName = request.modelName;
  target.status = static_cast<std::uint16_t>(outcome);
  list->done = outcome;
  auto block = std::make_unique<RequestBlock>(Id(), RequestKind::kRemoteDone);
  block->targets = std::move(list);
  PostToUi(std::move(block));

  // The finished terminal's line goes; the later lines move up.
  for (int i = 0; i < kRemoteSlots; ++i) {
    if (m_display[i].inUse && m_display[i].address == request.address && m_display[i].port == request.port) {
      for (int j = i; j + 1 < kRemoteSlots; ++j) m_display[j] = m_display[j + 1];
      m_display[kRemoteSlots - 1] = DisplayEntry{};
      break;
    }
  }
  PostDisplayLines();

  slot.request.reset();
  slot.inUse = false;
  UpdateEngineBusy();
  if (!m_pending.empty()) {
    PostToSelf(UM_NEXT_REMOTE_REQUEST);
  } else if (RemoteSlotsInUse() == 0 && m_dialogShown != 0) {
    m_dialogShown = 0;
    PostToUi(std::make_unique<RequestBlock>(Id(), RequestKind::kRemoteAllDone));
  }
}

}  // namespace vx
