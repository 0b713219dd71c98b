#pragma once
// A transfer worker (`CTermProcThread`): one thread that runs one terminal
// session at a time for the communication manager, which made it for a batch
// slot (0-9) or a remote slot (0-4).
#include <atomic>
#include <cstdint>
#include <memory>

#include "app/app_state.h"
#include "engine/ftp_link.h"
#include "engine/processes_event.h"
#include "engine/term_session.h"
#include "platform/message_loop.h"

namespace vx {

// What every worker of one manager shares; owned by the manager and alive
// longer than its workers.
struct WorkerEnvironment {
  explicit WorkerEnvironment(AppState& s) : state(s) {}
  AppState& state;
  std::atomic<ThreadId> managerId{kNoThread};
  // Empty: the platform FTP client.
  FtpLinkFactory newFtpLink;
  // When above 0, replaces every FTP control and data time-out (seconds).
  std::atomic<std::int32_t> ftpTimeoutOverrideSeconds{0};
  ProcessesEvent processesEvent;
};

class CTermProcThread : public MessageThread, private SessionHost {
 public:
  CTermProcThread(WorkerEnvironment& env, int workerIndex);
  ~CTermProcThread() override;

  int Index() const { return m_index; }
  // Ends a running FTP operation of this worker (shutdown); later ones fail at once.
  void AbortTransfers() { m_abort.Abort(); }

 protected:
  void OnMessage(Message& msg) override;
  void OnThreadEnd() override;

 private:
  // SessionHost
  ThreadId SelfThreadId() const override { return Id(); }
  int WorkerIndex() const override { return m_index; }
  void PostToManager(std::uint32_t number, std::intptr_t wParam, std::unique_ptr<MessageBlock> block,
                     std::intptr_t lParam) override;
  void PostToTimer(std::unique_ptr<RequestBlock> block) override;
  void Pause(int milliseconds) override;
  std::unique_ptr<FtpLink> NewFtpLink() override;
  bool FindFtpAccount(const std::string& model, std::string& user, std::string& password) override;
  void FtpTimeSeconds(int& controlSeconds, int& dataSeconds) override;
  int FtpTimeoutOverrideSeconds() override;
  void WriteOperationLog(std::unique_ptr<OperationLogRecord> record) override;
  void SignalProcessesEvent() override;

  WorkerEnvironment& m_env;
  const int m_index;
  FtpAbortSwitch m_abort;
  std::unique_ptr<TermSession> m_session;
  std::string m_targetMac;  // the batch target's, for the observer of the session's log lines
};

}  // namespace vx
