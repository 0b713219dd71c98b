#pragma once
// "スケジュール実行": the scheduler itself. While it is open its one-second timer
// tests the ten schedules and runs the due ones through the engine; it shows
// them as coloured panels, the running one's progress, and lets the user cancel
// the run. Modeless, owned by the main frame; the frame stays disabled until it
// closes.
#include <QDialog>
#include <QPointer>

#include <array>
#include <functional>
#include <memory>

#include "platform/message_loop.h"
#include "schedule/schedule_runner.h"

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace vx {

class CTerminalView;
class MaintenanceCommands;
class MessageBridge;
class FittingScrollArea;
class SchedulePanel;

class ScheduleExecutionWindow : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kClearButtonId = 1303;
  static constexpr int kCloseAfterCancelId = 1304;

  // `clock` null: the system clock.
  ScheduleExecutionWindow(CTerminalView& view, MaintenanceCommands* maintenance, MessageBridge& bridge,
                          ScheduleSet& schedules, const ScheduleClock* clock = nullptr, QWidget* parent = nullptr);
  ~ScheduleExecutionWindow() override;

  // The opening steps: run table, schedules, panels, status, option, timer.
  void Open();
  // One tick of the timer (tests call it after setting their clock).
  void OnTick();
  WindowHandle Handle() const { return m_handle; }
  ScheduleRunner& Runner() { return *m_runner; }

  SchedulePanel* panel(int number) const { return m_panels[static_cast<std::size_t>(number - 1)]; }
  QLabel* statusLabel() const { return m_status; }
  QLabel* operationLabel() const { return m_operation; }
  QLabel* progressLabel() const { return m_progressText; }
  QProgressBar* progressBar() const { return m_bar; }
  QPushButton* cancelButton() const { return m_cancel; }
  QPushButton* clearButton() const { return m_clear; }
  QCheckBox* closeAfterCancelBox() const { return m_closeAfterCancel; }
  QTimer* timer() const { return m_timer; }
  FittingScrollArea* panelArea() const { return m_panelArea; }

 signals:
  // The window has ended (it is deleted later).
  void windowClosed();
  // A run was shown as started (its request goes to the manager next), and a
  // run's end was stored and shown.
  void runStarted(int number);
  void runEnded(int number);

 protected:
  void closeEvent(QCloseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void changeEvent(QEvent* e) override;

 private:
  void OnMessage(Message& msg);
  void OnCancel();
  void OnClearAll();
  void RefreshPanel(int number);
  void RefreshAll();
  void ShowIdleStatus();
  void ShowProgress(int total, int processed);
  void ApplyProgress();
  void CloseWindow();

  CTerminalView& m_view;
  QPointer<MaintenanceCommands> m_maintenance;
  MessageBridge& m_bridge;
  ScheduleSet& m_schedules;
  std::unique_ptr<ScheduleClock> m_ownClock;
  std::unique_ptr<ScheduleRunner> m_runner;
  WindowHandle m_handle = kNoWindow;
  std::array<SchedulePanel*, kScheduleCount> m_panels{};
  FittingScrollArea* m_panelArea = nullptr;
  QLabel* m_status = nullptr;
  QLabel* m_operation = nullptr;
  QLabel* m_progressText = nullptr;
  QProgressBar* m_bar = nullptr;
  QPushButton* m_clear = nullptr;
  QPushButton* m_cancel = nullptr;
  QCheckBox* m_closeAfterCancel = nullptr;
  QTimer* m_timer = nullptr;
  // Progress reaches the window once per terminal; it is shown at once and
  // then at most once per pause, the latest count winning.
  QTimer* m_progressPause = nullptr;
  bool m_progressPending = false;
  int m_progressTotal = 0;
  int m_progressDone = 0;
  bool m_closing = false;
};

}  // namespace vx
