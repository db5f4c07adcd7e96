#pragma once
// The database schema as schemagen reads it from schema/: SPED field lists
// and key columns per layout, hand-written CREATE TABLE files and extra
// indexes. Parsing, type rules and validation live here so that the tool
// and its tests share them; rendering turns a Schema into DDL text.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kalvix::schemagen {

// Firebird 3 limits identifiers to 31 bytes.
inline constexpr std::size_t kMaxIdentifierLength = 31;
// Text columns are never narrower than this: real files overrun the
// declared lengths of short codes.
inline constexpr int kMinTextLength = 20;
// Width of a text field whose layout declares no length.
inline constexpr int kUndeclaredTextLength = 255;
// Widest text column of a SPED field; longer declared fields are cut to this.
inline constexpr int kMaxTextLength = 4000;
// Widest VARCHAR Firebird accepts (one byte a character in WIN1252).
inline constexpr int kMaxVarcharLength = 32765;
// Bytes a row may declare. Firebird refuses rows over 64 KB; staying at
// half of that leaves room for the engine's own overhead and for layouts
// that grow.
inline constexpr int kRowBudgetBytes = 32 * 1024;

struct SourceLocation {
  std::string file;
  int line = 0;  // 1-based, 0 when the problem concerns the whole file
};

// A problem in the schema sources; what() reads "file:line: message".
class SchemaError : public std::runtime_error {
 public:
  SchemaError(SourceLocation where, const std::string& message);
  const SourceLocation& where() const { return where_; }
  const std::string& message() const { return message_; }

 private:
  SourceLocation where_;
  std::string message_;
};

enum class TypeKind { Varchar, Char, SmallInt, Integer, BigInt, Numeric, Date, Timestamp, Double };

struct ColumnType {
  TypeKind kind = TypeKind::Integer;
  int length = 0;     // VARCHAR and CHAR
  int precision = 0;  // NUMERIC
  int scale = 0;      // NUMERIC

  std::string sql() const;
  // Bytes the column takes in a stored record (WIN1252: one byte a char).
  int storageBytes() const;
  bool operator==(const ColumnType&) const = default;
};

struct Column {
  std::string name;
  ColumnType type;
  SourceLocation where;
  std::string comment;  // shown in schema.sql only
};

struct Table {
  std::string name;
  std::vector<Column> columns;
  SourceLocation where;

  const Column* find(std::string_view column) const;
  int rowBytes() const;
};

struct Index {
  std::string name;
  std::string table;
  std::vector<std::string> columns;
  SourceLocation where;
};

struct Schema {
  std::vector<Table> tables;
  std::vector<Index> indexes;

  const Table* find(std::string_view table) const;
};

// ---- CSV -----------------------------------------------------------------

struct CsvRow {
  std::vector<std::string> cells;
  int line = 0;
};

// Comma-separated text with a header line. Cells may be double-quoted.
// Every row must have as many cells as the header names; the header must
// be `expectedHeader` exactly. Blank lines are skipped.
std::vector<CsvRow> parseCsv(std::string_view text, const std::string& file,
                             const std::vector<std::string>& expectedHeader);

// ---- SPED layouts --------------------------------------------------------

// One row of <LAYOUT>_fields.csv.
struct LayoutField {
  std::string reg;
  int index = 0;
  std::string name;
  char type = 'C';  // C text, N number, D date
  std::optional<int> length;
  std::optional<int> decimals;
  std::string source;  // "older-layout": a field only older versions have
  SourceLocation where;
};

// One row of <LAYOUT>_keys.csv: a key or context column that the importer
// writes between LOTE_IMPORT and the register's own fields.
struct KeyColumn {
  std::string reg;
  std::string name;
  ColumnType type;
  SourceLocation where;
};

// One row of layouts.csv.
struct LayoutDef {
  std::string name;    // EFD, EPC, ECD, ECF; the table prefix is name + "_"
  std::string header;  // register of the file's opening line, 0000
  std::vector<std::string> neverStaged;    // patterns with '*', e.g. *99*
  std::vector<std::string> stagedAnyway;   // codes routed despite a pattern
  SourceLocation where;

  std::string prefix() const { return name + "_"; }
  // True when the importer never writes lines of this register, so it gets
  // no table.
  bool skips(std::string_view reg) const;
};

std::vector<LayoutField> parseLayoutFields(std::string_view text, const std::string& file);
std::vector<KeyColumn> parseKeyColumns(std::string_view text, const std::string& file);
std::vector<LayoutDef> parseLayouts(std::string_view text, const std::string& file);

// Column type of a SPED field: C -> VARCHAR(max(length, 20)) or
// VARCHAR(255) without a length, capped at 4000; D -> VARCHAR(10); N with
// decimals -> NUMERIC(18, d); N without decimals -> text like C (codes keep
// their leading zeros).
ColumnType spedFieldType(char type, std::optional<int> length, std::optional<int> decimals,
                         const SourceLocation& where);

// The register tables of one layout: LOTE_IMPORT, the register's key
// columns, then its fields from REG on, one table per register not skipped.
std::vector<Table> buildLayoutTables(const LayoutDef& layout, const std::vector<LayoutField>& fields,
                                     const std::vector<KeyColumn>& keys);

// Indexes the joins and filters of a layout need: LOTE_IMPORT of the header
// table and of every table with a parent key, and every parent key column
// (COD_ followed by a register code of the layout).
std::vector<Index> layoutIndexes(const LayoutDef& layout, const std::vector<Table>& tables,
                                 const std::vector<KeyColumn>& keys);

// ---- hand-written tables ---------------------------------------------------

// "VARCHAR(60)", "NUMERIC(18, 2)", "INTEGER", ...
ColumnType parseSqlType(std::string_view text, const SourceLocation& where);

// CREATE TABLE statements separated by ';', with "--" comments.
std::vector<Table> parseCreateTables(std::string_view text, const std::string& file);

// indexes.csv: table,columns with columns joined by '+'.
std::vector<Index> parseIndexList(std::string_view text, const std::string& file);

// ---- checks and names ------------------------------------------------------

// Upper case letters, digits, '_' and '$', starting with a letter; at most
// 31 characters; not a reserved word of Firebird 3.
void checkIdentifier(std::string_view name, const SourceLocation& where, std::string_view what);
bool isReservedWord(std::string_view name);

// Names, duplicate columns and the row budget of one table.
void checkTable(const Table& table);

// IX_<table>_<columns>, or IX_<table>_<ordinal> when that is too long.
std::string indexName(std::string_view table, const std::vector<std::string>& columns, int ordinal);

// Whole-schema checks: table and index names unique, index columns exist.
void checkSchema(const Schema& schema);

// ---- loading and rendering -------------------------------------------------

// Reads schema/: sped/layouts.csv, sped/<L>_fields.csv, sped/<L>_keys.csv,
// tables/*.sql (in name order) and indexes.csv.
Schema loadSchema(const std::filesystem::path& dir);

// Every DDL statement without its ';': CREATE TABLE first, then CREATE INDEX.
std::vector<std::string> renderStatements(const Schema& schema);
// schema.sql: the statements with column comments, ';' and a final COMMIT.
std::string renderSqlScript(const Schema& schema);
// schema_statements.cpp defining kalvix::schema::statements().
std::string renderCppSource(const Schema& schema);

}  // namespace kalvix::schemagen
