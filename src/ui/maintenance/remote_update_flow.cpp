#include "ui/maintenance/remote_update_flow.h"

#include "app/app_state.h"
#include "app/codes.h"
#include "app/message_service.h"
#include "app/messages.h"
#include "db/terminal_database.h"
#include "engine/terminal_request.h"
#include "ui/common/app_message_box.h"
#include "ui/list/terminal_view.h"
#include "ui/maintenance/maintenance_commands.h"
#include "ui/maintenance/remote_update_dialog.h"

namespace vx {

namespace {
const char* const kDiscardCaption = "リモート設定要求の破棄確認";
const char* const kDiscardText = "蓄積されているリモート設定要求を破棄します。\nよろしいですか？";
}  // namespace

RemoteUpdateFlow::RemoteUpdateFlow(CTerminalView& view, MaintenanceCommands& commands, MessageBridge& bridge)
    : QObject(&view), m_view(view), m_bridge(bridge) {
  m_question = [this](WindowHandle* slot) {
    AppMessageBox box(m_view.window(), 370, 2, QString::fromUtf8(kDiscardText), QString::fromUtf8(kDiscardCaption),
                      MB_ICONQUESTION | MB_YESNO);
    return box.Run(&m_bridge, slot);
  };
  MaintenanceCommands::RemoteUpdateHooks hooks;
  hooks.begin = [this] { OnBegin(); };
  hooks.finished = [this] { OnFinished(); };
  hooks.lines = [this](TextLinesBlock& lines) { OnLines(lines); };
  hooks.abort = [this] { OnAbort(); };
  commands.SetRemoteUpdateHooks(std::move(hooks));
}

RemoteUpdateFlow::~RemoteUpdateFlow() { DestroyDialog(); }

void RemoteUpdateFlow::OnBegin() {
  // The dialog is wanted again, also if an end was waiting for the question.
  m_finishedWhileAsking = false;
  if (!m_dialog) m_dialog = new RemoteUpdateDialog(m_view.State(), m_view.window());
  m_dialog->show();
  m_dialog->raise();
}

void RemoteUpdateFlow::OnFinished() {
  if (m_questionHandle != kNoWindow) {
    // The question closes first; the abort flow ends the dialog once it returns.
    m_finishedWhileAsking = true;
    if (m_view.State().router.PostMessage(m_questionHandle, Message{UM_CLOSE_MESSAGE_BOX, 0, 0, nullptr})) return;
    m_finishedWhileAsking = false;
  }
  DestroyDialog();
}

void RemoteUpdateFlow::OnLines(TextLinesBlock& lines) {
  if (m_dialog) m_dialog->SetLines(lines.lines);
}

void RemoteUpdateFlow::OnAbort() {
  AppState& state = m_view.State();
  const bool frameWasEnabled = m_view.FrameEnabled();
  state.menuBusy.store(1);
  m_view.StopMenuBusyTimer();
  const bool dialogOpen = static_cast<bool>(m_dialog);

  if (m_pending.count && m_pending.count() != 0) {
    m_finishedWhileAsking = false;
    const int answer = m_question(&m_questionHandle);
    m_questionHandle = kNoWindow;
    // The taken records are deleted at once: those terminals get nothing more.
    if (answer == IDYES && m_pending.discard) StoreDiscarded(m_pending.discard());
    if (m_finishedWhileAsking) {
      m_finishedWhileAsking = false;
      DestroyDialog();
    } else if (answer != IDYES && dialogOpen && m_dialog) {
      m_dialog->EnableAbort();
    }
  }

  // Always ends the menu-busy state begun above, and gives back only what was
  // taken: a frame disabled by a running batch stays disabled.
  if (frameWasEnabled) m_view.EnableFrame(true);
  state.menuBusy.store(0);
  if (m_view.PendingRefresh()) m_view.Reload(false);
}

void RemoteUpdateFlow::StoreDiscarded(const std::vector<std::unique_ptr<TerminalRequestRecord>>& discarded) {
  // Their lookup showed them in progress; nothing was sent to them.
  const std::int32_t kind =
      ResultKindForAnswer(RequestKind::kRemoteDone, m_view.State().initialSetupMode.load() != 0);
  for (const auto& request : discarded) {
    if (!request || request->macAddress.empty()) continue;  // an empty MAC names no row
    m_view.Database().UpdateResultByMac(request->macAddress, kind, SessionError::kCancelled);
    m_view.SetPendingRefresh(true);
  }
}

void RemoteUpdateFlow::DestroyDialog() {
  if (!m_dialog) return;
  m_dialog->hide();
  delete m_dialog.data();
}

}  // namespace vx
