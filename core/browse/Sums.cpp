/*
 * Keeps a list of table and column pairs to sum, sorted by table, and fills in their values.
 * CalcSums takes a tab's columns from the list, has the totals computed either by a database
 * statement or from the rows already fetched, and writes the formatted results back. Both ways add
 * through ExactSum and give one result per requested name in the same order, which is how values
 * find their rows again.
 */
#include "core/browse/Sums.h"

#include <algorithm>
#include <stop_token>

#include "core/browse/BrowseTab.h"
#include "core/browse/ExactSum.h"
#include "core/browse/FilteredSql.h"
#include "core/browse/TableColumns.h"
#include "core/common/Stop.h"

namespace kalvix {
namespace {

// A null leaves the sum untouched. An integer column is added with scale 0 whatever its
// description says; only decimals pass their scale on.
void addValue(ExactSum& sum, ColumnKind kind, int scale, bool null, std::int64_t integer, double number) {
  if (null) return;
  if (kind == ColumnKind::Float)
    sum.addFloat(number);
  else
    sum.add(integer, kind == ColumnKind::Decimal ? scale : 0);
}

}  // namespace

bool canSum(ColumnKind kind) {
  return kind == ColumnKind::Integer || kind == ColumnKind::Decimal || kind == ColumnKind::Float;
}

bool SumList::add(const std::string& table, const ColumnInfo& column) {
  if (!canSum(column.kind)) throw KalvixError(ErrorKind::Input, kCannotSumMessage, {"", 0, column.name});
  // Names are compared exactly, case included. The other methods rely on each pair being in the
  // list at most once.
  for (const auto& row : rows_)
    if (row.table == table && row.column == column.name) return false;
  // Kept in the order of the table's name, a new row after its table's.
  const auto at = std::upper_bound(rows_.begin(), rows_.end(), table,
                                   [](const std::string& t, const SumRow& row) { return t < row.table; });
  // upper_bound needs the list sorted by table, and inserting where it points keeps it so: with
  // rows for A and C, a new A lands after the first A and a B before C.
  rows_.insert(at, SumRow{table, column.name, {}});
  return true;
}

bool SumList::remove(const std::string& table, const std::string& column) {
  const auto it = std::find_if(rows_.begin(), rows_.end(),
                               [&](const SumRow& row) { return row.table == table && row.column == column; });
  if (it == rows_.end()) return false;
  rows_.erase(it);
  return true;
}

void SumList::removeTable(const std::string& table) {
  std::erase_if(rows_, [&](const SumRow& row) { return row.table == table; });
}

// The value is moved into the matching row, which is sound only because add keeps pairs unique: a
// second match would receive a moved-from string. Without a match nothing happens.
void SumList::setValue(const std::string& table, const std::string& column, std::string value) {
  for (auto& row : rows_)
    if (row.table == table && row.column == column) row.value = std::move(value);
}

std::vector<std::string> SumList::columnsOf(const std::string& table) const {
  std::vector<std::string> columns;
  for (const auto& row : rows_)
    if (row.table == table) columns.push_back(row.column);
  return columns;
}

// Names are resolved to positions once, before the rows are walked, so an unknown name throws
// before anything is added.
std::vector<std::string> fetchedSums(const BrowseTab& tab, const std::vector<std::string>& columns) {
  std::vector<std::size_t> indexes;
  for (const auto& name : columns) {
    const ColumnInfo& column = findColumn(tab.columns(), name, tab.table());
    // The subtraction gives the column's position only because findColumn returns a reference to
    // an element of the very vector it was given, not a copy.
    indexes.push_back(static_cast<std::size_t>(&column - tab.columns().data()));
  }
  std::vector<ExactSum> totals(indexes.size());
  for (const RowChunk& chunk : tab.chunks()) {
    const auto& info = chunk.columns();
    for (std::size_t k = 0; k < indexes.size(); ++k) {
      const std::size_t c = indexes[k];
      // Kind and scale come from the chunk's own column list, so its order must match that of the
      // tab's columns.
      const ColumnKind kind = info[c].kind;
      if (!canSum(kind)) throw KalvixError(ErrorKind::Input, kCannotSumMessage, {"", 0, info[c].name});
      // The floating value is read for Float columns only; other kinds pass 0, which addValue
      // ignores.
      for (std::size_t r = 0; r < chunk.rowCount(); ++r)
        addValue(totals[k], kind, info[c].scale, chunk.isNull(r, c), chunk.integer(r, c),
                 kind == ColumnKind::Float ? chunk.number(r, c) : 0);
    }
  }
  std::vector<std::string> shown;
  for (const auto& total : totals) shown.push_back(total.formatted());
  return shown;
}

std::vector<std::string> databaseSums(Session& session, const std::string& table,
                                      const std::vector<ColumnInfo>& columns, const FilterTable& filters,
                                      const std::vector<std::string>& summed, std::stop_token stop) {
  std::vector<ColumnInfo> sumColumns;
  for (const auto& name : summed) {
    const ColumnInfo& column = findColumn(columns, name, table);
    // Refused here, before any statement is opened, so one unsuitable column ends the whole
    // request.
    if (!canSum(column.kind)) throw KalvixError(ErrorKind::Input, kCannotSumMessage, {"", 0, column.name});
    sumColumns.push_back(column);
  }
  if (sumColumns.empty()) return {};
  throwIfStopped(stop);
  // A stop while the engine adds up a big table interrupts the statement.
  std::stop_callback interrupt(stop, [&session] { session.interrupt(); });
  // The interrupt callback is registered before the statement opens, so a stop during opening
  // reaches the session too. Locals are destroyed in reverse order, so the callback outlives the
  // cursor.
  auto cursor = session.openCursor(sumSql(table, sumColumns, columns, filters));
  std::vector<std::string> shown;
  const bool row = cursor->next();
  for (std::size_t c = 0; c < sumColumns.size(); ++c) {
    ExactSum total;
    if (row) {
      // The result's own description is used, not the table column's, because the engine may give
      // a sum another type than the column it adds up.
      const ColumnInfo& info = cursor->columns()[c];
      addValue(total, info.kind, info.scale, cursor->isNull(c), cursor->integer(c),
               info.kind == ColumnKind::Float ? cursor->number(c) : 0);
    }
    // Without a row, or with a null sum, the untouched total is formatted, so the result still has
    // one entry per column.
    shown.push_back(total.formatted());
  }
  return shown;
}

// routine: CalcSums
void CalcSums(Session& session, const BrowseTab& tab, const FilterTable& filters, SumList& sums,
              std::stop_token stop) {
  // Values are stored only after the whole computation has succeeded; if it throws, the list keeps
  // its earlier values.
  const std::vector<std::string> columns = sums.columnsOf(tab.table());
  if (columns.empty()) return;
  const std::vector<std::string> values =
      tab.options().fetchAll ? databaseSums(session, tab.table(), tab.columns(), filters, columns, stop)
                             : fetchedSums(tab, columns);
  for (std::size_t i = 0; i < columns.size(); ++i) sums.setValue(tab.table(), columns[i], values[i]);
}

}  // namespace kalvix
