/*
 * Shows the fleet reports in tabs of tables and charts, built on a worker thread from a copy of
 * the list's rows. StartBuild collects the input on the UI thread and starts the worker, which
 * queues OnBuilt back; OnBuilt joins it, swaps in the new report and starts once more if another
 * was asked for meanwhile. At most one worker exists, and its joinable state marks a build in
 * progress. The exports and the bar clicks work from the report on screen and start no build.
 */
#include "ui/extras/fleet_report_window.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelection>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#include <unordered_set>

#include "app/message_service.h"
#include "extras/extras_hub.h"
#include "extras/report_csv.h"
#include "ui/common/file_dialog_service.h"
#include "ui/extras/report_chart.h"
#include "ui/extras/report_printer.h"
#include "ui/extras/report_table_model.h"
#include "ui/list/terminal_table_model.h"
#include "ui/list/terminal_view.h"

namespace vx {

namespace {

constexpr char kTitle[] = "運用レポート";
// The order matters: ExportCsv takes index 1 as CP932 and any other index as UTF-8 with BOM.
constexpr char kCsvFilter[] = "CSV UTF-8 BOM付き (*.csv)|*.csv|CSV CP932 (*.csv)|*.csv||";
constexpr char kPdfFilter[] = "PDF (*.pdf)|*.pdf||";
constexpr int kDefaultSilentDays = 7;

QString Utf8(const std::string& text) { return QString::fromStdString(text); }

// Hands the model back through `model`; the table is its parent, so both go together.
QTableView* NewTable(QWidget* parent, ReportTableModel*& model) {
  auto* table = new QTableView(parent);
  model = new ReportTableModel(table);
  table->setModel(model);
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->verticalHeader()->hide();
  table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  // All rows get one fixed height, so no row has to be measured: a font height of 16 gives 22
  // pixels.
  table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 6);
  table->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  table->setWordWrap(false);
  return table;
}

}  // namespace

// m_files may refer to *m_ownFiles, so m_ownFiles has to stay declared before it in the class;
// members are initialised in that order.
FleetReportWindow::FleetReportWindow(CTerminalView& view, ExtrasHub& hub, FileDialogService* files, QWidget* parent)
    : QWidget(parent, Qt::Window),
      m_view(view),
      m_hub(hub),
      m_ownFiles(files ? nullptr : std::make_unique<QtFileDialogService>(this)),
      m_files(files ? *files : *m_ownFiles) {
  setWindowTitle(QString::fromUtf8(kTitle));
  auto* layout = new QVBoxLayout(this);
  m_tabs = new QTabWidget(this);
  // Tabs are added in ReportTab order, so a tab's index is its ReportTab value. ExportCsv depends
  // on this when it turns currentIndex into a page.
  for (int t = 0; t < kReportTabCount; ++t)
    m_tabs->addTab(BuildPage(static_cast<ReportTab>(t)), QString::fromUtf8(ReportTabTitle(static_cast<ReportTab>(t))));
  layout->addWidget(m_tabs, 1);

  auto* buttons = new QHBoxLayout;
  m_status = new QLabel(this);
  buttons->addWidget(m_status, 1);
  auto* refresh = new QPushButton(QStringLiteral("更新"), this);
  auto* csv = new QPushButton(QStringLiteral("CSV出力..."), this);
  auto* pdf = new QPushButton(QStringLiteral("印刷/PDF出力..."), this);
  refresh->setObjectName(QStringLiteral("refresh"));
  csv->setObjectName(QStringLiteral("csv"));
  pdf->setObjectName(QStringLiteral("pdf"));
  buttons->addWidget(refresh);
  buttons->addWidget(csv);
  buttons->addWidget(pdf);
  layout->addLayout(buttons);
  connect(refresh, &QPushButton::clicked, this, &FleetReportWindow::Refresh);
  connect(csv, &QPushButton::clicked, this, &FleetReportWindow::ExportCsv);
  connect(pdf, &QPushButton::clicked, this, &FleetReportWindow::ExportPdf);
  // A new fill of the list is a new register state: report it.
  connect(&m_view, &CTerminalView::listFilled, this, &FleetReportWindow::Refresh);
  resize(960, 600);
  // Starts the first build. If the list is still loading this does nothing, and listFilled brings
  // the first report instead.
  Refresh();
}

