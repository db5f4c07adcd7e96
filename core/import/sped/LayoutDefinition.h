#pragma once
// What distinguishes the four SPED layouts to the common import machinery:
// table prefix, staging folder, the registers staged from the start, the
// parent counters, and the routing rule of every register that carries key
// or context values in front of its line.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/import/sped/SpedFileReader.h"
#include "core/import/sped/SpedImport.h"

namespace kalvix::sped {

enum class ValueKind : std::uint8_t { LineNumber, Counter, Context };

// One value put in front of a register line: the line number, a parent
// counter or a context value of the layout (by index).
struct ValueRef {
  ValueKind kind;
  std::uint8_t index = 0;
};
inline constexpr ValueRef lineNo() { return {ValueKind::LineNumber, 0}; }
inline constexpr ValueRef counter(int i) { return {ValueKind::Counter, static_cast<std::uint8_t>(i)}; }
inline constexpr ValueRef context(int i) { return {ValueKind::Context, static_cast<std::uint8_t>(i)}; }

inline constexpr int kNoCounter = -1;
inline constexpr int kNoHook = 0;

struct RouteRule {
  std::string_view code;
  int increases = kNoCounter;    // counter raised before the row is composed
  std::vector<ValueRef> values;  // in front of the line, in order
  int hook = kNoHook;            // layout-specific handling (context, conversion)
  bool written = true;           // false: the line only sets context values
};

// A parent counter: its column and the table holding its greatest value.
struct CounterSpec {
  std::string column;
  std::string table;
};

struct DuplicateCheck {
  std::string sql;           // counts (DT_INI, CNPJ) pairs imported twice
  std::string buttonCaption;
  std::string rowText;
};

struct LayoutDefinition {
  SpedLayout layout;
  std::string name;        // for messages: "EFD ICMS/IPI"
  std::string prefix;      // "EFD_"
  std::string word;        // table names holding it get a correction record
  std::string folder;      // staging folder under the data folder
  std::string extension;   // ".efd"
  std::size_t capacity;    // staging files at most
  int initialDirNumber;    // saveInitialDir slot of the layout
  ReadMode readMode;
  bool removeOslash;       // drop every 'ø' before routing
  bool showMissing;        // lblBlocos with the registers without table
  unsigned counterRowEvery;
  std::string finalRow;    // empty: none
  bool hasDuplicateCheck;
  DuplicateCheck duplicates;
  // Stored-batch question of the import window (empty: none).
  std::string storedQuestion;
  std::string storedCaption;
  std::vector<std::string_view> initial;
  std::vector<CounterSpec> counters;
  std::vector<RouteRule> rules;
  // Registers whose older lines the layout converts itself (a hook) rather
  // than by the version history.
  std::vector<std::string_view> ownConversions;
  // Codes that are never staged (block and file closings); they are neither
  // loaded nor reported as missing.
  bool (*neverStaged)(std::string_view code);
};

// The statement that lists the register tables of a layout, codes without
// the prefix in column TABLE_NAME.
std::string registerListSql(const std::string& prefix, bool trailingBlank);

}  // namespace kalvix::sped
