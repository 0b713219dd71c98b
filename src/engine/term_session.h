#pragma once
// The session of a transfer worker with one terminal: a state machine driven by
// the worker's messages (job, datagram answers, time-outs). It opens a
// maintenance session with `RemoteOpen`, moves the files by FTP, closes with
// `RemoteClose` and reports its outcome (`SessionError`) to the manager.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/codes.h"
#include "app/log.h"
#include "app/messages.h"
#include "engine/ftp_link.h"
#include "engine/job_records.h"

namespace vx {

// Job codes the session records (the terminal-initiated write and the initial
// setup are recorded under their own codes).
constexpr std::uint32_t kJobRemoteWrite = 0x5320;
constexpr std::uint32_t kJobInitialSetup = 0x5600;

// Every answer wait lasts this many timer ticks.
constexpr std::uint16_t kAnswerWaitTicks = 900;

// FTP time-outs of setting-file transfers; firmware and terminal-initiated
// writes take theirs from the FTP time settings.
constexpr int kSettingControlTimeoutMs = 10000;
constexpr int kSettingDataTimeoutMs = 30000;
constexpr int kFtpConnectTimeoutMs = 5000;
constexpr int kFtpConnectRetries = 3;
constexpr int kTerminalFtpPort = 21;
// Fixed pauses around the transfer.
constexpr int kPauseBeforeConnectMs = 200;
constexpr int kPauseBeforeCloseMs = 300;

// The session event of a received answer's command code; 0 for other codes.
std::uint32_t EventOfDatagramCode(std::uint16_t code);

// What a session needs from the worker that runs it.
class SessionHost {
 public:
  virtual ~SessionHost() = default;
  // The worker's thread id (owner of its timers) and its batch or remote slot index.
  virtual ThreadId SelfThreadId() const = 0;
  virtual int WorkerIndex() const = 0;
  // Posts to the communication manager: datagrams to send, the result, log records.
  virtual void PostToManager(std::uint32_t number, std::intptr_t wParam, std::unique_ptr<MessageBlock> block,
                             std::intptr_t lParam = 0) = 0;
  // Posts a timer registration or cancel (request kinds 37, 38) to the timer thread.
  virtual void PostToTimer(std::unique_ptr<RequestBlock> block) = 0;
  // The fixed pauses of the session.
  virtual void Pause(int milliseconds) = 0;
  virtual std::unique_ptr<FtpLink> NewFtpLink() = 0;
  // The model's FTP account; false when none is configured.
  virtual bool FindFtpAccount(const std::string& model, std::string& user, std::string& password) = 0;
  // FTP time settings in seconds (control, data) for firmware and terminal-initiated writes.
  virtual void FtpTimeSeconds(int& controlSeconds, int& dataSeconds) = 0;
  // When above 0, replaces every control and data time-out (seconds).
  virtual int FtpTimeoutOverrideSeconds() = 0;
  // Schedule jobs write their operation lines themselves.
  virtual void WriteOperationLog(std::unique_ptr<OperationLogRecord> record) = 0;
  // "ProcessesEvent": a setting-file read has ended.
  virtual void SignalProcessesEvent() = 0;

  // The timer id of the next answer wait: (worker index × 256) + 1, + 2, …
  // + 255 in turn, kept across the worker's sessions, so that an expiry that
  // crossed its cancel cannot be taken for the end of the wait that follows.
  std::uint16_t NextTimerId();

 private:
  std::uint8_t m_timerSequence = 0;
};

class TermSession {
 public:
  explicit TermSession(SessionHost& host);
  ~TermSession();
  TermSession(const TermSession&) = delete;
  TermSession& operator=(const TermSession&) = delete;

  // Runs one event; the payload (job record, datagram, time-out record) is
  // consumed whatever the state does with it.
  void OnEvent(std::uint32_t event, std::unique_ptr<MessageBlock> payload = nullptr);

  std::uint32_t State() const { return m_state; }
  std::int32_t Outcome() const { return m_outcome; }
  std::uint32_t JobCode() const { return m_jobCode; }
  std::uint32_t ResultMessage() const { return m_resultMessage; }
  std::uint16_t TimerId() const { return m_timerId; }
  std::uint32_t Address() const { return m_address; }

 private:
  struct FilePair {
    std::string localPath;
    std::string terminalName;
  };

  void CopyTarget(JobRecord& job);
  void CopyRemoteTarget(RemoteJobRecord& job);
  void StartJob(std::uint32_t jobCode);
  void OnOpenAck();
  void OnOpenNak(const MessageBlock* payload);
  void OnCloseEnd();
  void RunTransfer();
  FtpLinkOptions TransferOptions() const;
  // Sends RemoteClose, starts the timer and waits for the answer.
  void CloseAndWait(std::uint16_t closeMode);
  void SendDatagram(std::vector<std::uint8_t> bytes);
  void StartTimer();
  void StopTimer();
  // Drops the FTP connection, reports the outcome and goes idle.
  void Finish();
  void DropFtp();
  bool Download(const std::string& remoteName, const std::string& localPath);
  void LogOperation(std::int32_t code, std::int32_t detail, const std::string& text);
  void PostOperation(std::int32_t code, std::int32_t detail, const std::string& text);

  SessionHost& m_host;
  std::uint32_t m_address = 0;
  std::int32_t m_port = 0;
  std::string m_localPath;
  std::string m_terminalPath;
  std::vector<FilePair> m_remoteFiles;
  std::int32_t m_remoteRestart = 0;
  std::string m_termIdText;
  std::string m_modelName;
  std::int32_t m_fileCount = 0;
  std::string m_termId;
  std::array<FilePair, kScheduleFiles> m_files;
  std::int32_t m_restartAfter = 0;
  std::string m_ftpUser;
  std::string m_ftpPassword;
  std::int32_t m_passive = 1;
  std::unique_ptr<FtpLink> m_ftp;
  std::uint32_t m_state = SessionState::kPreparing;
  std::uint32_t m_jobCode = 0;
  std::uint32_t m_resultMessage = 0;
  std::int32_t m_outcome = 0;
  std::uint16_t m_timerId = 0;
};

// The file-name part of a path ("\" or "/" separated): the name on the terminal.
std::string TerminalFileName(const std::string& path);

}  // namespace vx
