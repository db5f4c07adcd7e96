#pragma once
// The column-type array: one code per result column telling the
// spreadsheet how to read it. Always 100 entries, whatever the number of
// columns; columns past the 100th are typed by the same rules but have no
// entry here.

#include <array>
#include <cstddef>
#include <utility>
#include <vector>

#include "core/db/Session.h"

namespace kalvix {

inline constexpr std::size_t kColumnTypeCount = 100;
// Columns the spreadsheet's own text import takes types for.
inline constexpr std::size_t kFieldInfoCount = 74;

enum ColumnTypeCode : int {
  kColumnGeneral = 1,  // numbers are read as numbers
  kColumnText = 2,     // kept as text as it stands (leading zeros stay)
  kColumnDate = 3,     // read as a date
};

using ColumnTypes = std::array<int, kColumnTypeCount>;

// Sets every entry to text (2).
void create_FieldInfo_excel(ColumnTypes& tipo);

// The code of one column. `withDates` false gives dates and timestamps the
// text code, as the data-set route does.
int columnTypeCode(const ColumnInfo& column, bool withDates);

// The code of every column (all of them, also past the 100th).
std::vector<int> columnTypeCodes(const std::vector<ColumnInfo>& columns, bool withDates);

// create_FieldInfo_excel, then the codes of the first 100 columns.
ColumnTypes fillColumnTypes(const std::vector<ColumnInfo>& columns, bool withDates);

// The pairs [k, tipo[k-1]] for k = 1..74, as the spreadsheet's text import
// takes them.
std::vector<std::pair<int, int>> ResultvFieldInfo(const ColumnTypes& tipo);

}  // namespace kalvix
