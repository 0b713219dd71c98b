#include "ui/schedule/schedule_result_dialog.h"

#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "schedule/schedule_entry.h"

namespace vx {

ScheduleResultDialog::ScheduleResultDialog(ScheduleEntry& entry, QWidget* parent) : QDialog(parent) {
  setWindowTitle(QString::asprintf("スケジュール実行結果確認（スケジュール%d）", entry.Number()));
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  entry.ReadResult();
  entry.ReadResultTargets();

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("対象端末処理結果一覧"), this));
  m_table = new QTableWidget(0, 5, this);
  m_table->setHorizontalHeaderLabels({QStringLiteral("端末ID"), QStringLiteral("IPアドレス"),
                                      QStringLiteral("MACアドレス"), QStringLiteral("機器名称"),
                                      QStringLiteral("処理結果")});
  const int widths[] = {70, 120, 120, 250, 200};
  for (int c = 0; c < 5; ++c) m_table->setColumnWidth(c, widths[c]);
  m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_table->verticalHeader()->hide();
  const auto& items = entry.ResultTargets().Items();
  m_table->setRowCount(static_cast<int>(items.size()));
  for (int r = 0; r < static_cast<int>(items.size()); ++r) {
    const ScheduleTarget& t = items[static_cast<std::size_t>(r)];
    const std::string cells[] = {t.termId, t.ipAddr, t.macAddr, t.machineName, ResultCodeText(t.result)};
    for (int c = 0; c < 5; ++c) m_table->setItem(r, c, new QTableWidgetItem(QString::fromStdString(cells[c])));
  }
  layout->addWidget(m_table, 1);

  const ScheduleResultSummary& s = entry.Result();
  std::string operation = ScheduleOperationName(s.ProcessKind);
  const QString values[7] = {QString::fromStdString(s.BeginDate),
                             QString::fromStdString(s.ScheduleDate),
                             QString::fromStdString(operation),
                             QString::asprintf("%d台", static_cast<int>(items.size())),
                             QString::asprintf("%d台", s.SuccessTermNum),
                             QString::asprintf("%d台", s.ErrorTermNum),
                             QString::asprintf("%d台", s.CancelTermCount)};
  const char* captions[7] = {"実行開始予定日時：", "実行開始日時：", "実行処理：", "対象端末：",
                             "正常終了：",         "エラー：",       "キャンセル："};
  auto* grid = new QGridLayout;
  for (int i = 0; i < 7; ++i) {
    grid->addWidget(new QLabel(QString::fromUtf8(captions[i]), this), i, 0);
    m_summary[i] = new QLabel(values[i], this);
    grid->addWidget(m_summary[i], i, 1);
  }
  layout->addLayout(grid);
  auto* close = new QPushButton(QStringLiteral("閉じる"), this);
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  layout->addWidget(close, 0, Qt::AlignRight);
  resize(820, 480);
}

}  // namespace vx
