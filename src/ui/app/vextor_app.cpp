#include "ui/app/vextor_app.h"

#include <QApplication>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>

#include "app/messages.h"
#include "db/terminal_records.h"
#include "engine/timer_thread.h"
#include "platform/program_folder.h"
#include "schedule/schedule_entry.h"
#include "ui/app/main_frame.h"
#include "ui/common/close_signal_watcher.h"
#include "ui/common/message_bridge.h"
#include "ui/common/qt_message_service.h"
#include "ui/editor/setting_file_commands.h"
#include "ui/extras/extras_ui.h"
#include "ui/list/empty_list_hint.h"
#include "ui/list/terminal_view.h"
#include "ui/maintenance/initial_setup_command.h"
#include "ui/maintenance/maintenance_commands.h"
#include "ui/maintenance/remote_update_flow.h"
#include "ui/register/register_commands.h"
#include "ui/schedule/schedule_commands.h"

namespace vx {

namespace {

const char kDuplicateCaption[] = "重複起動エラー";
const char kDuplicateText[] =
    "ロメリア管理用ツールは既に起動しているか､現在使用不能な状態にあります｡\n前回､異常終了した場合は､Windowsを再起動してください｡";
const char kStartCaption[] = "起動エラー";
const std::string kLockFileText = "多重起動防止用のロックファイルを開けませんでした。\n";
const char kNoAccountText[] = "FTPアカウントが設定されていません。\nプログラムを終了します。";
const char kSupervisorText[] =
    "複数機種のFTPアカウントを設定している場合、スーパーバイザ設定はできません。\nプログラムを終了します。";
const char kTimerCaption[] = "内部処理起動エラー（タイマー制御）";
const char kManagerCaption[] = "内部処理起動エラー（通信制御）";
const char kThreadText[] = "内部処理の一部が正常に起動できませんでした。\nいったん終了し、再度起動してください。";
const char kFrameTitle[] = "ロメリア 管理用ツール";
const char kExtrasCaption[] = "拡張機能";
const std::string kExtrasText = "拡張機能のデータを開けないため、拡張機能なしで起動します。\n";

}  // namespace

VextorApp::VextorApp(MessageService* messages) {
  if (messages == nullptr) {
    m_ownMessages = std::make_unique<QtMessageService>();
    m_messages = m_ownMessages.get();
  } else {
    m_messages = messages;
  }
}

VextorApp::~VextorApp() { Shutdown(); }

int VextorApp::ParseWaitValue(const std::string& commandLine) {
  std::string text = commandLine;
  const auto first = std::find_if(text.begin(), text.end(), [](unsigned char c) { return !std::isspace(c); });
  text.erase(text.begin(), first);
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  const std::string option = "/wait=";
  const std::size_t at = text.find(option);
  if (at == std::string::npos) return kDefaultWait;
  std::string value = text.substr(at + option.size());
  if (const std::size_t blank = value.find(' '); blank != std::string::npos) value.resize(blank);
  long number = std::strtol(value.c_str(), nullptr, 10);
  number = std::clamp<long>(number, INT_MIN, INT_MAX);
  return number == 0 ? kDefaultWait : static_cast<int>(number);
}

bool VextorApp::Fail() {
  Shutdown();
  return false;
}

bool VextorApp::Start(const StartupOptions& options) {
  // One instance per machine.
  m_lock = std::make_unique<InstanceLock>(options.lockFolder);
  if (!m_lock->Acquire()) {
    if (m_lock->LastFailure() == InstanceLock::Failure::kHeldElsewhere) {
      m_messages->SystemMessageBox(kDuplicateText, kDuplicateCaption, MB_ICONSTOP);
    } else {
      // Not another instance: the lock file itself is unusable.
      m_messages->SystemMessageBox(kLockFileText + m_lock->LockPath(), kStartCaption, MB_ICONSTOP);
    }
    m_lock.reset();
    return false;
  }

  const int wait = ParseWaitValue(options.commandLine);
  std::string folder = options.programFolder.empty() ? ProgramFolder() : options.programFolder;
  if (folder.empty() || folder.back() != '/') folder += '/';
  m_state = std::make_unique<AppState>(folder);
  m_state->waitValue = wait;
  m_state->tickMs = options.tickMs;
  // Saves that a crash cut short: their temporary files go (those of writers
  // that are gone), and the schedule settings are read-only again.
  RecoverInterruptedWrites(folder);

  // FTP times (missing values are written back), then the accounts.
  LoadFtpTimes(folder, m_state->ftpTimes);
  switch (m_state->ftpAccounts.Load(folder)) {
    case 1: m_messages->SystemMessageBox(kNoAccountText, kStartCaption, MB_ICONEXCLAMATION); return Fail();
    case 2: m_messages->SystemMessageBox(kSupervisorText, kStartCaption, MB_ICONEXCLAMATION); return Fail();
    default: break;
  }

  // The frame and its list; the list compacts and opens the register.
  m_state->uiThreadId = m_state->router.NewThreadId();
  m_bridge = std::make_unique<MessageBridge>(m_state->router);
  m_frame = new CMainFrame(*m_state);
  m_frame->setAttribute(Qt::WA_DeleteOnClose, false);
  m_frame->SetCloseGraceMs(options.closeGraceMs);
  if (m_ownMessages) m_ownMessages->SetOwner(m_frame);
  m_view = new CTerminalView(*m_state, *m_messages, *m_bridge, m_frame);
  m_frame->setCentralWidget(m_view);
  m_view->SetFrame(m_frame);
  (new RegisterCommands(*m_view))->Install();  // kept by the view
  auto* maintenance = new MaintenanceCommands(*m_view);  // kept by the view
  (new SettingFileCommands(*m_view, *maintenance))->Install();  // kept by the view
  auto* remoteUpdates = new RemoteUpdateFlow(*m_view, *maintenance, *m_bridge);  // kept by the view
  new InitialSetupCommand(*m_view, *maintenance);                                 // kept by the view
  m_frame->SetCommandHandler([this](int id) { m_view->OnCommand(id); });
  connect(m_frame, &CMainFrame::closed, this, &VextorApp::frameClosed);
  if (m_state->databaseFailure.load() != 0) return Fail();

  // The system settings; an empty editor path gets the desktop's opener.
  // Read before the first load, which has the register to itself.
  SystemSettings settings;
  m_view->Database().ReadSystemSettings(settings);
  if (settings.EditerPath.empty()) {
    settings.EditerPath = kDefaultEditorPath;
    m_view->Database().WriteSystemSettings(settings);
  }

  // An empty list tells where the terminals come from (kept by the view).
  new EmptyListHint(*m_view, settings.UDPPort);

  // The first rows are read while the engine threads start: the socket
  // listens without waiting for a large register's list.
  m_view->BeginInitialUpdate();

  m_frame->setWindowTitle(QString::fromUtf8(kFrameTitle));
  if (options.showWindow) m_frame->show();

  // The extras, only when switched on; off, no observer exists at all. A store
  // that cannot be used leaves them off for this run and says why.
  if (LoadExtrasSettings(folder).enabled) {
    std::string error;
    m_extras = ExtrasHub::Start(folder, error);
    if (m_extras) {
      m_state->observer = m_extras.get();
      new ExtrasUi(*m_extras, *m_view, *maintenance);  // kept by the view
      std::vector<MenuItemDef> items;
      for (const ExtrasMenuItem& item : ExtrasMenuItems()) items.push_back({{ExtrasMenuTitle()}, item.text, item.id});
      m_frame->AppendMenuItems(items);
    } else {
      m_messages->SystemMessageBox(kExtrasText + error, kExtrasCaption, MB_ICONEXCLAMATION);
    }
  }

  // The engine threads. The tool cannot run without either of them.
  auto timer = std::make_unique<CTimerThread>(*m_state);
  if (!timer->Start()) {
    m_messages->SystemMessageBox(kThreadText, kTimerCaption, 0);
    return Fail();
  }
  std::unique_ptr<CCommMgrThread> manager;
  manager = std::make_unique<CCommMgrThread>(*m_state, options.commOptions);
  if (!manager->Start()) {
    m_messages->SystemMessageBox(kThreadText, kManagerCaption, 0);
    timer.reset();
    return Fail();
  }
  m_state->timerThreadId = timer->Id();
  m_state->commMgrThreadId = manager->Id();
  // The view keeps the manager until its own end; the flow is one of its children.
  CCommMgrThread* live = manager.get();
  remoteUpdates->SetPendingAccess({[live] { return live->PendingRemoteCount(); },
                                   [live] { return live->TakePendingRemoteRequests(); }});
  m_view->InstallAsUiReceiver();
  m_view->AdoptEngineThreads(std::move(timer), std::move(manager));

  const ThreadId ui = m_state->uiThreadId.load();
  m_state->router.PostThreadMessage(
      m_state->commMgrThreadId.load(),
      Message{UM_START_STOP, 0, 0,
              std::make_unique<StartStopBlock>(ui, kStartCommand, settings.UDPPort, settings.FTPMode,
                                               settings.EntryInt)});
  m_state->router.PostThreadMessage(m_state->timerThreadId.load(),
                                    Message{UM_START_STOP, 0, 0, std::make_unique<StartStopBlock>(ui, kStartCommand)});

  // The ten schedules, numbered and bound to the program folder; their
  // commands are kept by the view.
  (new ScheduleCommands(*m_view, maintenance, *m_bridge))->Install();

  if (options.watchSignals) {
    m_signals = std::make_unique<CloseSignalWatcher>([this] {
      if (m_frame) m_frame->RequestCloseWhenIdle();
    });
  }
  return true;
}

int VextorApp::Run() {
  QApplication::setQuitOnLastWindowClosed(false);
  connect(this, &VextorApp::frameClosed, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
  const int rc = QApplication::exec();
  Shutdown();
  return rc;
}

void VextorApp::Shutdown() {
  m_signals.reset();
  if (m_ownMessages) m_ownMessages->SetOwner(nullptr);
  // The frame takes the list with it, and the list its engine threads.
  delete m_frame.data();
  m_frame = nullptr;
  m_view = nullptr;
  m_bridge.reset();
  // The engine threads that called the extras have ended with the list.
  if (m_state) m_state->observer = nullptr;
  m_extras.reset();
  m_state.reset();
  if (m_lock) m_lock->Release();
  m_lock.reset();
}

}  // namespace vx
