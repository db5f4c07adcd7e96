/*
 * Checks on a live grid of 600 rows that heights follow the wrapped text of the rows on screen.
 * The test paints, reads heights, then scrolls sideways and down to see which moves lead to a new
 * measurement.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QStandardItemModel>

#include "gui/common/AutoHeightGrid.h"

namespace kalvix::gui::test {
namespace {

// repaint() draws at once; processEvents() then delivers what the paint posted, so heights can be
// read right after.
void paintNow(QWidget& widget) {
  widget.repaint();
  QApplication::processEvents();
}

TEST(AutoHeightGrid, RowsOnScreenGrowToTheirWrappedText) {
  const QString longText = "uma descrição longa que ocupa várias linhas na coluna estreita da grade";
  QStandardItemModel model(600, 2);
  for (int r = 0; r < 600; ++r) {
    model.setItem(r, 0, new QStandardItem(QString::number(r)));
    // One long row starts on screen, the other lies far below the 300 pixel viewport.
    model.setItem(r, 1, new QStandardItem(r == 0 || r == 590 ? longText : QString("curta")));
  }
  AutoHeightGrid grid;
  grid.setModel(&model);
  grid.resize(150, 300);  // narrower than its columns: it scrolls sideways
  grid.setColumnWidth(0, 40);
  grid.setColumnWidth(1, 150);
  grid.show();
  paintNow(grid);

  const int base = grid.verticalHeader()->defaultSectionSize();
  const QFontMetrics metrics(grid.font());
  // The text wraps in the column width less 4 pixels, and the row adds 4 to its height.
  const int wrapped = metrics.boundingRect(QRect(0, 0, 150 - 4, base), Qt::TextWordWrap, longText).height();
  ASSERT_GT(wrapped, 2 * metrics.lineSpacing()) << "the text must wrap onto three lines or more";
  EXPECT_EQ(grid.rowHeight(0), wrapped + 4);
  EXPECT_EQ(grid.rowHeight(1), base) << "a row that fits keeps the default height";
  EXPECT_EQ(grid.rowHeight(590), base) << "rows off screen are not measured";

  // A scroll that moves no row (sideways) leaves the heights alone.
  grid.setRowHeight(0, 50);
  paintNow(grid);
  // Without a sideways range the scroll below would move nothing and prove nothing.
  ASSERT_GT(grid.horizontalScrollBar()->maximum(), 0);
  grid.horizontalScrollBar()->setValue(grid.horizontalScrollBar()->maximum());
  paintNow(grid);
  EXPECT_EQ(grid.rowHeight(0), 50);

  // Scrolling down measures the rows that come on screen.
  grid.scrollTo(model.index(590, 1), QAbstractItemView::PositionAtTop);
  paintNow(grid);
  EXPECT_EQ(grid.rowHeight(590), wrapped + 4);
}

}  // namespace
}  // namespace kalvix::gui::test
