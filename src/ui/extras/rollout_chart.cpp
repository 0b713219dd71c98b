/*
 * Turns per-wave counts into a stacked bar chart. One layout function measures the text and fixes
 * the plot area, the slot width and the scale; the painter and BarRect both go through it, so a
 * reported rectangle matches the drawn outline. SetBars stores the data and asks for a repaint,
 * and painting works from that stored copy alone.
 */
#include "ui/extras/rollout_chart.h"

#include <QPaintEvent>
#include <QPainter>

#include <algorithm>

namespace vx {

namespace {

constexpr int kGap = 8;
constexpr int kMaxBarWidth = 56;
constexpr int kLegendBox = 10;

}  // namespace

QColor RolloutMatchColour() { return {0x3c, 0x9a, 0x4a}; }
QColor RolloutFailColour() { return {0xd0, 0x30, 0x2a}; }
QColor RolloutDeferredColour() { return {0xe8, 0xb4, 0x20}; }
QColor RolloutThresholdColour() { return {0x20, 0x20, 0x20}; }

QRect RolloutChartLayout::Bar(int index, int phones) const {
  // Linear against the tallest wave and rounded down: a plot 200 pixels high with largest 20 gives
  // 5 phones 50 pixels. The product is taken in 64 bits, and the divisor is kept at 1 or more.
  const int height = static_cast<int>(static_cast<long long>(plot.height()) * phones / std::max(1, largest));
  // QRect::bottom() is top + height - 1, so the + 1 puts the bar's last pixel row on the plot's
  // last row. The bar is centred in its step.
  return {plot.left() + index * step + (step - barWidth) / 2, plot.bottom() + 1 - height, barWidth, height};
}

RolloutChartLayout LayOutRolloutChart(const QFontMetrics& metrics, const QRect& area,
                                      const std::vector<RolloutChartBar>& bars) {
  RolloutChartLayout layout;
  const int line = metrics.height();
  // The left margin starts at the width of "0" and grows to the widest count, so the axis labels
  // fit even without bars.
  int axis = metrics.horizontalAdvance(QStringLiteral("0"));
  for (const RolloutChartBar& b : bars) {
    layout.largest = std::max(layout.largest, b.phones);
    axis = std::max(axis, metrics.horizontalAdvance(QString::number(b.phones)));
  }
  // Legend on top; the wave's name and its count of phones below each bar.
  layout.plot = QRect(area.left() + axis + kGap, area.top() + line + kGap + line / 2, 0, 0);
  // setRight and setBottom move one edge and leave the top left corner where it is; two text lines
  // stay free below the bars.
  layout.plot.setRight(area.right() - kGap);
  layout.plot.setBottom(area.bottom() - 2 * line - kGap);
  // An empty chart still counts as one slot, which avoids a division by zero.
  const int count = std::max(1, static_cast<int>(bars.size()));
  layout.step = std::max(1, layout.plot.width() / count);
  // Two thirds of the step, within limits: 600 pixels for 4 bars give step 150 and a bar cut to
  // 56, for 20 bars step 30 and a bar of 20.
  layout.barWidth = std::max(2, std::min(kMaxBarWidth, layout.step * 2 / 3));
  return layout;
}

void PaintRolloutChart(QPainter& painter, const QRect& area, const std::vector<RolloutChartBar>& bars,
                       double failPercent) {
  const QFontMetrics m = painter.fontMetrics();
  const RolloutChartLayout layout = LayOutRolloutChart(m, area, bars);
  const QRect& plot = layout.plot;
  painter.save();

  // Legend.
  int x = area.left() + kGap;
  const int legendTop = area.top();
  const struct {
    QColor colour;
    const char* text;
    bool line;
  } legend[] = {{RolloutMatchColour(), "一致", false},
                {RolloutFailColour(), "失敗", false},
                {RolloutDeferredColour(), "保留", false},
                {RolloutThresholdColour(), "失敗閾値", true}};
  for (const auto& item : legend) {
    const QString text = QString::fromUtf8(item.text);
    const int mid = legendTop + m.height() / 2;
    if (item.line) {
      painter.setPen(QPen(item.colour, 2, Qt::DashLine));
      painter.drawLine(x, mid, x + 2 * kLegendBox, mid);
      x += 2 * kLegendBox + 4;
    } else {
      painter.fillRect(QRect(x, mid - kLegendBox / 2, kLegendBox, kLegendBox), item.colour);
      x += kLegendBox + 4;
    }
    painter.setPen(Qt::black);
    painter.drawText(QRect(x, legendTop, m.horizontalAdvance(text) + 2, m.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     text);
    x += m.horizontalAdvance(text) + 2 * kGap;
  }

  // Axis: zero and the tallest wave.
  painter.setPen(QColor(0x90, 0x90, 0x90));
  painter.drawLine(plot.left(), plot.bottom(), plot.right(), plot.bottom());
  painter.drawLine(plot.left(), plot.top(), plot.left(), plot.bottom());
  painter.setPen(Qt::black);
  // Undoes the layout's sum for plot.left(), which leaves the width measured for the axis labels.
  const int axisWidth = plot.left() - kGap - area.left();
  painter.drawText(QRect(area.left(), plot.bottom() - m.height() / 2, axisWidth, m.height()),
                   Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("0"));
  // Without bars `largest` is only its default of 1, so no top label is drawn.
  if (!bars.empty())
    painter.drawText(QRect(area.left(), plot.top() - m.height() / 2, axisWidth, m.height()),
                     Qt::AlignRight | Qt::AlignVCenter, QString::number(layout.largest));

  for (std::size_t i = 0; i < bars.size(); ++i) {
    const RolloutChartBar& b = bars[i];
    const int index = static_cast<int>(i);
    const QRect whole = layout.Bar(index, b.phones);
    painter.setPen(QColor(0xb0, 0xb0, 0xb0));
    painter.drawRect(whole.adjusted(0, 0, -1, -1));  // the outline: phones without a verdict yet
    // Stacked from the bottom: 失敗, 保留, 一致.
    int below = 0;
    // Each part fills the gap between two heights measured from the bottom, so rounding does not
    // add up and the parts meet. With a plot of 100 and largest 7, 1 failed and 3 deferred end at
    // 14 and 57.
    for (const auto& part : {std::pair{b.failed, RolloutFailColour()}, std::pair{b.deferred, RolloutDeferredColour()},
                             std::pair{b.matched, RolloutMatchColour()}}) {
      if (part.first <= 0) continue;
      const QRect upTo = layout.Bar(index, below + part.first);
      const QRect base = layout.Bar(index, below);
      painter.fillRect(QRect(upTo.left(), upTo.top(), upTo.width(), base.top() - upTo.top()), part.second);
      below += part.first;
    }
    // The threshold: its share of the wave's final verdicts.
    const int verdicts = b.matched + b.failed;
    if (verdicts > 0) {
      // Same base line and scale as Bar: 20 verdicts at 10% are 2 phones, which is 20 pixels up in
      // a plot of 200 with largest 20. Without verdicts there is no share to mark.
      const int y = plot.bottom() + 1 -
                    static_cast<int>(plot.height() * (verdicts * failPercent / 100.0) / std::max(1, layout.largest));
      painter.setPen(QPen(RolloutThresholdColour(), 2, Qt::DashLine));
      painter.drawLine(whole.left() - 4, y, whole.right() + 4, y);
    }
    painter.setPen(Qt::black);
    const QRect label(plot.left() + index * layout.step, plot.bottom() + 2, layout.step, m.height());
    painter.drawText(label, Qt::AlignHCenter | Qt::AlignTop, b.label);
    painter.drawText(label.translated(0, m.height()), Qt::AlignHCenter | Qt::AlignTop,
                     QStringLiteral("%1台").arg(b.phones));
  }
  painter.restore();
}

RolloutChart::RolloutChart(QWidget* parent) : QWidget(parent) {
  setBackgroundRole(QPalette::Base);
  // The painter never clears its area, so the widget has to fill the background before each paint.
  setAutoFillBackground(true);
  setObjectName(QStringLiteral("rolloutChart"));
}

void RolloutChart::SetBars(std::vector<RolloutChartBar> bars, double failPercent) {
  m_bars = std::move(bars);
  m_failPercent = failPercent;
  update();
}

QRect RolloutChart::BarRect(int index) const {
  if (index < 0 || index >= static_cast<int>(m_bars.size())) return {};
  // The margins must stay equal to those in paintEvent, or the rectangle drifts from the drawn
  // bar.
  const RolloutChartLayout layout = LayOutRolloutChart(fontMetrics(), rect().adjusted(kGap, kGap, -kGap, -kGap), m_bars);
  return layout.Bar(index, m_bars[static_cast<std::size_t>(index)].phones);
}

void RolloutChart::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  PaintRolloutChart(painter, rect().adjusted(kGap, kGap, -kGap, -kGap), m_bars, m_failPercent);
}

}  // namespace vx
