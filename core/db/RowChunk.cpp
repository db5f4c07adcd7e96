#include "core/db/RowChunk.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

#include "core/common/Encoding.h"
#include "core/db/ValueText.h"

namespace kalvix {

// 1234 units with 2 decimals give 12.34. Units beyond 2^53 lose exactness here.
double ScaledDecimal::toDouble() const { return static_cast<double>(units) * std::pow(10.0, -decimals); }

RowChunk::RowChunk(std::uint64_t token, std::int64_t firstRow, Columns columns, std::size_t expectedRows)
    : token_(token),
      firstRow_(firstRow),
      columns_(std::move(columns)),
      width_(columns_->size()),
      nullWords_((width_ + 63) / 64) {
  // Beyond this the buffers grow as rows come.
  constexpr std::size_t kMostRowsReserved = std::size_t{1} << 20;
  expectedRows = std::min(expectedRows, kMostRowsReserved);
  for (std::size_t c = 0; c < width_; ++c)
    if ((*columns_)[c].kind == ColumnKind::Text || (*columns_)[c].kind == ColumnKind::Blob)
      textColumns_.push_back(static_cast<std::uint32_t>(c));
  cells_.reserve(expectedRows * width_);
  nulls_.reserve(expectedRows * nullWords_);
}

// Columns and width stay, so the next rows must have the same layout. Views handed out by text()
// are no longer valid afterwards. Old NULL bits cannot leak into new rows, since beginRow() adds
// zeroed words.
void RowChunk::reuse(std::uint64_t token, std::int64_t firstRow) {
  token_ = token;
  firstRow_ = firstRow;
  rows_ = 0;
  cells_.clear();
  nulls_.clear();
  text_.clear();
}

// The length is written last because conversion can lengthen the text: a lone "é" is one WIN1252
// byte but two in UTF-8, so the entry takes 4 + 2 bytes. The cell holds an offset, not a pointer,
// because text_ may move as it grows.
void RowChunk::setText(std::size_t column, std::string_view win1252) {
  const std::size_t offset = text_.size();
  text_.append(sizeof(std::uint32_t), '\0');
  appendWin1252AsUtf8(text_, win1252);
  const auto length = static_cast<std::uint32_t>(text_.size() - offset - sizeof(std::uint32_t));
  std::memcpy(text_.data() + offset, &length, sizeof length);
  setCell(column, offset);
}

std::size_t RowChunk::textStart(std::size_t row) const {
  // Text is appended row after row, so the first text value of this row or
  // of a later one marks where this row's text begins.
  for (; row < rows_; ++row)
    for (const std::uint32_t c : textColumns_)
      if (!isNull(row, c)) return static_cast<std::size_t>(cell(row, c));
  return text_.size();
}

void RowChunk::appendRows(const RowChunk& from, std::size_t first, std::size_t count) {
  if (count == 0) return;
  const std::size_t textBegin = from.textStart(first);
  const std::size_t textEnd = from.textStart(first + count);
  // Offsets move with the text: unsigned arithmetic wraps back to the
  // right value when the text lands before where it was.
  const std::uint64_t shift = static_cast<std::uint64_t>(text_.size()) - textBegin;
  text_.append(from.text_, textBegin, textEnd - textBegin);
  const std::size_t cellsBefore = cells_.size();
  cells_.insert(cells_.end(), from.cells_.begin() + static_cast<std::ptrdiff_t>(first * width_),
                from.cells_.begin() + static_cast<std::ptrdiff_t>((first + count) * width_));
  const std::size_t nullsBefore = nulls_.size();
  nulls_.insert(nulls_.end(), from.nulls_.begin() + static_cast<std::ptrdiff_t>(first * nullWords_),
                from.nulls_.begin() + static_cast<std::ptrdiff_t>((first + count) * nullWords_));
  if (shift != 0 && !textColumns_.empty()) {
    for (std::size_t r = 0; r < count; ++r) {
      const std::uint64_t* nulls = nulls_.data() + nullsBefore + r * nullWords_;
      std::uint64_t* cells = cells_.data() + cellsBefore + r * width_;
      for (const std::uint32_t c : textColumns_)
        if (!((nulls[c / 64] >> (c % 64)) & 1)) cells[c] += shift;
    }
  }
  rows_ += count;
}

std::string_view RowChunk::text(std::size_t row, std::size_t column) const {
  const auto kind = (*columns_)[column].kind;
  // A NULL cell holds 0, which is also the offset of the chunk's first text, so the flag must be
  // tested before the cell is used.
  if (isNull(row, column) || (kind != ColumnKind::Text && kind != ColumnKind::Blob)) return {};
  const std::uint64_t offset = cell(row, column);
  std::uint32_t length = 0;
  std::memcpy(&length, text_.data() + offset, sizeof length);
  return {text_.data() + offset + sizeof length, length};
}

std::int64_t RowChunk::integer(std::size_t row, std::size_t column) const {
  const auto kind = (*columns_)[column].kind;
  if (isNull(row, column)) return 0;
  if (kind == ColumnKind::Integer || kind == ColumnKind::Decimal || kind == ColumnKind::Boolean)
    return static_cast<std::int64_t>(cell(row, column));
  // A Float column is cut toward zero: 2.9 gives 2.
  if (kind == ColumnKind::Float) return static_cast<std::int64_t>(number(row, column));
  return 0;
}

ScaledDecimal RowChunk::decimal(std::size_t row, std::size_t column) const {
  const auto& info = (*columns_)[column];
  // A float has no fixed number of decimals, so only its whole part is returned, with 0 decimals.
  if (info.kind == ColumnKind::Float) return {static_cast<std::int64_t>(number(row, column)), 0};
  return {integer(row, column), info.kind == ColumnKind::Decimal ? info.scale : 0};
}

double RowChunk::number(std::size_t row, std::size_t column) const {
  const auto& info = (*columns_)[column];
  if (isNull(row, column)) return 0;
  switch (info.kind) {
    case ColumnKind::Integer:
    case ColumnKind::Boolean:
      return static_cast<double>(integer(row, column));
    case ColumnKind::Decimal:
      return decimal(row, column).toDouble();
    case ColumnKind::Float:
      return std::bit_cast<double>(cell(row, column));
    default:
      return 0;
  }
}

CalendarDate RowChunk::date(std::size_t row, std::size_t column) const {
  const auto kind = (*columns_)[column].kind;
  if (isNull(row, column)) return {};
  const std::uint64_t bits = cell(row, column);
  switch (kind) {
    case ColumnKind::Date:
      return decodeEngineDate(static_cast<std::int32_t>(bits));
    case ColumnKind::Time: {
      CalendarDate d;
      decodeEngineTime(static_cast<std::uint32_t>(bits), d);
      return d;
    }
    case ColumnKind::Timestamp: {
      // The day number sits in the upper half and may be negative, so it is cut to 32 bits before
      // it becomes signed again. The lower half is the time of day, added to the same date.
      CalendarDate d = decodeEngineDate(static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 32)));
      decodeEngineTime(static_cast<std::uint32_t>(bits), d);
      return d;
    }
    default:
      return {};
  }
}

