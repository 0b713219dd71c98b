#include "ui/maintenance/initial_setup_command.h"

#include "engine/comm_mgr_thread.h"
#include "ui/maintenance/initial_setup_dialog.h"
#include "ui/common/command_ids.h"
#include "ui/maintenance/maintenance_commands.h"
#include "ui/list/terminal_view.h"

namespace vx {

InitialSetupCommand::InitialSetupCommand(CTerminalView& view, MaintenanceCommands& commands)
    : QObject(&view), m_view(view) {
  m_view.SetCommand(ID_INITIAL_SETUP, [this] { Run(); });
  commands.SetInitialSetupUpdate([this] {
    if (m_dialog) m_dialog->Refresh();
  });
}

InitialSetupCommand::~InitialSetupCommand() { delete m_dialog.data(); }

InitialSetupState& InitialSetupCommand::State() {
  CCommMgrThread* manager = m_view.CommManager();
  return manager != nullptr ? manager->InitialSetup() : m_ownState;
}

void InitialSetupCommand::Run() {
  m_view.StopMenuBusyTimer();
  if (m_dialog) {
    // Only reachable while the mode runs (the frame is enabled then): the
    // open dialog and its tables stay as they are.
    m_dialog->show();
    m_dialog->raise();
    m_dialog->activateWindow();
    m_view.StartMenuBusyTimer();
    return;
  }
  // Modal through the frame: "実行" enables the frame while the dialog stays.
  m_view.EnableFrame(false);
  m_dialog = new InitialSetupDialog(m_view, State(), m_view.window());
  connect(m_dialog, &QDialog::finished, this, &InitialSetupCommand::OnClosed);
  m_dialog->show();
}

void InitialSetupCommand::OnClosed() {
  if (m_dialog) m_dialog->deleteLater();
  m_dialog = nullptr;
  m_view.EnableFrame(true);
  if (m_view.PendingRefresh()) m_view.Reload(false);
  m_view.StartMenuBusyTimer();
}

}  // namespace vx
