#pragma once
// "スケジュール設定": the ten schedules at a glance, each switched on or off,
// changed, deleted, its result shown or cleared.
#include <QDialog>

#include <array>
#include <functional>

#include "schedule/schedule_entry.h"

class QCheckBox;
class QPushButton;

namespace vx {

class CTerminalView;
class FileDialogService;
class SchedulePanel;

class ScheduleListDialog : public QDialog {
  Q_OBJECT
 public:
  struct Row {
    SchedulePanel* panel = nullptr;
    QCheckBox* enabled = nullptr;
    QPushButton* change = nullptr;  // "変更", or "追加" while the schedule has no settings
    QPushButton* remove = nullptr;
    QPushButton* result = nullptr;
    QPushButton* clear = nullptr;
  };
  // Opens the detail dialog of a schedule; true when it ended with OK.
  using DetailRunner = std::function<bool(int number)>;
  // Shows the result dialog of a schedule.
  using ResultRunner = std::function<void(int number)>;
  // Runs a modal dialog opened from this one or from the detail dialog
  // (default: exec()).
  using DialogRunner = std::function<void(QDialog&)>;

  ScheduleListDialog(CTerminalView& view, ScheduleSet& schedules, FileDialogService& files,
                     QWidget* parent = nullptr);

  void SetDetailRunner(DetailRunner runner) { m_detailRunner = std::move(runner); }
  void SetDialogRunner(DialogRunner runner) { m_runDialog = std::move(runner); }
  void SetResultRunner(ResultRunner runner) { m_resultRunner = std::move(runner); }

  const Row& row(int number) const { return m_rows[static_cast<std::size_t>(number - 1)]; }
  QPushButton* clearAllButton() const { return m_clearAll; }
  QPushButton* closeButton() const { return m_close; }

 private:
  void Refresh(int number);
  void RefreshAll();
  void OnEnabled(int number, bool on);
  void OnChange(int number);
  void OnDelete(int number);
  void OnResult(int number);
  void OnClear(int number);
  void OnClearAll();
  ScheduleEntry& Entry(int number) { return m_schedules[static_cast<std::size_t>(number - 1)]; }

  CTerminalView& m_view;
  ScheduleSet& m_schedules;
  FileDialogService& m_files;
  DialogRunner m_runDialog;
  std::array<Row, kScheduleCount> m_rows;
  QPushButton* m_clearAll = nullptr;
  QPushButton* m_close = nullptr;
  DetailRunner m_detailRunner;
  ResultRunner m_resultRunner;
};

}  // namespace vx
