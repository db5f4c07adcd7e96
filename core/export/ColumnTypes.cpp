/*
 * Maps database column kinds to the codes that tell the spreadsheet how to read them.
 * columnTypeCode holds the rules; columnTypeCodes applies them to a list of whatever length, while
 * fillColumnTypes writes them into the fixed array, where the text default stays wherever there is
 * no column.
 */
#include "core/export/ColumnTypes.h"

#include <algorithm>

namespace kalvix {
namespace {

// A SMALLINT arrives as a two-byte integer; the spreadsheet gets it as text,
// as it always has.
bool isSmallInteger(const ColumnInfo& column) {
  return column.kind == ColumnKind::Integer && column.length == 2;
}

}  // namespace

void create_FieldInfo_excel(ColumnTypes& tipo) { tipo.fill(kColumnText); }

int columnTypeCode(const ColumnInfo& column, bool withDates) {
  switch (column.kind) {
    case ColumnKind::Integer:
      // A two-byte integer gives 2 (text), a four-byte one 1 (general).
      return isSmallInteger(column) ? kColumnText : kColumnGeneral;
    case ColumnKind::Decimal:
    case ColumnKind::Float:
      return kColumnGeneral;
    case ColumnKind::Date:
    case ColumnKind::Timestamp:
      return withDates ? kColumnDate : kColumnText;
    default:
      return kColumnText;
  }
}

std::vector<int> columnTypeCodes(const std::vector<ColumnInfo>& columns, bool withDates) {
  std::vector<int> codes;
  codes.reserve(columns.size());
  for (const auto& column : columns) codes.push_back(columnTypeCode(column, withDates));
  return codes;
}

ColumnTypes fillColumnTypes(const std::vector<ColumnInfo>& columns, bool withDates) {
  ColumnTypes tipo;
  create_FieldInfo_excel(tipo);
  // With 3 columns, entries 3 to 99 keep the text code; with 120 the loop stops at 100, the end of
  // the array.
  const std::size_t n = std::min(columns.size(), tipo.size());
  for (std::size_t i = 0; i < n; ++i) tipo[i] = columnTypeCode(columns[i], withDates);
  return tipo;
}

std::vector<std::pair<int, int>> ResultvFieldInfo(const ColumnTypes& tipo) {
  std::vector<std::pair<int, int>> info;
  info.reserve(kFieldInfoCount);
  // k counts from one, and 74 is below the array's 100 entries, so k - 1 stays in range.
  for (std::size_t k = 1; k <= kFieldInfoCount; ++k)
    info.emplace_back(static_cast<int>(k), tipo[k - 1]);
  return info;
}

}  // namespace kalvix
