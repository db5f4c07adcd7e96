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
#include <functional>
#include <memory>
#include <stop_token>
#include <string_view>
#include <string>

namespace kalvix {

class Session;
class StagingGrowth;

// How the rows reach the table. Row inserts: one prepared INSERT executed
// per line. The staging reader: one INSERT ... SELECT over a procedure
// whose routine reads the file inside the engine (StagingProcedure.h),
// used for a file of a staging folder of a local database, and never with
// another outcome: when it cannot load or fails for any reason but a bad
// value, a stop or a full disk, the file loads row by row instead (noted
// in the data folder's kalvix.log).
enum class LoadMethod {
  // The staging reader where it was measured 1.25x as fast or more: files
  // of 2,000 rows or more into a table none of whose indexes is live
  // during the load (none, or deferred); row by row elsewhere.
  Automatic,
  RowInserts,     // always row by row
  StagingReader,  // the staging reader wherever it can load
};

struct LoadOptions {
  // A big file going into a table that holds fewer rows than it brings
  // loads faster with the table's plain indexes switched off and rebuilt
  // once at the end (measured: 1M C170 rows, 14.1 s with live indexes,
  // 7.8 s + 3.1 s rebuild). From this many estimated rows; 0 never.
  std::int64_t deferIndexesFromRows = 50000;
  // The importer wrote the line number of the user's file as one more,
  // last field of every staging line: it is not loaded, and an error names
  // that line of the file `sourceOf` gives for the line's batch number.
  bool lastFieldIsSourceLine = false;
  std::function<std::string(std::string_view batch)> sourceOf;
  // The job's stop: checked while waiting and every few thousand rows; a
  // stop rolls the file's load back and throws KalvixError(Stopped). A
  // statement the engine is running is stopped by Session::interrupt,
  // which the staging reader's load also asks for when this stops.
  std::stop_token stop;
  LoadMethod method = LoadMethod::Automatic;
  // The staging reader may read and convert the rows on a thread of its own
  // ahead of the engine: a second core for one load. For loads allowed more
  // than one core (confDB.ini [Carga] Conexoes above 1).
  bool convertAhead = false;
  // The file is still being written: the load reads its lines as they
  // reach the disk and ends at the writer's final count (the staging
  // reader's way; row by row it waits for the end and reads the file
  // whole). A file its writer could not finish loads nothing: the load
  // ends as stopped.
  std::shared_ptr<StagingGrowth> growth;
  // With `growth`: rows known to come, which stand for the file's size in
  // choosing the way and whether to defer the indexes.
  std::int64_t expectedRows = 0;
};

struct LoadResult {
  std::int64_t rows = 0;
  std::int64_t surplusLines = 0;
  // The way the rows went in: RowInserts or StagingReader.
  LoadMethod method = LoadMethod::RowInserts;
};

class BulkLoader {
 public:
  explicit BulkLoader(Session& session) : session_(session) {}

  // Loads one staging file into `table` and commits. A missing file loads
  // nothing and returns 0 rows. A value that does not convert, or a row the
  // database refuses, ends the load with a KalvixError naming file, line and
  // column; nothing of the file stays (the load is one transaction). A full
  // disk says so and names the disk.
  LoadResult loadFile(const std::filesystem::path& file, const std::string& table,
                      const LoadOptions& options = {});

 private:
  Session& session_;
};

}  // namespace kalvix
