#include "tools/schemagen/SchemaModel.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace kalvix::schemagen {

namespace {

const std::vector<std::string> kFieldsHeader = {"register", "level", "index",    "field",
                                                "type",     "length", "decimals", "source"};
const std::vector<std::string> kKeysHeader = {"register", "column", "type"};
const std::vector<std::string> kLayoutsHeader = {"layout", "header", "never_staged", "staged_anyway"};
const std::vector<std::string> kIndexesHeader = {"table", "columns"};

constexpr int kNumericPrecision = 18;
constexpr int kDateTextLength = 10;  // dates stay as their 8-digit text
constexpr std::string_view kBatchColumn = "LOTE_IMPORT";
constexpr std::string_view kParentKeyPrefix = "COD_";
// Record header, null flags and alignment are not counted per column.
constexpr int kVarcharLengthBytes = 2;

// Reserved words of Firebird 3; none may name a column unquoted.
constexpr std::string_view kReservedWords[] = {
    "ADD", "ADMIN", "ALL", "ALTER", "AND", "ANY", "AS", "AT", "AVG", "BEGIN", "BETWEEN", "BIGINT",
    "BIT_LENGTH", "BLOB", "BOOLEAN", "BOTH", "BY", "CASE", "CAST", "CHAR", "CHAR_LENGTH",
    "CHARACTER", "CHARACTER_LENGTH", "CHECK", "CLOSE", "COLLATE", "COLUMN", "COMMIT", "CONNECT",
    "CONSTRAINT", "CORR", "COUNT", "COVAR_POP", "COVAR_SAMP", "CREATE", "CROSS", "CURRENT",
    "CURRENT_CONNECTION", "CURRENT_DATE", "CURRENT_ROLE", "CURRENT_TIME", "CURRENT_TIMESTAMP",
    "CURRENT_TRANSACTION", "CURRENT_USER", "CURSOR", "DATE", "DAY", "DEC", "DECIMAL", "DECLARE",
    "DEFAULT", "DELETE", "DELETING", "DETERMINISTIC", "DISCONNECT", "DISTINCT", "DOUBLE", "DROP",
    "ELSE", "END", "ESCAPE", "EXECUTE", "EXISTS", "EXTERNAL", "EXTRACT", "FALSE", "FETCH",
    "FILTER", "FLOAT", "FOR", "FOREIGN", "FROM", "FULL", "FUNCTION", "GDSCODE", "GLOBAL", "GRANT",
    "GROUP", "HAVING", "HOUR", "IN", "INDEX", "INNER", "INSENSITIVE", "INSERT", "INSERTING", "INT",
    "INTEGER", "INTO", "IS", "JOIN", "LEADING", "LEFT", "LIKE", "LONG", "LOWER", "MAX",
    "MAXIMUM_SEGMENT", "MERGE", "MIN", "MINUTE", "MONTH", "NATIONAL", "NATURAL", "NCHAR", "NO",
    "NOT", "NULL", "NUMERIC", "OCTET_LENGTH", "OF", "OFFSET", "ON", "ONLY", "OPEN", "OR", "ORDER",
    "OUTER", "OVER", "PARAMETER", "PLAN", "POSITION", "POST_EVENT", "PRECISION", "PRIMARY",
    "PROCEDURE", "RDB$DB_KEY", "RDB$RECORD_VERSION", "REAL", "RECORD_VERSION", "RECREATE",
    "RECURSIVE", "REFERENCES", "REGR_AVGX", "REGR_AVGY", "REGR_COUNT", "REGR_INTERCEPT",
    "REGR_R2", "REGR_SLOPE", "REGR_SXX", "REGR_SXY", "REGR_SYY", "RELEASE", "RETURN",
    "RETURNING_VALUES", "RETURNS", "REVOKE", "RIGHT", "ROLLBACK", "ROW", "ROW_COUNT", "ROWS",
    "SAVEPOINT", "SCROLL", "SECOND", "SELECT", "SENSITIVE", "SET", "SIMILAR", "SMALLINT", "SOME",
    "SQLCODE", "SQLSTATE", "START", "STDDEV_POP", "STDDEV_SAMP", "SUM", "TABLE", "THEN", "TIME",
    "TIMESTAMP", "TO", "TRAILING", "TRIGGER", "TRIM", "TRUE", "UNION", "UNIQUE", "UNKNOWN",
    "UPDATE", "UPDATING", "UPPER", "USER", "USING", "VALUE", "VALUES", "VAR_POP", "VAR_SAMP",
    "VARCHAR", "VARIABLE", "VARYING", "VIEW", "WHEN", "WHERE", "WHILE", "WITH", "YEAR"};

// "file:line", or "file" when the line is unknown.
std::string locationText(const SourceLocation& where) {
  if (where.line <= 0) return where.file;
  return where.file + ":" + std::to_string(where.line);
}

// Prefix of an error message: "file:line: ", empty without a file.
std::string describeLocation(const SourceLocation& where) {
  return where.file.empty() ? std::string() : locationText(where) + ": ";
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::vector<std::string> split(std::string_view s, char sep) {
  std::vector<std::string> parts;
  if (trim(s).empty()) return parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = s.find(sep, start);
    parts.emplace_back(trim(s.substr(start, end == std::string_view::npos ? s.npos : end - start)));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return parts;
}

std::optional<int> parseInt(std::string_view s) {
  int value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// An optional non-negative number cell: empty means "not given".
std::optional<int> optionalNumber(const std::string& cell, const SourceLocation& where,
                                  std::string_view what) {
  if (cell.empty()) return std::nullopt;
  const std::optional<int> value = parseInt(cell);
  if (!value || *value < 0) {
    throw SchemaError(where, std::string(what) + " '" + cell + "' is not a whole number");
  }
  return value;
}

bool globMatch(std::string_view pattern, std::string_view text) {
  if (pattern.empty()) return text.empty();
  if (pattern.front() == '*') {
    for (std::size_t skip = 0; skip <= text.size(); ++skip) {
      if (globMatch(pattern.substr(1), text.substr(skip))) return true;
    }
    return false;
  }
  return !text.empty() && pattern.front() == text.front() &&
         globMatch(pattern.substr(1), text.substr(1));
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw SchemaError({path.string(), 0}, "cannot be read");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// COD_ followed by a register code of the layout, e.g. COD_C100.
bool isParentKey(const std::string& column, const std::set<std::string>& registers) {
  return column.starts_with(kParentKeyPrefix) &&
         registers.count(column.substr(kParentKeyPrefix.size())) > 0;
}

// ---- CREATE TABLE tokenizer ------------------------------------------------

struct Token {
  std::string text;
  int line = 0;
};

// Splits DDL text into words and punctuation; "--" comments are dropped
// from the tokens and kept per line in `comments`.
std::vector<Token> tokenize(std::string_view text, std::map<int, std::string>& comments) {
  std::vector<Token> tokens;
  int line = 1;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\n') {
      ++line;
      ++i;
    } else if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (c == '-' && i + 1 < text.size() && text[i + 1] == '-') {
      const std::size_t start = i + 2;
      while (i < text.size() && text[i] != '\n') ++i;
      comments[line] = std::string(trim(text.substr(start, i - start)));
    } else if (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$') {
      const std::size_t start = i;
      while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) ||
                                 text[i] == '_' || text[i] == '$')) {
        ++i;
      }
      tokens.push_back({std::string(text.substr(start, i - start)), line});
    } else {
      tokens.push_back({std::string(1, c), line});
      ++i;
    }
  }
  return tokens;
}