FleetReportWindow::~FleetReportWindow() {
  // The worker uses this window and the hub's store, and destroying a std::thread that is still
  // joinable ends the program. Closing during a build therefore waits for it; an OnBuilt already
  // queued is dropped by Qt with the window.
  if (m_worker.joinable()) m_worker.join();
}

QWidget* FleetReportWindow::BuildPage(ReportTab tab) {
  const int t = static_cast<int>(tab);
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  if (tab == ReportTab::kSilent) {
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("最終報告から"), page));
    m_limit = new QSpinBox(page);
    m_limit->setRange(1, 9999);
    m_limit->setValue(kDefaultSilentDays);
    m_limitUnit = new QComboBox(page);
    m_limitUnit->addItems({QStringLiteral("日"), QStringLiteral("時間")});
    row->addWidget(m_limit);
    row->addWidget(m_limitUnit);
    row->addWidget(new QLabel(QStringLiteral("を超えた端末"), page));
    auto* hour = new QPushButton(QStringLiteral("1時間"), page);
    auto* day = new QPushButton(QStringLiteral("24時間"), page);
    row->addWidget(hour);
    row->addWidget(day);
    row->addStretch(1);
    layout->addLayout(row);
    connect(hour, &QPushButton::clicked, this, [this] { SetSilentLimit(1, true); });
    connect(day, &QPushButton::clicked, this, [this] { SetSilentLimit(24, true); });
    // Connected only after the default value and the units are set. A signal during setup would
    // reach StartBuild, which writes to m_status, and that label is created only after all pages.
    connect(m_limit, &QSpinBox::valueChanged, this, [this] { StartBuild(); });
    connect(m_limitUnit, &QComboBox::currentIndexChanged, this, [this] { StartBuild(); });
  }
  m_summaries[t] = new QLabel(page);
  layout->addWidget(m_summaries[t]);

  auto* split = new QSplitter(Qt::Horizontal, page);
  // On the tabs with one table the second slot of m_tables and m_models stays null; OnBuilt checks
  // for that.
  const int tables = tab == ReportTab::kSip || tab == ReportTab::kVerification ? 2 : 1;
  if (tables == 2) {
    auto* stack = new QSplitter(Qt::Vertical, split);
    for (int i = 0; i < 2; ++i) m_tables[t][i] = NewTable(stack, m_models[t][i]);
    split->addWidget(stack);
  } else {
    m_tables[t][0] = NewTable(split, m_models[t][0]);
    split->addWidget(m_tables[t][0]);
  }
  auto* scroll = new QScrollArea(split);
  // Made without a parent because setWidget hands it to the scroll area.
  m_charts[t] = new ReportChart;
  scroll->setWidget(m_charts[t]);
  scroll->setWidgetResizable(true);
  split->addWidget(scroll);
  layout->addWidget(split, 1);
  connect(m_charts[t], &ReportChart::barClicked, this, [this, tab](int index) { OnBarClicked(tab, index); });
  return page;
}

// `which` must be 0 or 1, as it is not checked; 1 gives null on a tab with a single table.
QTableView* FleetReportWindow::Table(ReportTab tab, int which) const {
  return m_tables[static_cast<int>(tab)][static_cast<std::size_t>(which)];
}

// 7 days give 604,800,000 ms and 1 hour gives 3,600,000. The 64-bit type is needed: the largest
// limit, 9999 days, is 863,913,600,000 ms.
std::int64_t FleetReportWindow::SilentLimitMs() const {
  const std::int64_t hour = 3'600'000;
  return m_limit->value() * (m_limitUnit->currentIndex() == 1 ? hour : 24 * hour);
}

