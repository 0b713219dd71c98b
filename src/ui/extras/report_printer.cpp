#include "ui/extras/report_printer.h"

#include <QFileInfo>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>

#include <algorithm>

#include "ui/extras/report_chart.h"

namespace vx {

namespace {

constexpr double kBodyPoints = 8.0;
constexpr double kMinPoints = 4.5;

// Column widths for the rows that will be printed, at the painter's font.
std::vector<int> ColumnWidths(const QFontMetrics& m, const ReportTable& table, std::size_t rows) {
  std::vector<int> widths;
  for (const std::string& h : table.header) widths.push_back(m.horizontalAdvance(QString::fromStdString(h)));
  for (std::size_t r = 0; r < rows && r < table.rows.size(); ++r)
    for (std::size_t c = 0; c < table.rows[r].size() && c < widths.size(); ++c)
      widths[c] = std::max(widths[c], m.horizontalAdvance(QString::fromStdString(table.rows[r][c])));
  const int pad = m.horizontalAdvance(QStringLiteral("  "));
  for (int& w : widths) w += pad;
  return widths;
}

// Draws the table from `top`; returns the y below it.
int PaintTable(QPainter& p, const QRect& page, int top, const ReportTable& table) {
  QFont font = p.font();
  const int lineHeight = QFontMetrics(font).height() + QFontMetrics(font).height() / 4;
  const int fitting = std::max(0, (page.bottom() - top) / lineHeight - 2);  // header and the closing line
  const std::size_t rows = std::min<std::size_t>(table.rows.size(), static_cast<std::size_t>(fitting));
  std::vector<int> widths = ColumnWidths(QFontMetrics(font), table, rows);
  int total = 0;
  for (int w : widths) total += w;
  // A table wider than the page is printed smaller rather than cut.
  if (total > page.width()) {
    const double scale = static_cast<double>(page.width()) / total;
    font.setPointSizeF(std::max(kMinPoints, font.pointSizeF() * scale));
    p.setFont(font);
    widths = ColumnWidths(QFontMetrics(font), table, rows);
  }
  const auto line = [&](const std::vector<std::string>& cells, int y, bool header) {
    int x = page.left();
    for (std::size_t c = 0; c < widths.size(); ++c) {
      const QString text = c < cells.size() ? QString::fromStdString(cells[c]) : QString();
      const bool right = !header && c < table.numeric.size() && table.numeric[c];
      p.drawText(QRect(x, y, widths[c] - QFontMetrics(p.font()).horizontalAdvance(QLatin1Char(' ')), lineHeight),
                 (right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter, text);
      x += widths[c];
    }
  };
  int y = top;
  QFont bold = p.font();
  bold.setBold(true);
  const QFont plain = p.font();
  p.setFont(bold);
  line(table.header, y, true);
  p.setFont(plain);
  y += lineHeight;
  p.drawLine(page.left(), y, page.right(), y);
  for (std::size_t r = 0; r < rows; ++r, y += lineHeight) line(table.rows[r], y, false);
  if (rows < table.rows.size()) {
    p.drawText(QRect(page.left(), y, page.width(), lineHeight), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("ほか %1 行").arg(table.rows.size() - rows));
    y += lineHeight;
  }
  font.setPointSizeF(kBodyPoints);
  p.setFont(font);
  return y + lineHeight / 2;
}

void PaintPage(QPainter& p, const QRect& page, const std::string& heading, const ReportPage& report) {
  QFont font = p.font();
  font.setPointSizeF(14);
  font.setBold(true);
  p.setFont(font);
  const int titleHeight = QFontMetrics(font).height();
  p.drawText(QRect(page.left(), page.top(), page.width(), titleHeight), Qt::AlignLeft | Qt::AlignVCenter,
             QString::fromStdString(heading + "　" + report.title));
  font.setPointSizeF(kBodyPoints);
  font.setBold(false);
  p.setFont(font);
  const int lineHeight = QFontMetrics(font).height() * 5 / 4;
  int y = page.top() + titleHeight + lineHeight / 2;
  p.drawText(QRect(page.left(), y, page.width(), lineHeight), Qt::AlignLeft | Qt::AlignVCenter,
             QString::fromStdString(report.summary));
  y += lineHeight * 3 / 2;

  // The chart takes at most two fifths of the page.
  const int rowHeight = ReportBarRowHeight(p.fontMetrics());
  const int chartRows = std::min<int>(static_cast<int>(report.bars.size()), page.height() * 2 / 5 / rowHeight);
  const int drawn = PaintReportBars(p, QRect(page.left(), y, page.width(), chartRows * rowHeight), report.bars);
  y += drawn * rowHeight;
  if (drawn < static_cast<int>(report.bars.size())) {
    p.drawText(QRect(page.left(), y, page.width(), lineHeight), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("ほか %1 本").arg(report.bars.size() - static_cast<std::size_t>(drawn)));
    y += lineHeight;
  }
  y += lineHeight;
  for (const ReportTable& table : report.tables) {
    if (y + 3 * lineHeight > page.bottom()) break;
    y = PaintTable(p, page, y, table);
  }
}

}  // namespace

bool PrintReportPdf(const std::string& path, const std::string& heading, const std::vector<ReportPage>& pages) {
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(QString::fromStdString(path));
  printer.setPageSize(QPageSize(QPageSize::A4));
  printer.setPageOrientation(QPageLayout::Portrait);
  printer.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
  printer.setDocName(QString::fromStdString(heading));
  QPainter painter;
  if (!painter.begin(&printer)) return false;
  const QRect page = printer.pageLayout().paintRectPixels(printer.resolution()).translated(
      -printer.pageLayout().paintRectPixels(printer.resolution()).topLeft());
  for (std::size_t i = 0; i < pages.size(); ++i) {
    if (i > 0 && !printer.newPage()) return false;
    PaintPage(painter, page, heading, pages[i]);
  }
  return painter.end() && QFileInfo(QString::fromStdString(path)).size() > 0;
}

}  // namespace vx
