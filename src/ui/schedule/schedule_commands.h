#pragma once
// The scheduling menu of the list view: "スケジュール実行" opens the execution
// window, "スケジュール設定" the schedule list. Holds the ten schedules of the
// process, numbered and bound to the program folder at start-up.
#include <QDialog>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

#include "schedule/schedule_entry.h"
#include "ui/common/file_dialog_service.h"
#include "ui/schedule/schedule_execution_window.h"

namespace vx {

class CTerminalView;
class MaintenanceCommands;
class MessageBridge;
class ScheduleClock;

class ScheduleCommands : public QObject {
  Q_OBJECT
 public:
  ScheduleCommands(CTerminalView& view, MaintenanceCommands* maintenance, MessageBridge& bridge);

  // Installs the two menu commands on the view.
  void Install();
  void OnScheduleRun();
  void OnScheduleSettings();

  ScheduleSet& Schedules() { return m_schedules; }
  ScheduleExecutionWindow* Window() const { return m_window; }
  // Tests give the execution window their own clock.
  void SetClock(const ScheduleClock* clock) { m_clock = clock; }
  // Tests run the modal dialogs by script (the list, and the detail, terminal-ID
  // and result dialogs opened from it); default: exec().
  using DialogRunner = std::function<void(QDialog&)>;
  void SetDialogRunner(DialogRunner runner) { m_runDialog = std::move(runner); }
  // The file choosers of the detail dialog; default: the Qt dialog.
  void SetFileDialogs(FileDialogService* files) { m_files = files; }

 private:
  CTerminalView& m_view;
  QPointer<MaintenanceCommands> m_maintenance;
  MessageBridge& m_bridge;
  ScheduleSet m_schedules;
  QPointer<ScheduleExecutionWindow> m_window;
  const ScheduleClock* m_clock = nullptr;
  DialogRunner m_runDialog;
  std::unique_ptr<FileDialogService> m_ownFiles;
  FileDialogService* m_files = nullptr;
};

}  // namespace vx
