/*
 * Collects the rows a background read delivers and gives them out by shown row number. open(),
 * refresh() and openStatement() all pass through restart(), which ends the previous read and
 * resets the state before source_ gets the new one. Chunks then wait in source_ until take() moves
 * them into chunks_. That vector, fetched_, packetsAsked_ and order_ have no lock and belong to
 * the owner's thread; changeMutex_ guards changes_ alone, the counter that lets the wait methods
 * sleep without missing news from the read.
 */
#include "core/browse/BrowseTab.h"

#include <algorithm>
#include <limits>
#include <new>
#include <tuple>

#include "core/browse/FilteredSql.h"
#include "core/browse/TableColumns.h"
#include "core/common/Stop.h"
#include "core/db/SqlText.h"

namespace kalvix {
namespace {

using namespace std::chrono_literals;

// How long a wait sleeps between looks at the stop token.
constexpr auto kWaitSlice = 100ms;

RowSourceOptions sourceOptions(const BrowseTabOptions& options, std::function<void()> changed) {
  RowSourceOptions source;
  const std::size_t packet = std::max<std::size_t>(options.packetRows, 1);
  const std::size_t slice =
      options.sliceRows == 0 || options.sliceRows > packet ? packet : options.sliceRows;
  // The count of chunks ahead is rounded up to whole slices: packets of 100000 in slices of 1000
  // give 100 chunks per packet, and 2500 rows in slices of 1000 give 3.
  source.chunkRows = slice;
  // The read-ahead stays counted in packets.
  source.chunksAhead = options.packetsAhead * ((packet + slice - 1) / slice);
  source.countRows = options.countRows;
  source.tableReaders = options.tableReaders;
  source.changed = std::move(changed);
  return source;
}

// -1, 0 or 1 for two values of one column (NULLs first).
int compareValues(const RowChunk& a, std::size_t ra, const RowChunk& b, std::size_t rb, std::size_t column,
                  ColumnKind kind) {
  // Two NULLs tie and a lone NULL sorts first, so the typed reads below only meet real values.
  const bool na = a.isNull(ra, column), nb = b.isNull(rb, column);
  if (na || nb) return na == nb ? 0 : (na ? -1 : 1);
  auto order = [](auto x, auto y) { return x < y ? -1 : (y < x ? 1 : 0); };
  switch (kind) {
    case ColumnKind::Integer:
    case ColumnKind::Boolean:
    case ColumnKind::Decimal:  // one scale per column: the units order the values
      return order(a.integer(ra, column), b.integer(rb, column));
    case ColumnKind::Float:
      return order(a.number(ra, column), b.number(rb, column));
    case ColumnKind::Date:
    case ColumnKind::Time:
    case ColumnKind::Timestamp: {
      const CalendarDate x = a.date(ra, column), y = b.date(rb, column);
      return order(std::tie(x.year, x.month, x.day, x.hours, x.minutes, x.seconds),
                   std::tie(y.year, y.month, y.day, y.hours, y.minutes, y.seconds));
    }
    default:
      return order(a.text(ra, column), b.text(rb, column));
  }
}

}  // namespace

// Members initialise in the order they are declared, so tableColumns() already sees the moved-in
// table_. The callback given to source_ holds `this`, so the tab must stay at one address.
BrowseTab::BrowseTab(Session& session, std::string table, BrowseTabOptions options, std::function<void()> changed)
    : table_(std::move(table)),
      options_(options),
      columns_(tableColumns(session, table_)),
      changed_(std::move(changed)),
      source_(session, sourceOptions(options, [this] { noteChange(); })) {}

// The counter moves under the lock so that a waiter cannot miss it between its test and its sleep.
// The lock is released before changed_ runs, so the owner's callback never executes while
// changeMutex_ is held.
void BrowseTab::noteChange() {
  {
    std::lock_guard lock(changeMutex_);
    ++changes_;
  }
  change_.notify_all();
  if (changed_) changed_();
}

// Returns at once when the counter has already moved past `seen`, otherwise after a change or 100
// ms, whichever is first. The time limit is what lets callers notice a stop request, which does
// not signal change_.
void BrowseTab::waitChange(std::uint64_t seen) {
  std::unique_lock lock(changeMutex_);
  change_.wait_for(lock, kWaitSlice, [&] { return changes_ != seen; });
}

// Members are destroyed in reverse order of declaration, so source_ goes before the mutex,
// condition variable and callback that noteChange() uses. Keep source_ declared after them.
BrowseTab::~BrowseTab() = default;

// routine: OpenTablePage
void BrowseTab::open() {
  restart("select * from " + checkedIdentifier(table_));
  source_.open(TableRead{table_, {}});
}

// routine: RefreshPage
void BrowseTab::refresh(const FilterTable& filters) {
  // The statement is built before restart() is entered, so a filter that throws here leaves the
  // current rows and read untouched. sql_ holds the full text, while the source gets the bare
  // condition without "where".
  restart(BuildFilteredSQL(table_, columns_, filters));
  source_.open(TableRead{table_, filterCondition(table_, columns_, filters)});
}

void BrowseTab::openStatement(std::string sql) {
  restart(std::move(sql));
  source_.open(sql_);
}

void BrowseTab::restart(std::string sql) {
  // The old read must end before the chunks are cleared. One packet counts as asked for from the
  // start, so the first take() delivers rows without a fetchMore().
  source_.stop();
  chunks_.clear();
  order_.clear();
  fetched_ = 0;
  packetsAsked_ = 1;
  memoryExceeded_ = false;
  sql_ = std::move(sql);
}

void BrowseTab::stop() { source_.stop(); }

// The number of fetched rows take() aims for, counted from the start of the read: with packets of
// 100000, two packets asked for give 200000.
std::int64_t BrowseTab::wanted() const {
  if (options_.fetchAll) return std::numeric_limits<std::int64_t>::max();
  return packetsAsked_ * static_cast<std::int64_t>(options_.packetRows);
}

std::size_t BrowseTab::take() {
  std::size_t added = 0;
  // Chunks are taken whole, so the total can pass the target: 2500 rows wanted in chunks of 1000
  // end at 3000. An empty answer only means nothing is ready now, not that the read is over.
  while (!memoryExceeded_ && fetched_ < wanted()) {
    auto chunk = source_.takeChunk();
    if (!chunk) break;
    try {
      const std::size_t rows = chunk->rowCount();
      chunks_.push_back(std::move(*chunk));
      fetched_ += static_cast<std::int64_t>(rows);
      added += rows;
    } catch (const std::bad_alloc&) {
      memoryExceeded_ = true;
      source_.stop();
    }
  }
  return added;
}

bool BrowseTab::canFetchMore() const {
  if (memoryExceeded_) return false;
  const RowSourceStatus status = source_.status();
  // While the read runs the answer is yes even if no chunk is ready. Once it has ended, only rows
  // read but not yet taken count.
  if (status.state == RowSourceState::Running) return true;
  return fetched_ < status.rowsRead;
}

void BrowseTab::fetchMore() {
  // Another packet is asked for only when the earlier ones are complete, so repeated calls from an
  // impatient grid do not pile up requests.
  if (!options_.fetchAll && fetched_ >= wanted()) ++packetsAsked_;
  take();
}

void BrowseTab::waitFetched(std::stop_token stop, std::int64_t atLeast) {
  for (;;) {
    throwIfStopped(stop);
    // The counter is noted before take(). A chunk arriving between take() and the wait then
    // changes it, and waitChange() returns immediately instead of sleeping through the news.
    const std::uint64_t seen = [&] {
      std::lock_guard lock(changeMutex_);
      return changes_;
    }();
    take();
    if (memoryExceeded_ || fetched_ >= std::min(wanted(), atLeast) || !canFetchMore()) return;
    waitChange(seen);
  }
}

std::optional<std::int64_t> BrowseTab::waitRowCount(std::stop_token stop) {
  for (;;) {
    throwIfStopped(stop);
    const std::uint64_t seen = [&] {
      std::lock_guard lock(changeMutex_);
      return changes_;
    }();
    const RowSourceStatus status = source_.status();
    if (status.rowCount) return status.rowCount;
    // A finished read has seen every row, so its own total serves when no separate count arrived.
    // A read that ended any other way gives nullopt.
    if (status.state != RowSourceState::Running) return status.state == RowSourceState::Finished
                                                            ? std::optional<std::int64_t>(status.rowsRead)
                                                            : std::nullopt;
    waitChange(seen);
  }
}

std::optional<std::int64_t> BrowseTab::rowCount() const {
  const RowSourceStatus status = source_.status();
  if (status.rowCount) return status.rowCount;
  if (status.state == RowSourceState::Finished) return status.rowsRead;
  return std::nullopt;
}

bool BrowseTab::allFetched() const {
  const RowSourceStatus status = source_.status();
  return status.state == RowSourceState::Finished && fetched_ == status.rowsRead;
}

std::pair<const RowChunk*, std::size_t> BrowseTab::locate(std::int64_t row) const {
  // Rows taken after a sort lie beyond order_ and keep their fetched position, so they show below
  // the sorted ones.
  if (row < static_cast<std::int64_t>(order_.size())) row = order_[static_cast<std::size_t>(row)];
  // Finds the first chunk starting after the row and steps back one: with chunks starting at 0,
  // 1000 and 2000, row 1500 is row 500 of the second. The row must be among the fetched ones, and
  // the pointer holds only until chunks_ changes.
  const auto after = std::upper_bound(chunks_.begin(), chunks_.end(), row,
                                      [](std::int64_t r, const RowChunk& c) { return r < c.firstRow(); });
  const RowChunk& chunk = *std::prev(after);
  return {&chunk, static_cast<std::size_t>(row - chunk.firstRow())};
}

bool BrowseTab::isNull(std::int64_t row, std::size_t column) const {
  const auto [chunk, r] = locate(row);
  return chunk->isNull(r, column);
}

std::string BrowseTab::display(std::int64_t row, std::size_t column) const {
  const auto [chunk, r] = locate(row);
  return chunk->display(r, column);
}

void BrowseTab::orderBy(std::size_t column) {
  if (column >= columns_.size() || chunks_.empty()) return;
  // locate() maps through order_, so it must be empty while the comparator looks up fetched
  // positions. Each sort therefore starts from the fetched order, not from the previous sort.
  order_.clear();
  std::vector<std::int64_t> rows(static_cast<std::size_t>(fetched_));
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<std::int64_t>(i);
  // The fetched rows' own order breaks ties: the sort is stable.
  const ColumnKind kind = chunks_.front().columns()[column].kind;
  std::stable_sort(rows.begin(), rows.end(), [&](std::int64_t a, std::int64_t b) {
    const auto [ca, ra] = locate(a);
    const auto [cb, rb] = locate(b);
    return compareValues(*ca, ra, *cb, rb, column, kind) < 0;
  });
  order_ = std::move(rows);
}

bool applyFilter(BrowseTab& tab, FilterTable& filters, Filter filter) {
  filter.table = tab.table();
  const ColumnInfo& column = findColumn(tab.columns(), filter.field, tab.table());
  filter.field = column.name;
  // The check throws before anything is stored, so a refused value cannot stay in the slots and
  // break later refreshes.
  checkFilter(column, filter);
  if (!filters.set(std::move(filter))) return false;
  tab.refresh(filters);
  return true;
}

bool clearFilter(BrowseTab& tab, FilterTable& filters, const std::string& field) {
  if (!filters.clear(tab.table(), field)) return false;
  tab.refresh(filters);
  return true;
}

}  // namespace kalvix
