#include "ui/schedule/schedule_commands.h"

#include "app/app_state.h"
#include "ui/common/file_dialog_service.h"
#include "ui/common/command_ids.h"
#include "ui/maintenance/maintenance_commands.h"
#include "ui/schedule/schedule_execution_window.h"
#include "ui/schedule/schedule_list_dialog.h"
#include "ui/list/terminal_view.h"

namespace vx {

ScheduleCommands::ScheduleCommands(CTerminalView& view, MaintenanceCommands* maintenance, MessageBridge& bridge)
    : QObject(&view),
      m_view(view),
      m_maintenance(maintenance),
      m_bridge(bridge),
      m_ownFiles(std::make_unique<QtFileDialogService>(view.window())),
      m_files(m_ownFiles.get()) {
  InitSchedules(m_schedules, view.State().programFolder);
}

void ScheduleCommands::Install() {
  QPointer<ScheduleCommands> self(this);
  m_view.SetCommand(ID_SCHEDULE_RUN, [self] {
    if (self) self->OnScheduleRun();
  });
  m_view.SetCommand(ID_SCHEDULE_SETTINGS, [self] {
    if (self) self->OnScheduleSettings();
  });
}

void ScheduleCommands::OnScheduleRun() {
  m_view.StopMenuBusyTimer();
  if (m_window) {
    m_window->raise();
    m_view.StartMenuBusyTimer();
    return;
  }
  // The frame stays disabled while the window is open; the window enables it
  // when it closes.
  m_view.EnableFrame(false);
  m_view.SetPendingRefresh(true);
  m_window = new ScheduleExecutionWindow(m_view, m_maintenance, m_bridge, m_schedules, m_clock, m_view.window());
  m_window->Open();
  m_window->show();
  m_window->raise();
  m_view.StartMenuBusyTimer();
}

void ScheduleCommands::OnScheduleSettings() {
  m_view.StopMenuBusyTimer();
  m_view.EnableFrame(false);
  m_view.SetPendingRefresh(true);
  {
    ScheduleListDialog dialog(m_view, m_schedules, *m_files, m_view.window());
    dialog.SetDialogRunner(m_runDialog);
    if (m_runDialog) {
      m_runDialog(dialog);
    } else {
      dialog.exec();
    }
  }
  m_view.EnableFrame(true);
  m_view.Reload(false, false);
  m_view.StartMenuBusyTimer();
}

}  // namespace vx
