#pragma once
// The waves of a staged rollout as bars, drawn with QPainter: one bar per wave,
// as high as the wave has phones, stacked from the bottom 失敗 / 保留 / 一致
// (the phones still without a final verdict leave the rest of the bar empty),
// and across each bar the failure threshold as a dashed line at the threshold's
// share of that wave's final verdicts, so a red part that reaches above it
// shows at a glance which wave went over.
#include <QWidget>

#include <vector>

class QPainter;

namespace vx {

struct RolloutChartBar {
  QString label;  // under the bar: 「ｶﾅﾘｱ」, 「第2波」, 「再試行」
  int phones = 0;
  int matched = 0;
  int failed = 0;
  int deferred = 0;
};

// The colours of the three parts (the legend and the tests use them).
QColor RolloutMatchColour();
QColor RolloutFailColour();
QColor RolloutDeferredColour();
QColor RolloutThresholdColour();

// Draws the chart into `area`; the screen and the README's picture share it.
void PaintRolloutChart(QPainter& painter, const QRect& area, const std::vector<RolloutChartBar>& bars,
                       double failPercent);

class RolloutChart : public QWidget {
  Q_OBJECT
 public:
  explicit RolloutChart(QWidget* parent = nullptr);
  void SetBars(std::vector<RolloutChartBar> bars, double failPercent);
  const std::vector<RolloutChartBar>& Bars() const { return m_bars; }
  double FailPercent() const { return m_failPercent; }
  // Where bar `index` stands (its full height, phones without verdict included).
  QRect BarRect(int index) const;
  QSize sizeHint() const override { return {520, 220}; }
  QSize minimumSizeHint() const override { return {240, 160}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::vector<RolloutChartBar> m_bars;
  double m_failPercent = 0.0;
};

// The geometry shared by the painter and BarRect.
struct RolloutChartLayout {
  QRect plot;       // the bars' area
  int barWidth = 0;
  int step = 0;     // from one bar's left to the next
  int largest = 1;  // phones of the tallest bar
  QRect Bar(int index, int phones) const;
};
RolloutChartLayout LayOutRolloutChart(const QFontMetrics& metrics, const QRect& area,
                                      const std::vector<RolloutChartBar>& bars);

}  // namespace vx
