/*
 * Loads a text file of fields separated by '|' into a Firebird table, one INSERT per line inside a
 * single transaction. LineReader hands out each line as a view, loadFile cuts it at the bars, and
 * RowBinder converts the fields into the message buffer the engine reads, guided by the
 * statement's metadata. A value that does not convert raises a ConversionError, which loadFile
 * turns into a KalvixError with its place. For a big load DeferredIndexes switches indexes off
 * before the transaction begins and on again after the commit; after a stop they stay off for a
 * later load to pick up.
 */
#include "core/db/BulkLoader.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

#include "core/common/DiskSpace.h"
#include "core/common/Encoding.h"
#include "core/common/Error.h"
#include "core/common/Stop.h"
#include "core/db/FbGuard.h"
#include "core/db/FirebirdClient.h"
#include "core/db/Session.h"
#include "core/db/SqlText.h"

namespace kalvix {
using namespace Firebird;

namespace {

// Rows between two looks at the stop token: cheap, and far below the
// half second a stop may take.
constexpr std::int64_t kStopCheckEvery = 4096;

constexpr std::size_t kReadChunk = 4 << 20;

// Why a value did not convert; turned into a KalvixError with its place.
struct ConversionError {
  std::string message;
};

// One parameter of the prepared INSERT, as the engine lays it out.
struct Slot {
  std::string column;
  unsigned type;
  unsigned offset;
  unsigned nullOffset;
  unsigned length;
  // Negative for decimals: -2 means two digits after the point, so 12.50 is held as 1250.
  int scale;
};

std::string_view trimBlanks(std::string_view v) {
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
  return v;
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
  // 128 bits leave room for the multiplications below, which may pass 64 bits before the range is
  // checked.
  unsigned __int128 magnitude = 0;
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
    // Digits beyond the column's decimals are dropped, and the first of them alone decides the
    // rounding: with two decimals 12.345 keeps 1234 and round digit 5, giving 1235, while 12.3449
    // stays 1234.
    if (fraction >= decimals) {
      if (roundDigit < 0) roundDigit = c - '0';
      continue;
    }
    magnitude = magnitude * 10 + static_cast<unsigned>(c - '0');
    if (fraction >= 0) ++fraction;
    if (magnitude > (static_cast<unsigned __int128>(1) << 64)) throw ConversionError{"número grande demais para a coluna"};
  }
  if (!anyDigit) throw ConversionError{"não é um número"};
  // Fills up missing decimals: 12.5 with two decimals is 125 here and becomes 1250.
  for (int k = fraction < 0 ? 0 : fraction; k < decimals; ++k) magnitude *= 10;
  if (roundDigit >= 5) magnitude += 1;
  // The negative side reaches one further than the positive. INT64_MIN cannot be negated in 64
  // bits, so one is added before the negation and again after it: for INT16_MIN, 32767 + 1 =
  // 32768.
  const unsigned __int128 limit =
      negative ? static_cast<unsigned __int128>(-(min + 1)) + 1 : static_cast<unsigned __int128>(max);
  // Tested after rounding: 32767.5 for a SMALLINT without decimals has become 32768 and is
  // refused.
  if (magnitude > limit) throw ConversionError{"número grande demais para a coluna"};
  return negative ? static_cast<std::int64_t>(-static_cast<__int128>(magnitude))
                  : static_cast<std::int64_t>(magnitude);
}

// Reads one to maxDigits digits at pos and leaves pos on the first character not taken. Surplus
// digits are left to the caller's separator check: in 123/01/2024 the day is 12 and the next
// character is 3, not a slash.
int parseInt(std::string_view v, std::size_t& pos, int maxDigits) {
  int value = 0, digits = 0;
  while (pos < v.size() && digits < maxDigits && v[pos] >= '0' && v[pos] <= '9') {
    value = value * 10 + (v[pos++] - '0');
    ++digits;
  }
  if (digits == 0) throw ConversionError{"data ou hora inválida"};
  return value;
}

bool validDate(int y, int m, int d) {
  static constexpr int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month is checked before it indexes the table, where February counts 29 days.
  if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1 || d > days[m - 1]) return false;
  // 29/02/2024 and 29/02/2000 pass, 29/02/1900 does not.
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return m != 2 || d <= 28 || leap;
}

