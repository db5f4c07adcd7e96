#pragma once
// The text columns of a table as the database declares them, so that a
// document whose value the table would refuse (a text longer than its
// column) is left out alone instead of failing the load of its block.

#include <string>
#include <string_view>
#include <vector>

#include "core/db/Session.h"

namespace kalvix::xml {

class TableShape {
 public:
  TableShape() = default;
  // Reads the columns of `table`; errors of the database reach the caller.
  static TableShape of(Session& session, const std::string& table);

  // Empty when every text value of the staging line (WIN1252, values joined
  // by '|') fits its column; otherwise what does not, in Portuguese.
  std::string misfit(std::string_view line) const;

 private:
  std::vector<ColumnInfo> columns_;
};

}  // namespace kalvix::xml
