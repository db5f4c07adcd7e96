#pragma once
// A block of consecutive rows of one result, as a row source reads them.
// Values are kept compactly, row after row: one 8-byte cell per value
// (integers, scaled decimals, floats, dates as the engine encodes them), a
// bit per value for NULL, and one text buffer per chunk read back as string
// views; no string per value.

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

  bool isNull(std::size_t row, std::size_t column) const {
    return (nulls_[row * nullWords_ + column / 64] >> (column % 64)) & 1;
  }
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

  // Filling, for the reader that builds the chunk: beginRow(), then every
  // column set exactly once.
  void beginRow() {
    ++rows_;
    cells_.resize(cells_.size() + width_);
    nulls_.resize(nulls_.size() + nullWords_);
  }
  void setNull(std::size_t column) { nulls_[nulls_.size() - nullWords_ + column / 64] |= std::uint64_t{1} << (column % 64); }
  void setCell(std::size_t column, std::uint64_t bits) { cells_[cells_.size() - width_ + column] = bits; }
  // Appends WIN1252 bytes of one text value, stored as UTF-8.
  void setText(std::size_t column, std::string_view win1252);
  // Empties the chunk for other rows of the same columns, keeping the
  // memory it holds (no fresh pages to fault in for the next chunk).
  void reuse(std::uint64_t token, std::int64_t firstRow);
  // Appends `count` rows of `from`, starting at its row `first`, as they
  // are (a read split over several attachments puts its rows back in
  // order this way). `from` has the same columns.
  void appendRows(const RowChunk& from, std::size_t first, std::size_t count);

 private:
  std::uint64_t cell(std::size_t row, std::size_t column) const { return cells_[row * width_ + column]; }
  // Where the text of row `row` begins in text_ (its end when no later row
  // holds text).
  std::size_t textStart(std::size_t row) const;

  std::uint64_t token_;
  std::int64_t firstRow_;
  Columns columns_;
  std::size_t width_;
  std::size_t nullWords_;  // 64-bit words of NULL flags per row
  std::vector<std::uint32_t> textColumns_;  // columns whose cells are offsets into text_
  std::size_t rows_ = 0;
  std::vector<std::uint64_t> cells_;  // width_ per row; a text value: its offset in text_
  std::vector<std::uint64_t> nulls_;  // nullWords_ per row
  std::string text_;                  // per text value: its 4-byte length, then the bytes
};

}  // namespace kalvix