class TokenReader {
 public:
  TokenReader(std::vector<Token> tokens, std::string file)
      : tokens_(std::move(tokens)), file_(std::move(file)) {}

  bool atEnd() const { return pos_ >= tokens_.size(); }
  const Token& peek() const { return atEnd() ? end_ : tokens_[pos_]; }
  SourceLocation here() const {
    return {file_, atEnd() ? (tokens_.empty() ? 0 : tokens_.back().line) : peek().line};
  }
  Token next() {
    if (atEnd()) throw SchemaError(here(), "unexpected end of file");
    return tokens_[pos_++];
  }
  bool accept(std::string_view word) {
    if (!atEnd() && upper(peek().text) == word) {
      ++pos_;
      return true;
    }
    return false;
  }
  void expect(std::string_view word) {
    if (!accept(word)) {
      throw SchemaError(here(), "expected '" + std::string(word) + "' but found '" +
                                    (atEnd() ? std::string("end of file") : peek().text) + "'");
    }
  }

 private:
  std::vector<Token> tokens_;
  std::string file_;
  std::size_t pos_ = 0;
  Token end_;
};

// Reads one type from the tokens: a word, optionally "(n)" or "(p, s)", or
// DOUBLE PRECISION. Returns its text for parseSqlType.
std::string readTypeText(TokenReader& in) {
  std::string text = upper(in.next().text);
  if (text == "DOUBLE") {
    in.expect("PRECISION");
    return "DOUBLE PRECISION";
  }
  if (in.accept("(")) {
    text += "(" + in.next().text;
    if (in.accept(",")) text += ", " + in.next().text;
    in.expect(")");
    text += ")";
  }
  return text;
}

}  // namespace

