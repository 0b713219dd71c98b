#pragma once
// 「運用レポート」: a non-modal window over the fleet reports, one tab each for
// 版数分布, 未報告端末, SIP登録状態 and 検証・ロールアウト, every tab with its
// table and chart. It copies the list's rows and builds the report on a thread
// of its own; the report shown stays until the new one is ready. It rebuilds
// when the list has been filled again and on 「更新」. A click on a bar selects
// those phones in the list (through the list's own selection; nothing stored
// and no filter changes).
#include <QWidget>

#include <array>
#include <memory>
#include <thread>

#include "extras/report_tables.h"

class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTableView;

namespace vx {

class CTerminalView;
class ExtrasHub;
class FileDialogService;
class ReportChart;
class ReportTableModel;

class FleetReportWindow : public QWidget {
  Q_OBJECT
 public:
  // A built report with its pages, shared by the window's models.
  struct Built {
    FleetReport report;
    std::array<ReportPage, kReportTabCount> pages;
  };

  // `files` null: the desktop's save dialog.
  FleetReportWindow(CTerminalView& view, ExtrasHub& hub, FileDialogService* files, QWidget* parent = nullptr);
  ~FleetReportWindow() override;

  // 「更新」: a new report from the list's rows as they are now.
  void Refresh();
  // The limit of 「未報告端末」: `value` days, or hours when `hours`.
  void SetSilentLimit(int value, bool hours);
  // 「CSV出力...」 for the tab shown; 「印刷/PDF出力...」 for all four tabs.
  void ExportCsv();
  void ExportPdf();

  bool Building() const { return m_worker.joinable(); }
  // The report shown (null before the first is ready).
  std::shared_ptr<const Built> Shown() const { return m_shown; }
  QTabWidget* Tabs() const { return m_tabs; }
  ReportChart* Chart(ReportTab tab) const { return m_charts[static_cast<int>(tab)]; }
  QTableView* Table(ReportTab tab, int which = 0) const;
  QLabel* Status() const { return m_status; }

 signals:
  // A new report is on screen.
  void reportShown();

 private:
  void StartBuild();
  void OnBuilt(std::shared_ptr<const Built> built);
  void OnBarClicked(ReportTab tab, int index);
  void SelectInList(const std::vector<std::int32_t>& ids);
  std::int64_t SilentLimitMs() const;
  QWidget* BuildPage(ReportTab tab);

  CTerminalView& m_view;
  ExtrasHub& m_hub;
  std::unique_ptr<FileDialogService> m_ownFiles;
  FileDialogService& m_files;

  QTabWidget* m_tabs = nullptr;
  QLabel* m_status = nullptr;
  QSpinBox* m_limit = nullptr;
  QComboBox* m_limitUnit = nullptr;
  std::array<ReportChart*, kReportTabCount> m_charts{};
  std::array<QLabel*, kReportTabCount> m_summaries{};
  std::array<std::array<QTableView*, 2>, kReportTabCount> m_tables{};
  std::array<std::array<ReportTableModel*, 2>, kReportTabCount> m_models{};

  std::shared_ptr<const Built> m_shown;
  std::thread m_worker;
  bool m_again = false;  // asked for again while a build ran
};

// The window of the view's list, opened or brought to the front: the one
// entry point for the menu item 「運用レポート...」.
FleetReportWindow* OpenFleetReportWindow(CTerminalView& view, ExtrasHub& hub, FileDialogService* files = nullptr);

}  // namespace vx
