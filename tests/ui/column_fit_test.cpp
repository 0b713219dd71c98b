// Column widths in the font the list really uses (IPA P Gothic standing in for
// the reference font): no value the tool writes into a column, and no header,
// is cut off.
#include <QFontInfo>
#include <QHeaderView>
#include <QStyle>
#include <QStyleOptionViewItem>

#include "app/codes.h"
#include "ui/common/app_look.h"
#include "ui/list/column_fit.h"
#include "view_fixture.h"

namespace vx {
namespace {

// The look is set before any window exists, as the program does.
class ColumnFitTest : public test::ViewFixture {
 public:
  static void SetUpTestSuite() { ASSERT_TRUE(ApplyAppLook(*qApp)); }
};

// Pixels Qt leaves for the text of a cell, as its item view style draws it.
int TextRoom(const QTableView& view, const QModelIndex& index) {
  QStyleOptionViewItem option;
  option.initFrom(&view);
  option.rect = view.visualRect(index);
  option.features = QStyleOptionViewItem::HasDisplay;
  option.text = index.data().toString();
  option.font = view.font();
  const QRect textRect = view.style()->subElementRect(QStyle::SE_ItemViewItemText, &option, &view);
  return textRect.width() - 2 * (view.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &view) + 1);
}

TEST_F(ColumnFitTest, NoStandardValueOrHeaderIsElidedInTheRealFont) {
  EXPECT_TRUE(QFontInfo(view->font()).family().contains(QStringLiteral("IPA")))
      << QFontInfo(view->font()).family().toStdString();
  Insert({{"1001", "192.168.001.010", test::Ole(2026, 12, 28, 23, 58), "AA:BB:CC:DD:EE:FF", 17, 2},
          {"1002", "255.255.255.255", test::Ole(2000, 8, 8, 8, 8), "00:00:00:00:00:00", 15, 99},
          {"1003", "000.000.000.000", test::Ole(2024, 1, 1, 0, 0), "FF:FF:FF:FF:FF:FF", 16, 6},
          {"1004", "100.100.100.100", test::Ole(2024, 1, 1, 0, 0), "", 25, 5},
          {"1005", "010.010.010.010", test::Ole(2024, 1, 1, 0, 0), "", 13, 0}});
  Exec("UPDATE TermInfo SET TermIDAlert = 1, IPAddrAlert = 1, Regist = 2 WHERE ID = 1");
  Exec("UPDATE TermInfo SET Regist = 1, TermEntryType = 0 WHERE ID = 2");
  // Every column, sorted by the result date so that its header carries the marker.
  Exec("UPDATE ListCondInfo SET ColTermID = 1, ColEntryKind = 1, ColIPAddr = 1, ColVendorInfo = 1,"
       " ColMachineName = 1, ColMachineType = 1, ColBootVer = 1, ColApliVer = 1, ColUserInfo1 = 1,"
       " ColUserInfo2 = 1, ColSipSvrEntry = 1, ColEntryDate = 1, ColEntryTime = 1, ColAlert = 1,"
       " ColResultDate = 1, SortColNo = 16, SortDirect = 2");
  view->OnInitialUpdate();
  frame->show();
  ASSERT_EQ(view->Model().rowCount(), 5);
  ASSERT_EQ(view->Model().columnCount(), 16);

  const QFontMetrics metrics = view->fontMetrics();
  const int headerMargin = 2 * view->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, view);
  for (int column = 0; column < 16; ++column) {
    const QString header = view->Model().headerData(column, Qt::Horizontal).toString();
    SCOPED_TRACE(header.toStdString());
    const int width = view->horizontalHeader()->sectionSize(column);
    const ListColumn kind = view->Model().Columns()[column];
    // The column table's formula stays the least width.
    EXPECT_GE(width, ColumnWidth(kind, header.toStdString()));
    EXPECT_LE(metrics.horizontalAdvance(header) + headerMargin, width);
    for (int row = 0; row < 5; ++row) {
      const QModelIndex index = view->Model().index(row, column);
      const QString text = index.data().toString();
      EXPECT_LE(metrics.horizontalAdvance(text), TextRoom(*view, index)) << text.toStdString();
    }
  }
}

TEST(ColumnFit, EveryResultLabelFitsTheResultColumn) {
  ASSERT_TRUE(ApplyAppLook(*qApp));
  QTableView table;
  const QFontMetrics metrics = table.fontMetrics();
  const ColumnMargins margins = MarginsOf(table);
  const int width = FittedColumnWidth(ListColumn::Result, "処理結果▼◇", metrics, margins);
  for (int kind = 0; kind <= 25; ++kind)
    for (int code = 0; code <= 10; ++code) {
      const QString text = QString::fromStdString(ResultText(kind, code));
      EXPECT_LE(metrics.horizontalAdvance(text) + margins.cell, width) << text.toStdString();
    }
}

}  // namespace
}  // namespace vx
