#pragma once
// The bars of a report tab, drawn with QPainter: one row per bar, the label
// whole on the left (the widget is as wide as the longest label needs, so no
// label is ever cut), the bar, and the number right-aligned at the right edge.
// A click on a row tells which bar it was.
#include <QWidget>

#include <vector>

#include "extras/report_tables.h"

class QPainter;

namespace vx {

// Draws `bars` from `first` into `area`, as many whole rows as fit; returns how
// many it drew. The screen and the PDF share it.
int PaintReportBars(QPainter& painter, const QRect& area, const std::vector<ReportBar>& bars, std::size_t first = 0);
// The height of one row and the width the labels need, in the painter's font.
int ReportBarRowHeight(const QFontMetrics& metrics);
int ReportBarLabelWidth(const QFontMetrics& metrics, const std::vector<ReportBar>& bars);
// The label as drawn: marked bars carry the mark in front.
QString ReportBarLabel(const ReportBar& bar);

class ReportChart : public QWidget {
  Q_OBJECT
 public:
  explicit ReportChart(QWidget* parent = nullptr);
  void SetBars(std::vector<ReportBar> bars);
  const std::vector<ReportBar>& Bars() const { return m_bars; }
  // The rectangle of bar `index`, in widget coordinates (tests click it).
  QRect BarRect(int index) const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 signals:
  void barClicked(int index);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  std::vector<ReportBar> m_bars;
};

}  // namespace vx
