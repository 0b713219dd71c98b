#include "ui/extras/drift_history_dialog.h"

#include <QDateTime>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

#include <set>

#include "ui/extras/drift_diff_table.h"

namespace vx {

namespace {

const char kHintText[] = "比較する版を2つ選んでください。";
const char kSameText[] = "2つの版は同じ内容です。";
constexpr std::size_t kBlobShown = 16;

QTableWidgetItem* Cell(const QString& text) {
  auto* item = new QTableWidgetItem(text);
  item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
  return item;
}

}  // namespace

QString DriftTimeText(std::int64_t utcMs) {
  if (utcMs <= 0) return QString();
  return QDateTime::fromMSecsSinceEpoch(utcMs).toLocalTime().toString(QStringLiteral("yyyy/MM/dd hh:mm:ss"));
}

DriftHistoryDialog::DriftHistoryDialog(const DriftCheck& check, std::string termId, std::string machineName,
                                       DriftFileKind kind, QWidget* parent)
    : QDialog(parent), m_check(check), m_termId(std::move(termId)), m_machineName(std::move(machineName)) {
  setObjectName(QStringLiteral("driftHistory"));
  setWindowTitle(QStringLiteral("履歴 - %1 %2")
                     .arg(QString::fromStdString(m_termId), QString::fromUtf8(DriftFileKindText(kind))));
  m_history = m_check.History(m_termId, kind);

  auto* layout = new QVBoxLayout(this);
  auto* split = new QSplitter(Qt::Vertical, this);
  m_versions = new QTableWidget(static_cast<int>(m_history.size()), 3, split);
  m_versions->setObjectName(QStringLiteral("versions"));
  m_versions->setHorizontalHeaderLabels({QStringLiteral("日時"), QStringLiteral("種別"), QStringLiteral("内容")});
  m_versions->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_versions->setSelectionMode(QAbstractItemView::MultiSelection);
  m_versions->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_versions->verticalHeader()->hide();
  m_versions->horizontalHeader()->setStretchLastSection(true);
  for (int r = 0; r < static_cast<int>(m_history.size()); ++r) {
    const DriftVersion& v = m_history[r];
    m_versions->setItem(r, 0, Cell(DriftTimeText(v.atUtcMs)));
    m_versions->setItem(r, 1, Cell(QString::fromUtf8(DriftSourceText(v.source))));
    // The stored content's hash: versions with the same text have the same one.
    m_versions->setItem(r, 2, Cell(QString::fromStdString(v.blob.substr(0, kBlobShown))));
  }
  m_versions->resizeColumnsToContents();
  m_diff = NewDriftDiffTable("historyDiff", split);
  split->addWidget(m_versions);
  split->addWidget(m_diff);
  layout->addWidget(split, 1);
  m_hint = new QLabel(QString::fromUtf8(kHintText), this);
  m_hint->setObjectName(QStringLiteral("hint"));
  layout->addWidget(m_hint);
  auto* buttons = new QDialogButtonBox(this);
  buttons->addButton(QStringLiteral("閉じる"), QDialogButtonBox::RejectRole)->setObjectName(QStringLiteral("close"));
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  connect(m_versions->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &DriftHistoryDialog::OnSelection);
  resize(820, 560);
}

void DriftHistoryDialog::OnSelection() {
  std::set<int> rows;
  for (const QModelIndex& index : m_versions->selectionModel()->selectedRows()) rows.insert(index.row());
  if (rows.size() != 2) {
    FillDriftDiff(m_diff, {});
    m_hint->setText(QString::fromUtf8(kHintText));
    return;
  }
  Compare(*rows.begin(), *rows.rbegin());
}

void DriftHistoryDialog::Compare(int rowA, int rowB) {
  const int count = static_cast<int>(m_history.size());
  if (rowA < 0 || rowB < 0 || rowA >= count || rowB >= count) return;
  // Oldest first: the earlier row is the older version.
  const DriftVersion& older = m_history[std::min(rowA, rowB)];
  const DriftVersion& newer = m_history[std::max(rowA, rowB)];
  const std::vector<DriftKeyRow> rows = m_check.Difference(older.id, newer.id, m_machineName);
  FillDriftDiff(m_diff, rows);
  m_hint->setText(rows.empty() ? QString::fromUtf8(kSameText)
                               : QStringLiteral("%1 → %2: %3 件の相違")
                                     .arg(DriftTimeText(older.atUtcMs), DriftTimeText(newer.atUtcMs))
                                     .arg(rows.size()));
}

}  // namespace vx
