/*
 * Looks up table and column names without regard to case and returns them in the database's own
 * spelling, and reads a table's columns from an opened statement. Failed lookups throw an Input
 * error that quotes the name as typed and hints at the command listing the valid ones.
 */
#include "core/browse/TableColumns.h"

#include "core/common/Error.h"
#include "core/db/SqlText.h"

namespace kalvix {

// The result refers into `tables`, so that vector must outlive it. The first match wins.
const std::string& findTable(const std::vector<std::string>& tables, std::string_view name) {
  const std::string wanted = toUpperAscii(name);
  for (const auto& table : tables)
    if (toUpperAscii(table) == wanted) return table;
  throw KalvixError(ErrorKind::Input, "A tabela " + std::string(name) + " não existe no banco de dados.", {},
                    "Use \"kalvix browse blocks LAYOUT\" para ver as tabelas de um layout.");
}

std::vector<ColumnInfo> tableColumns(Session& session, const std::string& table) {
  // A statement that is prepared and opened but fetches nothing: the
  // engine describes the columns exactly as the browser's reads see them.
  auto cursor = session.openCursor("select first 0 * from " + checkedIdentifier(table));
  // Returned by value, so the list outlives the cursor that described it.
  return cursor->columns();
}

// Returns a reference into `columns`, never a copy; fetchedSums computes a position from its
// address.
const ColumnInfo& findColumn(const std::vector<ColumnInfo>& columns, std::string_view name,
                             const std::string& table) {
  const std::string wanted = toUpperAscii(name);
  for (const auto& column : columns)
    if (toUpperAscii(column.name) == wanted) return column;
  throw KalvixError(ErrorKind::Input,
                    "A coluna " + std::string(name) + " não existe na tabela " + table + ".", {},
                    "Use \"kalvix browse columns " + table + "\" para ver as colunas da tabela.");
}

}  // namespace kalvix