// dd/MM/yyyy, optionally followed by " hh:mm[:ss]".
void parseDateTime(std::string_view text, int& y, int& m, int& d, int& h, int& mi, int& s,
                   bool& hasTime) {
  // Outer blanks go first, so that a trailing one is not taken for the start of a time.
  std::string_view v = trimBlanks(text);
  std::size_t pos = 0;
  d = parseInt(v, pos, 2);
  if (pos >= v.size() || v[pos++] != '/') throw ConversionError{"data inválida (use dd/mm/aaaa)"};
  m = parseInt(v, pos, 2);
  if (pos >= v.size() || v[pos++] != '/') throw ConversionError{"data inválida (use dd/mm/aaaa)"};
  y = parseInt(v, pos, 4);
  if (!validDate(y, m, d)) throw ConversionError{"data inválida (use dd/mm/aaaa)"};
  h = mi = s = 0;
  // Whatever follows the year must be a blank and a time: 05/03/2024 14:30 gives 14, 30 and second
  // 0, while a fifth year digit ends in an error.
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

// Holds one row in the layout the statement expects and is reused for each line. The buffer is not
// cleared in between, so the caller must set or null every column before each execute.
class RowBinder {
 public:
  RowBinder(Session& session, ITransaction* transaction, IMessageMetadata* meta,
            const std::vector<std::string>& columns)
      : session_(session), transaction_(transaction) {
    fb::Status status(session.client().master());
    const unsigned count = meta->getCount(&status);
    buffer_.assign(meta->getMessageLength(&status), 0);
    // The low bit of a Firebird type code only marks a nullable column; it is cleared so that set
    // can compare with the plain SQL_ constants.
    for (unsigned i = 0; i < count; ++i)
      slots_.push_back({i < columns.size() ? columns[i] : std::to_string(i + 1),
                        meta->getType(&status, i) & ~1u, meta->getOffset(&status, i),
                        meta->getNullOffset(&status, i), meta->getLength(&status, i),
                        meta->getScale(&status, i)});
  }

  std::size_t columns() const { return slots_.size(); }
  unsigned char* buffer() { return buffer_.data(); }

  void setNull(std::size_t i) { nullFlag(slots_[i]) = -1; }

  void set(std::size_t i, std::string_view value) {
    const Slot& slot = slots_[i];
    // An empty field becomes null in every column type, text included.
    if (value.empty()) {
      nullFlag(slot) = -1;
      return;
    }
    nullFlag(slot) = 0;
    unsigned char* p = buffer_.data() + slot.offset;
    switch (slot.type) {
      case SQL_VARYING: {
        if (value.size() > slot.length)
          throw ConversionError{"texto com " + std::to_string(value.size()) +
                                " caracteres; a coluna aceita no máximo " + std::to_string(slot.length)};
        const auto len = static_cast<std::uint16_t>(value.size());
        std::memcpy(p, &len, sizeof len);
        std::memcpy(p + 2, value.data(), value.size());
        return;
      }
      case SQL_TEXT:
        if (value.size() > slot.length)
          throw ConversionError{"texto com " + std::to_string(value.size()) +
                                " caracteres; a coluna aceita no máximo " + std::to_string(slot.length)};
        std::memcpy(p, value.data(), value.size());
        // CHAR has a fixed width: without the padding, the tail of an earlier row's value would
        // stay behind.
        std::memset(p + value.size(), ' ', slot.length - value.size());
        return;
      case SQL_SHORT: {
        // A field of blanks only is null for numbers, while text columns keep the blanks.
        if (trimBlanks(value).empty()) return setNull(i);
        // The limits are those of the column's integer, so the narrowing cast loses nothing. With
        // scale -2, 12.5 is stored as 1250.
        const auto v = static_cast<std::int16_t>(parseScaled(value, -slot.scale, INT16_MIN, INT16_MAX));
        std::memcpy(p, &v, sizeof v);
        return;
      }
      case SQL_LONG: {
        if (trimBlanks(value).empty()) return setNull(i);
        const auto v = static_cast<std::int32_t>(parseScaled(value, -slot.scale, INT32_MIN, INT32_MAX));
        std::memcpy(p, &v, sizeof v);
        return;
      }
      case SQL_INT64: {
        if (trimBlanks(value).empty()) return setNull(i);
        const std::int64_t v = parseScaled(value, -slot.scale, INT64_MIN, INT64_MAX);
        std::memcpy(p, &v, sizeof v);
        return;
      }
      case SQL_FLOAT:
      case SQL_DOUBLE: {
        const std::string_view t = trimBlanks(value);
        if (t.empty()) return setNull(i);
        // Validate with the same grammar as decimals, then convert.
        parseScaled(t, 0, INT64_MIN, INT64_MAX);
        // stod alone would also take 1e5, nan and hexadecimal, which the check above refuses. That
        // check's rounded result is dropped, so 1.75 keeps its fraction.
        const double d = std::stod(std::string(t));
        if (slot.type == SQL_FLOAT) {
          const float f = static_cast<float>(d);
          std::memcpy(p, &f, sizeof f);
        } else {
          std::memcpy(p, &d, sizeof d);
        }
        return;
      }
      case SQL_TYPE_DATE:
      case SQL_TIMESTAMP:
      case SQL_TYPE_TIME:
        setDateTime(slot, p, value);
        return;
      case SQL_BOOLEAN: {
        const std::string t = toUpperAscii(trimBlanks(value));
        if (t == "1" || t == "TRUE" || t == "S")
          *p = 1;
        else if (t == "0" || t == "FALSE" || t == "N")
          *p = 0;
        else
          throw ConversionError{"valor lógico inválido"};
        return;
      }
      case SQL_BLOB:
        setBlob(p, value);
        return;
      default:
        throw ConversionError{"tipo de coluna não suportado pela carga"};
    }
  }

 private:
  short& nullFlag(const Slot& slot) {
    return *reinterpret_cast<short*>(buffer_.data() + slot.nullOffset);
  }

  // Turns the text into the engine's own date and time values through IUtil. A TIME needs hours
  // and minutes, and absent seconds count as 0: 8:05 is stored as 08:05:00.
  void setDateTime(const Slot& slot, unsigned char* p, std::string_view value) {
    IUtil* util = session_.util();
    if (slot.type == SQL_TYPE_TIME) {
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
      return;
    }
    int y, m, d, h, mi, s;
    bool hasTime;
    parseDateTime(value, y, m, d, h, mi, s, hasTime);
    const ISC_DATE date = util->encodeDate(y, m, d);
    if (slot.type == SQL_TYPE_DATE) {
      if (hasTime) throw ConversionError{"data inválida (use dd/mm/aaaa)"};
      std::memcpy(p, &date, sizeof date);
      return;
    }
    ISC_TIMESTAMP ts{date, util->encodeTime(h, mi, s, 0)};
    std::memcpy(p, &ts, sizeof ts);
  }

  // Stores the value as a blob of its own and puts only the blob's id in the row. The blob is
  // created in the load's transaction, so a rollback discards it with the rows.
  void setBlob(unsigned char* p, std::string_view value) {
    fb::Status status(session_.client().master());
    ISC_QUAD id;
    fb::Ref<IBlob> blob(session_.attachment()->createBlob(&status, transaction_, &id, 0, nullptr));
    // One segment carries at most 65535 bytes, hence the pieces: 70000 bytes go as 32768, 32768
    // and 4464.
    for (std::size_t at = 0; at < value.size(); at += 32768) {
      const auto part = value.substr(at, 32768);
      blob->putSegment(&status, static_cast<unsigned>(part.size()), part.data());
    }
    blob->close(&status);
    // A successful close has already released the interface, so the guard must let go of it.
    blob.release();
    std::memcpy(p, &id, sizeof id);
  }

  Session& session_;
  ITransaction* transaction_;
  std::vector<Slot> slots_;
  std::vector<unsigned char> buffer_;
};

// Reads a file line by line in large chunks; lines are views into the
// chunk, valid until the next call.
class LineReader {
 public:
  explicit LineReader(const std::filesystem::path& file) : in_(file, std::ios::binary) {}
  bool good() const { return static_cast<bool>(in_); }

  // Gives the next line without its LF or CR LF, and false at the end. The last line needs no line
  // break, and a final break yields no extra empty line.
  bool next(std::string_view& line) {
    for (;;) {
      const auto nl = static_cast<const char*>(std::memchr(data_.data() + pos_, '\n', end_ - pos_));
      if (nl) {
        std::size_t len = nl - (data_.data() + pos_);
        line = std::string_view(data_.data() + pos_, len);
        pos_ += len + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        return true;
      }
      if (eof_) {
        if (pos_ >= end_) return false;
        line = std::string_view(data_.data() + pos_, end_ - pos_);
        pos_ = end_;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        return true;
      }
      refill();
    }
  }

 private:
  void refill() {
    const std::size_t rest = end_ - pos_;
    // The unread tail, a partial line, moves to the front; this overwrites what earlier views
    // pointed at. A line longer than a chunk makes the buffer grow with each refill.
    if (pos_ > 0) std::memmove(data_.data(), data_.data() + pos_, rest);
    pos_ = 0;
    end_ = rest;
    if (data_.size() < end_ + kReadChunk) data_.resize(end_ + kReadChunk);
    in_.read(data_.data() + end_, static_cast<std::streamsize>(kReadChunk));
    end_ += static_cast<std::size_t>(in_.gcount());
    if (in_.gcount() == 0 || in_.eof()) eof_ = true;
  }

  std::ifstream in_;
  std::vector<char> data_;
  std::size_t pos_ = 0, end_ = 0;
  bool eof_ = false;
};

// A value as the message shows it: quoted, cut to a length a message can
// carry (a 10 MB field is never echoed whole).
std::string quotedValue(std::string_view raw) {
  constexpr std::size_t kShown = 60;
  // Cut before the conversion: a WIN1252 character is one byte, so the cut cannot split one, as it
  // could in UTF-8. A value of 100 characters shows 60 and then the total.
  std::string shown = win1252ToUtf8(raw.substr(0, kShown));
  if (raw.size() > kShown) shown += "… (" + std::to_string(raw.size()) + " caracteres)";
  return "'" + shown + "'";
}

// The batch number a staging line starts with.
std::string_view batchOf(std::string_view line) { return line.substr(0, line.find('|')); }

// Rows in the file, from its size and the length of its first lines.
std::int64_t estimateRows(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string sample(64 * 1024, '\0');
  in.read(sample.data(), static_cast<std::streamsize>(sample.size()));
  sample.resize(static_cast<std::size_t>(in.gcount()));
  const auto lines = std::count(sample.begin(), sample.end(), '\n');
  if (lines == 0) return 0;
  const auto size = static_cast<std::int64_t>(std::filesystem::file_size(file));
  // With 512 breaks in a sample of 65536 bytes a line averages 128 bytes, so a file of 12800000
  // bytes counts as 100000 rows. The divisor is at least 1, since a sample cannot hold more breaks
  // than bytes.
  return size / static_cast<std::int64_t>(sample.size() / static_cast<std::size_t>(lines));
}

// Switches off the table's plain (non-constraint) indexes for a big load
// and rebuilds them when it goes, whatever happened in between. An index the
// engine will not switch off (in use elsewhere) simply stays live.
class DeferredIndexes {
 public:
  DeferredIndexes(Session& session, const std::string& table, const std::filesystem::path& file,
                  std::int64_t fromRows, std::stop_token stop)
      : session_(session), stop_(std::move(stop)) {
    // Indexes a stopped load left off are rebuilt with this load's.
    const QueryResult inactive = session_.query(
        "select trim(i.rdb$index_name) from rdb$indices i where i.rdb$relation_name = " + quoteLiteral(table) +
        " and i.rdb$index_inactive = 1 and coalesce(i.rdb$unique_flag, 0) = 0 and i.rdb$foreign_key is null");
    for (const auto& row : inactive.rows)
      if (row[0] && isIdentifier(*row[0])) names_.push_back(*row[0]);
    // Zero or less means no index is switched off, yet the inactive ones found above are still
    // rebuilt.
    if (fromRows <= 0) return;
    const std::int64_t estimate = estimateRows(file);
    if (estimate < fromRows) return;
    // Counts no further than the estimate, so a huge table is not read whole. A table already
    // holding that many rows keeps its indexes live, as a rebuild would have to read the old rows
    // too.
    const auto present = session_.scalar("select count(*) from (select first " +
                                         std::to_string(estimate) + " 1 as X from " + table + ")");
    if (present && std::stoll(*present) >= estimate) return;
    // Unique, primary and foreign key indexes are left out: they enforce rules the loaded rows
    // must still meet.
    const QueryResult indexes = session_.query(
        "select trim(i.rdb$index_name) from rdb$indices i where i.rdb$relation_name = " +
        quoteLiteral(table) +
        " and coalesce(i.rdb$index_inactive, 0) = 0 and coalesce(i.rdb$unique_flag, 0) = 0"
        " and i.rdb$foreign_key is null and not exists (select 1 from rdb$relation_constraints c"
        " where c.rdb$index_name = i.rdb$index_name)");
    for (const auto& row : indexes.rows) {
      if (!row[0] || !isIdentifier(*row[0])) continue;
      try {
        session_.execute("alter index " + *row[0] + " inactive");
        // Noted only after the engine agreed, so an index it refused is not altered again.
        names_.push_back(*row[0]);
      } catch (const KalvixError&) {
      }
    }
  }
  // Rebuilds the indexes switched off; a failure (a full disk) is the
  // load's failure. The journal rebuilds what stays inactive at next open.
  void restore() {
    // Emptied before the rebuild, so the destructor does not go through the same indexes again,
    // even if a statement here throws.
    auto names = std::move(names_);
    names_.clear();
    for (const auto& name : names) session_.execute("alter index " + name + " active");
  }
  // A stopped load leaves them off: rebuilding them now would read every
  // row the stop just threw away (seconds for a big load). The next load of
  // the table, or the next opening of the data folder, rebuilds them.
  ~DeferredIndexes() {
    if (stop_.stop_requested()) return;
    for (const auto& name : names_) {
      try {
        session_.execute("alter index " + name + " active");
      } catch (const KalvixError&) {
        // Left inactive the data is whole and only queries are slower; the
        // next opening of the data folder rebuilds it.
      }
    }
  }
  DeferredIndexes(const DeferredIndexes&) = delete;
  DeferredIndexes& operator=(const DeferredIndexes&) = delete;

 private:
  Session& session_;
  std::stop_token stop_;
  std::vector<std::string> names_;
};

}  // namespace

