/*
 * Shows the rows of a BrowseTab in a Qt view while they are still being read. The tab calls back
 * when something changes, the call is posted to the UI thread, and there the ready rows are taken
 * over and announced. Views can also ask for more rows through fetchMore() unless the tab reads
 * everything. Opening, refreshing, filtering and ordering go through resetAround(), which wraps
 * them in a model reset. rows_ is the count views have been told of.
 */
#include "gui/browse/BrowseTableModel.h"

#include <QColor>
#include <algorithm>

#include "core/browse/FilteredSql.h"
#include "core/browse/TableColumns.h"
#include "gui/common/JobRunner.h"
#include "gui/common/Text.h"
#include "gui/common/Theme.h"

namespace kalvix::gui {

namespace {

constexpr qsizetype kLongestTip = 1000;

bool alignedRight(ColumnKind kind) {
  return kind == ColumnKind::Integer || kind == ColumnKind::Decimal || kind == ColumnKind::Float;
}

}  // namespace

BrowseTableModel::BrowseTableModel(Session& session, const std::string& table, BrowseTabOptions options,
                                   QObject* parent)
    : QAbstractTableModel(parent) {
  // Many notices may arrive while the UI thread is busy: one pending post
  // is enough, the UI thread takes whatever is ready when it runs.
  tab_ = std::make_unique<BrowseTab>(session, table, options, [this] {
    if (!notified_.exchange(true)) postToUi(this, [this] { onChanged(); });
  });
}

// The tab goes first, while the members its callback uses, such as notified_, still exist.
BrowseTableModel::~BrowseTableModel() { tab_.reset(); }

int BrowseTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_);
}

int BrowseTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(tab_->columns().size());
}

QVariant BrowseTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rows_ || index.column() >= columnCount()) return {};
  const auto column = static_cast<std::size_t>(index.column());
  const ColumnKind kind = tab_->columns()[column].kind;
  switch (role) {
    case Qt::DisplayRole: {
      QString text = qs(tab_->display(index.row(), column));
      // Amounts as the auditor reads them: decimal comma.
      if (kind == ColumnKind::Decimal || kind == ColumnKind::Float) text.replace(QChar('.'), QChar(','));
      return text;
    }
    case Qt::TextAlignmentRole:
      return QVariant::fromValue(Qt::Alignment(alignedRight(kind) ? Qt::AlignRight | Qt::AlignVCenter
                                                                  : Qt::AlignLeft | Qt::AlignVCenter));
    case Qt::ToolTipRole: {
      // Text columns open at most 200 pixels wide: the whole value on
      // hover (a long one cut, so the tip stays on the screen).
      if (alignedRight(kind)) return {};
      const QString text = qs(tab_->display(index.row(), column));
      return text.size() > kLongestTip ? text.left(kLongestTip) + QStringLiteral("…") : text;
    }
    default:
      return {};
  }
}

QVariant BrowseTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Vertical) {
    if (role == Qt::DisplayRole && section >= 0 && section < rows_) return section + 1;
    return {};
  }
  if (section < 0 || section >= columnCount()) return {};
  if (role == Qt::DisplayRole) return title(section);
  if (role == Qt::ForegroundRole && filterOf(tab_->columns()[static_cast<std::size_t>(section)].name))
    // Red; a lighter red on the dark look's grey titles.
    return currentTheme() == Theme::Dark ? QColor(255, 110, 110) : QColor(Qt::red);
  return {};
}

// The pointer leads into shown_, so it is good only until the next open, refresh or filter change
// replaces that list.
const Filter* BrowseTableModel::filterOf(const std::string& field) const {
  for (const auto& filter : shown_)
    if (filter.field == field) return &filter;
  return nullptr;
}

QString BrowseTableModel::title(int column) const {
  const std::string& field = tab_->columns().at(static_cast<std::size_t>(column)).name;
  return qs(markedTitle(field, filterOf(field)));
}

// With fetchAll the view has nothing to ask for: rows arrive through takeRows() as the tab reports
// them.
bool BrowseTableModel::canFetchMore(const QModelIndex& parent) const {
  return !parent.isValid() && !tab_->options().fetchAll && tab_->canFetchMore();
}

void BrowseTableModel::fetchMore(const QModelIndex& parent) {
  if (parent.isValid() || tab_->options().fetchAll) return;
  if (inserting_) {
    // Asked from inside an insertion: done once it has ended.
    if (!fetchDeferred_) {
      // However many requests come during one insertion, a single call is queued. It asks
      // canFetchMore() again because the state may have changed by the time it runs.
      fetchDeferred_ = true;
      QMetaObject::invokeMethod(
          this,
          [this] {
            fetchDeferred_ = false;
            if (canFetchMore({})) fetchMore({});
          },
          Qt::QueuedConnection);
    }
    return;
  }
  // The target rises by one packet only once the last one was reached. With packets of 100, a
  // request at 100 fetched rows raises it to 200, while a request at 140 leaves it at 200.
  if (tab_->fetchedRows() >= askedRows_) askedRows_ += static_cast<qint64>(tab_->options().packetRows);
  // The tab moves the rows it has ready; the view learns of exactly those.
  const std::int64_t before = tab_->fetchedRows();
  tab_->fetchMore();
  insertFetched(tab_->fetchedRows() - before);
  updateLoading();
}

