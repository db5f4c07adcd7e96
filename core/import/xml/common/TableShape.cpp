/*
 * Checks a staging line against column lengths taken from the database, matching values to columns
 * by position, so values must follow the table's column order.
 */
#include "core/import/xml/common/TableShape.h"

#include <mutex>

namespace kalvix::xml {

TableShape TableShape::of(Session& session, const std::string& table) {
  // The condition matches no row, so the query serves for its column descriptions alone.
  TableShape shape;
  // `table` is always one of the importer's own table names.
  shape.columns_ = session.query("select * from " + table + " where 1 = 0").columns;
  return shape;
}

std::string TableShape::misfit(std::string_view line) const {
  std::size_t column = 0, start = 0;
  for (;;) {
    const std::size_t bar = line.find('|', start);
    const std::string_view value = line.substr(start, bar == std::string_view::npos ? bar : bar - start);
    // Values beyond the last known column go unchecked, so a default-built shape accepts any line.
    if (column < columns_.size()) {
      const ColumnInfo& info = columns_[column];
      if (info.kind == ColumnKind::Text && info.length > 0 && value.size() > info.length)
        return info.name + " com " + std::to_string(value.size()) + " caracteres; a coluna aceita no máximo " +
               std::to_string(info.length) + ".";
    }
    if (bar == std::string_view::npos) return {};
    start = bar + 1;
    ++column;
  }
}

}  // namespace kalvix::xml
