#include "ui/schedule/schedule_panel.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>

#include "schedule/schedule_entry.h"

namespace vx {

SchedulePanel::SchedulePanel(QWidget* parent) : QGroupBox(parent) {
  // Compact: ten of them stand in a window that must fit a 768-pixel screen.
  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(6, 2, 6, 4);
  m_strip = new QFrame(this);
  m_strip->setFixedWidth(12);
  m_strip->setAutoFillBackground(true);
  outer->addWidget(m_strip);
  auto* grid = new QGridLayout;
  grid->setVerticalSpacing(1);
  outer->addLayout(grid, 1);
  auto row = [this, grid](int r, const char* caption) {
    grid->addWidget(new QLabel(QString::fromUtf8(caption), this), r, 0);
    auto* value = new QLabel(this);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    grid->addWidget(value, r, 1);
    return value;
  };
  m_targets = row(0, "対象端末：");
  m_timing = row(1, "実行開始予定日時：");
  m_operation = row(2, "実行処理：");
  m_line1 = row(3, "状態：");
  m_line2 = new QLabel(this);
  grid->addWidget(m_line2, 4, 0, 1, 2);
  SetState(0);
}

QColor SchedulePanel::StateColor(int state) {
  switch (state) {
    case 1: return QColor(220, 255, 255);
    case 2: return QColor(0, 255, 0);
    case 3: return QColor(255, 0, 0);
    case 4: return QColor(80, 80, 255);
    default: return QColor(200, 200, 200);
  }
}

void SchedulePanel::Fill(const ScheduleEntry& entry, int targets) {
  setTitle(QString::asprintf("スケジュール%d(", entry.Number()) + QString::fromStdString(entry.EnabledText()) +
           QStringLiteral(")"));
  m_targets->setText(QString::asprintf("%d台", targets));
  m_timing->setText(QString::fromStdString(entry.TimingText()));
  m_operation->setText(QString::fromStdString(entry.OperationText()));
  const auto [line1, line2] = entry.ResultTexts();
  m_line1->setText(QString::fromStdString(line1));
  m_line2->setText(QString::fromStdString(line2));
  SetState(entry.PanelState());
}

void SchedulePanel::SetState(int state) {
  m_state = state;
  QPalette palette = m_strip->palette();
  palette.setColor(QPalette::Window, StateColor(state));
  m_strip->setPalette(palette);
  m_strip->update();
}

void SchedulePanel::ShowRunning() { m_line1->setText(QStringLiteral("実行中")); }

int ScheduleTargetCountShown(const ScheduleEntry& entry, const ScheduleEntry* other) {
  if (entry.Loaded() && entry.Settings().OperatTiming == ScheduleTiming::kAfterOther)
    return other != nullptr ? other->Targets().Count() : 0;
  return entry.Targets().Count();
}

}  // namespace vx
