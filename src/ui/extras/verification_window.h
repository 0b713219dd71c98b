#pragma once
// 拡張 › 「検証結果一覧...」: every verification after a firmware write, newest
// first, live. Modeless, so the list window goes on beside it. Its buttons act
// on copies of the rows selected when they were pressed.
#include <QWidget>

#include <string>
#include <vector>

#include "extras/verification.h"

class QComboBox;
class QLabel;
class QPushButton;
class QTableView;

namespace vx {

class CTerminalView;
class ExtrasHub;
class FileDialogService;
class MaintenanceCommands;
class VerificationModel;
class VerificationQueryQueue;

class VerificationWindow : public QWidget {
  Q_OBJECT
 public:
  VerificationWindow(ExtrasHub& hub, CTerminalView& view, MaintenanceCommands& maintenance,
                     VerificationQueryQueue& queries, FileDialogService& files, QWidget* parent = nullptr);

  // Reads every entry from the store again.
  void Reload();
  // A new or changed entry (on the UI thread).
  void Update(const VerificationEntry& entry);
  void RefreshQueryStatus();
  // The summary again (also when the store lost rows of this run).
  void RefreshSummary();

  VerificationModel& Model() { return *m_model; }
  QTableView* Table() const { return m_table; }
  QString SummaryText() const;

  // The button actions, on the rows selected now.
  void Requery();
  void Rewrite();
  void ExportCsv();

 private:
  std::vector<VerificationEntry> SelectedEntries() const;
  void FitColumns();

  ExtrasHub& m_hub;
  CTerminalView& m_view;
  MaintenanceCommands& m_maintenance;
  VerificationQueryQueue& m_queries;
  FileDialogService& m_files;
  VerificationModel* m_model = nullptr;
  QTableView* m_table = nullptr;
  QLabel* m_summary = nullptr;
  QLabel* m_queryStatus = nullptr;
  QComboBox* m_filter = nullptr;
  QComboBox* m_encoding = nullptr;
};

}  // namespace vx
