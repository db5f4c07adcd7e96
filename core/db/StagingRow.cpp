/*
 * Turns raw bytes of a delimited file into typed column values inside a message buffer. LineReader
 * hands out one line as a view of its own buffer, splitLine cuts off a trailing line number or
 * bar, and writeRow walks the remaining fields and gives each to writeField with the slot of the
 * same position. The slots come from slotsOf, so their order decides which field lands in which
 * column. Small parsers below check text strictly and throw ConversionError, which writeRow turns
 * into a FieldError carrying the column and its text. Lines and fields are views, so a row must be
 * converted before the next line is read.
 */
#include "core/db/StagingRow.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

namespace kalvix::staging {
using namespace Firebird;

namespace {

// 4 MiB: the free room refill() guarantees behind the bytes it keeps, and the most it asks for in
// one read.
constexpr std::size_t kReadChunk = 4 << 20;

// Strips only spaces and tabs, and returns a view into the caller's text, so the result lives no
// longer than that text.
std::string_view trimBlanks(std::string_view v) {
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
  return v;
}

// Changes only a to z, so the result does not depend on the locale and bytes of accented letters
// pass through as they are.
std::string upperAscii(std::string_view v) {
  std::string out(v);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// Parses an optional sign, digits and an optional '.' with digits into an
// integer scaled to `decimals` digits after the point, rounding half away
// from zero. Throws ConversionError for anything else or an overflow.
std::int64_t parseScaled(std::string_view text, int decimals, std::int64_t min, std::int64_t max) {
  std::string_view v = trimBlanks(text);
  bool negative = false;
  if (!v.empty() && (v.front() == '-' || v.front() == '+')) {
    negative = v.front() == '-';
    v.remove_prefix(1);
  }
  if (v.empty()) throw ConversionError{"não é um número"};
  unsigned __int128 magnitude = 0;
  // This doubles as the state of the parse: a second '.' is recognised because the count is no
  // longer -1.
  int fraction = -1;  // digits seen after the point; -1 before the point
  bool anyDigit = false;
  int roundDigit = -1;
  for (char c : v) {
    if (c == '.') {
      if (fraction >= 0) throw ConversionError{"não é um número"};
      fraction = 0;
      continue;
    }
    if (c < '0' || c > '9') throw ConversionError{"não é um número"};
    anyDigit = true;
    // Digits beyond the column's scale are still checked to be digits, but only the first of them
    // decides the rounding: with two decimals, 1.2349 gives 123 and 1.235 gives 124.
    if (fraction >= decimals) {
      if (roundDigit < 0) roundDigit = c - '0';
      continue;
    }
    magnitude = magnitude * 10 + static_cast<unsigned>(c - '0');
    if (fraction >= 0) ++fraction;
    // Checked at every digit so that long input cannot wrap the 128-bit value. It also leaves room
    // for the scaling below: 2^64 times 10^18 is about 1.8e37, under the 3.4e38 that fits.
    if (magnitude > (static_cast<unsigned __int128>(1) << 64))
      throw ConversionError{"número grande demais para a coluna"};
  }
  if (!anyDigit) throw ConversionError{"não é um número"};
  // Fills up the missing decimals: 12.5 with two decimals arrives as 125 with one fraction digit
  // and becomes 1250. After a dropped digit the fraction is already full and nothing is
  // multiplied.
  for (int k = fraction < 0 ? 0 : fraction; k < decimals; ++k) magnitude *= 10;
  if (roundDigit >= 5) magnitude += 1;
  // The negative side reaches one further than the positive one. Negating min directly would
  // overflow for INT64_MIN, so it is moved by one first: for -32768, 32767 + 1 = 32768.
  const unsigned __int128 limit =
      negative ? static_cast<unsigned __int128>(-(min + 1)) + 1 : static_cast<unsigned __int128>(max);
  if (magnitude > limit) throw ConversionError{"número grande demais para a coluna"};
  // Negated in 128 bits, because the magnitude of INT64_MIN has no positive 64-bit counterpart.
  return negative ? static_cast<std::int64_t>(-static_cast<__int128>(magnitude)) : static_cast<std::int64_t>(magnitude);
}

// Reads one to maxDigits digits and leaves pos on the first character not taken. It does not look
// at what follows, so callers must check the separator or the end themselves.
int parseInt(std::string_view v, std::size_t& pos, int maxDigits) {
  int value = 0, digits = 0;
  while (pos < v.size() && digits < maxDigits && v[pos] >= '0' && v[pos] <= '9') {
    value = value * 10 + (v[pos++] - '0');
    ++digits;
  }
  if (digits == 0) throw ConversionError{"data ou hora inválida"};
  return value;
}

// The table allows 29 days in February and the last line takes the 29th back outside leap years:
// 2000 has it, 1900 does not. The month is tested before it indexes the table.
bool validDate(int y, int m, int d) {
  static constexpr int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1 || d > days[m - 1]) return false;
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return m != 2 || d <= 28 || leap;
}

// dd/MM/yyyy, optionally followed by " hh:mm[:ss]".
void parseDateTime(std::string_view text, int& y, int& m, int& d, int& h, int& mi, int& s, bool& hasTime) {
  std::string_view v = trimBlanks(text);
  std::size_t pos = 0;
  d = parseInt(v, pos, 2);
  if (pos >= v.size() || v[pos++] != '/') throw ConversionError{"data inválida (use dd/mm/aaaa)"};
  m = parseInt(v, pos, 2);
  if (pos >= v.size() || v[pos++] != '/') throw ConversionError{"data inválida (use dd/mm/aaaa)"};
  y = parseInt(v, pos, 4);
  if (!validDate(y, m, d)) throw ConversionError{"data inválida (use dd/mm/aaaa)"};
  h = mi = s = 0;
  // Anything left after the year counts as a time and must start with a space, so a fifth year
  // digit is refused here too.
  hasTime = pos < v.size();
  if (!hasTime) return;
  if (v[pos++] != ' ') throw ConversionError{"data inválida (use dd/mm/aaaa)"};
  h = parseInt(v, pos, 2);
  if (pos >= v.size() || v[pos++] != ':') throw ConversionError{"hora inválida (use hh:mm:ss)"};
  mi = parseInt(v, pos, 2);
  if (pos < v.size() && v[pos] == ':') {
    ++pos;
    s = parseInt(v, pos, 2);
  }
  if (pos != v.size() || h > 23 || mi > 59 || s > 59) throw ConversionError{"hora inválida (use hh:mm:ss)"};
}

// Accepts hh:mm or hh:mm:ss and nothing after it; missing seconds are 0. The encoded value is
// copied bytewise, so p needs no particular alignment.
void writeTime(unsigned char* p, std::string_view value, IUtil* util) {
  std::string_view v = trimBlanks(value);
  std::size_t pos = 0;
  const int h = parseInt(v, pos, 2);
  if (pos >= v.size() || v[pos++] != ':') throw ConversionError{"hora inválida (use hh:mm:ss)"};
  const int mi = parseInt(v, pos, 2);
  int s = 0;
  if (pos < v.size() && v[pos] == ':') {
    ++pos;
    s = parseInt(v, pos, 2);
  }
  if (pos != v.size() || h > 23 || mi > 59 || s > 59) throw ConversionError{"hora inválida (use hh:mm:ss)"};
  const ISC_TIME t = util->encodeTime(h, mi, s, 0);
  std::memcpy(p, &t, sizeof t);
}

void writeDateTime(const Slot& slot, unsigned char* p, std::string_view value, IUtil* util) {
  int y, m, d, h, mi, s;
  bool hasTime;
  parseDateTime(value, y, m, d, h, mi, s, hasTime);
  const ISC_DATE date = util->encodeDate(y, m, d);
  if (slot.type == SQL_TYPE_DATE) {
    // A DATE column has no place for a time, so the field is refused rather than cut. In a
    // timestamp column a date alone is stored as midnight.
    if (hasTime) throw ConversionError{"data inválida (use dd/mm/aaaa)"};
    std::memcpy(p, &date, sizeof date);
    return;
  }
  ISC_TIMESTAMP ts{date, util->encodeTime(h, mi, s, 0)};
  std::memcpy(p, &ts, sizeof ts);
}

std::string tooLong(std::size_t size, unsigned length) {
  return "texto com " + std::to_string(size) + " caracteres; a coluna aceita no máximo " + std::to_string(length);
}

// The indicator lies in the same buffer as the value, at its own offset: -1 marks NULL and 0 a
// value.
short& nullFlag(const Slot& slot, unsigned char* buffer) { return *reinterpret_cast<short*>(buffer + slot.nullOffset); }

}  // namespace

std::vector<Slot> slotsOf(IMessageMetadata* meta, ThrowStatusWrapper* status) {
  std::vector<Slot> slots;
  const unsigned count = meta->getCount(status);
  slots.reserve(count);
  // The lowest bit of an engine type only says that the column is nullable. Clearing it lets the
  // switches below compare with the plain SQL_ constants.
  for (unsigned i = 0; i < count; ++i)
    slots.push_back({meta->getType(status, i) & ~1u, meta->getOffset(status, i), meta->getNullOffset(status, i),
                     meta->getLength(status, i), meta->getScale(status, i), meta->getCharSet(status, i)});
  return slots;
}

// Must stay in step with the switch in writeField. Blobs are left out because they convert only
// when a BlobWriter is passed.
bool convertible(unsigned type) {
  switch (type) {
    case SQL_VARYING:
    case SQL_TEXT:
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64:
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_TYPE_DATE:
    case SQL_TIMESTAMP:
    case SQL_TYPE_TIME:
    case SQL_BOOLEAN:
      return true;
    default:
      return false;
  }
}

void writeNull(const Slot& slot, unsigned char* buffer) { nullFlag(slot, buffer) = -1; }

void writeField(const Slot& slot, unsigned char* buffer, std::string_view value, IUtil* util, BlobWriter* blobs) {
  if (value.empty()) return writeNull(slot, buffer);
  // Set before the conversion; numeric cases that find only blanks turn it back to NULL. When a
  // conversion throws, the flag stays 0 with no new value written, so the buffer is then not a
  // finished row.
  nullFlag(slot, buffer) = 0;
  unsigned char* p = buffer + slot.offset;
  switch (slot.type) {
    case SQL_VARYING: {
      // The size check keeps the copy inside this slot. The layout is a two-byte length followed
      // by the bytes, without padding.
      if (value.size() > slot.length) throw ConversionError{tooLong(value.size(), slot.length)};
      const auto len = static_cast<std::uint16_t>(value.size());
      std::memcpy(p, &len, sizeof len);
      std::memcpy(p + 2, value.data(), value.size());
      return;
    }
    case SQL_TEXT:
      if (value.size() > slot.length) throw ConversionError{tooLong(value.size(), slot.length)};
      std::memcpy(p, value.data(), value.size());
      // Fixed-length text has no length of its own, so the rest is filled with blanks; otherwise
      // bytes of the previous row would remain.
      std::memset(p + value.size(), ' ', slot.length - value.size());
      return;
    case SQL_SHORT: {
      if (trimBlanks(value).empty()) return writeNull(slot, buffer);
      // The slot's scale is negative for decimals, hence the sign change: at scale -2, 12.345 is
      // stored as 1235, while 327.68 would be 32768 and is refused.
      const auto v = static_cast<std::int16_t>(parseScaled(value, -slot.scale, INT16_MIN, INT16_MAX));
      std::memcpy(p, &v, sizeof v);
      return;
    }
    case SQL_LONG: {
      if (trimBlanks(value).empty()) return writeNull(slot, buffer);
      const auto v = static_cast<std::int32_t>(parseScaled(value, -slot.scale, INT32_MIN, INT32_MAX));
      std::memcpy(p, &v, sizeof v);
      return;
    }
    case SQL_INT64: {
      if (trimBlanks(value).empty()) return writeNull(slot, buffer);
      const std::int64_t v = parseScaled(value, -slot.scale, INT64_MIN, INT64_MAX);
      std::memcpy(p, &v, sizeof v);
      return;
    }
    case SQL_FLOAT:
    case SQL_DOUBLE: {
      // The check below also limits these columns to the 64-bit integer range and refuses
      // exponents such as 1e5, which from_chars alone would accept.
      const std::string_view t = trimBlanks(value);
      if (t.empty()) return writeNull(slot, buffer);
      // Validated with the same grammar as decimals, then converted.
      parseScaled(t, 0, INT64_MIN, INT64_MAX);
      // from_chars, not stod: the desktop's locale may use a decimal comma.
      double d = 0;
      // from_chars takes a leading '-' but not a '+', so the plus is skipped.
      const char* first = t.data() + (t.front() == '+' ? 1 : 0);
      if (std::from_chars(first, t.data() + t.size(), d).ec != std::errc())
        throw ConversionError{"número grande demais para a coluna"};
      if (slot.type == SQL_FLOAT) {
        const float f = static_cast<float>(d);
        std::memcpy(p, &f, sizeof f);
      } else {
        std::memcpy(p, &d, sizeof d);
      }
      return;
    }
    case SQL_TYPE_TIME:
      return writeTime(p, value, util);
    case SQL_TYPE_DATE:
    case SQL_TIMESTAMP:
      return writeDateTime(slot, p, value, util);
    case SQL_BOOLEAN: {
      const std::string t = upperAscii(trimBlanks(value));
      if (t == "1" || t == "TRUE" || t == "S")
        *p = 1;
      else if (t == "0" || t == "FALSE" || t == "N")
        *p = 0;
      else
        throw ConversionError{"valor lógico inválido"};
      return;
    }
    case SQL_BLOB:
      if (blobs) return blobs->write(p, value);
      [[fallthrough]];
    default:
      throw ConversionError{"tipo de coluna não suportado pela carga"};
  }
}

LineFields splitLine(std::string_view line, bool lastFieldIsSourceLine) {
  LineFields parts{line, 0};
  if (lastFieldIsSourceLine) {
    const auto bar = line.rfind('|');
    if (bar != std::string_view::npos) {
      for (char c : line.substr(bar + 1))
        if (c >= '0' && c <= '9') parts.sourceLine = parts.sourceLine * 10 + (c - '0');
      parts.fields = line.substr(0, bar);
    }
  } else if (!line.empty() && line.back() == '|') {
    parts.fields.remove_suffix(1);
  }
  return parts;
}

// For four slots, A||C stores A, NULL, C, NULL. Surplus fields are passed over without conversion,
// so bad text in them raises no error.
bool writeRow(const std::vector<Slot>& slots, unsigned char* buffer, std::string_view fields, IUtil* util,
              BlobWriter* blobs) {
  const std::size_t width = slots.size();
  std::size_t column = 0, start = 0;
  bool surplus = false;
  for (;;) {
    const std::size_t bar = fields.find('|', start);
    const std::string_view field =
        fields.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start);
    if (column < width) {
      try {
        writeField(slots[column], buffer, field, util, blobs);
      } catch (ConversionError& e) {
        // The field is still a view into the line, so the error must be used while that line is
        // valid.
        throw FieldError{column, field, std::move(e.message)};
      }
    } else {
      surplus = true;
    }
    ++column;
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  for (; column < width; ++column) writeNull(slots[column], buffer);
  return surplus;
}

LineReader::LineReader(int fd, std::uint64_t start) : fd_(fd), base_(start) {}

// Looks for a complete line in the buffer first and refills only when there is none. A line cut by
// the end of a chunk is therefore searched again from its start once more bytes have arrived.
bool LineReader::next(std::string_view& line) {
  for (;;) {
    const auto nl = static_cast<const char*>(std::memchr(data_.data() + pos_, '\n', end_ - pos_));
    if (nl) {
      const std::size_t len = static_cast<std::size_t>(nl - (data_.data() + pos_));
      line = std::string_view(data_.data() + pos_, len);
      lineOffset_ = base_ + pos_;
      // Advances by the full length plus the '\n', before any '\r' is dropped from the view, so
      // that nextOffset() stays an exact file position.
      pos_ += len + 1;
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      return true;
    }
    if (eof_) {
      // A last line without '\n' is still handed out once; pos_ then equals end_ and the next call
      // returns false.
      if (pos_ >= end_) return false;
      line = std::string_view(data_.data() + pos_, end_ - pos_);
      lineOffset_ = base_ + pos_;
      pos_ = end_;
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      return true;
    }
    refill();
  }
}

// Moves the unread tail to the front, which is what invalidates earlier views, and appends one
// read behind it. With pos_ 100 and end_ 130, 30 bytes are kept, base_ grows by 100 and the read
// starts 30 bytes after it.
void LineReader::refill() {
  const std::size_t rest = end_ - pos_;
  if (pos_ > 0) std::memmove(data_.data(), data_.data() + pos_, rest);
  base_ += pos_;
  pos_ = 0;
  end_ = rest;
  // The room is counted from the kept tail, so a line longer than one chunk makes the buffer grow
  // until it fits.
  if (data_.size() < end_ + kReadChunk) data_.resize(end_ + kReadChunk);
  for (;;) {
    // pread takes an explicit offset and leaves the descriptor's own position alone. A short read
    // is fine, since next() calls again if it still finds no line end.
    const ssize_t got = ::pread(fd_, data_.data() + end_, kReadChunk, static_cast<off_t>(base_ + end_));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error_ = errno;
      eof_ = true;
      // What was read is not handed out as lines: the file is unreadable.
      end_ = pos_;
    } else if (got == 0) {
      eof_ = true;
    } else {
      end_ += static_cast<std::size_t>(got);
    }
    return;
  }
}

}  // namespace kalvix::staging