// ---- types -------------------------------------------------------------------

SchemaError::SchemaError(SourceLocation where, const std::string& message)
    : std::runtime_error(describeLocation(where) + message),
      where_(std::move(where)),
      message_(message) {}

std::string ColumnType::sql() const {
  switch (kind) {
    case TypeKind::Varchar: return "VARCHAR(" + std::to_string(length) + ")";
    case TypeKind::Char: return "CHAR(" + std::to_string(length) + ")";
    case TypeKind::SmallInt: return "SMALLINT";
    case TypeKind::Integer: return "INTEGER";
    case TypeKind::BigInt: return "BIGINT";
    case TypeKind::Numeric:
      return "NUMERIC(" + std::to_string(precision) + ", " + std::to_string(scale) + ")";
    case TypeKind::Date: return "DATE";
    case TypeKind::Timestamp: return "TIMESTAMP";
    case TypeKind::Double: return "DOUBLE PRECISION";
  }
  return {};
}

int ColumnType::storageBytes() const {
  switch (kind) {
    case TypeKind::Varchar: return length + kVarcharLengthBytes;
    case TypeKind::Char: return length;
    case TypeKind::SmallInt: return 2;
    case TypeKind::Integer: return 4;
    case TypeKind::BigInt: return 8;
    case TypeKind::Numeric: return precision <= 4 ? 2 : precision <= 9 ? 4 : 8;
    case TypeKind::Date: return 4;
    case TypeKind::Timestamp: return 8;
    case TypeKind::Double: return 8;
  }
  return 0;
}

const Column* Table::find(std::string_view column) const {
  for (const Column& c : columns) {
    if (c.name == column) return &c;
  }
  return nullptr;
}

int Table::rowBytes() const {
  int total = 0;
  for (const Column& c : columns) total += c.type.storageBytes();
  return total;
}

const Table* Schema::find(std::string_view table) const {
  for (const Table& t : tables) {
    if (t.name == table) return &t;
  }
  return nullptr;
}

bool LayoutDef::skips(std::string_view reg) const {
  if (std::find(stagedAnyway.begin(), stagedAnyway.end(), reg) != stagedAnyway.end()) return false;
  return std::any_of(neverStaged.begin(), neverStaged.end(),
                     [&](const std::string& pattern) { return globMatch(pattern, reg); });
}

// ---- CSV -------------------------------------------------------------------

