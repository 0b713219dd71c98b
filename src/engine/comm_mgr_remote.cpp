// The remote slots: five permanent workers that serve the terminals' own
// setting-update requests once they are accepted and queued.
#include <array>
#include <cstdio>

#include "app/codes.h"
#include "engine/comm_mgr_thread.h"
#include "engine/datagram.h"
#include "engine/initial_setup_file.h"
#include "engine/job_records.h"
#include "engine/remote_evaluation.h"

namespace vx {

namespace {

// Takes a terminal's update request from its datagram to a finished session. OnUpdateRequest
// decodes it, OnRemoteRequestIn has it evaluated and sent to the list view, and
// OnRemoteLookupAnswer answers the terminal and queues an accepted request in m_pending.
// OnNextRemoteRequest moves queued requests into free slots, and OnRemoteDone frees the slot and
// asks for the next one. m_pending is guarded by m_pendingMutex, while m_dialogShown pairs each
// kRemoteBegin with one kRemoteAllDone. The workers stay alive between sessions, so a slot is free
// when inUse is false, not when its worker is gone.
constexpr int kPauseAfterWorkersMs = 100;

// An unknown kind gives an empty text, so the display line then shows the terminal ID alone.
const char* RequestFileText(std::int32_t requestKind) {
  switch (requestKind) {
    case 1: return "システム設定ファイル";
    case 2: return "ユーザ設定ファイル";
    case 3: return "電話帳ファイル";
    case 4: return "全てのファイル";
    default: return "";
  }
}

// The served request as an observer sees a batch target: the terminal and
// the PC files the session sends, in the job's order.
std::unique_ptr<TargetRecord> ObservedTarget(const TerminalRequestRecord& request, const RemoteJobRecord& job) {
  auto target = std::make_unique<TargetRecord>();
  target->termId = request.termId;
  target->machineName = request.modelName;
  target->macAddress = request.macAddress;
  target->ipAddress = request.address;
  target->udpPort = request.port;
  target->restartAfter = job.restart;
  for (const RemoteFileEntry& file : job.files) {
    if (target->fileCount >= static_cast<std::int32_t>(kScheduleFileCount)) break;
    target->localPaths[target->fileCount] = file.localPath;
    target->terminalNames[target->fileCount] = file.terminalName;
    ++target->fileCount;
  }
  return target;
}

}  // namespace

void CCommMgrThread::StartRemoteWorkers() {
  int started = 0;
  for (int i = 0; i < kRemoteSlots; ++i) {
    m_remoteSlots[i].worker = CreateWorker(i);
    if (m_remoteSlots[i].worker) ++started;
  }
  Sleep(kPauseAfterWorkersMs);
  // All or nothing: if even one worker is missing, those that did start are ended again and
  // m_workerCount stays 0.
  if (started == kRemoteSlots) {
    m_workerCount = kRemoteSlots;
    return;
  }
  for (RemoteSlot& slot : m_remoteSlots) {
    if (slot.worker) PostToWorker(*slot.worker, UM_WORKER_QUIT);
  }
  // A second loop, so that every worker has its quit message before the first one is destroyed.
  for (RemoteSlot& slot : m_remoteSlots) slot.worker.reset();
  m_workerCount = 0;
  Sleep(kPauseAfterWorkersMs);
}

void CCommMgrThread::EndRemoteWorkers() {
  for (RemoteSlot& slot : m_remoteSlots)
    if (slot.worker) PostToWorker(*slot.worker, UM_WORKER_QUIT);
  Sleep(kPauseAfterWorkersMs);
  {
    // Requests still waiting are dropped without a further datagram, although their terminals were
    // already told that they were accepted.
    std::lock_guard<std::mutex> lock(m_pendingMutex);
    m_pending.clear();
  }
  // Closes the display if it was opened; clearing the flag keeps a second kRemoteAllDone from
  // following.
  if (m_dialogShown != 0) {
    m_dialogShown = 0;
    PostToUi(std::make_unique<RequestBlock>(Id(), RequestKind::kRemoteAllDone));
  }
}

int CCommMgrThread::PendingRemoteCount() const {
  std::lock_guard<std::mutex> lock(m_pendingMutex);
  return static_cast<int>(m_pending.size());
}

// Hands the waiting requests to the caller in arrival order and leaves the queue empty. Sessions
// already in a slot are not touched.
std::vector<std::unique_ptr<TerminalRequestRecord>> CCommMgrThread::TakePendingRemoteRequests() {
  std::lock_guard<std::mutex> lock(m_pendingMutex);
  std::vector<std::unique_ptr<TerminalRequestRecord>> taken;
  taken.reserve(m_pending.size());
  for (auto& request : m_pending) taken.push_back(std::move(request));
  m_pending.clear();
  return taken;
}

// A terminal counts as queued from the moment it enters m_pending until its slot is freed. Only
// the address is compared, so a second request from another port of the same terminal is found
// too. A request that is still with the list view is in neither place.
bool CCommMgrThread::AddressQueued(std::uint32_t address) const {
  for (const RemoteSlot& slot : m_remoteSlots)
    if (slot.inUse && slot.request && slot.request->address == address) return true;
  std::lock_guard<std::mutex> lock(m_pendingMutex);
  for (const auto& request : m_pending)
    if (request->address == address) return true;
  return false;
}

void CCommMgrThread::OnUpdateRequest(const std::uint8_t* data, std::size_t length, std::uint32_t,
                                     std::uint16_t senderPort) {
  // Only decodes and hands over: the evaluation runs in the manager's own turn.
  const auto datagram = ParseDatagram(data, length);
  if (!datagram) return;
  UpdateRequestDatagram decoded;
  DecodeUpdateRequest(*datagram, decoded);
  Router().PostThreadMessage(Id(), Message{UM_REMOTE_REQUEST_IN, 0, 0, MakeTerminalRequest(decoded, senderPort)});
}

void CCommMgrThread::OnRemoteRequestIn(std::unique_ptr<TerminalRequestRecord> request) {
  RemoteEvaluationContext context;
  context.programFolder = m_state.programFolder;
  context.batchRunning = m_busyCount != 0;
  context.menuBusy = m_state.menuBusy.load();
  context.initialSetupMode = m_state.initialSetupMode.load() != 0;
  context.alreadyQueued = AddressQueued(request->address);
  context.log = &m_state.log;
  context.noRemoteWorker = m_workerCount == 0;
  context.setupNumberLeft = SetupNumberLeft();
  EvaluateRemoteRequest(*request, context);
  if (request->verdict == kVerdictInitialSetup) ++m_setupChecks;
  // The list view checks the register and sends the record back as kind 51.
  auto block = std::make_unique<RequestBlock>(Id(), RequestKind::kRemoteLookup);
  block->remoteRequest = std::move(request);
  PostToUi(std::move(block));
  PostToSelf(UM_NEXT_REMOTE_REQUEST);
}

void CCommMgrThread::OnRemoteLookupAnswer(std::unique_ptr<RequestBlock> block) {
  if (!block || dynamic_cast<TerminalRequestRecord*>(block->remoteRequest.get()) == nullptr) return;
  std::unique_ptr<TerminalRequestRecord> request(
      static_cast<TerminalRequestRecord*>(block->remoteRequest.release()));
  if (request->verdict == kVerdictInitialSetup && m_setupChecks > 0) --m_setupChecks;
  if (request->registered != 1) request->verdict = kRefuseNotRegistered;
  // Two requests of one terminal may both pass the evaluation while the first
  // is with the list view; only one of them may hold a session.
  if (request->verdict > kRefuseNotRegistered && AddressQueued(request->address)) request->verdict = kRefuseBusy;
  const bool accepted = request->verdict > kRefuseNotRegistered;
  SendPaced(accepted ? BuildUpdateAccepted(request->requestNumber)
                     : BuildUpdateRefused(request->requestNumber, request->verdict),
            request->address, request->port);
  if (!accepted) return;
  OperationLineContext context;
  if (m_state.observer) {
    context.requestKind = RequestKind::kRemoteLookupAnswer;
    context.macAddress = request->macAddress;
  }
  WriteOperation(request->termId, LogOperation::kRemoteWrite, -1, request->address, {}, context);
  {
    std::lock_guard<std::mutex> lock(m_pendingMutex);
    m_pending.push_back(std::move(request));
  }
  PostToSelf(UM_NEXT_REMOTE_REQUEST);
}

int CCommMgrThread::RemoteSlotsInUse() const {
  int inUse = 0;
  for (const RemoteSlot& slot : m_remoteSlots)
    if (slot.inUse) ++inUse;
  return inUse;
}

// Stores the number of slots in use, not just a flag; batch workers are not counted.
void CCommMgrThread::UpdateEngineBusy() { m_state.engineBusy.store(RemoteSlotsInUse()); }

void CCommMgrThread::OnNextRemoteRequest() {
  for (int i = 0; i < kRemoteSlots; ++i) {
    if (m_remoteSlots[i].inUse || !m_remoteSlots[i].worker) continue;
    std::unique_ptr<TerminalRequestRecord> request;
    while (!request) {
      {
        std::lock_guard<std::mutex> lock(m_pendingMutex);
        if (m_pending.empty()) break;
        request = std::move(m_pending.front());
        m_pending.pop_front();
      }
      if (!PrepareInitialSetup(*request)) {
        // Already told 0x0050, the terminal gets nothing more and asks again later.
        DropRemoteRequest(*request, LogError::kOther, SessionError::kOther);
        request.reset();
      }
    }
    if (!request) break;
    ServeRemoteRequest(i, std::move(request));
  }
  if (PendingRemoteCount() == 0 && RemoteSlotsInUse() == 0 && m_dialogShown != 0) {
    m_dialogShown = 0;
    PostToUi(std::make_unique<RequestBlock>(Id(), RequestKind::kRemoteAllDone));
  }
}

bool CCommMgrThread::SetupNumberLeft() const {
  int promised = m_setupChecks;
  {
    std::lock_guard<std::mutex> lock(m_pendingMutex);
    for (const auto& request : m_pending)
      if (request->verdict == kVerdictInitialSetup) ++promised;
  }
  return m_initialSetup.FreeCount() > promised &&
         m_initialSetup.ExistingCount() + promised < InitialSetupState::kMaxRegisterRows;
}

void CCommMgrThread::DropRemoteRequest(const TerminalRequestRecord& request, std::int32_t errorCode,
                                       std::int32_t outcome) {
  m_state.log.WriteErrorLog(std::make_unique<ErrorLogRecord>(request.termId, errorCode));
  PostRemoteDone(request, outcome);
}

void CCommMgrThread::PostRemoteDone(const TerminalRequestRecord& request, std::int32_t outcome) {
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
}

bool CCommMgrThread::PrepareInitialSetup(TerminalRequestRecord& request) {
  const bool setupJob = request.verdict == kVerdictInitialSetup;
  // An unconfigured terminal asking while the mode lasts gets an address,
  // unless firmware goes to it first (it asks again after its restart).
  bool firmware = false;
  const int count = request.fileCount < kRequestFileRecords ? request.fileCount : kRequestFileRecords;
  for (int i = 0; i < count; ++i) {
    const RequestFileRecord& file = request.files[i];
    const bool programFile = file.path.size() >= 2 && file.path.compare(file.path.size() - 2, 2, ".s") == 0;
    firmware = firmware || programFile || file.kind == 1 || file.kind == 2;
  }
  if (m_state.initialSetupMode.load() == 0 || !IsUnconfiguredTermId(request.termId) || firmware) {
    // A setup job without its generated file would be an empty session
    // reported as success (the mode ended while the request waited).
    return !setupJob;
  }
  std::string version;
  const char* const missing = "設定Configファイルを取得できません。";
  switch (ReadSystemDefinitionVersion(m_state.programFolder, request.modelName, version)) {
    case DefinitionVersionStatus::kFound:
      break;
    case DefinitionVersionStatus::kNoDefinition:
      ShowEngineMessage("設定編集用のConfigファイルが存在しません。", "編集エラー");
      m_state.log.WriteErrorLog(std::make_unique<ErrorLogRecord>(request.termId, LogError::kConfigFile, 0, missing));
      return false;
    case DefinitionVersionStatus::kSeveralDefinitions:
      ShowEngineMessage("設定編集用のConfigファイルが複数存在します。\n不要なファイルを削除してから再度実行してください。",
                        "編集エラー");
      m_state.log.WriteErrorLog(std::make_unique<ErrorLogRecord>(request.termId, LogError::kConfigFile, 0, missing));
      return false;
    case DefinitionVersionStatus::kUnreadable:
      m_state.log.WriteErrorLog(std::make_unique<ErrorLogRecord>(request.termId, LogError::kConfigFile, 0, missing));
      return false;
    case DefinitionVersionStatus::kNoVersionFirst:
      m_state.log.WriteErrorLog(std::make_unique<ErrorLogRecord>(
          request.termId, LogError::kConfigFile, 0, "1件目にsection=Version key=Versionが存在しません。"));
      return false;
  }
  // A file that keeps "ERROR" would make the phone look configured: with no
  // number left (the mode ended meanwhile) nothing is generated.
  const std::uint64_t generation = m_initialSetup.Generation();
  const std::optional<std::string> address = m_initialSetup.Assign();
  if (!address) return false;
  FileStamp stamp;
  if (!WriteInitialSetupFile(m_state.programFolder, version, *address, stamp)) {
    m_initialSetup.Release(*address, generation);
    return false;
  }
  request.termId = *address;
  request.numberAssigned = true;
  request.setupGeneration = generation;
  // The generated file goes first, in place of any other system file; the
  // request's other files follow as they were.
  std::array<RequestFileRecord, kRequestFileRecords> files{};
  files[0] = RequestFileRecord{3, stamp.sizeText, stamp.path, stamp.stamp};
  std::uint16_t used = 1;
  for (int i = 0; i < count && used < kRequestFileRecords; ++i)
    if (request.files[i].kind != 3) files[used++] = std::move(request.files[i]);
  request.files = std::move(files);
  request.fileCount = used;
  return true;
}

void CCommMgrThread::ShowEngineMessage(const std::string& text, const std::string& caption) {
  // The list view shows it; the manager goes on serving meanwhile.
  auto block = std::make_unique<RequestBlock>(Id(), RequestKind::kEngineMessage);
  auto message = std::make_unique<EngineMessageBlock>();
  message->text = text;
  message->caption = caption;
  message->type = kEngineMessageStop;
  block->extra = std::move(message);
  PostToUi(std::move(block));
}

void CCommMgrThread::ServeRemoteRequest(int slotIndex, std::unique_ptr<TerminalRequestRecord> request) {
  RemoteSlot& slot = m_remoteSlots[slotIndex];
  auto job = std::make_unique<RemoteJobRecord>();
  job->address = request->address;
  // The session is the tool's own: it talks to the terminal at the configured
  // port, while the answer to the request went to the request's source port.
  job->port = m_udpPort;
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
  if (m_state.observer) {
    slot.observed = ObservedTarget(*request, *job);
    m_state.observer->OnTargetStart(RequestKind::kRemoteLookupAnswer, *slot.observed);
  }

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
    // A terminal "ERROR" with request kind 3 gives "端末ID:ERROR 電話帳ファイル". Unused entries keep the
    // line as the block was created.
    block->lines[i] = "端末ID:" + m_display[i].termId + " " + RequestFileText(m_display[i].requestKind);
  }
  Router().PostToThread(UiThread(), Message{UM_REQUEST, 0, 0, std::move(block)});
}