std::string RowChunk::display(std::size_t row, std::size_t column) const {
  if (isNull(row, column)) return {};
  const auto& info = (*columns_)[column];
  switch (info.kind) {
    case ColumnKind::Text:
    case ColumnKind::Blob:
      return std::string(text(row, column));
    case ColumnKind::Integer:
      return std::to_string(integer(row, column));
    case ColumnKind::Decimal:
      // info.scale counts decimals as a positive number, while formatScaled is given the engine's
      // sign: 2 decimals are passed as -2.
      return formatScaled(integer(row, column), -info.scale);
    case ColumnKind::Float: {
      char b[64];
      // to_chars gives the shortest text that reads back as the same double. It writes no
      // terminating zero, hence the end pointer.
      const auto r = std::to_chars(b, b + sizeof b, number(row, column));
      return std::string(b, r.ptr);
    }
    case ColumnKind::Boolean:
      return integer(row, column) ? "true" : "false";
    case ColumnKind::Date:
      return formatDate(date(row, column));
    case ColumnKind::Time:
      return formatTime(date(row, column));
    case ColumnKind::Timestamp:
      return formatTimestamp(date(row, column));
    default:
      return {};
  }
}

// Counts capacity rather than size, so a chunk emptied by reuse() still reports the memory it
// keeps.
std::size_t RowChunk::bytes() const {
  return (cells_.capacity() + nulls_.capacity()) * sizeof(std::uint64_t) + text_.capacity();
}

}  // namespace kalvix