std::vector<CsvRow> parseCsv(std::string_view text, const std::string& file,
                             const std::vector<std::string>& expectedHeader) {
  std::vector<CsvRow> rows;
  bool headerSeen = false;
  int lineNo = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (trim(line).empty()) continue;

    const SourceLocation where{file, lineNo};
    CsvRow row{{}, lineNo};
    std::string cell;
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
      const char c = line[i];
      if (quoted) {
        if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
          cell += '"';
          ++i;
        } else if (c == '"') {
          quoted = false;
        } else {
          cell += c;
        }
      } else if (c == '"' && trim(cell).empty()) {
        cell.clear();
        quoted = true;
      } else if (c == ',') {
        row.cells.emplace_back(trim(cell));
        cell.clear();
      } else {
        cell += c;
      }
    }
    if (quoted) throw SchemaError(where, "unterminated quoted cell");
    row.cells.emplace_back(trim(cell));

    if (!headerSeen) {
      if (row.cells != expectedHeader) {
        std::string want;
        for (const std::string& h : expectedHeader) want += (want.empty() ? "" : ",") + h;
        throw SchemaError(where, "header must be '" + want + "'");
      }
      headerSeen = true;
      continue;
    }
    if (row.cells.size() != expectedHeader.size()) {
      throw SchemaError(where, "row has " + std::to_string(row.cells.size()) + " cells, expected " +
                                   std::to_string(expectedHeader.size()));
    }
    rows.push_back(std::move(row));
  }
  if (!headerSeen) throw SchemaError({file, 0}, "file is empty, expected a header line");
  return rows;
}

// ---- SPED layouts --------------------------------------------------------------

std::vector<LayoutField> parseLayoutFields(std::string_view text, const std::string& file) {
  std::vector<LayoutField> fields;
  for (const CsvRow& row : parseCsv(text, file, kFieldsHeader)) {
    const SourceLocation where{file, row.line};
    LayoutField f;
    f.reg = row.cells[0];
    f.name = row.cells[3];
    f.where = where;
    if (f.reg.empty()) throw SchemaError(where, "register code is empty");
    if (f.name.empty()) throw SchemaError(where, "field name is empty");
    const std::optional<int> index = optionalNumber(row.cells[2], where, "field index");
    if (!index || *index < 1) throw SchemaError(where, "field index must be 1 or more");
    f.index = *index;
    if (row.cells[4].size() != 1 || std::string_view("CND").find(row.cells[4][0]) == std::string_view::npos) {
      throw SchemaError(where, "type '" + row.cells[4] + "' is not C, N or D");
    }
    f.type = row.cells[4][0];
    f.length = optionalNumber(row.cells[5], where, "length");
    f.decimals = optionalNumber(row.cells[6], where, "decimals");
    f.source = row.cells[7];
    fields.push_back(std::move(f));
  }
  return fields;
}

std::vector<KeyColumn> parseKeyColumns(std::string_view text, const std::string& file) {
  std::vector<KeyColumn> keys;
  for (const CsvRow& row : parseCsv(text, file, kKeysHeader)) {
    const SourceLocation where{file, row.line};
    if (row.cells[0].empty()) throw SchemaError(where, "register code is empty");
    keys.push_back({row.cells[0], row.cells[1], parseSqlType(row.cells[2], where), where});
  }
  return keys;
}

std::vector<LayoutDef> parseLayouts(std::string_view text, const std::string& file) {
  std::vector<LayoutDef> layouts;
  for (const CsvRow& row : parseCsv(text, file, kLayoutsHeader)) {
    const SourceLocation where{file, row.line};
    LayoutDef def;
    def.name = row.cells[0];
    def.header = row.cells[1];
    def.neverStaged = split(row.cells[2], ';');
    def.stagedAnyway = split(row.cells[3], ';');
    def.where = where;
    checkIdentifier(def.name, where, "layout name");
    if (def.header.empty()) throw SchemaError(where, "header register is empty");
    layouts.push_back(std::move(def));
  }
  return layouts;
}

ColumnType spedFieldType(char type, std::optional<int> length, std::optional<int> decimals,
                         const SourceLocation& where) {
  if (decimals && *decimals > kNumericPrecision) {
    throw SchemaError(where, "decimals " + std::to_string(*decimals) + " exceed NUMERIC(" +
                                 std::to_string(kNumericPrecision) + ")");
  }
  if (length && *length == 0) throw SchemaError(where, "length 0 is not a length");
  switch (type) {
    case 'D': return {TypeKind::Varchar, kDateTextLength, 0, 0};
    case 'N':
      if (decimals && *decimals > 0) return {TypeKind::Numeric, 0, kNumericPrecision, *decimals};
      [[fallthrough]];
    case 'C': {
      const int n = length ? std::clamp(*length, kMinTextLength, kMaxTextLength)
                           : kUndeclaredTextLength;
      return {TypeKind::Varchar, n, 0, 0};
    }
    default: break;
  }
  throw SchemaError(where, std::string("type '") + type + "' is not C, N or D");
}

