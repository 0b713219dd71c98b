/*
 * Ties the manager's lifetime and message traffic together: the constructor fills the environment
 * the workers share and starts the remote ones, OnMessage hands each message to the method that
 * serves it, and the destructor takes the workers down. Orders go out through PostToWorker; a
 * worker's end comes back as a UM_DONE_ message with the slot in wParam and the outcome in lParam.
 * Socket and timers run on the manager's own asio context, so their handlers interleave with its
 * messages.
 */
#include "engine/comm_mgr_thread.h"

#include <chrono>
#include <thread>

#include "app/codes.h"
#include "engine/outcome_log.h"

namespace vx {

CCommMgrThread::CCommMgrThread(AppState& state, CommMgrOptions options)
    : MessageThread(state.router), m_state(state), m_options(std::move(options)), m_env(state), m_socket(Context()), m_sendTimer(Context()) {
  // CreateWorker passes m_env to each worker, so its settings are filled in before
  // StartRemoteWorkers runs.
  m_env.newFtpLink = m_options.newFtpLink;
  m_env.ftpTimeoutOverrideSeconds.store(m_options.ftpTimeoutOverrideSeconds);
  LoadFtpTimes(m_state.programFolder, m_state.ftpTimes);
  StartRemoteWorkers();
}

CCommMgrThread::~CCommMgrThread() {
  // Called here and not left to the base destructor: by then this class's members are gone and
  // OnThreadEnd would no longer resolve to its override.
  Stop();
  // Workers still in a transfer are cut off so that none holds the shutdown
  // for a whole FTP time-out.
  for (BatchSlot& slot : m_slots)
    if (slot.worker) slot.worker->AbortTransfers();
  for (RemoteSlot& slot : m_remoteSlots)
    if (slot.worker) slot.worker->AbortTransfers();
  // Destruction begins only after every worker has been told to abort, so later ones are already
  // winding down while an earlier one is destroyed.
  for (BatchSlot& slot : m_slots) slot.worker.reset();
  for (RemoteSlot& slot : m_remoteSlots) slot.worker.reset();
}

void CCommMgrThread::OnThreadStart() { m_env.managerId.store(Id()); }

void CCommMgrThread::OnThreadEnd() {
  m_listening.store(false);
  m_sendTimer.cancel();
  // Datagrams still queued are discarded here without their `turn` callbacks being run.
  m_sendQueue.clear();
  m_acksOwed.clear();
  m_socket.Close();
  EndRemoteWorkers();
}

// BlockAs lends a block that stays in the message, while TakeBlock moves it out for handlers that
// keep it. Either yields null when there is no fitting block, and the message is then ignored, as
// are unknown numbers.
void CCommMgrThread::OnMessage(Message& msg) {
  switch (msg.number) {
    case UM_START_STOP:
      if (auto* block = BlockAs<StartStopBlock>(msg)) OnStartStop(*block);
      return;
    case UM_REQUEST:
      OnRequest(msg);
      return;
    case UM_SEND_DATAGRAM:
      if (auto* record = BlockAs<SendDatagramBlock>(msg))
        SendPaced(std::move(record->bytes), record->ipAddress, record->port);
      return;
    case UM_NEXT_INFO_REQUEST:
      OnNextInfoRequest();
      return;
    case UM_REMOTE_REQUEST_IN:
      if (auto request = TakeBlock<TerminalRequestRecord>(msg)) OnRemoteRequestIn(std::move(request));
      return;
    case UM_NEXT_REMOTE_REQUEST:
      OnNextRemoteRequest();
      return;
    case UM_LOG_OPERATION:
      if (auto record = TakeBlock<OperationLogRecord>(msg))
        WriteObservedOperationLog(m_state.log, m_state.observer, std::move(record));
      return;
    case UM_LOG_ERROR:
      if (auto record = TakeBlock<ErrorLogRecord>(msg)) m_state.log.WriteErrorLog(std::move(record));
      return;
    case UM_WORKER_QUIT:
      Quit();
      return;
    // The number selects the slot table: wParam 3 means remote slot 3 here, but batch slot 3 in
    // the group below.
    case UM_DONE_REMOTE_WRITE:
    case UM_DONE_INITIAL_SETUP:
      OnRemoteDone(static_cast<int>(msg.wParam), static_cast<std::int32_t>(msg.lParam));
      return;
    case UM_DONE_FORCE_CLOSE:
    case UM_DONE_RESTART:
    case UM_DONE_READ_SETTINGS:
    case UM_DONE_WRITE_SETTINGS:
    case UM_DONE_WRITE_BOOT:
    case UM_DONE_WRITE_APP:
    case UM_DONE_SCHED_WRITE:
    case UM_DONE_SCHED_READ:
    case UM_DONE_SCHED_FIRMWARE:
      OnBatchDone(static_cast<int>(msg.wParam), static_cast<std::int32_t>(msg.lParam));
      return;
    default:
      return;
  }
}

void CCommMgrThread::OnStartStop(const StartStopBlock& block) {
  switch (block.command) {
    case kStartCommand:
      // Stored ahead of OpenSocket, which takes no arguments and so depends on the members.
      m_udpPort = block.udpPort;
      m_ftpMode = block.ftpMode;
      m_refreshInterval = block.refreshInterval;
      OpenSocket();
      break;
    case kStopCommand:
      Quit();
      break;
    case kSettingsChangedCommand:
      // A new port takes effect only after a restart of the tool.
      m_ftpMode = block.ftpMode;
      m_refreshInterval = block.refreshInterval;
      break;
    default:
      break;
  }
}

void CCommMgrThread::WriteOperation(const std::string& termId, std::int32_t code, std::int32_t detail,
                                    std::uint32_t ip, const std::string& text, const OperationLineContext& context) {
  WriteObservedOperationLog(m_state.log, m_state.observer,
                            std::make_unique<OperationLogRecord>(termId, code, detail, ip, text), context);
}

OperationLineContext CCommMgrThread::LineContext(const TargetRecord& target) const {
  OperationLineContext context;
  if (m_state.observer == nullptr) return context;
  context.requestKind = m_requestKind;
  context.macAddress = target.macAddress;
  return context;
}

void CCommMgrThread::WriteOutcomeError(const std::string& termId, std::int32_t outcome) {
  m_state.log.WriteErrorLog(OutcomeErrorRecord(termId, outcome));
}

// Callers get a started worker or null; one that fails to start is destroyed on return.
std::unique_ptr<CTermProcThread> CCommMgrThread::CreateWorker(int index) {
  auto worker = std::make_unique<CTermProcThread>(m_env, index);
  const bool started = m_options.startWorker ? m_options.startWorker(*worker) : worker->Start();
  if (!started) return nullptr;
  return worker;
}

void CCommMgrThread::PostToWorker(const CTermProcThread& worker, std::uint32_t number,
                                  std::unique_ptr<MessageBlock> block) {
  Router().PostThreadMessage(worker.Id(), Message{number, 0, 0, std::move(block)});
}

void CCommMgrThread::PostToSelf(std::uint32_t number) { Router().PostThreadMessage(Id(), Message{number, 0, 0, nullptr}); }

ThreadId CCommMgrThread::UiThread() const {
  // Loaded once, so the value tested is the value returned. Until an id has been stored, the
  // router's UI thread is used.
  const ThreadId id = m_state.uiThreadId.load();
  return id != kNoThread ? id : m_state.router.UiThreadId();
}

void CCommMgrThread::PostToUi(std::unique_ptr<MessageBlock> block) {
  Router().PostToThread(UiThread(), Message{UM_REQUEST, 0, 0, std::move(block)});
}

void CCommMgrThread::After(int milliseconds, std::function<void()> step) {
  auto timer = std::make_shared<asio::steady_timer>(Context(), std::chrono::milliseconds(milliseconds));
  // The handler's own copy of the shared_ptr keeps the timer alive after this method returns;
  // without it the timer would be destroyed and the wait cancelled. A cancelled wait reports an
  // error, and `step` is then skipped.
  timer->async_wait([timer, step = std::move(step)](const std::error_code& ec) {
    if (!ec) step();
  });
}

// Blocks the calling thread, message loop included; After is the form that does not. Zero or less
// returns at once.
void CCommMgrThread::Sleep(int milliseconds) {
  if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace vx
