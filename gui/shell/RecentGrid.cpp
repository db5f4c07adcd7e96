/*
 * Fills and paints the fixed-size list of recent queries and turns the user's choice of a name
 * into signals. setNames writes into items the constructor created once; a change of current cell
 * or a double click reads the text back through cellText and emits it, leaving out the title row.
 * The installed delegate decides who paints the cells: setOwnerDrawn swaps it, and ownerDrawn asks
 * for its type instead of keeping a flag.
 */
#include "gui/shell/RecentGrid.h"

#include <QHeaderView>
#include <QPainter>

#include "gui/common/Text.h"

namespace kalvix::gui {

namespace {
constexpr int kTextOffset = 2;
}

RecentGrid::RecentGrid(QWidget* parent) : QTableWidget(kRecentRows, 1, parent) {
  setObjectName("sgUltimas");
  horizontalHeader()->hide();
  verticalHeader()->hide();
  setShowGrid(false);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectItems);
  setColumnWidth(0, kRecentWidth);
  for (int row = 0; row < kRecentRows; ++row) {
    setRowHeight(row, kRecentRowHeight);
    auto* item = new QTableWidgetItem;
    // The title row is fixed: it can be neither selected nor double-clicked.
    item->setFlags(row == 0 ? Qt::ItemIsEnabled : Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    setItem(row, 0, item);
  }
  item(0, 0)->setText(QString::fromUtf8(kRecentTitle));
  // With both scroll bars off the grid must hold every row: 15 rows of 25 pixels make 375, plus
  // the frame on both sides.
  setFixedSize(kRecentWidth + 2 * frameWidth(), kRecentRows * kRecentRowHeight + 2 * frameWidth());
  setOwnerDrawn(true);

  connect(this, &QTableWidget::currentCellChanged, this, [this](int row, int, int, int) {
    // The row is -1 when no cell is current, so this test drops that case as well as the title.
    if (row >= 1) emit cellChosen(cellText(row));
  });
  connect(this, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
    if (row >= 1) emit rerunRequested(cellText(row));
  });
}

void RecentGrid::setNames(const std::vector<std::string>& names) {
  // Row 1 takes names[0] and row 14 names[13]; rows past the end of the list are emptied, so a
  // shorter list leaves no old names behind.
  for (int row = 1; row < kRecentRows; ++row) {
    const auto index = static_cast<std::size_t>(row - 1);
    const QString name = index < names.size() ? qs(names[index]) : QString();
    item(row, 0)->setText(name);
    item(row, 0)->setToolTip(name);  // long names are cut at the grid's edge
  }
}

QString RecentGrid::cellText(int row) const {
  const QTableWidgetItem* cell = item(row, 0);
  return cell ? cell->text() : QString();
}

void RecentGrid::selectRow1Based(int row) {
  if (row < 1 || row >= kRecentRows) return;
  setCurrentCell(row, 0);
}

bool RecentGrid::ownerDrawn() const { return dynamic_cast<RecentCellPainter*>(itemDelegate()) != nullptr; }

void RecentGrid::setOwnerDrawn(bool on) {
  QAbstractItemDelegate* old = itemDelegate();
  if (on)
    setItemDelegate(new RecentCellPainter(this));
  else
    setItemDelegate(new QStyledItemDelegate(this));
  // The view does not own its delegate, so the replaced one is freed here, but only if this grid
  // is its parent.
  if (old && old->parent() == this) old->deleteLater();
  viewport()->update();
}

void RecentCellPainter::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
  const QWidget* grid = option.widget;
  const QPalette& palette = option.palette;
  const bool selected = option.state & QStyle::State_Selected;
  const bool active = grid && grid->window()->isActiveWindow();
  QFont font = option.font;
  font.setBold(index.row() == 0 || selected);
  QColor background = palette.color(QPalette::Base);
  QColor text = palette.color(QPalette::Text);
  // In an inactive window the selected cell stays bold but keeps the normal colours.
  if (selected && active) {
    background = palette.color(QPalette::Active, QPalette::Highlight);
    text = palette.color(QPalette::Active, QPalette::HighlightedText);
  }
  painter->save();
  painter->fillRect(option.rect, background);
  painter->setFont(font);
  painter->setPen(text);
  const QFontMetrics metrics(font);
  // A long name ends in "…" at the grid's edge, as the dark theme's cells
  // do; the whole name is the cell's tooltip.
  const QString shown = metrics.elidedText(index.data().toString(), Qt::ElideRight,
                                           option.rect.width() - 2 * kTextOffset);
  // drawText places the baseline at the given point, so the ascent is added to keep the letters
  // inside the cell.
  painter->drawText(option.rect.topLeft() + QPoint(kTextOffset, kTextOffset + metrics.ascent()), shown);
  painter->restore();
}

}  // namespace kalvix::gui