std::vector<Table> buildLayoutTables(const LayoutDef& layout, const std::vector<LayoutField>& fields,
                                     const std::vector<KeyColumn>& keys) {
  std::vector<Table> tables;
  std::map<std::string, std::size_t> byRegister;
  std::map<std::string, int> lastIndex;
  for (const LayoutField& f : fields) {
    if (layout.skips(f.reg)) continue;
    auto found = byRegister.find(f.reg);
    if (found == byRegister.end()) {
      if (f.index != 1 || f.name != "REG") {
        throw SchemaError(f.where, "register " + f.reg + " must start with field 1, REG");
      }
      Table t;
      t.name = layout.prefix() + f.reg;
      t.where = f.where;
      t.columns.push_back({std::string(kBatchColumn), {TypeKind::Integer}, f.where, "import batch"});
      for (const KeyColumn& k : keys) {
        if (k.reg != f.reg) continue;
        const bool parentKey = k.type.kind == TypeKind::Integer && k.name.starts_with(kParentKeyPrefix);
        t.columns.push_back({k.name, k.type, k.where, parentKey ? "parent key" : "context"});
      }
      found = byRegister.emplace(f.reg, tables.size()).first;
      tables.push_back(std::move(t));
    } else if (f.index != lastIndex[f.reg] + 1) {
      throw SchemaError(f.where, "field index " + std::to_string(f.index) + " of register " + f.reg +
                                     " out of order (expected " +
                                     std::to_string(lastIndex[f.reg] + 1) + ")");
    }
    lastIndex[f.reg] = f.index;
    tables[found->second].columns.push_back(
        {f.name, spedFieldType(f.type, f.length, f.decimals, f.where), f.where, {}});
  }
  for (const KeyColumn& k : keys) {
    if (!byRegister.count(k.reg)) {
      throw SchemaError(k.where, "register " + k.reg + " has key columns but no table in layout " +
                                     layout.name);
    }
  }
  return tables;
}

std::vector<Index> layoutIndexes(const LayoutDef& layout, const std::vector<Table>& tables,
                                 const std::vector<KeyColumn>& keys) {
  std::set<std::string> registers;
  for (const Table& t : tables) registers.insert(t.name.substr(layout.prefix().size()));

  std::vector<Index> indexes;
  for (const Table& t : tables) {
    const std::string reg = t.name.substr(layout.prefix().size());
    std::vector<std::string> parentKeys;
    for (const KeyColumn& k : keys) {
      if (k.reg == reg && k.type.kind == TypeKind::Integer && isParentKey(k.name, registers)) {
        parentKeys.push_back(k.name);
      }
    }
    std::vector<std::vector<std::string>> wanted;
    if (reg == layout.header || !parentKeys.empty()) wanted.push_back({std::string(kBatchColumn)});
    for (const std::string& key : parentKeys) wanted.push_back({key});
    int ordinal = 0;
    for (auto& columns : wanted) {
      ++ordinal;
      indexes.push_back({indexName(t.name, columns, ordinal), t.name, std::move(columns), t.where});
    }
  }
  return indexes;
}

// ---- hand-written tables ---------------------------------------------------------

