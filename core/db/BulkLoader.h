#pragma once
// Loads staging files into their tables: every line one row, fields bound
// to the table's columns by position. This is the one path by which
// imported data reaches the database.
//
// Format: fields separated by '|', no quoting, nothing trimmed, an empty
// field is NULL, one trailing '|' adds nothing, a short line leaves the
// remaining columns NULL, '.' is the decimal separator, dates dd/MM/yyyy.
// A line with more fields than the table has columns loads its first fields
// and drops the surplus (counted in LoadResult::surplusLines); the importers
// warn about such lines themselves.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

namespace kalvix {

class Session;

struct LoadOptions {
  // A big file going into a table that holds fewer rows than it brings
  // loads faster with the table's plain indexes switched off and rebuilt
  // once at the end (measured: 1M C170 rows, 14.1 s with live indexes,
  // 7.8 s + 3.1 s rebuild). From this many estimated rows; 0 never.
  std::int64_t deferIndexesFromRows = 50000;
  // Wait, testing every `waitInterval`, until no transaction is open on the
  // connection before loading (the SPED imports that may run side by side).
  bool waitWhileInTransaction = false;
  std::chrono::milliseconds waitInterval{5000};
};

struct LoadResult {
  std::int64_t rows = 0;
  std::int64_t surplusLines = 0;
};

class BulkLoader {
 public:
  explicit BulkLoader(Session& session) : session_(session) {}

  // Loads one staging file into `table` and commits. A missing file loads
  // nothing and returns 0 rows. A value that does not convert, or a row the
  // database refuses, ends the load with a KalvixError naming file, line and
  // column; the rows before it stay committed.
  LoadResult loadFile(const std::filesystem::path& file, const std::string& table,
                      const LoadOptions& options = {});

 private:
  Session& session_;
};

}  // namespace kalvix