// With 100 rows shown and 50 added, rows 100 to 149 are announced. inserting_ is set because a
// view may call fetchMore() while it handles the insertion, and a nested insertion would break the
// begin/end pairing.
void BrowseTableModel::insertFetched(qint64 added) {
  if (added <= 0) return;
  inserting_ = true;
  beginInsertRows({}, static_cast<int>(rows_), static_cast<int>(rows_ + added - 1));
  rows_ += added;
  endInsertRows();
  inserting_ = false;
}

void BrowseTableModel::onChanged() {
  // Lowered before the rows are taken, so a notice arriving meanwhile posts another call. Lowered
  // afterwards, that notice could be lost and its rows left waiting.
  notified_ = false;
  takeRows();
}

// Rows that are ready go in before any failure is reported, so what was read stays visible.
// failureShown_ limits the report to one per read, however many notices follow.
void BrowseTableModel::takeRows() {
  insertFetched(static_cast<qint64>(tab_->take()));
  if (!failureShown_) {
    const RowSourceStatus status = tab_->status();
    if (tab_->memoryExceeded()) {
      failureShown_ = true;
      emit readFailed(QString::fromUtf8(kTooManyRowsMessage));
    } else if (status.state == RowSourceState::Failed && status.error) {
      failureShown_ = true;
      emit readFailed(qs(describe(*status.error)));
    }
  }
  updateLoading();
}

// Loading means rows the user is waiting for, not merely a running read. With 100 asked for, 40
// rows count as loading and 100 do not, unless everything is being fetched.
void BrowseTableModel::updateLoading() {
  const RowSourceState state = tab_->status().state;
  const bool running = state == RowSourceState::Running && !tab_->memoryExceeded();
  loading_ = running && (tab_->options().fetchAll || rows_ < askedRows_);
  emit statusChanged();
}

// Runs `change` inside a model reset and returns its result. `newRead` is true when reading starts
// over, which puts the asked-for count back to one packet and lets a failure be reported again.
template <typename Change>
auto BrowseTableModel::resetAround(bool newRead, Change&& change) {
  beginResetModel();
  // The reset is closed in a destructor so that it also ends when `change` throws; views would
  // otherwise stay stuck in a reset. rows_ is set before endResetModel(), because views ask for
  // the row count as soon as it is announced.
  struct End {
    BrowseTableModel* model;
    bool newRead;
    ~End() {
      model->rows_ = model->tab_->fetchedRows();
      if (newRead) {
        model->askedRows_ = static_cast<qint64>(model->tab_->options().packetRows);
        model->failureShown_ = false;
      }
      model->endResetModel();
      model->updateLoading();
    }
  } end{this, newRead};
  return change();
}

void BrowseTableModel::open(bool fetchAll) {
  resetAround(true, [&] {
    tab_->setFetchAll(fetchAll);
    shown_.clear();
    tab_->open();
  });
}

void BrowseTableModel::refresh(const FilterTable& filters, bool fetchAll) {
  resetAround(true, [&] {
    tab_->setFetchAll(fetchAll);
    shown_ = filters.of(tab_->table());
    tab_->refresh(filters);
  });
}

bool BrowseTableModel::applyFilter(FilterTable& filters, Filter filter, bool fetchAll) {
  // Checked first, so a refused value leaves the rows as they are.
  filter.table = tab_->table();
  checkFilter(findColumn(tab_->columns(), filter.field, tab_->table()), filter);
  // With all slots used, a filter is accepted only if it replaces one on the same field of this
  // table. Returning here, before the reset, keeps rows and view untouched.
  if (filters.used() == FilterTable::kSlots && !filters.find(filter.table, filter.field)) return false;
  return resetAround(true, [&] {
    tab_->setFetchAll(fetchAll);
    // The qualification is needed: inside the class, the plain name would find this member instead
    // of the free function.
    const bool applied = kalvix::applyFilter(*tab_, filters, std::move(filter));
    shown_ = filters.of(tab_->table());
    return applied;
  });
}

bool BrowseTableModel::clearFilter(FilterTable& filters, const std::string& field, bool fetchAll) {
  // Without a filter on the field there is nothing to read again, so the view keeps its rows and
  // position.
  if (!filters.find(tab_->table(), field)) return false;
  return resetAround(true, [&] {
    tab_->setFetchAll(fetchAll);
    const bool cleared = kalvix::clearFilter(*tab_, filters, field);
    shown_ = filters.of(tab_->table());
    return cleared;
  });
}

void BrowseTableModel::orderBy(int column) {
  if (column < 0 || column >= columnCount()) return;
  // Ordering is not treated as a new read, so the asked-for count stays and a failure already
  // reported is not shown again.
  resetAround(false, [&] { tab_->orderBy(static_cast<std::size_t>(column)); });
}

}  // namespace kalvix::gui