ColumnType parseSqlType(std::string_view text, const SourceLocation& where) {
  const std::string t = upper(trim(text));
  const auto bad = [&]() {
    return SchemaError(where, "type '" + std::string(trim(text)) + "' is not one schemagen knows");
  };
  const std::size_t open = t.find('(');
  const std::string base(trim(std::string_view(t).substr(0, open)));
  std::vector<int> args;
  if (open != std::string::npos) {
    if (t.back() != ')') throw bad();
    for (const std::string& a : split(std::string_view(t).substr(open + 1, t.size() - open - 2), ',')) {
      const std::optional<int> n = parseInt(a);
      if (!n || *n <= 0) throw bad();
      args.push_back(*n);
    }
  }
  const auto plain = [&](TypeKind kind) {
    if (!args.empty()) throw bad();
    return ColumnType{kind, 0, 0, 0};
  };
  if (base == "INTEGER" || base == "INT") return plain(TypeKind::Integer);
  if (base == "SMALLINT") return plain(TypeKind::SmallInt);
  if (base == "BIGINT") return plain(TypeKind::BigInt);
  if (base == "DATE") return plain(TypeKind::Date);
  if (base == "TIMESTAMP") return plain(TypeKind::Timestamp);
  if (base == "DOUBLE PRECISION") return plain(TypeKind::Double);
  if (base == "VARCHAR" || base == "CHAR") {
    if (args.size() != 1) throw bad();
    if (args[0] > kMaxVarcharLength) {
      throw SchemaError(where, "text column of " + std::to_string(args[0]) +
                                   " characters is wider than Firebird's " +
                                   std::to_string(kMaxVarcharLength));
    }
    return {base == "VARCHAR" ? TypeKind::Varchar : TypeKind::Char, args[0], 0, 0};
  }
  if (base == "NUMERIC" || base == "DECIMAL") {
    if (args.empty() || args.size() > 2 || args[0] > kNumericPrecision) throw bad();
    const int scale = args.size() == 2 ? args[1] : 0;
    if (scale > args[0]) throw bad();
    return {TypeKind::Numeric, 0, args[0], scale};
  }
  throw bad();
}

std::vector<Table> parseCreateTables(std::string_view text, const std::string& file) {
  std::vector<Table> tables;
  std::map<int, std::string> comments;
  TokenReader in(tokenize(text, comments), file);
  while (!in.atEnd()) {
    if (in.accept(";")) continue;
    Table t;
    t.where = in.here();
    in.expect("CREATE");
    in.expect("TABLE");
    t.name = in.next().text;
    checkIdentifier(t.name, t.where, "table name");
    in.expect("(");
    while (true) {
      const SourceLocation where = in.here();
      Column c;
      c.name = in.next().text;
      c.where = where;
      checkIdentifier(c.name, where, "column name");
      c.type = parseSqlType(readTypeText(in), where);
      if (const auto comment = comments.find(where.line); comment != comments.end()) {
        c.comment = comment->second;
      }
      if (in.accept("NOT")) {
        throw SchemaError(where, "NOT NULL is not used: the bulk loader stores empty fields as NULL");
      }
      t.columns.push_back(std::move(c));
      if (in.accept(",")) continue;
      in.expect(")");
      break;
    }
    if (!in.atEnd()) in.expect(";");
    tables.push_back(std::move(t));
  }
  return tables;
}

std::vector<Index> parseIndexList(std::string_view text, const std::string& file) {
  std::vector<Index> indexes;
  std::map<std::string, int> perTable;
  for (const CsvRow& row : parseCsv(text, file, kIndexesHeader)) {
    const SourceLocation where{file, row.line};
    Index ix;
    ix.where = where;
    ix.table = row.cells[0];
    ix.columns = split(row.cells[1], '+');
    if (ix.table.empty() || ix.columns.empty()) throw SchemaError(where, "table or columns empty");
    for (const std::string& c : ix.columns) checkIdentifier(c, where, "index column");
    ix.name = indexName(ix.table, ix.columns, ++perTable[ix.table]);
    indexes.push_back(std::move(ix));
  }
  return indexes;
}

// ---- checks ----------------------------------------------------------------------

bool isReservedWord(std::string_view name) {
  const std::string u = upper(name);
  return std::ranges::find(kReservedWords, u) != std::end(kReservedWords);
}

