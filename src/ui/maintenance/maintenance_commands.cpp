#include "ui/maintenance/maintenance_commands.h"

#include <QPointer>

#include <algorithm>
#include <cstdlib>

#include "app/codes.h"
#include "app/messages.h"
#include "app/terminal_report.h"
#include "db/terminal_database.h"
#include "engine/remote_evaluation.h"
#include "engine/terminal_request.h"
#include "platform/file_util.h"
#include "ui/common/file_dialog_service.h"
#include "ui/common/progress_dialog.h"
#include "ui/list/terminal_table_model.h"
#include "ui/list/terminal_view.h"

namespace vx {

namespace {

constexpr std::int32_t kFallbackUdpPort = 4000;

const char kAlertCaption[] = "端末情報取得開始確認";
const char kTermIdAlertText[] =
    "端末IDアラートが発生している端末が含まれています。\nこのまま続けると不正な端末情報に更新してしまう可能性があります。\n処理を続行してもよろしいですか？";
const char kIpAlertText[] =
    "IPアドレスアラートが発生している端末が含まれています。\nこのまま続けると不正な端末情報に更新してしまう可能性があります。\n処理を続行してもよろしいですか？";
const char kNoIpCaption[] = "対象端末IPアドレスエラー";
const char kNoIpText[] = "IPアドレスが格納されている端末が無いので処理を続けることができません。\n終了します。";
const char kCommonSecondText[] = "共通ファイルを選択した全端末に書き込みます。\n本当によろしいですか？";
const char kProgramFilter[] = "プログラムファイル (*.s)|*.s||";
const char kSettingFilter[] = "設定ファイル (*.ini)|*.ini|CSVファイル (*.csv)|*.csv|全てのファイル (*.*)|*.*||";

bool IsChosenFile(CommandFile file) {
  return file == CommandFile::kCommonSys || file == CommandFile::kCommonUser || file == CommandFile::kBoot ||
         file == CommandFile::kApp;
}

bool IsCommonFile(CommandFile file) { return file == CommandFile::kCommonSys || file == CommandFile::kCommonUser; }

bool IsBatchEnd(std::int32_t kind) { return kind >= 7 && kind <= 27 && kind % 2 == 1; }

bool IsScheduleEnd(std::int32_t kind) {
  return kind == RequestKind::kSchedRestartDone || kind == RequestKind::kSchedWriteDone ||
         kind == RequestKind::kSchedReadDone || kind == RequestKind::kSchedFirmwareDone;
}

}  // namespace

const std::vector<MaintenanceCommandDef>& MaintenanceCommandTable() {
  static const std::vector<MaintenanceCommandDef> table = {
      {32782, "端末情報取得開始確認", "現在選択中の端末から端末情報を取得します。\nよろしいですか？", 370, 0, 3,
       CommandFile::kNone},
      {32784, "端末システム設定読み込み開始確認", "現在選択中の端末からシステム設定を読み込みます。\nよろしいですか？",
       410, 3, 10, CommandFile::kSystem},
      {32785, "端末ユーザ設定読み込み開始確認", "現在選択中の端末からユーザ設定を読み込みます。\nよろしいですか？", 410,
       5, 12, CommandFile::kUser},
      {32792, "端末電話帳データ読み込み開始確認", "現在選択中の端末から電話帳データを読み込みます。\nよろしいですか？",
       460, 9, 18, CommandFile::kPhoneBook},
      {32786, "端末システム設定書き込み開始確認", "現在選択中の端末にシステム設定を書き込みます。\nよろしいですか？", 410,
       4, 14, CommandFile::kSystem},
      {32787, "端末ユーザ設定書き込み開始確認", "現在選択中の端末にユーザ設定を書き込みます。\nよろしいですか？", 410, 6,
       16, CommandFile::kUser},
      {32793, "端末電話帳データ書き込み開始確認", "現在選択中の端末に電話帳データを書き込みます。\nよろしいですか？",
       460, 10, 20, CommandFile::kPhoneBook},
      {32802, "共通ファイル書き込み開始確認", "現在選択中の端末に共通ファイルを書き込みます。\nよろしいですか？", 380, 14,
       22, CommandFile::kCommonSys},
      {32803, "共通ファイル書き込み開始確認", "現在選択中の端末に共通ファイルを書き込みます。\nよろしいですか？", 380, 14,
       22, CommandFile::kCommonUser},
      {32788, "ブートプログラムバージョンアップ開始確認",
       "現在選択中の端末のブートプログラムバージョンアップを開始します。\nよろしいですか？", 490, 7, 24,
       CommandFile::kBoot},
      {32789, "アプリケーションプログラムバージョンアップ開始確認",
       "現在選択中の端末のアプリケーションプログラムバージョンアップを開始します。\nよろしいですか？", 550, 8, 26,
       CommandFile::kApp},
      {32790, "端末再起動開始確認", "現在選択中の端末を再起動します。\nよろしいですか？", 330, 1, 6, CommandFile::kNone},
      {32791, "端末保守強制終了確認", "現在選択中の端末の保守を強制終了します。\nよろしいですか？", 370, 2, 8,
       CommandFile::kNone},
  };
  return table;
}

const MaintenanceCommandDef* FindMaintenanceCommand(int menuId) {
  for (const MaintenanceCommandDef& def : MaintenanceCommandTable())
    if (def.menuId == menuId) return &def;
  return nullptr;
}

std::uint32_t IpValueFromText(const std::string& text) {
  std::uint32_t value = 0;
  std::size_t start = 0;
  for (int field = 0; field < 4; ++field) {
    const std::size_t dot = text.find('.', start);
    const std::string part = text.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    const std::uint32_t byte = static_cast<std::uint32_t>(std::strtol(part.c_str(), nullptr, 10)) & 0xffu;
    value |= byte << (8 * field);
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return value;
}

std::int32_t ResultKindForAnswer(std::int32_t answerKind, bool initialSetupMode) {
  switch (answerKind) {
    case RequestKind::kQueryOne: return ResultKind::kInfoQueryRunning;
    case RequestKind::kRestartDone: return ResultKind::kRestart;
    case RequestKind::kForceCloseDone: return ResultKind::kForceClose;
    case RequestKind::kReadSystemDone: return ResultKind::kReadSystem;
    case RequestKind::kReadUserDone: return ResultKind::kReadUser;
    case RequestKind::kWriteSystemDone: return ResultKind::kWriteSystem;
    case RequestKind::kWriteUserDone: return ResultKind::kWriteUser;
    case RequestKind::kReadPhoneBookDone: return ResultKind::kReadPhoneBook;
    case RequestKind::kWritePhoneBookDone: return ResultKind::kWritePhoneBook;
    case RequestKind::kWriteCommonDone: return ResultKind::kWriteCommon;
    case RequestKind::kWriteBootDone: return ResultKind::kWriteBoot;
    case RequestKind::kWriteAppDone: return ResultKind::kWriteApp;
    case RequestKind::kSchedRestartDone: return ResultKind::kSchedRestart;
    case RequestKind::kSchedWriteDone: return ResultKind::kSchedWrite;
    case RequestKind::kSchedReadDone: return ResultKind::kSchedRead;
    case RequestKind::kSchedFirmwareDone: return ResultKind::kSchedFirmware;
    case RequestKind::kRemoteDone: return initialSetupMode ? ResultKind::kInitialSetup : ResultKind::kRemoteWrite;
    default: return ResultKind::kNone;
  }
}

MaintenanceCommands::MaintenanceCommands(CTerminalView& view, FileDialogService* dialogs)
    : QObject(&view), m_view(view), m_dialogs(dialogs) {
  if (m_dialogs == nullptr) {
    m_ownDialogs = std::make_unique<QtFileDialogService>(view.window());
    m_dialogs = m_ownDialogs.get();
  }
  QPointer<MaintenanceCommands> self(this);
  for (const MaintenanceCommandDef& def : MaintenanceCommandTable()) {
    const int id = def.menuId;
    m_view.SetCommand(id, [self, id] {
      if (self) self->RunCommand(id);
    });
  }
  m_view.SetMessageHook([self](Message& msg) { return self && self->OnMessage(msg); });
}

MaintenanceCommands::~MaintenanceCommands() = default;

void MaintenanceCommands::SetWaitingEdit(int fileKind, FinishEditFn finish) {
  m_editWaiting = true;
  m_waitingFileKind = fileKind;
  m_finishEdit = std::move(finish);
}

void MaintenanceCommands::RunCommand(int menuId) {
  const MaintenanceCommandDef* def = FindMaintenanceCommand(menuId);
  if (def == nullptr) return;
  m_view.StopMenuBusyTimer();
  // Copies: a question's event loop may reload the list under us.
  std::vector<TerminalEntry> selected;
  const auto& entries = m_view.Model().Entries();
  for (int row : m_view.SelectedRows())
    if (row >= 0 && row < static_cast<int>(entries.size())) selected.push_back(entries[row]);
  if (selected.empty()) {
    m_view.StartMenuBusyTimer();
    return;
  }
  std::vector<const TerminalEntry*> targets;
  for (const TerminalEntry& e : selected) targets.push_back(&e);

  std::string chosen;
  std::optional<std::int32_t> port;
  auto readPort = [this, &port] {
    SystemSettings settings;
    port = m_view.Database().ReadSystemSettings(settings) == 0 ? settings.UDPPort : kFallbackUdpPort;
  };
  if (IsChosenFile(def->file)) {
    const std::optional<std::string> file = ChooseFile(*def);
    if (!file || file->empty()) {
      CancelPath();
      m_view.StartMenuBusyTimer();
      return;
    }
    chosen = *file;
    if (!IsCommonFile(def->file)) readPort();
  }
  if (!Confirm(*def) || (m_guard && !m_guard(menuId, selected.size())) || !PreCheck(targets)) {
    CancelPath();
    m_view.StartMenuBusyTimer();
    return;
  }
  if (!port) readPort();
  PostBatch(*def, targets, chosen, *port, std::string());
  m_view.StartMenuBusyTimer();
}

bool MaintenanceCommands::RunFor(int menuId, const std::vector<TerminalEntry>& terminals, bool ask,
                                 const std::string& localPath) {
  const MaintenanceCommandDef* def = FindMaintenanceCommand(menuId);
  if (def == nullptr || terminals.empty()) return false;
  std::vector<const TerminalEntry*> targets;
  for (const TerminalEntry& e : terminals) targets.push_back(&e);
  if ((ask && (!Confirm(*def) || (m_guard && !m_guard(menuId, terminals.size())))) || !PreCheck(targets)) {
    if (m_view.PendingRefresh()) m_view.Reload(false);
    return false;
  }
  SystemSettings settings;
  const std::int32_t port = m_view.Database().ReadSystemSettings(settings) == 0 ? settings.UDPPort : kFallbackUdpPort;
  return PostBatch(*def, targets, std::string(), port, localPath);
}

bool MaintenanceCommands::PostBatch(const MaintenanceCommandDef& def, const std::vector<const TerminalEntry*>& targets,
                                    const std::string& chosen, std::int32_t port, const std::string& localPath) {
  m_view.Progress().SetOperationKind(def.operationKind);
  m_view.EnableFrame(false);
  m_view.Progress().Open();
  AppState& state = m_view.State();
  auto block = MakeRequest(state.uiThreadId.load(), def.requestKind, true);
  block->targets->progressWindow = m_view.Progress().Handle();
  const bool perTerminalFile = def.file == CommandFile::kSystem || def.file == CommandFile::kUser ||
                               def.file == CommandFile::kPhoneBook;
  for (const TerminalEntry* e : targets) {
    if (e->IPAddr.empty()) continue;
    // A terminal ID that would lead the file name out of its folder names no file.
    if (perTerminalFile && localPath.empty() && IsUnsafeNamePart(e->TermID)) continue;
    TargetRecord& t = block->targets->Add(TargetRecord{});
    t.termId = e->TermID;
    t.machineName = e->MachineName;
    t.macAddress = e->UserInfo1;
    t.ipAddress = IpValueFromText(e->IPAddr);
    t.udpPort = port;
    t.localPath = localPath.empty() ? LocalFile(def, *e, chosen) : localPath;
  }
  if (!state.router.PostThreadMessage(state.commMgrThreadId.load(), Message{UM_REQUEST, 0, 0, std::move(block)})) {
    // No manager to run it: the operation ends at once, nothing to store.
    m_view.Progress().Destroy();
    CancelPath();
    return false;
  }
  return true;
}

bool MaintenanceCommands::PostBackgroundQuery(std::vector<TargetRecord> targets, std::function<void(bool)> ended) {
  if (m_backgroundEnded || targets.empty()) return false;
  AppState& state = m_view.State();
  auto block = MakeRequest(state.uiThreadId.load(), RequestKind::kQueryInfo, true);
  // No progress window: the query runs without taking the user's window.
  block->targets->progressWindow = kNoWindow;
  for (TargetRecord& t : targets) block->targets->Add(std::move(t));
  if (!state.router.PostThreadMessage(state.commMgrThreadId.load(), Message{UM_REQUEST, 0, 0, std::move(block)}))
    return false;
  m_backgroundEnded = ended ? std::move(ended) : [](bool) {};
  return true;
}

std::optional<std::string> MaintenanceCommands::ChooseFile(const MaintenanceCommandDef& def) {
  const std::string& folder = m_view.State().programFolder;
  OpenFileRequest request;
  request.defaultExtension = "s";
  request.hideReadOnly = true;
  switch (def.file) {
    case CommandFile::kBoot: request.initialName = folder + "Boot/*.s"; break;
    case CommandFile::kApp: request.initialName = folder + "Apli/*.s"; break;
    case CommandFile::kCommonSys: request.initialName = folder + "Data/Sys/*.ini"; break;
    case CommandFile::kCommonUser: request.initialName = folder + "Data/User/*.ini"; break;
    default: return std::nullopt;
  }
  request.filter = IsCommonFile(def.file) ? kSettingFilter : kProgramFilter;
  return m_dialogs->OpenFile(request);
}

bool MaintenanceCommands::Confirm(const MaintenanceCommandDef& def) {
  MessageService& messages = m_view.Messages();
  if (messages.AppMessageBox(def.width, 2, def.text, def.caption, MB_ICONQUESTION | MB_YESNO) != IDYES) return false;
  if (!IsCommonFile(def.file)) return true;
  return messages.AppMessageBox(def.width, 2, kCommonSecondText, def.caption,
                                MB_ICONEXCLAMATION | MB_YESNO | MB_DEFBUTTON2) == IDYES;
}

bool MaintenanceCommands::PreCheck(const std::vector<const TerminalEntry*>& selected) {
  MessageService& messages = m_view.Messages();
  const auto any = [&](auto predicate) { return std::any_of(selected.begin(), selected.end(), predicate); };
  if (!any([](const TerminalEntry* e) { return !e->IPAddr.empty(); })) {
    messages.AppMessageBox(1, 2, kNoIpText, kNoIpCaption, MB_ICONSTOP | MB_OK);
    return false;
  }
  const unsigned alertStyle = MB_ICONEXCLAMATION | MB_YESNO | MB_DEFBUTTON2;
  if (any([](const TerminalEntry* e) { return e->TermIDAlert == 1; }) &&
      messages.AppMessageBox(460, 3, kTermIdAlertText, kAlertCaption, alertStyle) != IDYES) {
    return false;
  }
  if (any([](const TerminalEntry* e) { return e->IPAddrAlert == 1; }) &&
      messages.AppMessageBox(460, 3, kIpAlertText, kAlertCaption, alertStyle) != IDYES) {
    return false;
  }
  return true;
}

std::string MaintenanceCommands::LocalFile(const MaintenanceCommandDef& def, const TerminalEntry& entry,
                                           const std::string& chosenFile) const {
  const std::string& folder = m_view.State().programFolder;
  switch (def.file) {
    case CommandFile::kNone: return std::string();
    case CommandFile::kSystem: return folder + "Data/Sys/vex_sys" + entry.TermID + ".ini";
    case CommandFile::kUser: return folder + "Data/User/vex_user" + entry.TermID + ".ini";
    case CommandFile::kPhoneBook: return folder + "Data/Dial/vex_dial" + entry.TermID + ".csv";
    default: return chosenFile;
  }
}

void MaintenanceCommands::CancelPath() {
  m_view.EnableFrame(true);
  if (m_view.PendingRefresh()) m_view.Reload(false);
}

bool MaintenanceCommands::OnMessage(Message& msg) {
  if (msg.number == UM_REMOTE_UPDATE_ABORT) {
    if (m_remote.abort) m_remote.abort();
    return true;
  }
  if (msg.number != UM_REQUEST) return false;
  if (auto* lines = BlockAs<TextLinesBlock>(msg)) {
    if (lines->kind == RequestKind::kRemoteStatusLines && m_remote.lines) m_remote.lines(*lines);
    return true;
  }
  auto* block = BlockAs<RequestBlock>(msg);
  if (block == nullptr) return false;
  const std::int32_t kind = block->kind;
  // A refused schedule request ends the schedule's run, not a list operation.
  if (kind == RequestKind::kQueryEnd && m_scheduleWindow != kNoWindow && block->targets &&
      block->targets->progressWindow == m_scheduleWindow) {
    ForwardToSchedule(msg);
    return true;
  }
  if (kind == RequestKind::kQueryEnd && m_backgroundEnded && block->targets &&
      block->targets->progressWindow == kNoWindow) {
    const bool ran = block->targets->done != 0;
    std::function<void(bool)> ended = std::move(m_backgroundEnded);
    m_backgroundEnded = nullptr;
    if (ran) m_view.Reload(false);
    ended(ran);
    return true;
  }
  if (kind == RequestKind::kQueryEnd || IsBatchEnd(kind)) {
    OperationEnd(*block);
    return true;
  }
  if (IsScheduleEnd(kind)) {
    StoreResults(*block);
    ForwardToSchedule(msg);
    return true;
  }
  switch (kind) {
    case RequestKind::kQueryOne: StoreResults(*block); return true;
    case RequestKind::kRemoteDone:
      StoreResults(*block);
      if (m_view.State().initialSetupMode.load() != 0 && m_initialSetupUpdate) m_initialSetupUpdate();
      return true;
    case RequestKind::kRemoteBegin:
      if (m_remote.begin) m_remote.begin();
      return true;
    case RequestKind::kRemoteAllDone:
      if (m_remote.finished) m_remote.finished();
      return true;
    case RequestKind::kRemoteLookup: OnRemoteLookup(msg); return true;
    case RequestKind::kEngineMessage:
      // A box without owner. Later engine messages wait behind it, and the
      // same box again soon after is not repeated; the engine goes on meanwhile.
      if (auto* message = dynamic_cast<EngineMessageBlock*>(block->extra.get()))
        m_view.Messages().SystemMessageBox(message->text, message->caption, message->type);
      return true;
    default: return false;  // timer expiry and terminal reports stay with the view
  }
}

void MaintenanceCommands::OperationEnd(RequestBlock& block) {
  if (m_editWaiting) {
    m_view.Progress().Destroy();
    bool anySuccess = false;
    if (block.targets)
      for (const auto& t : block.targets->targets) anySuccess = anySuccess || t->status == SessionError::kSuccess;
    FinishEditFn finish = std::move(m_finishEdit);
    const int fileKind = m_waitingFileKind;
    m_finishEdit = nullptr;
    // The edit decides about the frame and the menu-busy timer itself.
    if (finish) finish(anySuccess ? 1 : 0, fileKind);
    m_editWaiting = false;
    m_waitingFileKind = 0;
    StoreResults(block);
    return;
  }
  m_view.EnableFrame(true);
  m_view.Progress().Destroy();
  StoreResults(block);
}

int MaintenanceCommands::StoreOne(const TargetRecord& record, std::int32_t resultKind) {
  TerminalDatabase& db = m_view.Database();
  if (record.macAddress.empty()) return db.UpdateResultByIp(record.termId, record.ipAddress, resultKind, record.status);
  return db.UpdateResultByMac(record.macAddress, resultKind, record.status);
}

void MaintenanceCommands::StoreResults(RequestBlock& block) {
  const std::int32_t kind = block.kind;
  if (kind != RequestKind::kQueryEnd && block.targets) {
    const std::int32_t resultKind = ResultKindForAnswer(kind, m_view.State().initialSetupMode.load() != 0);
    for (const auto& record : block.targets->targets) {
      const int rc = StoreOne(*record, resultKind);
      if (kind == RequestKind::kRemoteDone && rc == 2 && record->status == SessionError::kSuccess) {
        // A terminal served on its own request but not in the register yet
        // (a failed session may name a number the phone never got).
        TerminalReport report;
        report.IPAddr = record->ipAddress;
        report.TermID = record->termId;
        report.UserInfo1 = record->macAddress;
        m_view.Database().MergeTerminalReport(report);
        StoreOne(*record, resultKind);
      }
    }
  }
  if (kind == RequestKind::kQueryOne || IsScheduleEnd(kind)) return;
  // A terminal served on its own request is one of a burst: its reload is gathered.
  if (kind == RequestKind::kRemoteDone) {
    m_view.ReloadSoon();
    return;
  }
  m_view.Reload(false);
}

void MaintenanceCommands::OnRemoteLookup(Message& msg) {
  std::unique_ptr<RequestBlock> block = TakeBlock<RequestBlock>(msg);
  auto* record = dynamic_cast<TerminalRequestRecord*>(block->remoteRequest.get());
  if (record == nullptr) return;  // nothing to look up; the block goes
  TerminalDatabase& db = m_view.Database();
  AppState& state = m_view.State();
  TermInfoRecord found;
  if (db.FindTerminalByMac(record->macAddress, found) == 0) {
    record->registered = 1;
    if (record->verdict > 2) {
      // In progress until its session ends (kind 43) or it is discarded.
      db.UpdateResultByMac(record->macAddress, ResultKind::kRemoteWrite, SessionError::kRunning);
      m_view.SetPendingRefresh(true);
    }
  } else if (state.initialSetupMode.load() != 0 && IsUnconfiguredTermId(record->termId)) {
    if (!record->macAddress.empty()) {  // an empty MAC names no row
      db.UpdateResultByMac(record->macAddress, ResultKind::kRemoteWrite, SessionError::kRunning);
      m_view.SetPendingRefresh(true);
    }
  } else {
    record->registered = 0;
  }
  block->kind = RequestKind::kRemoteLookupAnswer;
  block->sender = state.uiThreadId.load();
  state.router.PostThreadMessage(state.commMgrThreadId.load(), Message{UM_REQUEST, 0, 0, std::move(block)});
  if (m_view.PendingRefresh()) m_view.ReloadSoon();
}

void MaintenanceCommands::ForwardToSchedule(Message& msg) {
  std::unique_ptr<RequestBlock> block = TakeBlock<RequestBlock>(msg);
  if (m_scheduleWindow == kNoWindow || !block) return;  // no window: the block goes
  m_view.State().router.PostMessage(m_scheduleWindow, Message{UM_REQUEST, 1, 0, std::move(block)});
}

}  // namespace vx
