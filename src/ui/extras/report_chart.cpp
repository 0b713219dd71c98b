#include "ui/extras/report_chart.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>

namespace vx {

namespace {

constexpr int kGap = 8;
constexpr int kMinBarWidth = 160;

int ValueWidth(const QFontMetrics& m, const std::vector<ReportBar>& bars) {
  int widest = m.horizontalAdvance(QStringLiteral("0"));
  for (const ReportBar& b : bars) widest = std::max(widest, m.horizontalAdvance(QString::number(b.value)));
  return widest;
}

}  // namespace

QString ReportBarLabel(const ReportBar& bar) {
  const QString label = QString::fromStdString(bar.label);
  return bar.marked ? QString::fromUtf8(kExpectedMark) + QLatin1Char(' ') + label : label;
}

int ReportBarRowHeight(const QFontMetrics& metrics) { return metrics.height() + 6; }

int ReportBarLabelWidth(const QFontMetrics& metrics, const std::vector<ReportBar>& bars) {
  int widest = 0;
  for (const ReportBar& b : bars) widest = std::max(widest, metrics.horizontalAdvance(ReportBarLabel(b)));
  return widest;
}

int PaintReportBars(QPainter& painter, const QRect& area, const std::vector<ReportBar>& bars, std::size_t first) {
  const QFontMetrics m = painter.fontMetrics();
  const int rowHeight = ReportBarRowHeight(m);
  const int labelWidth = ReportBarLabelWidth(m, bars);
  const int valueWidth = ValueWidth(m, bars);
  int largest = 1;
  for (const ReportBar& b : bars) largest = std::max(largest, b.value);
  const int barLeft = area.left() + labelWidth + kGap;
  const int barSpan = std::max(1, area.right() - valueWidth - kGap - barLeft);
  int drawn = 0;
  for (std::size_t i = first; i < bars.size(); ++i) {
    const int top = area.top() + drawn * rowHeight;
    if (top + rowHeight > area.bottom() + 1) break;
    const ReportBar& b = bars[i];
    const QRect row(area.left(), top, area.width(), rowHeight);
    painter.setPen(Qt::black);
    painter.drawText(QRect(area.left(), top, labelWidth, rowHeight), Qt::AlignLeft | Qt::AlignVCenter,
                     ReportBarLabel(b));
    const int length = static_cast<int>(static_cast<long long>(barSpan) * b.value / largest);
    if (length > 0)
      painter.fillRect(QRect(barLeft, top + 3, length, rowHeight - 6),
                       b.marked ? QColor(0xd9, 0x6c, 0x00) : QColor(0x2f, 0x6f, 0xb3));
    painter.drawText(QRect(row.right() - valueWidth, top, valueWidth, rowHeight), Qt::AlignRight | Qt::AlignVCenter,
                     QString::number(b.value));
    ++drawn;
  }
  return drawn;
}

ReportChart::ReportChart(QWidget* parent) : QWidget(parent) {
  setBackgroundRole(QPalette::Base);
  setAutoFillBackground(true);
}

void ReportChart::SetBars(std::vector<ReportBar> bars) {
  m_bars = std::move(bars);
  updateGeometry();
  resize(std::max(width(), sizeHint().width()), sizeHint().height());
  update();
}

QSize ReportChart::sizeHint() const {
  const QFontMetrics m = fontMetrics();
  const int width = ReportBarLabelWidth(m, m_bars) + kGap + kMinBarWidth + kGap + ValueWidth(m, m_bars) + 2 * kGap;
  return {width, std::max(1, static_cast<int>(m_bars.size())) * ReportBarRowHeight(m) + 2 * kGap};
}

QRect ReportChart::BarRect(int index) const {
  const int rowHeight = ReportBarRowHeight(fontMetrics());
  return {kGap, kGap + index * rowHeight, width() - 2 * kGap, rowHeight};
}

void ReportChart::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  const int rowHeight = ReportBarRowHeight(fontMetrics());
  // Only the rows in sight: a version chart of a large fleet has thousands.
  const int first = std::max(0, (event->rect().top() - kGap) / rowHeight);
  const QRect area(kGap, kGap + first * rowHeight, width() - 2 * kGap,
                   event->rect().bottom() - (kGap + first * rowHeight) + rowHeight);
  PaintReportBars(painter, area, m_bars, static_cast<std::size_t>(first));
}

void ReportChart::mousePressEvent(QMouseEvent* event) {
  const int y = static_cast<int>(event->position().y()) - kGap;
  if (y < 0) return;
  const int index = y / ReportBarRowHeight(fontMetrics());
  if (index < static_cast<int>(m_bars.size())) emit barClicked(index);
}

}  // namespace vx
