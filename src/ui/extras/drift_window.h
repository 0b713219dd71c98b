#pragma once
// 拡張 › 「設定ドリフト検査...」: which files (システム設定, ユーザ設定, 電話帳)
// of which phones (the selection, or every row the filter shows, copied when
// 開始 is pressed) are read back and compared; then a result per phone and
// file as the check reports it, and for the current row the per-key
// difference side by side. Its actions work on copies of the selected rows:
// 「PC版を再書込...」 through the write command with its confirmations,
// 「端末版を取込...」 after a confirmation naming the files, 「履歴...」.
// Modeless, beside the list. Nothing shown here claims more than the check
// has reported: a row appears with its result, an import only once it ended.
#include <QTimer>
#include <QWidget>

#include <deque>
#include <string>
#include <vector>

#include "db/terminal_records.h"
#include "extras/drift.h"

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTableWidget;

namespace vx {

class CTerminalView;
class MaintenanceCommands;

enum class DriftResultColumn : int {
  kTermId = 0,  // 端末ID
  kIp,          // IPアドレス
  kModel,       // 機器名称
  kFile,        // ファイル
  kState,       // 結果
  kDetail,      // 詳細
  kChecked,     // 検査日時
};
constexpr int kDriftResultColumnCount = 7;

// A phone as the commands copy it from a list entry, with the configured port.
DriftTarget DriftTargetOf(const TerminalEntry& entry, std::int32_t udpPort);
// The UDP port of the system settings, 4000 when they cannot be read.
std::int32_t DriftUdpPort(CTerminalView& view);
// The write command of a file kind (32786, 32787, 32793).
int DriftWriteCommand(DriftFileKind kind);
// The phone's file differs from the PC copy: both actions are offered.
bool DriftDiffers(DriftState state);

class DriftWindow : public QWidget {
  Q_OBJECT
 public:
  DriftWindow(DriftCheck& check, CTerminalView& view, MaintenanceCommands& maintenance, QWidget* parent = nullptr);

  // A run has started (here or by the daily time): the last run's rows go.
  void BeginRun(int total);
  // What the check reports (on the UI thread).
  void OnResult(const DriftResult& result);
  void OnProgress(const DriftProgress& progress);
  void OnEnd(bool cancelled);
  void OnImport(const DriftTarget& target, DriftFileKind kind, bool ok, const std::string& message);
  // The reads waiting for the window or out (the read queue's state).
  void SetReadStatus(const QString& text);

  // The buttons' actions.
  void StartCheck();
  void CancelCheck();
  void Rewrite();
  void Import();
  void ShowHistory();

  QCheckBox* KindBox(DriftFileKind kind) const { return m_kinds[static_cast<int>(kind)]; }
  QRadioButton* SelectionTargets() const { return m_selection; }
  QRadioButton* ShownTargets() const { return m_shown; }
  QTableWidget* Results() const { return m_table; }
  QTableWidget* Difference() const { return m_diff; }
  QLabel* Status() const { return m_status; }
  QProgressBar* ProgressBar() const { return m_progress; }
  const std::vector<DriftResult>& Rows() const { return m_rows; }
  // Selects these result rows.
  void SelectRows(const std::vector<int>& rows);

 private:
  void AddRow(const DriftResult& result);
  void SetRow(int row, const DriftResult& result, const std::string& note = {});
  void ShowDifference();
  void UpdateButtons();
  std::vector<DriftResult> SelectedResults() const;
  void NextImport();

  DriftCheck& m_check;
  CTerminalView& m_view;
  MaintenanceCommands& m_maintenance;
  std::vector<DriftResult> m_rows;
  std::deque<DriftResult> m_imports;  // confirmed, not yet started
  bool m_importing = false;
  QCheckBox* m_kinds[kDriftFileKindCount] = {};
  QRadioButton* m_selection = nullptr;
  QRadioButton* m_shown = nullptr;
  QPushButton* m_start = nullptr;
  QPushButton* m_cancel = nullptr;
  QPushButton* m_rewrite = nullptr;
  QPushButton* m_import = nullptr;
  QPushButton* m_history = nullptr;
  QProgressBar* m_progress = nullptr;
  QLabel* m_progressText = nullptr;
  QLabel* m_readStatus = nullptr;
  QLabel* m_status = nullptr;
  QTableWidget* m_table = nullptr;
  QTableWidget* m_diff = nullptr;
  // Column widths follow the rows a moment after they came (a run of
  // thousands of rows measures them a few times, not once per row).
  QTimer m_fit;
};

}  // namespace vx
