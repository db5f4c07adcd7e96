/*
 * Exports browsed tables under the current filters, either one table or all blocks of a layout
 * into a shared workbook. Both paths hand a select to Export_Excel and hook into its per-row
 * callback, which is also where a stop is noticed while rows are flowing. For a single table the
 * hook is added around the caller's own. For all blocks it feeds BlockSheets, which adds sheets to
 * one XlsxWriter; that workbook is built under a temporary name and replaces the final file only
 * once it is complete.
 */
#include "core/browse/BrowseExport.h"

#include <set>

#include "core/app/DataModule.h"
#include "core/browse/FilteredSql.h"
#include "core/browse/TableColumns.h"
#include "core/common/Encoding.h"
#include "core/common/Stop.h"
#include "core/db/SqlText.h"
#include "core/export/ColumnTypes.h"
#include "core/export/ExportFile.h"
#include "core/export/ExportWriter.h"
#include "core/export/PtBrFormat.h"
#include "core/export/WorkbookWriter.h"
#include "core/export/XlsxWriter.h"

namespace kalvix {
namespace {

// Rows measured to fit a sheet's column widths.
constexpr std::size_t kWidthSampleRows = 1000;

// Makes a stop also interrupt the statement the module's session runs.
struct InterruptOnStop {
  InterruptOnStop(DataModule& module, std::stop_token stop)
      : callback(stop, [&module] { module.session().interrupt(); }) {}
  std::stop_callback<std::function<void()>> callback;
};

// The rows of one block written into sheets of the shared workbook, typed
// as the tab's own workbook types them (numbers, dates, text).
class BlockSheets {
 public:
  // The type codes are computed from the member columns_, not from the moved-from parameter, so
  // columns_ must stay declared before codes_.
  BlockSheets(XlsxWriter& xlsx, std::string name, std::vector<ColumnInfo> columns)
      : xlsx_(xlsx), columns_(std::move(columns)), codes_(columnTypeCodes(columns_, true)) {
    layout_.sheetName = std::move(name);
    textStyle_ = xlsx_.textStyle();
    dateStyle_ = xlsx_.style({"dd/mm/yyyy", false});
    timestampStyle_ = xlsx_.style({"dd/mm/yyyy hh:mm:ss", false});
  }

  void write(const Cursor& cursor) {
    // Sheets open on demand: a block that delivers no row creates none, and a full sheet is
    // followed by a new one with its own header. Row 1 is the header, so data starts at row 2.
    if (sheets_ == 0 || row_ >= kSheetRowLimit) begin();
    xlsx_.row(++row_);
    ++rows_;
    // The extra 1 is the header row: rows 2 to 1001 are the 1000 sampled ones.
    const bool measured = row_ <= kWidthSampleRows + 1;
    for (std::size_t c = 0; c < columns_.size(); ++c) {
      // A null leaves the cell out altogether and does not count towards the column width.
      if (cursor.isNull(c)) continue;
      const ColumnInfo& column = columns_[c];
      scratch_.clear();
      switch (codes_[c]) {
        case kColumnGeneral:
          if (column.kind == ColumnKind::Float) {
            const double value = cursor.number(c);
            appendFloat(scratch_, value, floatDigits(column.length));
            xlsx_.number(c, value);
          } else {
            // Exact: integers and scaled decimals as their digits, in the
            // tab export's form ("12.5"); the width counts the shown "12,5".
            appendDecimal(scratch_, cursor.integer(c), column.kind == ColumnKind::Decimal ? column.scale : 0);
            // The point form goes into a second buffer so that scratch_ keeps the comma form for
            // the width measurement below.
            number_ = scratch_;
            for (char& ch : number_)
              if (ch == ',') ch = '.';
            xlsx_.numberText(c, number_);
          }
          break;
        case kColumnDate: {
          const bool withTime = column.kind == ColumnKind::Timestamp;
          scratch_ = cursor.text(c);
          // A value the writer does not accept as a date is kept as its text instead of being
          // lost.
          if (!xlsx_.date(c, cursor.date(c), withTime, withTime ? timestampStyle_ : dateStyle_))
            xlsx_.text(c, scratch_, textStyle_);
          break;
        }
        default:
          scratch_ = cursor.text(c);
          xlsx_.text(c, scratch_, textStyle_);
          break;
      }
      if (measured) xlsx_.measure(c, utf8Length(scratch_));
    }
  }

  const std::string& firstSheet() const { return firstSheet_; }
  std::int64_t rows() const { return rows_; }
  std::size_t sheets() const { return sheets_; }

 private:
  void begin() {
    ++sheets_;
    XlsxSheetSetup setup;
    setup.name = numberedSheetName(layout_, sheets_);
    if (sheets_ == 1) firstSheet_ = setup.name;
    setup.columns = columns_.size();
    setup.frozenHeader = true;
    setup.autoFilter = true;
    // Read before beginSheet, so the count is zero just for the workbook's very first sheet, and
    // later blocks do not select theirs.
    setup.selected = xlsx_.sheetCount() == 0;
    setup.fitRows = kWidthSampleRows + 1;
    xlsx_.beginSheet(setup);
    row_ = 1;
    xlsx_.row(1);
    for (std::size_t c = 0; c < columns_.size(); ++c) {
      xlsx_.text(c, columns_[c].name, textStyle_);
      xlsx_.measure(c, utf8Length(columns_[c].name));
    }
  }

