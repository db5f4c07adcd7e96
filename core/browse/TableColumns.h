#pragma once
// Table and column names as the database itself lists them. Every name the
// browser puts into a statement comes from here, never from what a user
// typed: a typed name is only used to look one of these up.

#include <string>
#include <string_view>
#include <vector>

#include "core/db/Session.h"

namespace kalvix {

// The table of `tables` (the database's list) named `name`, compared
// without regard to case; throws KalvixError(Input) when there is none.
const std::string& findTable(const std::vector<std::string>& tables, std::string_view name);

// The columns of a table in the order a "select *" gives them, with their
// kinds. `table` must come from the database's list.
std::vector<ColumnInfo> tableColumns(Session& session, const std::string& table);

// The column named `name` (any case); throws KalvixError(Input) when the
// table has none.
const ColumnInfo& findColumn(const std::vector<ColumnInfo>& columns, std::string_view name,
                             const std::string& table);

}  // namespace kalvix
