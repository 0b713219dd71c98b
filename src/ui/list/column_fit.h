#pragma once
// Column widths of the terminal list in the font the list really uses. The
// width formulas of the column table were made for a reference font whose
// half-width digit is 6 pixels wide (a 9-point Japanese P Gothic at 96 dpi);
// in a wider font they would cut the values off. A column is therefore the
// formula's width scaled by the real font's digit width, and never narrower
// than its header or than any value the tool itself writes into it (an IP
// address, a result label, a date), so that none of those is elided.
#include <string>
#include <vector>

#include "ui/list/list_columns.h"

class QFontMetrics;
class QWidget;

namespace vx {

// Half-width digit of the reference font, in pixels.
constexpr int kReferenceDigitWidth = 6;

// Texts that bound what the tool writes into a column: every label it can
// show, and for digit fields each digit in every place (so the widest digit
// of a proportional font is covered). Empty for columns of free text from the
// terminals (vendor, versions, user information).
std::vector<std::string> StandardCellTexts(ListColumn column);

// Pixels a cell and a header section take besides their text.
struct ColumnMargins {
  int cell = 0;
  int header = 0;
};
// The margins that `view`'s style gives its cells and header sections.
ColumnMargins MarginsOf(const QWidget& view);

int FittedColumnWidth(ListColumn column, const std::string& headerText, const QFontMetrics& metrics,
                      const ColumnMargins& margins);

}  // namespace vx