  XlsxWriter& xlsx_;
  std::vector<ColumnInfo> columns_;
  std::vector<int> codes_;
  WorkbookLayout layout_;
  int textStyle_ = 0, dateStyle_ = 0, timestampStyle_ = 0;
  std::size_t sheets_ = 0;
  std::uint32_t row_ = 0;
  std::int64_t rows_ = 0;
  std::string firstSheet_;
  std::string scratch_;
  std::string number_;
};

// A sheet name not yet taken in the workbook (block names are distinct,
// but cut to a sheet name's length two could meet).
std::string freeSheetName(std::set<std::string>& taken, const std::string& block) {
  std::string name = sheetNameFrom(block);
  // Names are compared cut and in ASCII upper case, because Excel treats sheet names that differ
  // only in case as the same. With "NOTAS" taken, "Notas" is tried next as "Notas (2)".
  for (int n = 2; taken.count(toUpperAscii(std::string(firstUtf8Characters(name, kSheetNameLimit)))); ++n)
    name = sheetNameFrom(block) + " (" + std::to_string(n) + ")";
  taken.insert(toUpperAscii(std::string(firstUtf8Characters(name, kSheetNameLimit))));
  return name;
}

}  // namespace

ExportResult exportTab(DataModule& module, const std::string& table, const FilterTable& filters,
                       ExportObserver& observer, ExportOptions options, std::stop_token stop) {
  const std::string& known = findTable(module.session().tableNames(), table);
  const std::string sql = BuildFilteredSQL(known, tableColumns(module.session(), known), filters);
  throwIfStopped(stop);
  InterruptOnStop interrupt(module, stop);
  auto adjust = options.adjustWriter;
  // The caller's adjustment runs first, so the row hook it may install is picked up and wrapped
  // rather than overwritten. The stop check precedes that hook, and its exception ends the export
  // from inside the row loop.
  options.adjustWriter = [adjust, stop](ExportWriterSetup& setup) {
    if (adjust) adjust(setup);
    auto onRow = setup.onRow;
    setup.onRow = [onRow, stop](const Cursor& cursor) {
      throwIfStopped(stop);
      if (onRow) onRow(cursor);
    };
  };
  return Export_Excel(module, sql, known + ".TXT", observer, options);
}

AllBlocksResult exportAllBlocks(DataModule& module, const std::string& layoutCode, const std::vector<Block>& blocks,
                                const FilterTable& filters, ExportObserver& observer, std::stop_token stop,
                                std::string workbookName) {
  Session& session = module.session();
  const std::vector<std::string> tables = session.tableNames();
  if (workbookName.empty()) workbookName = layoutCode + ".xlsx";
  const std::filesystem::path finalPath = exportTextPath(module.folder(), workbookName);
  // Comes before the folder is created and before any block is queried, so a target refused here
  // leaves no temporary file.
  checkWorkbookTarget(finalPath, 0);
  std::filesystem::create_directories(finalPath.parent_path());

  AllBlocksResult result;
  const std::filesystem::path temporary = temporaryPathFor(finalPath);
  bool committed = false;
  // Removes an unfinished workbook, after the writer below has closed it.
  struct Cleanup {
    const std::filesystem::path& path;
    bool& committed;
    ~Cleanup() {
      if (committed) return;
      // The error code overload keeps remove from throwing, which matters in a destructor that may
      // run while another exception unwinds.
      std::error_code ec;
      std::filesystem::remove(path, ec);
    }
  } cleanup{temporary, committed};
  {
    XlsxWriter xlsx(temporary);

    std::set<std::string> taken;
    InterruptOnStop interrupt(module, stop);
    for (const Block& block : blocks) {
      throwIfStopped(stop);
      const std::string& table = findTable(tables, block.table);
      const std::vector<ColumnInfo> columns = tableColumns(session, table);
      const std::string conditions = filterConditions(table, columns, filters);
      // A block without matching rows is skipped before it takes a sheet name or starts a text
      // export.
      if (!session.scalar("select first 1 1 from " + checkedIdentifier(table) + conditions)) continue;

      BlockSheets sheets(xlsx, freeSheetName(taken, block.name), columns);
      ExportOptions options;
      options.showProcess = false;
      // Export_Excel makes no workbook of its own here; the rows reach the shared one through the
      // hook below. That hook refers to `sheets`, so it must not outlive this pass of the loop.
      options.writeWorkbook = false;
      options.adjustWriter = [&sheets, stop](ExportWriterSetup& setup) {
        setup.onRow = [&sheets, stop](const Cursor& cursor) {
          throwIfStopped(stop);
          sheets.write(cursor);
        };
      };
      const ExportResult exported =
          Export_Excel(module, "select * from " + checkedIdentifier(table) + conditions, table + ".TXT", observer, options);
      if (sheets.sheets() == 0) continue;  // emptied since the look above
      xlsx.endSheet();
      result.sheets.push_back({block.name, table, sheets.firstSheet(), exported.RowCount, exported.textFile});
      // Continuation sheets count here too: a block spread over two sheets adds one entry to
      // result.sheets but 2 to sheetCount.
      result.sheetCount += sheets.sheets();
    }
    // With nothing to export the result has no workbook path. The writer is destroyed first, then
    // the cleanup removes the temporary file, and an existing final file stays as it was.
    if (result.sheets.empty()) return result;
    xlsx.commit();
  }
  replaceWithFinished(temporary, finalPath);
  // Set only after the replacement succeeded; if that throws, the cleanup still removes the
  // temporary file.
  committed = true;
  result.workbook = finalPath;
  return result;
}

}  // namespace kalvix
