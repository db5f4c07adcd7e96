#pragma once
// The .xlsx written beside a text export: one header row, each column typed
// by its column-type code (numbers as numbers, text kept as text, dates as
// dates), the first row frozen, the automatic filter on, widths fitted to a
// sample of the rows. Rows stream to disk (constant memory); past the
// sheet's row limit they continue on a further sheet with its own header.
// Written under a temporary name and renamed only once closed without
// error.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/db/Session.h"

namespace kalvix {

class XlsxWriter;

enum class WorkbookEngine {
  Own,             // XlsxWriter: sheet XML written straight into the zip
  LibXlsxWriter,   // libxlsxwriter (kept for the benchmark)
};

struct WorkbookLayout {
  std::uint32_t sheetRowLimit = 1048576;  // header row included
  std::size_t widthSampleRows = 1000;
  std::string sheetName;                   // of the first sheet
  // Further sheets: false gives "name (2)", "name (3)"; true "name2", "name3".
  bool plainNumbering = false;
  WorkbookEngine engine = WorkbookEngine::Own;
  bool selectFirstSheet = true;  // false: a sheet added later is the one shown
  // Called before the workbook is closed, after the last data sheet: more
  // sheets and parts (reports). Only with the own engine.
  std::function<void(XlsxWriter&)> beforeClose;
};

// A sheet name the workbook accepts: characters it refuses become '_'.
// Refuses, before any row is fetched, a result wider than a sheet and a
// target that is a folder.
void checkWorkbookTarget(const std::filesystem::path& finalPath, std::size_t columns);
std::string sheetNameFrom(const std::string& wanted);
// The name of data sheet `number` (from 1) of a layout.
std::string numberedSheetName(const WorkbookLayout& layout, std::size_t number);

// What an export feeds its workbook, row by row.
class WorkbookSink {
 public:
  virtual ~WorkbookSink() = default;
  virtual void beginRow() = 0;
  // `shown` is the value as the text file has it (used for text cells and
  // to measure widths); the typed forms are used for their column codes.
  virtual void text(std::size_t column, std::string_view shown) = 0;
  virtual void number(std::size_t column, double value, std::string_view shown) = 0;
  // An exact decimal: unscaled / 10^scale.
  virtual void decimal(std::size_t column, std::int64_t unscaled, int scale, std::string_view shown);
  virtual void date(std::size_t column, const CalendarDate& value, bool withTime, std::string_view shown) = 0;
  virtual void commit() = 0;
  virtual std::size_t sheets() const = 0;
  virtual std::int64_t truncatedTexts() const = 0;
  virtual const std::filesystem::path& finalPath() const = 0;
};

class WorkbookWriter : public WorkbookSink {
 public:
  // `codes`: the column-type code of every column. Throws KalvixError when
  // the file cannot be created or there are more columns than a sheet holds.
  WorkbookWriter(std::filesystem::path finalPath, const std::vector<std::string>& headers,
                 std::vector<int> codes, WorkbookLayout layout);
  ~WorkbookWriter() override;
  WorkbookWriter(const WorkbookWriter&) = delete;
  WorkbookWriter& operator=(const WorkbookWriter&) = delete;

  void beginRow() override;
  void text(std::size_t column, std::string_view shown) override;
  void number(std::size_t column, double value, std::string_view shown) override;
  void decimal(std::size_t column, std::int64_t unscaled, int scale, std::string_view shown) override;
  void date(std::size_t column, const CalendarDate& value, bool withTime, std::string_view shown) override;
  // Closes and renames; throws KalvixError(Io) on failure.
  void commit() override;

  std::size_t sheets() const override { return sheets_; }
  std::int64_t truncatedTexts() const override;
  const std::filesystem::path& finalPath() const override { return finalPath_; }

 private:
  void addSheet();
  void measure(std::size_t column, std::string_view shown);

  std::filesystem::path finalPath_;
  std::filesystem::path temporary_;
  std::vector<std::string> headers_;
  std::vector<int> codes_;
  WorkbookLayout layout_;
  std::unique_ptr<XlsxWriter> xlsx_;
  int textStyle_ = 0, dateStyle_ = 0, timestampStyle_ = 0;
  std::size_t sheets_ = 0;
  std::uint32_t row_ = 0;      // row of the current sheet being written
  std::int64_t dataRows_ = 0;  // data rows written in all
  std::string scratch_;
  bool committed_ = false;
};

// The workbook writer of `layout.engine`.
std::unique_ptr<WorkbookSink> makeWorkbookSink(std::filesystem::path finalPath,
                                               const std::vector<std::string>& headers,
                                               std::vector<int> codes, WorkbookLayout layout);

}  // namespace kalvix
