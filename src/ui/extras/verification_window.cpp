#include "ui/extras/verification_window.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

#include "app/message_service.h"
#include "db/terminal_records.h"
#include "extras/extras_hub.h"
#include "platform/cp932.h"
#include "platform/file_util.h"
#include "ui/common/command_ids.h"
#include "ui/common/file_dialog_service.h"
#include "ui/extras/verification_model.h"
#include "ui/extras/verification_query_queue.h"
#include "ui/list/terminal_table_model.h"
#include "ui/list/terminal_view.h"
#include "ui/maintenance/maintenance_commands.h"

namespace vx {

namespace {

const char kTitle[] = "検証結果一覧";
const char kRewriteCaption[] = "再書込";
const char kRewriteMixed[] = "種別とファイルが同じ行を選択してください。";
const char kRewriteBusy[] = "他の処理の実行中は再書込できません。\n終了してから実行してください。";
const char kCsvCaption[] = "CSV出力";
const std::string kCsvFailed = "ファイルに書き込めませんでした。\n";
const char kCsvFilter[] = "CSVファイル (*.csv)|*.csv|全てのファイル (*.*)|*.*||";
constexpr int kEncodingUtf8 = 0;

QPushButton* NewButton(const char* text, const char* name, QWidget* parent) {
  auto* b = new QPushButton(QString::fromUtf8(text), parent);
  b->setObjectName(QString::fromUtf8(name));
  return b;
}

// The list's entry of the terminal an entry was written to (alerts and all);
// one built from the entry when the list does not show it.
TerminalEntry ListEntryOf(const VerificationEntry& v, const std::vector<TerminalEntry>& shown) {
  for (const TerminalEntry& e : shown) {
    if (!v.mac.empty() ? e.UserInfo1 == v.mac : (e.UserInfo1.empty() && e.TermID == v.termId && e.IPAddr == v.ip))
      return e;
  }
  TerminalEntry e;
  e.TermID = v.termId;
  e.IPAddr = v.ip;
  e.MachineName = v.model;
  e.UserInfo1 = v.mac;
  return e;
}

}  // namespace

VerificationWindow::VerificationWindow(ExtrasHub& hub, CTerminalView& view, MaintenanceCommands& maintenance,
                                       VerificationQueryQueue& queries, FileDialogService& files, QWidget* parent)
    : QWidget(parent, Qt::Window),
      m_hub(hub),
      m_view(view),
      m_maintenance(maintenance),
      m_queries(queries),
      m_files(files) {
  setWindowTitle(QString::fromUtf8(kTitle));
  setObjectName(QStringLiteral("verificationWindow"));
  auto* layout = new QVBoxLayout(this);

  auto* top = new QHBoxLayout;
  top->addWidget(new QLabel(QStringLiteral("検証結果"), this));
  m_filter = new QComboBox(this);
  m_filter->setObjectName(QStringLiteral("verdictFilter"));
  m_filter->addItem(QStringLiteral("すべて"), -1);
  for (int v = 0; v < kVerdictCount; ++v)
    m_filter->addItem(QString::fromUtf8(VerdictText(static_cast<Verdict>(v))), v);
  m_filter->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  top->addWidget(m_filter);
  top->addSpacing(16);
  m_summary = new QLabel(this);
  m_summary->setObjectName(QStringLiteral("summary"));
  top->addWidget(m_summary, 1);
  layout->addLayout(top);

  m_model = new VerificationModel(this);
  m_table = new QTableView(this);
  m_table->setObjectName(QStringLiteral("table"));
  m_table->setModel(m_model);
  m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
  m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_table->setTextElideMode(Qt::ElideNone);
  m_table->setWordWrap(false);
  m_table->verticalHeader()->hide();
  m_table->horizontalHeader()->setStretchLastSection(false);
  m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  layout->addWidget(m_table, 1);

  m_queryStatus = new QLabel(this);
  m_queryStatus->setObjectName(QStringLiteral("queryStatus"));
  layout->addWidget(m_queryStatus);

  auto* buttons = new QHBoxLayout;
  auto* requery = NewButton("再照会", "requery", this);
  auto* rewrite = NewButton("再書込...", "rewrite", this);
  auto* csv = NewButton("CSV出力...", "csvExport", this);
  m_encoding = new QComboBox(this);
  m_encoding->setObjectName(QStringLiteral("csvEncoding"));
  m_encoding->addItem(QStringLiteral("UTF-8 (BOM付き)"));
  m_encoding->addItem(QStringLiteral("CP932"));
  m_encoding->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  auto* close = NewButton("閉じる", "close", this);
  buttons->addWidget(requery);
  buttons->addWidget(rewrite);
  buttons->addStretch(1);
  buttons->addWidget(m_encoding);
  buttons->addWidget(csv);
  buttons->addSpacing(16);
  buttons->addWidget(close);
  layout->addLayout(buttons);

  connect(requery, &QPushButton::clicked, this, &VerificationWindow::Requery);
  connect(rewrite, &QPushButton::clicked, this, &VerificationWindow::Rewrite);
  connect(csv, &QPushButton::clicked, this, &VerificationWindow::ExportCsv);
  connect(close, &QPushButton::clicked, this, &QWidget::close);
  connect(m_filter, &QComboBox::currentIndexChanged, this, [this] {
    const int v = m_filter->currentData().toInt();
    m_model->SetFilter(v < 0 ? std::nullopt : std::optional<Verdict>(static_cast<Verdict>(v)));
    FitColumns();
  });
  connect(m_model, &VerificationModel::entriesChanged, this, [this] {
    RefreshSummary();
    FitColumns();
  });
  resize(900, 480);
  Reload();
  RefreshQueryStatus();
}

void VerificationWindow::Reload() { m_model->SetEntries(m_hub.Store().ReadVerifications(false)); }

void VerificationWindow::Update(const VerificationEntry& entry) { m_model->Update(entry); }

QString VerificationWindow::SummaryText() const {
  const std::string lost = ExtrasLostRowsText(m_hub.Store().WriteFailures());
  return QString::fromStdString(VerificationSummary(m_model->All()) + (lost.empty() ? "" : "　" + lost));
}

void VerificationWindow::RefreshSummary() { m_summary->setText(SummaryText()); }

void VerificationWindow::RefreshQueryStatus() { m_queryStatus->setText(m_queries.StatusText()); }

void VerificationWindow::FitColumns() {
  // Every value is read whole: the columns take their contents' width.
  m_table->resizeColumnsToContents();
}

std::vector<VerificationEntry> VerificationWindow::SelectedEntries() const {
  std::vector<VerificationEntry> entries;
  std::set<int> rows;
  for (const QModelIndex& index : m_table->selectionModel()->selectedRows()) rows.insert(index.row());
  for (int row : rows)
    if (row >= 0 && row < m_model->rowCount()) entries.push_back(m_model->Shown(row));
  return entries;
}

void VerificationWindow::Requery() {
  std::vector<QueryTarget> targets;
  for (const VerificationEntry& e : SelectedEntries())
    targets.push_back({e.termId, e.model, e.mac, e.ipAddress, e.udpPort});
  if (targets.empty()) return;
  m_queries.Enqueue(targets);
  RefreshQueryStatus();
}

void VerificationWindow::Rewrite() {
  const std::vector<VerificationEntry> selected = SelectedEntries();
  if (selected.empty()) return;
  MessageService& messages = m_view.Messages();
  const bool oneWrite = std::all_of(selected.begin(), selected.end(), [&](const VerificationEntry& e) {
    return e.target == selected.front().target && e.filePath == selected.front().filePath;
  });
  if (!oneWrite) {
    messages.AppMessageBox(1, 1, kRewriteMixed, kRewriteCaption, MB_ICONEXCLAMATION | MB_OK);
    return;
  }
  if (!m_view.FrameEnabled()) {
    messages.AppMessageBox(1, 2, kRewriteBusy, kRewriteCaption, MB_ICONEXCLAMATION | MB_OK);
    return;
  }
  std::vector<TerminalEntry> terminals;
  const std::vector<TerminalEntry>& shown = m_view.Model().Entries();
  for (const VerificationEntry& e : selected) terminals.push_back(ListEntryOf(e, shown));
  const int command = selected.front().target == FirmwareTarget::kBoot ? ID_WRITE_BOOT : ID_WRITE_APP;
  // The command's own confirmation, the guard and the pre-check, with the file of that write.
  m_maintenance.RunFor(command, terminals, true, selected.front().filePath);
}

void VerificationWindow::ExportCsv() {
  SaveFileRequest request;
  request.initialName = m_view.State().programFolder + "検証結果.csv";
  request.defaultExtension = "csv";
  request.filter = kCsvFilter;
  const std::optional<std::string> path = m_files.SaveFile(request);
  if (!path || path->empty()) return;
  const std::string utf8 = VerificationCsv(m_model->ShownEntries());
  const std::string bytes = m_encoding->currentIndex() == kEncodingUtf8 ? "\xEF\xBB\xBF" + utf8 : Utf8ToCp932(utf8);
  if (!WriteFileAtomically(*path, bytes))
    m_view.Messages().AppMessageBox(1, 2, kCsvFailed + *path, kCsvCaption, MB_ICONSTOP | MB_OK);
}

}  // namespace vx
