#pragma once
// 拡張 › 「段階ロールアウト...」: the window 「段階ロールアウト」. The firmware
// file and kind are chosen as the firmware commands choose them, the targets
// are copies of the list's rows taken when the window opened (or on
// 「一覧から取得」), the parameters are those of `[Rollout]`; 開始, 一時停止,
// 再開 and 中止 drive the controller, and the table and the chart show its
// waves as it tells them. Non-modal and beside the list; while a rollout runs
// the main frame is disabled (the command object keeps it so) and the window
// says so. Closing it is refused while a rollout is active.
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "extras/rollout.h"
#include "ui/extras/rollout_chart.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QTextBrowser;

namespace vx {

class CTerminalView;
class FileDialogService;

// What the window needs of the object that owns the controller.
struct RolloutWindowActions {
  std::function<bool(const RolloutPlan&, const RolloutParams&, std::string& error)> start;
  std::function<void()> pause;
  std::function<void()> resume;
  std::function<void()> abort;
};

// The chart's bars and the table's wave names for a rollout's waves.
std::vector<RolloutChartBar> RolloutBars(const std::vector<RolloutWaveRow>& waves);
QString RolloutWaveName(const RolloutWaveRow& wave);
// The help text of the window (rule and worked example).
QString RolloutHelpText();

class RolloutWindow : public QWidget {
  Q_OBJECT
 public:
  RolloutWindow(CTerminalView& view, FileDialogService& files, RolloutWindowActions actions,
                QWidget* parent = nullptr);

  // New targets from the list (selected rows, or every row shown).
  void TakeTargets();
  // 「参照...」: the open-file dialog of the firmware commands.
  void ChooseFile();
  // Sets the file without a dialog (the picture tool and tests).
  void SetFile(const std::string& path);
  void SetKind(FirmwareTarget which);
  // The parameters as entered, or nothing with `error` (the box's text).
  std::optional<RolloutParams> EnteredParams(std::string& error) const;
  void ShowParams(const RolloutParams& params);
  // 開始: checks, the firmware registration's warning, the question, saving, start.
  void StartClicked();
  // What the controller told last.
  void Apply(const RolloutSnapshot& snapshot);
  void ShowBatchProgress(int total, int processed);

  const RolloutSnapshot& Shown() const { return m_snapshot; }
  const RolloutPlan& Plan() const { return m_plan; }
  RolloutChart* Chart() const { return m_chart; }
  QTableWidget* Waves() const { return m_waves; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void Replan();
  void RefreshButtons();

  CTerminalView& m_view;
  FileDialogService& m_files;
  RolloutWindowActions m_actions;
  std::vector<RolloutTarget> m_rows;  // copies, in ascending row order
  bool m_fromSelection = false;
  RolloutPlan m_plan;
  RolloutSnapshot m_snapshot;

  QComboBox* m_kind = nullptr;
  QLineEdit* m_file = nullptr;
  QLabel* m_expected = nullptr;
  QLabel* m_targetCount = nullptr;
  QListWidget* m_skipped = nullptr;
  QSpinBox* m_canary = nullptr;
  QSpinBox* m_growth = nullptr;
  QSpinBox* m_maxWave = nullptr;
  QSpinBox* m_failPercent = nullptr;
  QSpinBox* m_minSample = nullptr;
  QSpinBox* m_soak = nullptr;
  QLineEdit* m_hours = nullptr;
  QSpinBox* m_restarts = nullptr;
  QLabel* m_waveSizes = nullptr;
  QWidget* m_setup = nullptr;  // file, targets and parameters: fixed while a rollout is active
  QLabel* m_state = nullptr;
  QLabel* m_frameNote = nullptr;
  QLabel* m_progress = nullptr;
  QLabel* m_stopText = nullptr;
  QListWidget* m_failing = nullptr;
  QTableWidget* m_waves = nullptr;
  RolloutChart* m_chart = nullptr;
  QTextBrowser* m_help = nullptr;
  QPushButton* m_start = nullptr;
  QPushButton* m_pause = nullptr;
  QPushButton* m_resume = nullptr;
  QPushButton* m_abort = nullptr;
  QPushButton* m_retake = nullptr;
};

}  // namespace vx
