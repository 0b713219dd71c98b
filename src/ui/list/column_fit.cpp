#include "ui/list/column_fit.h"

#include <QFontMetrics>
#include <QStyle>
#include <QWidget>

#include <algorithm>
#include <cmath>

#include "app/codes.h"

namespace vx {

namespace {

// `pattern` with every "9" replaced by `digit`.
std::string WithDigit(const char* pattern, char digit) {
  std::string text = pattern;
  std::replace(text.begin(), text.end(), '9', digit);
  return text;
}

std::vector<std::string> EveryDigit(const char* pattern) {
  std::vector<std::string> texts;
  for (char d = '0'; d <= '9'; ++d) texts.push_back(WithDigit(pattern, d));
  return texts;
}

}  // namespace

std::vector<std::string> StandardCellTexts(ListColumn column) {
  switch (column) {
    case ListColumn::IpAddr: return EveryDigit("999.999.999.999");
    case ListColumn::Result: {
      std::vector<std::string> texts;
      // Every kind label with every code label; 99 stands for the unknown ones.
      for (int kind = 0; kind <= 20; ++kind)
        for (int code : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 99}) texts.push_back(ResultText(kind == 20 ? 99 : kind, code));
      return texts;
    }
    case ListColumn::ResultDate: return EveryDigit(" 9999/99/99 99:99");
    case ListColumn::EntryKind: return {"仮登録", "運用中"};
    case ListColumn::MacAddr: {
      std::vector<std::string> texts = EveryDigit("99:99:99:99:99:99");
      for (char h = 'A'; h <= 'F'; ++h) {
        std::string text = "99:99:99:99:99:99";
        std::replace(text.begin(), text.end(), '9', h);
        texts.push_back(text);
      }
      return texts;
    }
    case ListColumn::SipEntry: return {"ﾌﾟﾗｲﾏﾘ", "ｾｶﾝﾀﾞﾘ", "未登録"};
    case ListColumn::EntryDate: return EveryDigit(" 9999/99/99");
    case ListColumn::EntryTime: return EveryDigit(" 99：99");
    case ListColumn::Alert:
      return {"端末ID異常/IPｱﾄﾞﾚｽ異常", "端末ID異常/－－－－－ ", "－－－－－/IPｱﾄﾞﾚｽ異常", "－－－－－/－－－－－ "};
    default: return {};
  }
}

ColumnMargins MarginsOf(const QWidget& view) {
  const QStyle* style = view.style();
  ColumnMargins m;
  // An item's text is inset by the focus frame margin plus one on each side;
  // the grid line takes one more pixel.
  m.cell = 2 * (style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &view) + 1) + 1;
  m.header = 2 * style->pixelMetric(QStyle::PM_HeaderMargin, nullptr, &view) + 2;
  return m;
}

int FittedColumnWidth(ListColumn column, const std::string& headerText, const QFontMetrics& metrics,
                      const ColumnMargins& margins) {
  const double digit = metrics.horizontalAdvance(QStringLiteral("0123456789")) / 10.0;
  const double scale = std::max(1.0, digit / kReferenceDigitWidth);
  int width = static_cast<int>(std::ceil(ColumnWidth(column, headerText) * scale));
  width = std::max(width, metrics.horizontalAdvance(QString::fromStdString(headerText)) + margins.header);
  for (const std::string& text : StandardCellTexts(column))
    width = std::max(width, metrics.horizontalAdvance(QString::fromStdString(text)) + margins.cell);
  return width;
}

}  // namespace vx
