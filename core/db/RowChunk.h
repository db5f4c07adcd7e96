#pragma once
// A block of consecutive rows of one result, as a row source reads them.
// Values are kept compactly, column by column: one 8-byte cell per value
// (integers, scaled decimals, floats, dates as the engine encodes them) and
// one text buffer per column, read back as string views; no string per
// value. Column buffers stay small enough for the allocator to reuse them
// from chunk to chunk instead of mapping fresh pages for each.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/db/Session.h"

namespace kalvix {

// A NUMERIC/DECIMAL value: `units` scaled by 10^-decimals.
struct ScaledDecimal {
  std::int64_t units = 0;
  int decimals = 0;
  double toDouble() const;
};

class RowChunk {
 public:
  using Columns = std::shared_ptr<const std::vector<ColumnInfo>>;
  // `expectedRows`: room made at once (the chunk size of the reader).
  RowChunk(std::uint64_t token, std::int64_t firstRow, Columns columns, std::size_t expectedRows = 0);

  // The read this chunk belongs to (see RowSource::open).
  std::uint64_t token() const { return token_; }
  // Index of the chunk's first row in the whole result (0-based).
  std::int64_t firstRow() const { return firstRow_; }
  std::size_t rowCount() const { return rows_; }
  const std::vector<ColumnInfo>& columns() const { return *columns_; }
  const Columns& sharedColumns() const { return columns_; }

  bool isNull(std::size_t row, std::size_t column) const { return data_[column].nulls[row] != 0; }
  // The UTF-8 text of a Text or Blob column (trailing blanks of CHAR
  // removed); an empty view for NULL and for other kinds. Valid while the
  // chunk lives.
  std::string_view text(std::size_t row, std::size_t column) const;
  // Integer and Boolean columns: the value; Decimal columns: the unscaled
  // units (see decimal()); 0 for NULL and other kinds.
  std::int64_t integer(std::size_t row, std::size_t column) const;
  ScaledDecimal decimal(std::size_t row, std::size_t column) const;
  // Any numeric kind as a double; 0 for NULL and other kinds.
  double number(std::size_t row, std::size_t column) const;
  // Date, Time and Timestamp columns; all zero for NULL and other kinds.
  CalendarDate date(std::size_t row, std::size_t column) const;
  // The value written as Cursor::text writes it (empty for NULL).
  std::string display(std::size_t row, std::size_t column) const;

  // Bytes the chunk holds (cells, null flags and text).
  std::size_t bytes() const;

  // Filling, for the reader that builds the chunk: one row at a time, every
  // column set exactly once, then endRow().
  void setNull(std::size_t column) {
    auto& data = data_[column];
    data.cells.push_back(data.text.size());
    data.nulls.push_back(1);
  }
  void setCell(std::size_t column, std::uint64_t bits) {
    auto& data = data_[column];
    data.cells.push_back(bits);
    data.nulls.push_back(0);
  }
  // Appends WIN1252 bytes of one text value, stored as UTF-8.
  void setText(std::size_t column, std::string_view win1252);
  void endRow() { ++rows_; }
  // Empties the chunk for other rows of the same columns, keeping the
  // memory it holds (no fresh pages to fault in for the next chunk).
  void reuse(std::uint64_t token, std::int64_t firstRow);

 private:
  struct ColumnData {
    std::vector<std::uint64_t> cells;  // a text column: the end of the value in `text`
    std::vector<std::uint8_t> nulls;
    std::string text;
  };
  std::uint64_t cell(std::size_t row, std::size_t column) const { return data_[column].cells[row]; }

  std::uint64_t token_;
  std::int64_t firstRow_;
  Columns columns_;
  std::size_t rows_ = 0;
  std::vector<ColumnData> data_;
};

}  // namespace kalvix