void FleetReportWindow::SetSilentLimit(int value, bool hours) {
  // Without the blockers each change would call StartBuild by itself, the first with the new
  // number in the old unit: going from 7 days to 1 hour would first build for 1 day. Blocked, the
  // pair leads to the single call below.
  const QSignalBlocker a(m_limit), b(m_limitUnit);
  m_limit->setValue(value);
  m_limitUnit->setCurrentIndex(hours ? 1 : 0);
  StartBuild();
}

void FleetReportWindow::Refresh() { StartBuild(); }

void FleetReportWindow::StartBuild() {
  // A load of the list is under way: its fill calls again.
  if (m_view.Loading()) return;
  // The thread stays joinable until OnBuilt has joined it, even when its work is done, so no
  // second worker can start in between. However many requests come meanwhile, they become one
  // further build.
  if (m_worker.joinable()) {
    m_again = true;
    return;
  }
  m_again = false;
  m_status->setText(QStringLiteral("集計中..."));
  // Rows, time and limit are taken here on the UI thread, so the worker never reads the model or a
  // widget. Only the store is reached by pointer, so the hub must outlive the worker.
  std::vector<TerminalEntry> rows = m_view.Model().Entries();
  const std::int64_t now = m_hub.Now();
  const std::int64_t limit = SilentLimitMs();
  const ExtrasStore* store = &m_hub.Store();
  m_worker = std::thread([this, rows = std::move(rows), now, limit, store] {
    auto built = std::make_shared<Built>();
    built->report = BuildFleetReport(rows, *store, now, limit);
    for (int t = 0; t < kReportTabCount; ++t) built->pages[t] = BuildReportPage(built->report, static_cast<ReportTab>(t));
    QMetaObject::invokeMethod(this, [this, built] { OnBuilt(built); }, Qt::QueuedConnection);
  });
}

void FleetReportWindow::OnBuilt(std::shared_ptr<const Built> built) {
  // Posting this call was the worker's last step, so the join hardly waits. It also makes the
  // thread unjoinable, without which StartBuild would refuse every later build.
  m_worker.join();
  m_shown = std::move(built);
  for (int t = 0; t < kReportTabCount; ++t) {
    const ReportPage& page = m_shown->pages[t];
    m_summaries[t]->setText(Utf8(page.summary));
    // The model gets the shared report along with a pointer into it, so the table can't vanish
    // while it is shown. A page with fewer tables than models passes null for the rest.
    for (std::size_t i = 0; i < 2; ++i)
      if (m_models[t][i]) m_models[t][i]->SetTable(m_shown, i < page.tables.size() ? &page.tables[i] : nullptr);
    m_charts[t]->SetBars(page.bars);
  }
  m_status->setText(QStringLiteral("%1 集計（%2 台）")
                        .arg(Utf8(ReportTimeText(m_shown->report.builtUtcMs)))
                        .arg(m_shown->report.phoneCount));
  emit reportShown();
  // Takes the rows and the limit as they are now, so a change made during the build is not lost.
  if (m_again) StartBuild();
}

void FleetReportWindow::OnBarClicked(ReportTab tab, int index) {
  if (!m_shown) return;
  const auto& bars = m_shown->pages[static_cast<int>(tab)].bars;
  // A bar without phones behind it leaves the list's selection as it was.
  if (index < 0 || index >= static_cast<int>(bars.size()) || bars[index].ids.empty()) return;
  SelectInList(bars[index].ids);
}