LoadResult BulkLoader::loadFile(const std::filesystem::path& file, const std::string& table,
                                const LoadOptions& options) {
  LoadResult result;
  // A file that does not exist is an empty load, not an error.
  if (!std::filesystem::exists(file)) return result;
  checkedIdentifier(table);

  // Before anything is touched: a stop already asked for leaves even the indexes alone.
  throwIfStopped(options.stop);

  LineReader reader(file);
  if (!reader.good())
    throw KalvixError(ErrorKind::Io, "Não foi possível ler o arquivo de carga.", {file.string()});

  const std::vector<std::string> columns = session_.columnNames(table);
  if (columns.empty()) {
    // Let the engine say it in its own words ("Table unknown ...").
    session_.query("select first 0 * from " + table);
    throw KalvixError(ErrorKind::Database, "Tabela inexistente: " + table, {file.string()});
  }

  // Declared before the transaction and therefore destroyed after it: on a failure the rows are
  // rolled back before the indexes are rebuilt.
  DeferredIndexes deferred(session_, table, file, options.deferIndexesFromRows, options.stop);

  // There is no column list, so fields must stand in the table's own column order; three columns
  // give values (?,?,?).
  std::string sql = "insert into " + table + " values (";
  for (std::size_t i = 0; i < columns.size(); ++i) sql += i ? ",?" : "?";
  sql += ")";

  // The file loads whole or not at all: any failure rolls the load's
  // transaction back, which ends it exactly once.
  fb::Status status(session_.client().master());
  // Asks the engine to keep no undo log for the many inserts; a rollback then leaves the dead rows
  // to garbage collection.
  Transaction load(session_, {.noAutoUndo = true});
  ITransaction* transaction = load.raw();
  std::int64_t lineNo = 0;
  std::int64_t sourceLine = 0;
  // The place an error names: the original source and its line when both are known, otherwise the
  // staging file and lineNo. It reads line_ and sourceLine, so both must belong to the line at
  // hand.
  const auto where = [&](std::string column = {}) -> ErrorLocation {
    if (options.sourceOf && sourceLine > 0) {
      std::string source = options.sourceOf(batchOf(line_));
      if (!source.empty()) return {std::move(source), sourceLine, std::move(column)};
    }
    return {file.string(), lineNo, std::move(column)};
  };
  try {
    fb::Ref<IStatement> statement(session_.attachment()->prepare(
        &status, transaction, 0, sql.c_str(), fb::kDialect, IStatement::PREPARE_PREFETCH_METADATA));
    fb::Ref<IMessageMetadata> meta(statement->getInputMetadata(&status));
    RowBinder row(session_, transaction, meta.get(), columns);
    const std::size_t width = row.columns();

    std::string_view line;
    while (reader.next(line)) {
      ++lineNo;
      if (lineNo % kStopCheckEvery == 0) throwIfStopped(options.stop);
      // Empty lines are skipped but already counted, so lineNo matches what an editor shows.
      if (line.empty()) continue;
      line_ = line;
      // The last field is then no column but the line in the source: 12|ABC|345 sets sourceLine to
      // 345 and loads 12|ABC.
      if (options.lastFieldIsSourceLine) {
        const auto bar = line.rfind('|');
        sourceLine = 0;
        if (bar != std::string_view::npos) {
          for (char c : line.substr(bar + 1)) sourceLine = (c >= '0' && c <= '9') ? sourceLine * 10 + (c - '0') : sourceLine;
          line = line.substr(0, bar);
        }
      } else if (line.back() == '|') {
        // A closing bar ends the last field instead of opening another: 1|A| has two fields, not
        // three.
        line.remove_suffix(1);
      }
      std::size_t column = 0, start = 0;
      bool surplus = false;
      try {
        for (;;) {
          const std::size_t bar = line.find('|', start);
          const std::string_view field =
              line.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start);
          // Fields beyond the last column are dropped; the line still loads and counts once in
          // surplusLines.
          if (column < width)
            row.set(column, field);
          else
            surplus = true;
          ++column;
          if (bar == std::string_view::npos) break;
          start = bar + 1;
        }
      } catch (const ConversionError& e) {
        // column and start have not moved on since the failed field, so they still name it and
        // find its text.
        const std::string name = columns[std::min(column, columns.size() - 1)];
        throw KalvixError(ErrorKind::Input,
                          "Valor inválido na tabela " + table + ": " +
                              quotedValue(line.substr(start, line.find('|', start) - start)) + " " +
                              e.message + ".",
                          where(name), "Corrija o valor no arquivo de origem e importe novamente.");
      }
      // A short line leaves its last columns null; without this they would carry an earlier line's
      // values.
      for (; column < width; ++column) row.setNull(column);
      if (surplus) ++result.surplusLines;
      try {
        statement->execute(&status, transaction, meta.get(), row.buffer(), nullptr, nullptr);
      } catch (const FbException& e) {
        if (fb::wasCancelled(e.getStatus())) throw stoppedError();
        const std::string engine = session_.client().formatStatus(e.getStatus());
        // A full disk is not the row's doing, so this error does not ask the user to correct the
        // line.
        if (mentionsDiskFull(engine)) throw session_.databaseError(engine);
        throw KalvixError(ErrorKind::Database, "A tabela " + table + " recusou a linha: " + engine,
                          where(), "Corrija a linha no arquivo de origem e importe novamente.");
      }
      ++result.rows;
    }
    statement->free(&status);
    statement.release();
  } catch (const FbException& e) {
    // Engine failures outside the execute call arrive here, such as those of prepare or of a blob
    // write.
    const std::string engine = session_.client().formatStatus(e.getStatus());
    load.rollback();
    if (fb::wasCancelled(e.getStatus())) throw stoppedError();
    throw session_.databaseError(engine, {file.string(), lineNo});
  } catch (...) {
    load.rollback();
    throw;
  }
  // Commit comes first, so the indexes are rebuilt in one go over the finished rows.
  load.commit();
  deferred.restore();
  return result;
}

}  // namespace kalvix
