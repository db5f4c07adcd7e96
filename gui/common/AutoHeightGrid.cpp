#include "gui/common/AutoHeightGrid.h"

#include <QHeaderView>
#include <QPaintEvent>
#include <QScrollBar>

namespace kalvix::gui {

namespace {

constexpr int kSideMargin = 2;  // text inset on the left and on the right
constexpr int kExtraHeight = 4; // added to a measured height that exceeds the row's

}  // namespace

AutoHeightGrid::AutoHeightGrid(QWidget* parent) : QTableView(parent) {
  setWordWrap(true);
  setTextElideMode(Qt::ElideNone);
  verticalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  // Changing a column's width changes what wraps.
  connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this] { askHeights(); });
}

void AutoHeightGrid::setModel(QAbstractItemModel* model) {
  if (QAbstractItemModel* old = this->model()) disconnect(old, nullptr, this, nullptr);
  QTableView::setModel(model);
  if (!model) return;
  connect(model, &QAbstractItemModel::modelReset, this, [this] { askHeights(); });
  connect(model, &QAbstractItemModel::layoutChanged, this, [this] { askHeights(); });
  connect(model, &QAbstractItemModel::rowsInserted, this, [this] { askHeights(); });
  connect(model, &QAbstractItemModel::rowsRemoved, this, [this] { askHeights(); });
  connect(model, &QAbstractItemModel::columnsInserted, this, [this] { askHeights(); });
  connect(model, &QAbstractItemModel::columnsRemoved, this, [this] { askHeights(); });
  connect(model, &QAbstractItemModel::dataChanged, this, [this] { askHeights(); });
  askHeights();
}

void AutoHeightGrid::askHeights() {
  heightsPending_ = true;
  viewport()->update();
}

int AutoHeightGrid::measuredHeight(int row) const {
  const int base = verticalHeader()->defaultSectionSize();
  int height = base;
  const QFontMetrics metrics(font());
  for (int column = 0; column < model()->columnCount(); ++column) {
    if (isColumnHidden(column)) continue;
    const QString text = model()->index(row, column).data(Qt::DisplayRole).toString();
    if (text.isEmpty()) continue;
    const QRect room(0, 0, std::max(1, columnWidth(column) - 2 * kSideMargin), base);
    const int needed = metrics.boundingRect(room, Qt::TextWordWrap, text).height();
    if (needed > height) height = needed + kExtraHeight;
  }
  return height;
}

void AutoHeightGrid::updateRowHeights() {
  QHeaderView* rows = verticalHeader();
  const int count = model()->rowCount();
  const int first = rowAt(0);
  if (first < 0) return;
  // Rows from the top of the screen until the screen is full: each height
  // set moves the rows below it.
  int y = 0;
  for (int row = first; row < count && y < viewport()->height(); ++row) {
    if (isRowHidden(row)) continue;
    const int height = measuredHeight(row);
    if (rows->sectionSize(row) != height) rows->resizeSection(row, height);
    y += height;
  }
}

void AutoHeightGrid::paintEvent(QPaintEvent* event) {
  if (heightsPending_ && model() && model()->rowCount() > 0) {
    heightsPending_ = false;
    updateRowHeights();
  }
  QTableView::paintEvent(event);
}

void AutoHeightGrid::scrollContentsBy(int dx, int dy) {
  // A scroll that moves no row keeps the heights as they are.
  if (dy != 0) heightsPending_ = true;
  QTableView::scrollContentsBy(dx, dy);
}

void AutoHeightGrid::resizeEvent(QResizeEvent* event) {
  QTableView::resizeEvent(event);
  heightsPending_ = true;
  emit resized();
}

}  // namespace kalvix::gui
