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
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/db/Session.h"

struct lxw_workbook;
struct lxw_worksheet;
struct lxw_format;

namespace kalvix {

struct WorkbookLayout {
  std::uint32_t sheetRowLimit = 1048576;  // header row included
  std::size_t widthSampleRows = 1000;
  std::string sheetName;                   // of the first sheet; further ones get " (2)", ...
};

class WorkbookWriter {
 public:
  // `codes`: the column-type code of every column. Throws KalvixError when
  // the file cannot be created or there are more columns than a sheet holds.
  WorkbookWriter(std::filesystem::path finalPath, const std::vector<std::string>& headers,
                 std::vector<int> codes, WorkbookLayout layout);
  ~WorkbookWriter();
  WorkbookWriter(const WorkbookWriter&) = delete;
  WorkbookWriter& operator=(const WorkbookWriter&) = delete;

  void beginRow();
  // `shown` is the value as the text file has it (used for text cells and
  // to measure widths); the typed forms are used for their column codes.
  void blank(std::size_t column) {}
  void text(std::size_t column, std::string_view shown);
  void number(std::size_t column, double value, std::string_view shown);
  void date(std::size_t column, const CalendarDate& value, bool withTime, std::string_view shown);

  // Closes and renames; throws KalvixError(Io) on failure.
  void commit();

  std::size_t sheets() const { return sheets_.size(); }
  std::int64_t truncatedTexts() const { return truncated_; }
  const std::filesystem::path& finalPath() const { return finalPath_; }

 private:
  void addSheet();
  void finishSheet();
  void measure(std::size_t column, std::string_view shown);
  void writeString(std::size_t column, std::string_view value);
  [[noreturn]] void fail(const std::string& what);

  std::filesystem::path finalPath_;
  std::filesystem::path temporary_;
  std::string tmpdir_;
  std::vector<std::string> headers_;
  std::vector<int> codes_;
  WorkbookLayout layout_;
  lxw_workbook* workbook_ = nullptr;
  std::vector<lxw_worksheet*> sheets_;
  lxw_format* textFormat_ = nullptr;
  lxw_format* dateFormat_ = nullptr;
  lxw_format* timestampFormat_ = nullptr;
  std::uint32_t row_ = 0;          // row of the current sheet being written
  std::int64_t dataRows_ = 0;      // data rows written in all
  std::vector<std::size_t> widths_;
  std::int64_t truncated_ = 0;
  std::string scratch_;
};

}  // namespace kalvix
