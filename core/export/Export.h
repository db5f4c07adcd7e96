#pragma once
// Export of query results: the delimited text file in "Exports" that every
// result of the program leaves through, and beside it a finished .xlsx
// workbook typed column by column (the spreadsheet the user gets to see).
//
// Failures (a statement the database refuses, a file that cannot be
// written, a result the workbook cannot hold) end the export with a
// KalvixError whose message is Portuguese and can be shown as it stands.
// Nothing half-written is ever left under the final names: both files are
// written under temporary names and renamed only once complete.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/db/Session.h"
#include "core/export/ColumnTypes.h"
#include "core/export/ExportObserver.h"

namespace kalvix {

class DataModule;
class DataFolder;
class Desktop;
struct ExportWriterSetup;

inline constexpr const char* kExportOk = "OK";
inline constexpr const char* kNoRowsFound = "0 Registros encontrados!";

// Rows a worksheet can hold, the header row included.
inline constexpr std::uint32_t kSheetRowLimit = 1048576;
// Columns a worksheet can hold.
inline constexpr std::size_t kSheetColumnLimit = 16384;

struct ExportOptions {
  bool openExcel = false;      // open the result with the desktop's program afterwards
  bool ExportDataset = false;  // fetch everything first and write it as a data set
  bool showProcess = true;     // write the progress lines to the log
  bool writeText = true;       // the delimited text file
  bool writeWorkbook = true;   // the .xlsx beside it
  // Rows per worksheet, header included; further rows go to further sheets.
  std::uint32_t sheetRowLimit = kSheetRowLimit;
  // Rows measured to fit the column widths.
  std::size_t widthSampleRows = 1000;
  // Last word on how the files are written (sheet names, the workbook
  // writer, reports that add their own parts); called once the columns are
  // known, before anything is written.
  std::function<void(ExportWriterSetup&)> adjustWriter;
  // Who opens the file; nullptr: the desktop of this machine.
  Desktop* desktop = nullptr;
  // The user's stop: checked at every row written; a statement that runs
  // long is interrupted. A stopped export throws KalvixError(Stopped) and
  // leaves no file under the final names (an earlier export of the same
  // name stays as it was).
  std::stop_token stop;
};

struct ExportResult {
  std::string status = kExportOk;  // kExportOk or kNoRowsFound
  std::int64_t RowCount = 0;
  ColumnTypes tipo{};              // the column-type array (1 numeric, 2 text, 3 date)
  std::vector<ColumnInfo> columns;
  std::filesystem::path textFile;      // empty when not written
  std::filesystem::path workbookFile;  // empty when not written
  std::size_t sheets = 0;              // worksheets of the workbook
  double seconds = 0;                  // from the first row fetched to the files closed
  bool opened = false;                 // handed to the desktop's program
  std::vector<std::string> warnings;   // things the user should know (shown in the log too)
};

// Name under which an export holds the database (DataModule::borrow).
inline constexpr const char* kExportHolder = "Exportação";

// Runs `sql` (upper-cased as a whole, literals included) and exports its
// rows to `fileName` in the data folder's "Exports" (an absolute path is
// taken as it stands). Result status "0 Registros encontrados!" when the
// statement returns no row; the header-only files are still written. Runs
// on an attachment of its own, borrowed as "Exportação" (inside a job that
// already borrowed the database, on that job's).
ExportResult Export_Excel(DataModule& module, const std::string& sql, const std::string& fileName,
                          ExportObserver& observer, const ExportOptions& options = {});

// Writes rows already fetched (a QueryResult as Session::query returns
// them) to `fileName` in "Exports": optional first line `HELP`, a header of
// the column names, values joined by "ø" without any quoting.
ExportResult Exporta_Dataset(const DataFolder& folder, const QueryResult& dataset,
                             const std::string& fileName, const std::string& HELP,
                             ExportObserver& observer, const ExportOptions& options = {});

// Where an export named `fileName` is written, and its workbook.
std::filesystem::path exportTextPath(const DataFolder& folder, const std::string& fileName);
std::filesystem::path exportWorkbookPath(const std::filesystem::path& textFile);

}  // namespace kalvix
