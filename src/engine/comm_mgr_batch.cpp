// Request intake and batches: up to ten workers, each handed the next target
// as it finishes; progress, log lines and the answer to the requester.
#include <cstdio>
#include <thread>

#include "app/codes.h"
#include "engine/comm_mgr_thread.h"
#include "engine/job_records.h"
#include "platform/file_util.h"
#include "platform/local_time.h"

namespace vx {

namespace {

// Turns one request block into worker jobs and hands the same block back once the last worker has
// ended. OnRequest keeps the block in m_current, StartBatch makes the workers, DispatchTarget
// gives a worker the target at m_cursor, and OnBatchDone records the outcome and then gives that
// worker another target or ends it. m_busyCount stays above zero while a run lasts and makes
// OnRequest refuse further jobs, so the end of a run has to pass through ResetBatch. The slots
// point into the target list of m_current, which must therefore outlive them.
constexpr int kPauseAfterWorkersMs = 100;
constexpr int kPauseBeforeRearmMs = 10;

bool IsScheduleKind(std::int32_t kind) {
  return kind == RequestKind::kSchedWrite || kind == RequestKind::kSchedRead || kind == RequestKind::kSchedFirmware;
}

bool IsWriteKind(std::int32_t kind) {
  return kind == RequestKind::kWriteSystem || kind == RequestKind::kWriteUser ||
         kind == RequestKind::kWritePhoneBook || kind == RequestKind::kWriteCommon ||
         kind == RequestKind::kWriteBoot || kind == RequestKind::kWriteApp;
}

// An empty result means no stamp could be taken; the callers then build a name without one.
std::string FileStampOf(const std::string& path) {
  FileStamp stamp;
  return FileStampRecord(stamp, path) ? stamp.stamp : std::string();
}

// rfind with position 0 can match only at index 0, so the rest of the text is not searched.
bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

// Puts the local file's stamp before the first dot of the name. With stamp S, "old_vex_sys.ini"
// becomes "vex_sysS.ini": a known base replaces the whole part before the dot, while an unknown
// base is kept in full. A name without a dot, or a local file that does not exist, leaves the name
// as it was.
std::string StampedScheduleName(const std::string& name, const std::string& localPath) {
  const std::size_t dot = name.find('.');
  if (dot == std::string::npos || !FileExists(localPath)) return name;
  const std::string part = name.substr(0, dot);
  std::string base = part;
  // Every base is looked for in the name as given; of several, the last wins.
  for (const char* known : {"vex_sys", "vex_user", "vex_dial"})
    if (part.find(known) != std::string::npos) base = known;
  return base + FileStampOf(localPath) + name.substr(dot);
}

// The name a batch target's file has on the terminal.
std::string BatchTerminalPath(std::int32_t kind, const std::string& localPath) {
  const bool write = IsWriteKind(kind);
  // An empty path stands for a write whose local file is missing; the job is still posted with it.
  // Reads skip this test and get the plain name, such as "vex_sys.ini".
  if (write && !FileExists(localPath)) return {};
  const std::string stamp = write ? FileStampOf(localPath) : std::string();
  switch (kind) {
    case RequestKind::kReadSystem:
    case RequestKind::kWriteSystem:
      return "vex_sys" + stamp + ".ini";
    case RequestKind::kReadUser:
    case RequestKind::kWriteUser:
      return "vex_user" + stamp + ".ini";
    case RequestKind::kReadPhoneBook:
    case RequestKind::kWritePhoneBook:
      return "vex_dial" + stamp + ".csv";
    case RequestKind::kWriteCommon: {
      const std::string name = TerminalFileName(localPath);
      const LocalTime now = GetLocalTime();
      char text[32];
      // Here the stamp is the current time, day first, not the file's own: 5 March 2024 at
      // 14:07:09 gives "05032024140709". It replaces all that follows the known prefix, and a
      // "zep_" name goes out as "vex_"; other names are sent unchanged.
      std::snprintf(text, sizeof text, "%02d%02d%04d%02d%02d%02d", now.day, now.month, now.year, now.hour,
                    now.minute, now.second);
      if (StartsWith(name, "vex_sys") || StartsWith(name, "zep_sys")) return std::string("vex_sys") + text + ".ini";
      if (StartsWith(name, "vex_user") || StartsWith(name, "zep_user"))
        return std::string("vex_user") + text + ".ini";
      return name;
    }
    case RequestKind::kWriteBoot:
    case RequestKind::kWriteApp:
      return TerminalFileName(localPath);
    default:
      return {};
  }
}

void CCommMgrThread::OnRequest(Message& msg) {
  auto* block = BlockAs<RequestBlock>(msg);
  if (block == nullptr) return;
  const std::int32_t kind = block->kind;
  if (kind == RequestKind::kRemoteLookupAnswer) {
    OnRemoteLookupAnswer(TakeBlock<RequestBlock>(msg));
    return;
  }
  if (kind == RequestKind::kCancel) {
    m_cancel = 1;
    OperationLineContext context;
    if (m_state.observer && m_current) {
      context.requestKind = m_requestKind;
      context.batch = m_current->targets.get();
    }
    WriteOperation({}, LogOperation::kCancel, -1, 0, {}, context);
    return;
  }
  if (kind != RequestKind::kQueryInfo && FindBatchJob(kind) == nullptr) return;  // not a request of the manager
  if (m_busyCount != 0) {
    Refuse(msg, *block);
    return;
  }
  if (!block->targets) block->targets = std::make_unique<TargetList>();
  m_total = static_cast<std::int32_t>(block->targets->size());
  m_dispatched = 0;
  m_finished = 0;
  m_cancel = 0;
  for (auto& target : block->targets->targets) target->status = SessionError::kCancelled;
  m_current = TakeBlock<RequestBlock>(msg);
  m_requestKind = kind;
  m_cursor = 0;
  PostProgress(0);
  if (kind == RequestKind::kQueryInfo) {
    m_busyCount = 1;
    PostToSelf(UM_NEXT_INFO_REQUEST);
    return;
  }
  StartBatch();
}

void CCommMgrThread::Refuse(Message& msg, RequestBlock& block) {
  // The block still belongs to msg, so it is filled in before the move. The target list may be
  // absent, as OnRequest creates a missing one only after the busy test. A done value of 0 sets a
  // refusal apart from the 1 of a finished run.
  block.sender = Id();
  block.kind = RequestKind::kQueryEnd;
  if (block.targets) block.targets->done = 0;
  PostToUi(std::move(msg.block));
}

void CCommMgrThread::StartBatch() {
  // Not null here: OnRequest lets only kinds with a batch job come this far.
  const BatchJob* job = FindBatchJob(m_requestKind);
  LoadFtpTimes(m_state.programFolder, m_state.ftpTimes);
  m_busyCount = 0;
  // No more workers than targets: 3 targets get 3 workers, 25 get kBatchSlots. The first round can
  // therefore give every worker a target without running past the list.
  const int wanted = m_total < kBatchSlots ? m_total : kBatchSlots;
  for (int i = 0; i < wanted; ++i) {
    m_slots[i].worker = CreateWorker(i);
    if (m_slots[i].worker) ++m_busyCount;
  }
  // The block takes on its answer kind now; the later steps go by m_requestKind, which keeps the
  // kind that was asked for.
  m_current->kind = job->answerKind;
  m_jobMessage = job->jobMessage;
  if (m_busyCount == 0) {
    // No worker could be made (or there is nothing to do): the targets go back
    // unprocessed, with status 7, rather than keeping the engine busy for ever.
    ReturnCurrentRequest();
    return;
  }
  // The manager's pauses run on timers: the socket and the other workers are
  // served meanwhile, and the pause still comes before the step it guards.
  After(kPauseAfterWorkersMs, [this] {
    if (!m_current) return;
    for (int i = 0; i < kBatchSlots; ++i)
      if (m_slots[i].worker) DispatchTarget(i);
    for (int i = 0; i < kBatchSlots; ++i)
      if (m_slots[i].worker) PostToWorker(*m_slots[i].worker, m_jobMessage);
  });
}

void CCommMgrThread::DispatchTarget(int slotIndex) {
  BatchSlot& slot = m_slots[slotIndex];
  TargetRecord& target = *m_current->targets->targets[m_cursor++];
  slot.target = &target;
  PostToWorker(*slot.worker, UM_NEW_SESSION, std::make_unique<TextBlock>(target.machineName));

  auto job = std::make_unique<JobRecord>();
  job->address = target.ipAddress;
  // Datagrams the tool starts go to its own configured port.
  job->port = m_udpPort;
  job->modelName = target.machineName;
  job->passive = m_ftpMode;
  if (m_state.observer) job->macAddress = target.macAddress;
  if (IsScheduleKind(m_requestKind)) {
    job->termId = target.termId;
    job->fileCount = target.fileCount;
    job->restartAfter = target.restartAfter;
    for (int i = 0; i < kScheduleFiles; ++i) {
      job->localPaths[i] = target.localPaths[i];
      // A scheduled read asks for the terminal's file by its plain name.
      job->terminalNames[i] = m_requestKind == RequestKind::kSchedWrite
                                  ? StampedScheduleName(target.terminalNames[i], target.localPaths[i])
                                  : target.terminalNames[i];
    }
  } else {
    job->localPath = target.localPath;
    job->terminalPath = BatchTerminalPath(m_requestKind, target.localPath);
    const BatchJob* batch = FindBatchJob(m_requestKind);
    WriteOperation(target.termId, batch ? batch->logOperation : 0, -1, target.ipAddress, target.localPath,
                   LineContext(target));
  }
  if (m_state.observer) m_state.observer->OnTargetStart(m_requestKind, target);
  PostToWorker(*slot.worker, UM_SET_TARGET, std::move(job));
  ++m_dispatched;
}

void CCommMgrThread::OnBatchDone(int slotIndex, std::int32_t outcome) {
  if (slotIndex < 0 || slotIndex >= kBatchSlots || !m_current) return;
  BatchSlot& slot = m_slots[slotIndex];
  if (!slot.worker || slot.target == nullptr) return;

  ++m_finished;
  PostProgress(m_finished);
  slot.target->status = static_cast<std::uint16_t>(outcome);
  if (m_state.observer) m_state.observer->OnTargetOutcome(m_requestKind, *slot.target, outcome);
  if (IsProcessed(outcome)) {
    if (!IsScheduleKind(m_requestKind)) {
      const BatchJob* batch = FindBatchJob(m_requestKind);
      WriteOperation(slot.target->termId, batch ? batch->logOperation : 0, outcome, slot.target->ipAddress, {},
                     LineContext(*slot.target));
    }
  } else {
    WriteOutcomeError(slot.target->termId, outcome);
  }

  if (m_dispatched < m_total && m_cancel == 0) {
    DispatchTarget(slotIndex);
    After(kPauseBeforeRearmMs, [this, slotIndex, job = m_jobMessage] {
      if (m_slots[slotIndex].worker) PostToWorker(*m_slots[slotIndex].worker, job);
    });
    return;
  }
  PostToWorker(*slot.worker, UM_WORKER_QUIT);
  slot.target = nullptr;  // no answer is routed to an ending worker
  After(kPauseAfterWorkersMs, [this, slotIndex] {
    m_slots[slotIndex].worker.reset();
    if (--m_busyCount == 0) ReturnCurrentRequest();
  });
}

void CCommMgrThread::PostProgress(int processed) {
  if (!m_current || !m_current->targets) return;
  const WindowHandle window = m_current->targets->progressWindow;
  if (window == kNoWindow) return;
  auto block = std::make_unique<RequestBlock>(Id(), RequestKind::kProgress);
  block->progress = std::make_unique<ProgressRecord>(std::string(), static_cast<std::uint16_t>(processed),
                                                     static_cast<std::uint16_t>(m_total));
  Router().PostMessage(window, Message{UM_REQUEST, 0, 0, std::move(block)});
  std::this_thread::yield();
}

void CCommMgrThread::ReturnCurrentRequest() {
  if (m_current) {
    m_current->sender = Id();
    if (m_current->targets) {
      m_current->targets->done = 1;
      if (m_state.observer) m_state.observer->OnBatchEnd(m_requestKind, *m_current->targets);
    }
    PostToUi(std::move(m_current));
  }
  ResetBatch();
}

void CCommMgrThread::ResetBatch() {
  m_current.reset();
  m_busyCount = 0;
  m_requestKind = 0;
  m_jobMessage = 0;
  m_cursor = 0;
  m_total = 0;
  m_dispatched = 0;
  m_finished = 0;
}

}  // namespace vx