void checkIdentifier(std::string_view name, const SourceLocation& where, std::string_view what) {
  const std::string shown = "'" + std::string(name) + "'";
  if (name.empty()) throw SchemaError(where, std::string(what) + " is empty");
  if (name.size() > kMaxIdentifierLength) {
    throw SchemaError(where, std::string(what) + " " + shown + " has " + std::to_string(name.size()) +
                                 " characters; Firebird allows " +
                                 std::to_string(kMaxIdentifierLength));
  }
  if (!std::isupper(static_cast<unsigned char>(name.front()))) {
    throw SchemaError(where, std::string(what) + " " + shown + " must start with an upper-case letter");
  }
  for (const char c : name) {
    const bool ok = std::isupper(static_cast<unsigned char>(c)) ||
                    std::isdigit(static_cast<unsigned char>(c)) || c == '_' || c == '$';
    if (!ok) {
      throw SchemaError(where, std::string(what) + " " + shown +
                                   " may hold only A-Z, 0-9, '_' and '$' (write it in upper case)");
    }
  }
  if (isReservedWord(name)) {
    throw SchemaError(where, std::string(what) + " " + shown +
                                 " is a reserved word of Firebird; rename it");
  }
}

void checkTable(const Table& table) {
  checkIdentifier(table.name, table.where, "table name");
  std::map<std::string, const Column*> seen;
  for (const Column& c : table.columns) {
    checkIdentifier(c.name, c.where, "column name");
    const auto [it, inserted] = seen.emplace(c.name, &c);
    if (!inserted) {
      throw SchemaError(c.where, "column " + c.name + " appears twice in table " + table.name +
                                     " (first at " + locationText(it->second->where) +
                                     "); give one of them another name");
    }
  }
  if (table.rowBytes() > kRowBudgetBytes) {
    throw SchemaError(table.where, "table " + table.name + " declares " +
                                       std::to_string(table.rowBytes()) + " bytes a row, over the budget of " +
                                       std::to_string(kRowBudgetBytes));
  }
}

std::string indexName(std::string_view table, const std::vector<std::string>& columns, int ordinal) {
  std::string name = "IX_" + std::string(table);
  for (const std::string& c : columns) name += "_" + c;
  if (name.size() <= kMaxIdentifierLength) return name;
  return "IX_" + std::string(table) + "_" + std::to_string(ordinal);
}

void checkSchema(const Schema& schema) {
  std::map<std::string, SourceLocation> tableNames;
  for (const Table& t : schema.tables) {
    checkTable(t);
    const auto [it, inserted] = tableNames.emplace(t.name, t.where);
    if (!inserted) {
      throw SchemaError(t.where, "table " + t.name + " is defined twice (first at " +
                                     locationText(it->second) + ")");
    }
  }
  std::set<std::string> indexNames;
  for (const Index& ix : schema.indexes) {
    if (ix.name.size() > kMaxIdentifierLength) {
      throw SchemaError(ix.where, "index name " + ix.name + " is longer than " +
                                std::to_string(kMaxIdentifierLength) + " characters");
    }
    if (!indexNames.insert(ix.name).second) {
      throw SchemaError(ix.where, "index name " + ix.name + " is used twice");
    }
    const Table* t = schema.find(ix.table);
    if (!t) throw SchemaError(ix.where, "index " + ix.name + " names a missing table " + ix.table);
    for (const std::string& c : ix.columns) {
      if (!t->find(c)) throw SchemaError(ix.where, "index " + ix.name + " names a missing column " + c);
    }
  }
}

// ---- loading and rendering -------------------------------------------------------------

