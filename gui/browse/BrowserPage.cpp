#include "gui/browse/BrowserPage.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTableView>
#include <QVBoxLayout>

#include "gui/browse/BrowseTableModel.h"
#include "gui/common/Text.h"

namespace kalvix::gui {

namespace {

constexpr int kStripHeight = 20;
constexpr int kStripFontSize = 9;
constexpr int kGridFontSize = 8;
// Rows a column's width is measured on: about a screenful. Qt measures a
// thousand by default, which held the window a tenth of a second on a
// table of 45 columns whenever its first rows came in.
constexpr int kFitRows = 50;

}  // namespace

BrowserPage::BrowserPage(Session& session, const std::string& table, int number, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QString("tab%1").arg(number));
  model_ = new BrowseTableModel(session, table, BrowseTabOptions{}, this);
  model_->setObjectName("qry" + qs(table));

  auto* strip = new QFrame(this);
  strip->setObjectName(QString("pnl%1").arg(number));
  strip->setFixedHeight(kStripHeight);
  // White in the classic look; the dark look's own base colour there.
  strip->setAutoFillBackground(true);
  strip->setBackgroundRole(QPalette::Base);
  strip->setForegroundRole(QPalette::Text);
  stripLabel_ = new QLabel(strip);
  QFont bold = stripLabel_->font();
  bold.setBold(true);
  bold.setPointSize(kStripFontSize);
  stripLabel_->setFont(bold);
  auto* stripLayout = new QHBoxLayout(strip);
  stripLayout->setContentsMargins(6, 0, 6, 0);
  stripLayout->addWidget(stripLabel_);

  grid_ = new QTableView(this);
  grid_->setObjectName("grid" + qs(table));
  QFont gridFont(QStringLiteral("Segoe UI"));
  gridFont.setPointSize(kGridFontSize);
  grid_->setFont(gridFont);
  grid_->setFrameShape(QFrame::NoFrame);
  grid_->verticalHeader()->hide();
  grid_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  grid_->verticalHeader()->setDefaultSectionSize(grid_->fontMetrics().height() + 6);
  grid_->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  grid_->horizontalHeader()->setResizeContentsPrecision(kFitRows);
  grid_->horizontalHeader()->setHighlightSections(false);
  grid_->setShowGrid(true);
  grid_->setWordWrap(false);
  grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid_->setModel(model_);

  grid_->horizontalHeader()->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(grid_->horizontalHeader(), &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    QHeaderView* header = grid_->horizontalHeader();
    const int column = header->logicalIndexAt(pos);
    if (column >= 0) emit titleMenuRequested(column, header->viewport()->mapToGlobal(pos));
  });
  connect(model_, &QAbstractItemModel::modelReset, this, [this] {
    fitted_ = false;
    fitColumns();
  });
  connect(model_, &BrowseTableModel::statusChanged, this, [this] {
    // Fitted once the first rows are there, so widths follow the data.
    if (!fitted_ && model_->fetched() > 0) {
      fitted_ = true;
      fitColumns();
    }
  });

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(strip);
  layout->addWidget(grid_);
}

const std::string& BrowserPage::table() const { return model_->table(); }

void BrowserPage::fitColumns() {
  // The view measures kFitRows rows, from the first it shows.
  grid_->resizeColumnsToContents();
  const auto& columns = model_->columns();
  QHeaderView* header = grid_->horizontalHeader();
  for (int c = 0; c < model_->columnCount(); ++c) {
    const ColumnInfo& column = columns[static_cast<std::size_t>(c)];
    if (column.kind == ColumnKind::Blob) {
      header->resizeSection(c, kMaxColumnWidth);
    } else if (model_->filterOf(column.name)) {
      // A marked title may pass the 200 pixel limit: 40 characters give 40 * 7 = 280, while the 9
      // of "UNID = KG" give 63. The blob case is tested first, so a filtered blob column still
      // opens at 200.
      header->resizeSection(c, kMarkedTitleCharWidth * static_cast<int>(model_->title(c).size()));
    } else if (header->sectionSize(c) > kMaxColumnWidth) {
      header->resizeSection(c, kMaxColumnWidth);
    }
  }
}

}  // namespace kalvix::gui
