#pragma once
// Menu command 32801 "初期設定実行": opens dialog 188 over the register and
// keeps it for as long as it is open (a second use of the menu raises it), and
// refreshes its list after each terminal's setup (kind 43). Kept by the view.
#include <QObject>
#include <QPointer>

#include "engine/initial_setup_state.h"
#include "ui/maintenance/initial_setup_dialog.h"

namespace vx {

class CTerminalView;
class MaintenanceCommands;

class InitialSetupCommand : public QObject {
  Q_OBJECT
 public:
  InitialSetupCommand(CTerminalView& view, MaintenanceCommands& commands);
  ~InitialSetupCommand() override;

  void Run();
  InitialSetupDialog* Dialog() const { return m_dialog; }
  // The manager's state when it runs, else one of the command's own.
  InitialSetupState& State();

 private:
  void OnClosed();

  CTerminalView& m_view;
  QPointer<InitialSetupDialog> m_dialog;
  InitialSetupState m_ownState;
};

}  // namespace vx
