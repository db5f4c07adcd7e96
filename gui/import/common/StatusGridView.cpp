#include "gui/import/common/StatusGridView.h"

#include <QHeaderView>
#include <QPainter>
#include <QStyledItemDelegate>
#include <algorithm>

namespace kalvix::gui {
namespace {

// Column 0 holds only the kind's icon, drawn over the whole cell (keeping
// its shape when the column is widened).
class IconDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    if (option.state & QStyle::State_Selected)
      painter->fillRect(option.rect, option.palette.brush(QPalette::Highlight));
    const QPixmap icon = index.data(Qt::DecorationRole).value<QPixmap>();
    if (icon.isNull()) return;
    const int side = std::min(option.rect.width(), option.rect.height());
    QRect target(0, 0, side, side);
    target.moveCenter(option.rect.center());
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawPixmap(target, icon);
    painter->restore();
  }
};

}  // namespace

StatusGridView::StatusGridView(QWidget* parent) : QTableView(parent) {
  setObjectName("StringGrid");
  setModel(&model_);
  setItemDelegateForColumn(StatusGridModel::Tipo, new IconDelegate(this));
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setWordWrap(false);
  // A long path keeps its start and its file name: "Arquivo /mnt/…/efd.txt".
  // The whole text is the cell's tooltip.
  setTextElideMode(Qt::ElideMiddle);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  verticalHeader()->hide();
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setMinimumSectionSize(kStatusRowHeight);
  verticalHeader()->setDefaultSectionSize(kStatusRowHeight);
  horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  horizontalHeader()->setMinimumSectionSize(kStatusRowHeight);
  horizontalHeader()->setHighlightSections(false);
  horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  horizontalHeader()->setStretchLastSection(true);
  // The rows are events as they happen: the newest is always in view.
  connect(&model_, &QAbstractItemModel::rowsInserted, this, [this] { scrollToBottom(); });
  connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) { openMessage(index.row()); });
}

// The last column takes what is left (its width given is what it gets with
// no scroll bar): fixed, it would make room for the vertical scroll bar
// with a horizontal one as soon as the rows fill the grid.
void StatusGridView::setColumnWidths(const std::array<int, StatusGridModel::kColumns>& widths) {
  for (int c = 0; c + 1 < StatusGridModel::kColumns; ++c) setColumnWidth(c, widths[static_cast<std::size_t>(c)]);
}

bool StatusGridView::openMessage(int row) {
  const QString text = model_.message(row);
  if (text.isEmpty() || !openLog_) return false;
  openLog_(QString::fromUtf8(kErrorLogCaption), text);
  return true;
}

}  // namespace kalvix::gui
