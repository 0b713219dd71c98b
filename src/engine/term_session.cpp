/*
 * Carries out one job at a time against a terminal as a sequence of waits: open the session,
 * transfer, close it, report. Events enter through one dispatcher that acts on the current state,
 * and a target has to be set before a job can start. The transfer runs to its end inside the
 * handling of the open acknowledgement, so the thread takes no other event meanwhile. Each step
 * leaves its result in the shared outcome field before the close is sent, and the final report
 * passes that field to the manager.
 */
#include "engine/term_session.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "engine/datagram.h"
#include "engine/outcome_log.h"
#include "platform/file_util.h"

namespace vx {

namespace {

// Zero doubles as "not a job event", which the dispatcher uses to ignore other events while idle.
std::uint32_t JobCodeOfEvent(std::uint32_t event) {
  const JobCodes* job = FindJobByEvent(event);
  return job ? job->jobCode : 0;
}

bool IsSettingFileJob(std::uint32_t job) {
  return job == UM_JOB_READ_SETTINGS || job == UM_JOB_WRITE_SETTINGS || job == UM_JOB_SCHED_WRITE ||
         job == UM_JOB_SCHED_READ;
}

// These jobs take their FTP time-outs from the configurable settings; the setting-file jobs above
// use fixed ones.
bool IsLongTransferJob(std::uint32_t job) {
  return job == UM_JOB_WRITE_BOOT || job == UM_JOB_WRITE_APP || job == kJobRemoteWrite ||
         job == UM_JOB_SCHED_FIRMWARE || job == kJobInitialSetup;
}

bool IsScheduleJob(std::uint32_t job) {
  return job == UM_JOB_SCHED_WRITE || job == UM_JOB_SCHED_READ || job == UM_JOB_SCHED_FIRMWARE;
}

}  // namespace

std::uint32_t EventOfDatagramCode(std::uint16_t code) {
  switch (code) {
    case kRemoteOpenAck: return SessionEvent::kOpenAck;
    case kRemoteOpenNak: return SessionEvent::kOpenNak;
    case kRemoteCloseAck: return SessionEvent::kCloseAck;
    default: return 0;
  }
}

std::string TerminalFileName(const std::string& path) {
  // Both separators count, so "C:\data\a.bin" and "/data/a.bin" both give "a.bin". A path that
  // ends in a separator gives an empty name.
  const std::size_t cut = path.find_last_of("\\/");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::uint16_t SessionHost::NextTimerId() {
  // The sequence runs 1 to 255 and then returns to 1, since 255 % 255 + 1 is 1; zero is not used
  // after the first call. Worker 2 therefore gets ids 513 to 767, apart from those of its
  // neighbours.
  m_timerSequence = static_cast<std::uint8_t>(m_timerSequence % 255 + 1);
  return static_cast<std::uint16_t>(WorkerIndex() * 256 + m_timerSequence);
}

TermSession::TermSession(SessionHost& host)
    : m_host(host), m_timerId(static_cast<std::uint16_t>(host.WorkerIndex() * 256 + 1)) {}

TermSession::~TermSession() { DropFtp(); }

void TermSession::OnEvent(std::uint32_t event, std::unique_ptr<MessageBlock> payload) {
  if (event == SessionEvent::kTimeout) {
    // The expiry of an earlier wait, already cancelled, ends nothing.
    const auto* expiry = dynamic_cast<const RequestBlock*>(payload.get());
    // A notice that carries no timer record is let through and counts as the end of the current
    // wait.
    if (expiry != nullptr && expiry->timer && expiry->timer->timerId != m_timerId) return;
  }
  switch (m_state) {
    case SessionState::kPreparing:
    case SessionState::kIdle:
      if (event == SessionEvent::kSetTarget) {
        // A payload of another type leaves both the target and the state as they were, so a
        // session still preparing goes on refusing jobs.
        if (auto* job = dynamic_cast<JobRecord*>(payload.get())) {
          CopyTarget(*job);
          m_state = SessionState::kIdle;
        }
      } else if (event == SessionEvent::kSetRemoteTarget) {
        if (auto* job = dynamic_cast<RemoteJobRecord*>(payload.get())) {
          CopyRemoteTarget(*job);
          m_state = SessionState::kIdle;
        }
      } else if (event == SessionEvent::kTimeout) {
        StopTimer();
      } else if (m_state == SessionState::kIdle && JobCodeOfEvent(event) != 0) {
        StartJob(JobCodeOfEvent(event));
      }
      break;
    case SessionState::kWaitOpenAnswer:
      if (event == SessionEvent::kOpenAck) {
        StopTimer();
        OnOpenAck();
      } else if (event == SessionEvent::kOpenNak) {
        StopTimer();
        OnOpenNak(payload.get());
      } else if (event == SessionEvent::kTimeout) {
        StopTimer();
        m_outcome = 3;
        // The terminal may have opened the session although its answer never arrived, so a close
        // is sent all the same. An acknowledgement of that close leaves outcome 3 in place.
        CloseAndWait(kCloseEnd);
      }
      break;
    case SessionState::kWaitCloseAnswer:
      if (event == SessionEvent::kCloseAck || event == SessionEvent::kTimeout) {
        // A missing close answer replaces whatever the transfer had left, even a success: outcome
        // 0 becomes 3.
        if (event == SessionEvent::kTimeout) m_outcome = 3;
        // After an expiry the timer thread has already removed the record, so this cancel finds no
        // match there.
        StopTimer();
        OnCloseEnd();
      }
      break;
    default:
      m_state = SessionState::kIdle;
      break;
  }
}

void TermSession::CopyTarget(JobRecord& job) {
  m_address = job.address;
  m_port = job.port;
  m_localPath = job.localPath;
  m_terminalPath = job.terminalPath;
  m_modelName = job.modelName;
  m_passive = job.passive;
  m_fileCount = job.fileCount;
  m_restartAfter = job.restartAfter;
  m_termId = job.termId;
  // All slots are copied whatever the file count says; the count is applied when the transfer
  // runs.
  for (int i = 0; i < kScheduleFiles; ++i) {
    m_files[i].localPath = job.localPaths[i];
    m_files[i].terminalName = job.terminalNames[i];
  }
  job.localPath.clear();
}

void TermSession::CopyRemoteTarget(RemoteJobRecord& job) {
  m_address = job.address;
  m_port = job.port;
  m_termIdText = job.termId;
  m_modelName = job.modelName;
  m_passive = job.passive;
  m_remoteRestart = job.restart;
  // Cleared first so that files of an earlier target are not sent again. Entries beyond
  // kRemoteJobFiles are ignored.
  m_remoteFiles.clear();
  for (const RemoteFileEntry& entry : job.files) {
    if (m_remoteFiles.size() >= static_cast<std::size_t>(kRemoteJobFiles)) break;
    m_remoteFiles.push_back({entry.localPath, entry.terminalName});
  }
}

void TermSession::StartJob(std::uint32_t jobCode) {
  m_jobCode = jobCode;
  m_resultMessage = (FindJobByCode(jobCode) ? FindJobByCode(jobCode)->resultMessage : 0);
  m_outcome = 0;
  // These jobs depend on a single PC file, so a missing one ends the job with outcome 8 before the
  // terminal is contacted. Schedule and remote jobs check file by file during the transfer
  // instead.
  if (jobCode == UM_JOB_WRITE_SETTINGS || jobCode == UM_JOB_WRITE_BOOT || jobCode == UM_JOB_WRITE_APP) {
    if (!FileExists(m_localPath)) {
      m_outcome = 8;
      Finish();
      return;
    }
  }
  // Skips the open and goes straight to the close; the answer or time-out then finishes the job as
  // usual.
  if (jobCode == UM_JOB_FORCE_CLOSE) {
    CloseAndWait(kCloseEnd);
    return;
  }
  SendDatagram(BuildRemoteOpen());
  StartTimer();
  // The answer arrives as a later message on this same thread, so it cannot be handled before the
  // state is set here.
  m_state = SessionState::kWaitOpenAnswer;
}

void TermSession::OnOpenAck() {
  // A restart moves no files and needs no FTP account; the close mode itself carries the request.
  if (m_jobCode == UM_JOB_RESTART) {
    m_outcome = 0;
    CloseAndWait(kCloseRestart);
    return;
  }
  if (!m_host.FindFtpAccount(m_modelName, m_ftpUser, m_ftpPassword)) {
    m_outcome = 5;
    CloseAndWait(kCloseEnd);
    return;
  }
  RunTransfer();
}

void TermSession::OnOpenNak(const MessageBlock* payload) {
  // Stays at this value when the payload is absent, of another type or unparsable, which leads to
  // outcome 9 below.
  std::uint16_t reason = 0xffff;
  if (auto* datagram = dynamic_cast<const DatagramBlock*>(payload)) {
    if (auto parsed = ParseDatagram(datagram->bytes.data(), datagram->bytes.size()))
      reason = OpenNakReason(*parsed);
  }
  m_outcome = reason == kNakInUse ? 1 : reason == kNakRemoteSession ? 2 : 9;
  // With this refusal the job is reported at once and no close is sent. The other refusals still
  // go through a close and its wait.
  if (reason == kNakRemoteSession) {
    Finish();
    return;
  }
  CloseAndWait(kCloseEnd);
}

void TermSession::OnCloseEnd() {
  // The error record is posted ahead of the result message. Jobs other than the remote write
  // report a failure through the result alone.
  if (m_jobCode == kJobRemoteWrite && m_outcome != 0)
    m_host.PostToManager(UM_LOG_ERROR, m_host.WorkerIndex(), OutcomeErrorRecord(m_termIdText, m_outcome));
  Finish();
}

FtpLinkOptions TermSession::TransferOptions() const {
  FtpLinkOptions options;
  options.connectTimeoutMs = kFtpConnectTimeoutMs;
  options.connectRetries = kFtpConnectRetries;
  if (IsSettingFileJob(m_jobCode)) {
    options.controlTimeoutMs = kSettingControlTimeoutMs;
    options.dataTimeoutMs = kSettingDataTimeoutMs;
  } else if (IsLongTransferJob(m_jobCode)) {
    // The settings are in seconds and the link options in milliseconds: 20 becomes 20000.
    int control = 0;
    int data = 0;
    m_host.FtpTimeSeconds(control, data);
    options.controlTimeoutMs = control * 1000;
    options.dataTimeoutMs = data * 1000;
  }
  // Applied last so that it wins over both groups above. An override of 5 gives 5000 ms for
  // control and data, while the connect time-out keeps its constant.
  if (const int override = m_host.FtpTimeoutOverrideSeconds(); override > 0) {
    options.controlTimeoutMs = override * 1000;
    options.dataTimeoutMs = override * 1000;
  }
  return options;
}

void TermSession::RunTransfer() {
  const FtpLinkOptions options = TransferOptions();
  m_host.Pause(kPauseBeforeConnectMs);
  m_ftp = m_host.NewFtpLink();
  // A failed connection shares outcome 5 with a missing FTP account. The terminal session is
  // already open at this point, so it still has to be closed.
  if (!m_ftp || !m_ftp->Connect(m_address, m_ftpUser, m_ftpPassword, kTerminalFtpPort, m_passive != 0, options)) {
    DropFtp();
    m_outcome = 5;
    CloseAndWait(kCloseEnd);
    return;
  }

  bool lastOk = true;          // the last transfer succeeded, or none was needed
  bool fileMissing = false;    // some file of the job was missing
  bool lastMissing = false;    // the last file handled was a missing one
  int handled = 0;             // files handled (sent, fetched or found missing)
  const bool remoteJob = m_jobCode == kJobRemoteWrite || m_jobCode == kJobInitialSetup;

  if (m_jobCode == UM_JOB_READ_SETTINGS) {
    lastOk = Download(TerminalFileName(m_terminalPath), m_localPath);
    // Signalled after a failed download too, so a waiter learns that the read has ended, not that
    // it succeeded.
    m_host.SignalProcessesEvent();
    ++handled;
  } else if (m_jobCode == UM_JOB_WRITE_SETTINGS || m_jobCode == UM_JOB_WRITE_BOOT ||
             m_jobCode == UM_JOB_WRITE_APP) {
    lastOk = m_ftp->Put(m_localPath, TerminalFileName(m_terminalPath));
    ++handled;
  } else if (m_jobCode == UM_JOB_SCHED_WRITE || m_jobCode == UM_JOB_SCHED_FIRMWARE ||
             m_jobCode == UM_JOB_SCHED_READ) {
    const std::int32_t code = m_jobCode == UM_JOB_SCHED_WRITE ? 16 : m_jobCode == UM_JOB_SCHED_READ ? 17 : 15;
    // With no files at all the job still leaves one log line, ends with outcome 8 and, because
    // lastMissing is set, does not restart the terminal.
    if (m_fileCount == 0) {
      LogOperation(code, 8, {});
      fileMissing = true;
      lastMissing = true;
    } else {
      // The count comes from the job record, so it is limited to the size of m_files before it is
      // used for indexing.
      const int count = m_fileCount < kScheduleFiles ? m_fileCount : kScheduleFiles;
      for (int i = 0; i < count; ++i) {
        const FilePair& pair = m_files[i];
        // A pair without a PC file has nothing to move.
        if (pair.localPath.empty()) continue;
        // Detail -1 is written before the file is tried and 0 after it succeeds. A failed transfer
        // leaves the loop in between, so its -1 line has no closing line.
        LogOperation(code, -1, pair.localPath);
        ++handled;
        if (m_jobCode == UM_JOB_SCHED_READ) {
          lastMissing = false;
          lastOk = Download(TerminalFileName(pair.terminalName), pair.localPath);
          if (!lastOk) break;
          LogOperation(code, 0, pair.localPath);
        } else if (!FileExists(pair.localPath)) {
          // A missing file does not end the job; the files after it are still tried. A failed
          // transfer does end it.
          fileMissing = true;
          lastMissing = true;
          LogOperation(code, 8, pair.localPath);
        } else {
          lastMissing = false;
          lastOk = m_ftp->Put(pair.localPath, TerminalFileName(pair.terminalName));
          if (!lastOk) break;
          LogOperation(code, 0, pair.localPath);
        }
      }
    }
  } else if (remoteJob) {
    // The initial setup logs the start of a file under 21 and its end under 22; the remote write
    // uses 14 for both. These lines go through the manager, not directly to the log.
    const bool setup = m_jobCode == kJobInitialSetup;
    for (const FilePair& pair : m_remoteFiles) {
      PostOperation(setup ? 21 : 14, -1, pair.localPath);
      ++handled;
      if (!FileExists(pair.localPath)) {
        fileMissing = true;
        lastMissing = true;
        PostOperation(setup ? 22 : 14, 8, pair.localPath);
        continue;
      }
      lastMissing = false;
      lastOk = m_ftp->Put(pair.localPath, TerminalFileName(pair.terminalName));
      if (!lastOk) break;
      PostOperation(setup ? 22 : 14, 0, pair.localPath);
    }
  }

  // The FTP connection is closed before the maintenance session that it depends on.
  DropFtp();
  // A missing file outranks a failed transfer: if the first file is missing and the second fails,
  // the outcome is 8, not 6.
  m_outcome = fileMissing ? 8 : lastOk ? 0 : 6;

  m_host.Pause(kPauseBeforeCloseMs);
  bool restart = false;
  // Only the last file handled counts here. Missing then sent may still restart, with outcome 8;
  // sent then missing closes without a restart.
  if (!lastMissing) {
    restart = (m_jobCode == kJobRemoteWrite && m_remoteRestart == 1) ||
              (IsScheduleJob(m_jobCode) && m_restartAfter == 1) || m_jobCode == UM_JOB_WRITE_BOOT ||
              m_jobCode == UM_JOB_WRITE_APP || (m_jobCode == kJobInitialSetup && handled > 0);
  }
  CloseAndWait(restart ? kCloseRestart : kCloseEnd);
}

bool TermSession::Download(const std::string& remoteName, const std::string& localPath) {
  // The file arrives beside the old one and replaces it only when complete, so
  // a failed read leaves the previous file as it was.
  const std::string temporary = localPath + ".tmp";
  std::error_code ec;
  bool ok = m_ftp->Get(remoteName, temporary);
  if (ok) {
    // Both names lie in the same folder, so the rename replaces the old file without copying data.
    // The error code keeps a failure from throwing.
    std::filesystem::rename(temporary, localPath, ec);
    ok = !ec;
  }
  // Covers a failed rename as well as a failed read. A temporary file that was never created is
  // not an error here.
  if (!ok) std::filesystem::remove(temporary, ec);
  return ok;
}

// The outcome has to be set before this call, because the handling of the close answer only
// changes it on a time-out.
void TermSession::CloseAndWait(std::uint16_t closeMode) {
  SendDatagram(BuildRemoteClose(closeMode));
  StartTimer();
  m_state = SessionState::kWaitCloseAnswer;
}

void TermSession::SendDatagram(std::vector<std::uint8_t> bytes) {
  m_host.PostToManager(UM_SEND_DATAGRAM, 0, std::make_unique<SendDatagramBlock>(m_address, m_port, std::move(bytes)));
}

void TermSession::StartTimer() {
  // A fresh id for each wait is what lets OnEvent tell a late notice of the previous wait from the
  // current one. At the usual 100 ms per tick, the 900 ticks last 90 seconds.
  m_timerId = m_host.NextTimerId();
  auto block = MakeRequest(m_host.SelfThreadId(), 37);
  block->timer = std::make_unique<TimerRecord>(m_host.SelfThreadId(), m_timerId, kAnswerWaitTicks);
  m_host.PostToTimer(std::move(block));
}

void TermSession::StopTimer() {
  auto block = MakeRequest(m_host.SelfThreadId(), 38);
  // The timer thread matches a cancel by thread and id, so the tick count is not used. A notice
  // already in the queue still arrives and is sorted out by OnEvent.
  block->timer = std::make_unique<TimerRecord>(m_host.SelfThreadId(), m_timerId, 0);
  m_host.PostToTimer(std::move(block));
}

void TermSession::Finish() {
  DropFtp();
  // The worker index tells the manager which slot has ended, and the outcome travels as the last
  // parameter.
  m_host.PostToManager(m_resultMessage, m_host.WorkerIndex(), nullptr, m_outcome);
  m_state = SessionState::kIdle;
}

void TermSession::DropFtp() {
  // Reached from several paths, often after the link is already gone, so an empty pointer has to
  // be accepted.
  if (m_ftp) {
    m_ftp->Close();
    m_ftp.reset();
  }
}

void TermSession::LogOperation(std::int32_t code, std::int32_t detail, const std::string& text) {
  // Uses the id from the schedule or single-job target; PostOperation uses the one from the remote
  // target. The two are filled by different copy methods.
  m_host.WriteOperationLog(std::make_unique<OperationLogRecord>(m_termId, code, detail, m_address, text));
}

void TermSession::PostOperation(std::int32_t code, std::int32_t detail, const std::string& text) {
  m_host.PostToManager(UM_LOG_OPERATION, m_host.WorkerIndex(),
                       std::make_unique<OperationLogRecord>(m_termIdText, code, detail, m_address, text));
}

}  // namespace vx
