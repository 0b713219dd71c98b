#pragma once
// One schedule's panel in the schedule windows: a group box "スケジュール%d(%s)"
// with a colour strip at its left edge and the rows of targets, planned start,
// operation, state and the result counts.
#include <QColor>
#include <QGroupBox>

class QFrame;
class QLabel;

namespace vx {

class ScheduleEntry;

class SchedulePanel : public QGroupBox {
  Q_OBJECT
 public:
  explicit SchedulePanel(QWidget* parent = nullptr);

  // Colour of a panel state: 0 grey, 1 pale cyan, 2 green, 3 red, 4 blue.
  static QColor StateColor(int state);

  // Fills the texts from the schedule; `targets` is the number shown.
  void Fill(const ScheduleEntry& entry, int targets);
  void SetState(int state);
  int State() const { return m_state; }
  // The state row reads "実行中" while the schedule runs.
  void ShowRunning();

  QFrame* strip() const { return m_strip; }
  QLabel* targetsLabel() const { return m_targets; }
  QLabel* timingLabel() const { return m_timing; }
  QLabel* operationLabel() const { return m_operation; }
  QLabel* stateLabel() const { return m_line1; }
  QLabel* countsLabel() const { return m_line2; }

 private:
  QFrame* m_strip = nullptr;
  QLabel* m_targets = nullptr;
  QLabel* m_timing = nullptr;
  QLabel* m_operation = nullptr;
  QLabel* m_line1 = nullptr;
  QLabel* m_line2 = nullptr;
  int m_state = 0;
};

// The number of targets a panel shows: its own, or for a schedule after
// another one, the other's.
int ScheduleTargetCountShown(const ScheduleEntry& entry, const class ScheduleEntry* other);

}  // namespace vx