void FleetReportWindow::SelectInList(const std::vector<std::int32_t>& ids) {
  // By `ID` against the rows the list shows now: a reload since the report
  // was built may have moved or dropped some.
  TerminalTableModel& model = m_view.Model();
  const std::unordered_set<std::int32_t> wanted(ids.begin(), ids.end());
  const auto& entries = model.Entries();
  const int last = model.columnCount() - 1;
  QItemSelection selection;
  int first = -1;
  int start = -1;
  // Goes one step past the last row so that a run reaching the end is closed too. With rows 2, 3
  // and 5 wanted out of 0 to 5, it selects 2 to 3 when it meets row 4, and 5 when `row` is 6.
  // Joining neighbours keeps the selection to a few ranges.
  for (int row = 0; row <= static_cast<int>(entries.size()); ++row) {
    const bool in = row < static_cast<int>(entries.size()) && wanted.count(entries[static_cast<std::size_t>(row)].ID);
    if (in && start < 0) start = row;
    if (!in && start >= 0) {
      selection.select(model.index(start, 0), model.index(row - 1, std::max(0, last)));
      start = -1;
    }
    if (in && first < 0) first = row;
  }
  QItemSelectionModel* select = m_view.selectionModel();
  // The old selection is replaced even when none of the phones is in the list any more; the status
  // then says 0.
  select->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  if (first >= 0) {
    // NoUpdate moves the current row without touching the selection just made.
    select->setCurrentIndex(model.index(first, 0), QItemSelectionModel::NoUpdate);
    m_view.scrollTo(model.index(first, 0));
  }
  m_status->setText(QStringLiteral("一覧で %1 台を選択しました").arg(select->selectedRows().size()));
}

void FleetReportWindow::ExportCsv() {
  if (!m_shown) return;
  const int tab = m_tabs->currentIndex();
  SaveFileRequest request;
  request.initialName = m_view.State().programFolder + std::string(kTitle) + "_" +
                        ReportTabTitle(static_cast<ReportTab>(tab)) + ".csv";
  request.defaultExtension = "csv";
  request.filter = kCsvFilter;
  // Stays 0, and so UTF-8 with BOM, unless the dialog reports another filter.
  int chosen = 0;
  request.chosenFilter = &chosen;
  const auto path = m_files.SaveFile(request);
  if (!path) return;
  const auto encoding = chosen == 1 ? CsvEncoding::kCp932 : CsvEncoding::kUtf8Bom;
  // The tab was fixed before the dialog opened, but the report is read now: if a build finished
  // meanwhile, the newer one is written.
  if (!WriteCsvFile(*path, m_shown->pages[tab].tables, encoding)) {
    m_view.Messages().AppMessageBox(1, 2, "ファイルを保存できませんでした。\n" + *path, kTitle, MB_ICONSTOP);
    return;
  }
  m_status->setText(QStringLiteral("保存しました: ") + Utf8(*path));
}

void FleetReportWindow::ExportPdf() {
  if (!m_shown) return;
  SaveFileRequest request;
  request.initialName = m_view.State().programFolder + std::string(kTitle) + ".pdf";
  request.defaultExtension = "pdf";
  request.filter = kPdfFilter;
  const auto path = m_files.SaveFile(request);
  if (!path) return;
  const std::vector<ReportPage> pages(m_shown->pages.begin(), m_shown->pages.end());
  if (!PrintReportPdf(*path, kTitle, pages)) {
    m_view.Messages().AppMessageBox(1, 2, "ファイルを保存できませんでした。\n" + *path, kTitle, MB_ICONSTOP);
    return;
  }
  m_status->setText(QStringLiteral("保存しました: ") + Utf8(*path));
}

FleetReportWindow* OpenFleetReportWindow(CTerminalView& view, ExtrasHub& hub, FileDialogService* files) {
  // An empty name matches any name, so this finds the view's own report window, if there is one.
  // `files` counts only when a new window is made; an open one keeps the service it was given.
  auto* window = view.findChild<FleetReportWindow*>(QString(), Qt::FindDirectChildrenOnly);
  if (!window) {
    window = new FleetReportWindow(view, hub, files, &view);
    window->setAttribute(Qt::WA_DeleteOnClose);
  }
  window->show();
  window->raise();
  window->activateWindow();
  return window;
}

}  // namespace vx
