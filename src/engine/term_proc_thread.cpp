#include "engine/term_proc_thread.h"

#include <chrono>
#include <thread>

#include "app/messages.h"
#include "engine/job_records.h"

namespace vx {

CTermProcThread::CTermProcThread(WorkerEnvironment& env, int workerIndex) : MessageThread(env.state.router), m_env(env), m_index(workerIndex) {}

CTermProcThread::~CTermProcThread() {
  // The abort comes before the stop so that a running FTP operation ends instead of holding up the
  // shutdown.
  m_abort.Abort();
  Stop();
  m_session.reset();
}

void CTermProcThread::OnThreadEnd() { m_session.reset(); }

void CTermProcThread::OnMessage(Message& msg) {
  switch (msg.number) {
    case UM_WORKER_QUIT:
      Quit();
      return;
    case UM_NEW_SESSION:
      // The block (the next target's model name) is only dropped.
      m_session.reset();
      m_session = std::make_unique<TermSession>(static_cast<SessionHost&>(*this));
      m_targetMac.clear();
      return;
    default:
      break;
  }
  if (!m_session) return;
  if (msg.number == UM_SET_TARGET) {
    if (const auto* job = BlockAs<JobRecord>(msg)) m_targetMac = job->macAddress;
    m_session->OnEvent(SessionEvent::kSetTarget, std::move(msg.block));
  } else if (msg.number == UM_SET_REMOTE_TARGET) {
    m_session->OnEvent(SessionEvent::kSetRemoteTarget, std::move(msg.block));
  } else if (const JobCodes* job = FindJobByMessage(msg.number); job != nullptr) {
    m_session->OnEvent(job->event);
  } else if (msg.number == UM_DATAGRAM_IN) {
    auto* datagram = BlockAs<DatagramBlock>(msg);
    if (datagram == nullptr || datagram->bytes.size() < 2) return;
    const auto code = static_cast<std::uint16_t>(datagram->bytes[0] << 8 | datagram->bytes[1]);
    if (const std::uint32_t event = EventOfDatagramCode(code); event != 0)
      m_session->OnEvent(event, std::move(msg.block));
  } else if (msg.number == UM_REQUEST) {
    auto* request = BlockAs<RequestBlock>(msg);
    if (request != nullptr && request->kind == 39) m_session->OnEvent(SessionEvent::kTimeout, std::move(msg.block));
  }
}

void CTermProcThread::PostToManager(std::uint32_t number, std::intptr_t wParam, std::unique_ptr<MessageBlock> block,
                                    std::intptr_t lParam) {
  Router().PostThreadMessage(m_env.managerId.load(), Message{number, wParam, lParam, std::move(block)});
}

void CTermProcThread::PostToTimer(std::unique_ptr<RequestBlock> block) {
  Router().PostThreadMessage(m_env.state.timerThreadId.load(), Message{UM_REQUEST, 0, 0, std::move(block)});
}

void CTermProcThread::Pause(int milliseconds) {
  if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

std::unique_ptr<FtpLink> CTermProcThread::NewFtpLink() {
  // Either way the link gets this worker's abort switch, so AbortTransfers reaches it.
  return m_env.newFtpLink ? m_env.newFtpLink(&m_abort) : MakeClientFtpLink(&m_abort);
}

bool CTermProcThread::FindFtpAccount(const std::string& model, std::string& user, std::string& password) {
  return vx::FindFtpAccount(m_env.state.ftpAccounts, m_env.state.observer, model, user, password) == 1;
}

void CTermProcThread::FtpTimeSeconds(int& controlSeconds, int& dataSeconds) {
  // Read anew for each transfer that needs them, so changed settings apply from the next one
  // without a new worker.
  controlSeconds = m_env.state.ftpTimes.controlSeconds.load();
  dataSeconds = m_env.state.ftpTimes.dataSeconds.load();
}

int CTermProcThread::FtpTimeoutOverrideSeconds() { return m_env.ftpTimeoutOverrideSeconds.load(); }

void CTermProcThread::WriteOperationLog(std::unique_ptr<OperationLogRecord> record) {
  OperationLineContext context;
  if (m_env.state.observer) context.macAddress = m_targetMac;
  WriteObservedOperationLog(m_env.state.log, m_env.state.observer, std::move(record), context);
}

void CTermProcThread::SignalProcessesEvent() { m_env.processesEvent.Set(); }

}  // namespace vx