void CCommMgrThread::OnRemoteDone(int slotIndex, std::int32_t outcome) {
  if (slotIndex < 0 || slotIndex >= kRemoteSlots) return;
  RemoteSlot& slot = m_remoteSlots[slotIndex];
  if (!slot.inUse || !slot.request) return;
  TerminalRequestRecord& request = *slot.request;
  if (m_state.observer && slot.observed)
    m_state.observer->OnTargetOutcome(RequestKind::kRemoteLookupAnswer, *slot.observed, outcome);
  slot.observed.reset();
  if (request.verdict == kVerdictInitialSetup && outcome != SessionError::kSuccess) {
    // The phone never got its number: the number goes back for the next one,
    // and the phone stays the unconfigured terminal it was.
    WriteOutcomeError(request.termId, outcome);
    if (request.numberAssigned) m_initialSetup.Release(request.termId, request.setupGeneration);
    request.termId = kUnconfiguredTermId;
  }
  PostRemoteDone(request, outcome);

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
  if (PendingRemoteCount() != 0) {
    PostToSelf(UM_NEXT_REMOTE_REQUEST);
  } else if (RemoteSlotsInUse() == 0 && m_dialogShown != 0) {
    m_dialogShown = 0;
    PostToUi(std::make_unique<RequestBlock>(Id(), RequestKind::kRemoteAllDone));
  }
}

}  // namespace vx
