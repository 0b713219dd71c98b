#pragma once
// 「履歴...」 of the drift window: every version of one phone's file, read,
// written, imported or found as the PC copy, with its time and source, and
// the difference between the two versions selected (the older one as the PC
// column). Non-modal, so the drift window goes on beside it.
#include <QDialog>

#include <string>
#include <vector>

#include "extras/drift.h"

class QLabel;
class QTableWidget;

namespace vx {

class DriftHistoryDialog : public QDialog {
  Q_OBJECT
 public:
  DriftHistoryDialog(const DriftCheck& check, std::string termId, std::string machineName, DriftFileKind kind,
                     QWidget* parent = nullptr);

  QTableWidget* Versions() const { return m_versions; }
  QTableWidget* Difference() const { return m_diff; }
  const std::vector<DriftVersion>& History() const { return m_history; }
  // Shows the difference between the versions of these rows (tests, and the selection).
  void Compare(int rowA, int rowB);

 private:
  void OnSelection();

  const DriftCheck& m_check;
  std::string m_termId;
  std::string m_machineName;
  std::vector<DriftVersion> m_history;
  QTableWidget* m_versions = nullptr;
  QTableWidget* m_diff = nullptr;
  QLabel* m_hint = nullptr;
};

// "yyyy/MM/dd hh:mm:ss" in local time.
QString DriftTimeText(std::int64_t utcMs);

}  // namespace vx