Schema loadSchema(const std::filesystem::path& dir) {
  namespace fs = std::filesystem;
  Schema schema;
  const fs::path sped = dir / "sped";
  const fs::path layoutsFile = sped / "layouts.csv";
  for (const LayoutDef& layout : parseLayouts(readFile(layoutsFile), layoutsFile.string())) {
    const fs::path fieldsFile = sped / (layout.name + "_fields.csv");
    const fs::path keysFile = sped / (layout.name + "_keys.csv");
    const std::vector<LayoutField> fields = parseLayoutFields(readFile(fieldsFile), fieldsFile.string());
    const std::vector<KeyColumn> keys = parseKeyColumns(readFile(keysFile), keysFile.string());
    std::vector<Table> tables = buildLayoutTables(layout, fields, keys);
    if (std::none_of(tables.begin(), tables.end(),
                     [&](const Table& t) { return t.name == layout.prefix() + layout.header; })) {
      throw SchemaError(layout.where, "layout " + layout.name + " has no header register " + layout.header);
    }
    std::vector<Index> indexes = layoutIndexes(layout, tables, keys);
    schema.tables.insert(schema.tables.end(), std::make_move_iterator(tables.begin()),
                         std::make_move_iterator(tables.end()));
    schema.indexes.insert(schema.indexes.end(), std::make_move_iterator(indexes.begin()),
                          std::make_move_iterator(indexes.end()));
  }

  std::vector<fs::path> sqlFiles;
  for (const fs::directory_entry& e : fs::directory_iterator(dir / "tables")) {
    if (e.is_regular_file() && e.path().extension() == ".sql") sqlFiles.push_back(e.path());
  }
  std::sort(sqlFiles.begin(), sqlFiles.end());
  for (const fs::path& file : sqlFiles) {
    for (Table& t : parseCreateTables(readFile(file), file.string())) schema.tables.push_back(std::move(t));
  }

  const fs::path indexFile = dir / "indexes.csv";
  std::vector<Index> extra = parseIndexList(readFile(indexFile), indexFile.string());
  // Number the extra indexes after those a layout table already has.
  for (Index& ix : extra) {
    const auto already = std::count_if(schema.indexes.begin(), schema.indexes.end(),
                                       [&](const Index& other) { return other.table == ix.table; });
    ix.name = indexName(ix.table, ix.columns, static_cast<int>(already) + 1);
    schema.indexes.push_back(std::move(ix));
  }
  checkSchema(schema);
  return schema;
}

namespace {

std::string createTable(const Table& t, bool withComments) {
  std::size_t width = 0;
  for (const Column& c : t.columns) width = std::max(width, c.name.size());
  std::string sql = "CREATE TABLE " + t.name + " (\n";
  for (std::size_t i = 0; i < t.columns.size(); ++i) {
    const Column& c = t.columns[i];
    std::string line = "  " + c.name + std::string(width - c.name.size() + 1, ' ') + c.type.sql();
    if (i + 1 < t.columns.size()) line += ",";
    if (withComments && !c.comment.empty()) {
      line += std::string(line.size() < 48 ? 48 - line.size() : 1, ' ') + "-- " + c.comment;
    }
    sql += line + "\n";
  }
  return sql + ")";
}

std::string createIndex(const Index& ix) {
  std::string cols;
  for (const std::string& c : ix.columns) cols += (cols.empty() ? "" : ", ") + c;
  return "CREATE INDEX " + ix.name + " ON " + ix.table + " (" + cols + ")";
}

}  // namespace

std::vector<std::string> renderStatements(const Schema& schema) {
  std::vector<std::string> out;
  out.reserve(schema.tables.size() + schema.indexes.size());
  for (const Table& t : schema.tables) out.push_back(createTable(t, false));
  for (const Index& ix : schema.indexes) out.push_back(createIndex(ix));
  return out;
}

std::string renderSqlScript(const Schema& schema) {
  std::string sql =
      "-- Kalvix database schema, generated by schemagen from schema/. Do not edit:\n"
      "-- change the sources and rebuild. Create the database with\n"
      "-- DEFAULT CHARACTER SET WIN1252 before running this script.\n\n";
  for (const Table& t : schema.tables) sql += createTable(t, true) + ";\n\n";
  for (const Index& ix : schema.indexes) sql += createIndex(ix) + ";\n";
  return sql + "\nCOMMIT;\n";
}

std::string renderCppSource(const Schema& schema) {
  std::string cpp =
      "// Generated by schemagen from schema/. Do not edit: change the sources\n"
      "// and rebuild.\n\n"
      "#include \"core/db/SchemaStatements.h\"\n\n"
      "namespace kalvix::schema {\n\n"
      "const std::vector<std::string>& statements() {\n"
      "  static const std::vector<std::string> kStatements = {\n";
  for (const std::string& s : renderStatements(schema)) {
    if (s.find(")sql\"") != std::string::npos) {
      throw SchemaError({}, "statement holds the raw-string delimiter )sql\"");
    }
    cpp += "      R\"sql(" + s + ")sql\",\n";
  }
  cpp +=
      "  };\n"
      "  return kStatements;\n"
      "}\n\n"
      "}  // namespace kalvix::schema\n";
  return cpp;
}

}  // namespace kalvix::schemagen
