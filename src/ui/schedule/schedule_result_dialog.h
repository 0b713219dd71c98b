#pragma once
// "スケジュール実行結果確認（スケジュール%d）": the per-terminal outcome of one
// schedule's last run, read afresh from its result file.
#include <QDialog>

class QLabel;
class QTableWidget;

namespace vx {

class ScheduleEntry;

class ScheduleResultDialog : public QDialog {
  Q_OBJECT
 public:
  ScheduleResultDialog(ScheduleEntry& entry, QWidget* parent = nullptr);

  QTableWidget* table() const { return m_table; }
  // Summary values in order: planned start, start, operation, targets, success, error, cancelled.
  QLabel* summary(int index) const { return m_summary[index]; }

 private:
  QTableWidget* m_table = nullptr;
  QLabel* m_summary[7] = {};
};

}  // namespace vx
