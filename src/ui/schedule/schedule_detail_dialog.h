#pragma once
// "スケジュール設定詳細（スケジュール%d）": one schedule's settings and target
// list, edited as a record and stored on "設定" after every input check. The
// target list is edited on a copy: "ｷｬﾝｾﾙ" leaves the schedule's targets as
// they were. "端末ID入力" asks for a terminal to add.
#include <QDialog>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "schedule/schedule_entry.h"
#include "schedule/schedule_form.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTableWidget;
class QVBoxLayout;

namespace vx {

class CTerminalView;
class FileDialogService;
class ScheduleFirmwarePage;
class ScheduleReadPage;
class ScheduleWritePage;

// "端末ID入力": the terminal ID of a target to add.
class ScheduleTermIdDialog : public QDialog {
  Q_OBJECT
 public:
  explicit ScheduleTermIdDialog(QWidget* parent = nullptr);
  std::string Text() const;
  QLineEdit* edit() const { return m_edit; }
  QPushButton* okButton() const { return m_ok; }
  QPushButton* cancelButton() const { return m_cancel; }

 private:
  QLineEdit* m_edit = nullptr;
  QPushButton* m_ok = nullptr;
  QPushButton* m_cancel = nullptr;
};

class ScheduleDetailDialog : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kAddTargetId = 1155;
  static constexpr int kRemoveTargetId = 1156;

  // Runs a modal dialog opened from this one (default: exec()).
  using DialogRunner = std::function<void(QDialog&)>;

  // Reads schedule `number`'s settings and targets from its file again and
  // fills the controls; a schedule without settings offers the terminals
  // selected in the view as its targets.
  ScheduleDetailDialog(CTerminalView& view, FileDialogService& files, ScheduleSet& schedules, int number,
                       QWidget* parent = nullptr);

  void SetDialogRunner(DialogRunner runner) { m_runDialog = std::move(runner); }

  // The edits of the timings, in the order of `ScheduleEdits`.
  struct Edits {
    QLineEdit* year = nullptr;
    QLineEdit* month = nullptr;
    QLineEdit* day = nullptr;
    QLineEdit* hour = nullptr;
    QLineEdit* minute = nullptr;
    QLineEdit* weekHour = nullptr;
    QLineEdit* weekMinute = nullptr;
    QLineEdit* monthDay = nullptr;
    QLineEdit* monthHour = nullptr;
    QLineEdit* monthMinute = nullptr;
    QLineEdit* permTime = nullptr;
    QLineEdit* waitTime = nullptr;
  };
  const Edits& edits() const { return m_edits; }
  QRadioButton* timingRadio(int timing) const { return m_timingRadios[static_cast<std::size_t>(timing)]; }
  QCheckBox* weekdayBox(int day) const { return m_weekdays[static_cast<std::size_t>(day)]; }  // 0 = Sunday
  QComboBox* otherList() const { return m_other; }
  QComboBox* afterOtherList() const { return m_afterOther; }
  QComboBox* beginModeList() const { return m_beginMode; }
  QRadioButton* operationRadio(int op) const { return m_operationRadios[static_cast<std::size_t>(op)]; }
  QTabWidget* tabs() const { return m_tabs; }
  ScheduleFirmwarePage* firmwarePage() const { return m_firmware; }
  ScheduleWritePage* writePage() const { return m_write; }
  ScheduleReadPage* readPage() const { return m_read; }
  QGroupBox* rebootGroup() const { return m_rebootGroup; }
  QCheckBox* rebootBox() const { return m_reboot; }
  QTableWidget* targetTable() const { return m_table; }
  QPushButton* addTargetButton() const { return m_add; }
  QPushButton* removeTargetButton() const { return m_remove; }
  QPushButton* okButton() const { return m_ok; }
  QPushButton* cancelButton() const { return m_cancel; }
  // The target rows as shown.
  const std::vector<ScheduleTarget>& Rows() const { return m_rows; }

 private:
  void BuildTargets(QWidget* parent, QVBoxLayout* layout);
  void BuildTiming(QWidget* parent, QVBoxLayout* layout);
  void BuildOperation(QWidget* parent, QVBoxLayout* layout);
  void Fill(bool hadSettings);
  int Timing() const;
  int Operation() const;
  void OnTimingChosen(int timing);
  void OnOtherChosen();
  void OnOperationChosen(int op);
  void ApplyTimingStates();
  void ApplyOperationStates(bool selectPage);
  void LoadPredecessorTargets();
  ScheduleTarget Completed(const ScheduleTarget& t) const;
  void ShowRows();
  void OnAddTarget();
  void OnRemoveTargets();
  void OnOk();
  void ShowInputError(int code);
  QWidget* ControlOfCode(int code) const;
  ScheduleEntry& Entry() { return m_schedules[static_cast<std::size_t>(m_number - 1)]; }

  CTerminalView& m_view;
  FileDialogService& m_files;
  ScheduleSet& m_schedules;
  int m_number;
  bool m_filling = false;
  DialogRunner m_runDialog;
  std::vector<ScheduleTarget> m_rows;

  Edits m_edits;
  std::array<QRadioButton*, 4> m_timingRadios{};
  QButtonGroup* m_timingGroup = nullptr;
  std::array<std::vector<QWidget*>, 4> m_timingControls;
  std::array<QCheckBox*, 7> m_weekdays{};
  QComboBox* m_other = nullptr;
  QComboBox* m_afterOther = nullptr;
  QLabel* m_beginModeLabel = nullptr;
  QComboBox* m_beginMode = nullptr;
  QLabel* m_permLabel = nullptr;
  std::array<QRadioButton*, 4> m_operationRadios{};
  QButtonGroup* m_operationGroup = nullptr;
  QTabWidget* m_tabs = nullptr;
  ScheduleFirmwarePage* m_firmware = nullptr;
  ScheduleWritePage* m_write = nullptr;
  ScheduleReadPage* m_read = nullptr;
  QGroupBox* m_rebootGroup = nullptr;
  QCheckBox* m_reboot = nullptr;
  QTableWidget* m_table = nullptr;
  QPushButton* m_add = nullptr;
  QPushButton* m_remove = nullptr;
  QPushButton* m_ok = nullptr;
  QPushButton* m_cancel = nullptr;
};

}  // namespace vx
