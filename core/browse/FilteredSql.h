#pragma once
// The statements of the table browser, built as text. Table and column
// names come from the database's own lists (TableColumns.h); filter values
// are data: they only ever enter a statement as a quoted literal (every
// apostrophe doubled, LIKE wildcards escaped) or as a number that was read
// as one, so no value can change what a statement does.

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/browse/FilterTable.h"
#include "core/db/Session.h"

namespace kalvix {

// Columns compared as they are; every other kind is compared through
// upper(), as text.
bool comparedAsNumber(const ColumnKind kind);

// The SELECT of every column of `table` with the table's filters, one
// condition per filtered column in the order of `columns` (the grid's),
// the first after WHERE, the others after AND. No ordering.
// routine: BuildFilteredSQL
std::string BuildFilteredSQL(const std::string& table, const std::vector<ColumnInfo>& columns,
                             const FilterTable& filters);

// The conditions alone: " where ... and ...", empty without filters.
std::string filterConditions(const std::string& table, const std::vector<ColumnInfo>& columns,
                             const FilterTable& filters);
// The same without "where": "... and ...".
std::string filterCondition(const std::string& table, const std::vector<ColumnInfo>& columns,
                             const FilterTable& filters);

// Throws KalvixError(Input), with what to type instead, when the filter
// cannot be applied to the column: an equal-to value on a number column
// whose lines are not all numbers. Contains filters always apply.
void checkFilter(const ColumnInfo& column, const Filter& filter);

// A value typed for a number column as the number literal it stands for
// ("12,50" and "12.50" give "12.50"); nullopt when it is not a number.
std::optional<std::string> numberLiteral(std::string_view typed);

// The distinct values of one column, as text sorted by that text, one row
// per value (NULL included), column "GRUPO". Long text is cut to the 254
// characters the list shows before grouping, so a long value never fails
// the statement.
// routine: UpdateCombo
std::string distinctValuesSql(const std::string& table, const ColumnInfo& column);

// The values of that statement, NULL as the empty value. A stop
// interrupts the statement (KalvixError(Stopped)).
std::vector<std::string> distinctValues(Session& session, const std::string& table, const ColumnInfo& column,
                                        std::stop_token stop = {});

// One row: the sum of every column of `summed`, each under its own name,
// over the rows the table's filters leave.
std::string sumSql(const std::string& table, const std::vector<ColumnInfo>& summed,
                   const std::vector<ColumnInfo>& columns, const FilterTable& filters);

// Text upper-cased as the engine's upper() does it for WIN1252 text
// (accented letters included), so that a value compares with upper(column).
std::string upperCaseLikeEngine(std::string_view text);

}  // namespace kalvix
