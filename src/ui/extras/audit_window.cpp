#include "ui/extras/audit_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/message_service.h"
#include "extras/audit_export.h"
#include "extras/extras_store.h"
#include "ui/common/file_dialog_service.h"

namespace vx {

namespace {

constexpr char kCaption[] = "監査ログ";
constexpr char kCheckCaption[] = "改ざん検査";
constexpr char kWriteFailed[] = "ファイルに書き込めませんでした: ";

QString Q(const std::string& text) { return QString::fromStdString(text); }

QString Joined(const std::vector<AuditTarget>& targets, bool ids) {
  QStringList parts;
  for (const AuditTarget& t : targets) parts << Q(ids ? t.termId : t.mac);
  return parts.join(QStringLiteral(", "));
}

}  // namespace

AuditWindow::AuditWindow(AuditTrail& trail, MessageService& messages, FileDialogService& files,
                         std::string programFolder, QWidget* parent)
    : QWidget(parent, Qt::Window),
      m_trail(trail),
      m_messages(messages),
      m_files(files),
      m_programFolder(std::move(programFolder)) {
  setWindowTitle(QString::fromUtf8(kCaption));

  m_period = new QCheckBox(QStringLiteral("期間"), this);
  m_from = new QDateTimeEdit(QDateTime::currentDateTime().addDays(-7), this);
  m_to = new QDateTimeEdit(QDateTime::currentDateTime().addDays(1), this);
  for (QDateTimeEdit* edit : {m_from, m_to}) {
    edit->setDisplayFormat(QStringLiteral("yyyy/MM/dd HH:mm"));
    edit->setCalendarPopup(true);
  }
  m_user = new QLineEdit(this);
  m_user->setPlaceholderText(QStringLiteral("ユーザ"));
  m_operation = new QComboBox(this);
  m_operation->addItem(QStringLiteral("すべての操作"), -1);
  for (const std::int32_t code : AuditOperationCodes())
    m_operation->addItem(QStringLiteral("%1 %2").arg(code).arg(Q(AuditOperationName(code))), code);
  m_termId = new QLineEdit(this);
  m_termId->setPlaceholderText(QStringLiteral("端末ID"));
  auto* search = new QPushButton(QStringLiteral("検索"), this);

  auto* filters = new QHBoxLayout;
  filters->addWidget(m_period);
  filters->addWidget(m_from);
  filters->addWidget(new QLabel(QStringLiteral("～"), this));
  filters->addWidget(m_to);
  filters->addWidget(new QLabel(QStringLiteral("ユーザ"), this));
  filters->addWidget(m_user);
  filters->addWidget(new QLabel(QStringLiteral("操作"), this));
  filters->addWidget(m_operation);
  filters->addWidget(new QLabel(QStringLiteral("端末ID"), this));
  filters->addWidget(m_termId);
  filters->addWidget(search);

  m_table = new QTableWidget(this);
  m_table->setColumnCount(8);
  m_table->setHorizontalHeaderLabels({QStringLiteral("番号"), QStringLiteral("日時"), QStringLiteral("ユーザ"),
                                      QStringLiteral("ホスト"), QStringLiteral("操作"), QStringLiteral("端末数"),
                                      QStringLiteral("端末ID"), QStringLiteral("結果")});
  m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_table->setSelectionMode(QAbstractItemView::SingleSelection);
  m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_table->verticalHeader()->hide();
  m_table->horizontalHeader()->setStretchLastSection(true);
  m_detail = new QPlainTextEdit(this);
  m_detail->setReadOnly(true);
  auto* split = new QSplitter(Qt::Vertical, this);
  split->addWidget(m_table);
  split->addWidget(m_detail);
  split->setStretchFactor(0, 3);
  split->setStretchFactor(1, 2);

  auto* csv = new QPushButton(QStringLiteral("CSV出力..."), this);
  auto* jsonl = new QPushButton(QStringLiteral("JSONL出力..."), this);
  auto* check = new QPushButton(QStringLiteral("改ざん検査"), this);
  auto* anchor = new QPushButton(QStringLiteral("アンカー出力"), this);
  auto* close = new QPushButton(QStringLiteral("閉じる"), this);
  m_checkLabel = new QLabel(this);
  m_count = new QLabel(this);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(m_count);
  buttons->addWidget(m_checkLabel, 1);
  for (QPushButton* b : {csv, jsonl, check, anchor, close}) buttons->addWidget(b);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(filters);
  layout->addWidget(split, 1);
  layout->addLayout(buttons);

  connect(search, &QPushButton::clicked, this, &AuditWindow::Search);
  connect(m_user, &QLineEdit::returnPressed, this, &AuditWindow::Search);
  connect(m_termId, &QLineEdit::returnPressed, this, &AuditWindow::Search);
  connect(m_table, &QTableWidget::itemSelectionChanged, this, &AuditWindow::ShowDetail);
  connect(csv, &QPushButton::clicked, this, &AuditWindow::ExportCsv);
  connect(jsonl, &QPushButton::clicked, this, &AuditWindow::ExportJsonl);
  connect(check, &QPushButton::clicked, this, &AuditWindow::CheckChain);
  connect(anchor, &QPushButton::clicked, this, &AuditWindow::ExportAnchor);
  connect(close, &QPushButton::clicked, this, &QWidget::close);
  resize(1000, 600);
  Search();
}

void AuditWindow::Search() {
  AuditFilter filter;
  if (m_period->isChecked()) {
    filter.fromUtcMs = m_from->dateTime().toMSecsSinceEpoch();
    filter.toUtcMs = m_to->dateTime().toMSecsSinceEpoch();
  }
  filter.user = m_user->text().trimmed().toStdString();
  filter.opCode = m_operation->currentData().toInt();
  filter.termId = m_termId->text().trimmed().toStdString();
  // The exports take the rows of this search, not those written since.
  filter.upToSeq = m_trail.LatestAnchor().seq;
  if (filter.upToSeq == 0) filter.upToSeq = -1;
  m_filter = filter;
  filter.limit = kShownRows + 1;
  m_rows = m_trail.Read(filter);
  const bool cut = m_rows.size() > static_cast<std::size_t>(kShownRows);
  if (cut) m_rows.erase(m_rows.begin());
  m_table->setRowCount(0);
  m_table->setRowCount(static_cast<int>(m_rows.size()));
  for (int r = 0; r < static_cast<int>(m_rows.size()); ++r) {
    const AuditEntry& e = m_rows[static_cast<std::size_t>(r)];
    const QStringList cells = {QString::number(e.seq),
                               Q(e.localTime.substr(0, 19)),
                               Q(e.osUser),
                               Q(e.host),
                               Q(e.opName),
                               QString::number(e.targets.size()),
                               Joined(e.targets, true),
                               Q(AuditOutcomesText(e.outcomes))};
    for (int c = 0; c < cells.size(); ++c) m_table->setItem(r, c, new QTableWidgetItem(cells[c]));
  }
  m_table->resizeColumnsToContents();
  m_count->setText(cut ? QStringLiteral("最新 %1 件を表示").arg(m_rows.size())
                       : QStringLiteral("%1 件").arg(m_rows.size()));
  m_detail->clear();
}

void AuditWindow::ShowDetail() {
  const QList<QTableWidgetItem*> items = m_table->selectedItems();
  if (items.isEmpty()) {
    m_detail->clear();
    return;
  }
  const int row = items.front()->row();
  if (row < 0 || row >= static_cast<int>(m_rows.size())) return;
  const AuditEntry& e = m_rows[static_cast<std::size_t>(row)];
  QStringList lines;
  lines << QStringLiteral("番号: %1").arg(e.seq)
        << QStringLiteral("日時: %1 (UTC %2 ms)").arg(Q(e.localTime)).arg(e.utcMs)
        << QStringLiteral("ユーザ: %1  ホスト: %2  プロセス: %3").arg(Q(e.osUser), Q(e.host)).arg(e.pid)
        << QStringLiteral("操作: %1 %2").arg(e.opCode).arg(Q(e.opName));
  if (e.detail != -1) lines << QStringLiteral("詳細コード: %1").arg(e.detail);
  if (!e.text.empty()) lines << QStringLiteral("内容: %1").arg(Q(e.text));
  lines << QStringLiteral("対象: %1 台").arg(e.targets.size());
  for (const AuditTarget& t : e.targets)
    lines << QStringLiteral("  %1  %2  %3").arg(Q(t.termId), Q(t.mac), Q(t.ip));
  if (!e.outcomes.empty()) lines << QStringLiteral("結果: %1").arg(Q(AuditOutcomesText(e.outcomes)));
  if (!e.changes.empty()) {
    lines << QStringLiteral("変更されたキー: %1").arg(e.changes.size());
    for (const AuditKeyChange& c : e.changes) lines << QStringLiteral("  ") + Q(AuditChangeText(c));
  }
  if (!e.filePath.empty()) lines << QStringLiteral("ファイル: %1").arg(Q(e.filePath));
  if (!e.shaBefore.empty() || !e.shaAfter.empty())
    lines << QStringLiteral("SHA-256 変更前: %1").arg(Q(e.shaBefore))
          << QStringLiteral("SHA-256 変更後: %1").arg(Q(e.shaAfter));
  lines << QStringLiteral("前の行のハッシュ: %1").arg(Q(e.prevHash))
        << QStringLiteral("この行のハッシュ: %1").arg(Q(e.rowHash));
  m_detail->setPlainText(lines.join(QLatin1Char('\n')));
}

void AuditWindow::Export(const char* name, const char* extension, const char* filter, const std::string& bytes) {
  SaveFileRequest request;
  request.initialName = m_programFolder + name;
  request.defaultExtension = extension;
  request.filter = filter;
  const std::optional<std::string> path = m_files.SaveFile(request);
  if (!path || path->empty()) return;
  if (!WriteAuditFile(*path, bytes))
    m_messages.AppMessageBox(1, 2, kWriteFailed + *path, kCaption, MB_ICONSTOP | MB_OK);
}

void AuditWindow::ExportCsv() {
  Export("監査ログ.csv", "csv", "CSVファイル (UTF-8)(*.csv)|*.csv||", AuditCsvBytes(m_trail.Read(m_filter)));
}

void AuditWindow::ExportJsonl() {
  Export("監査ログ.jsonl", "jsonl", "JSON Lines(*.jsonl)|*.jsonl||", AuditJsonlBytes(m_trail.Read(m_filter)));
}

void AuditWindow::CheckChain() {
  const AuditCheckResult result = m_trail.Check();
  // The chain is checked as stored: rows this run could not store are no
  // break in it, but the user is told of them.
  const std::string lost = ExtrasLostRowsText(m_trail.Store().WriteFailures());
  const std::string text = result.Message() + (lost.empty() ? "" : "\n" + lost);
  m_checkLabel->setText(Q(text));
  m_messages.SystemMessageBox(text, kCheckCaption,
                              MB_OK | (!result.ok ? MB_ICONSTOP : lost.empty() ? MB_ICONINFORMATION : MB_ICONEXCLAMATION));
}

void AuditWindow::ExportAnchor() {
  // The newest row as it is now: the chain up to it can be shown intact later.
  Export("監査ログアンカー.txt", "txt", "テキストファイル(*.txt)|*.txt||", m_trail.LatestAnchor().Text());
}

}  // namespace vx
