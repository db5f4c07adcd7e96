#pragma once
// The same workbook as WorkbookWriter, written through libxlsxwriter.
// Kept for comparison in the export benchmark (ExportOptions::workbookEngine).

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/db/Session.h"
#include "core/export/WorkbookWriter.h"
#include "core/export/XlsxWriter.h"

struct lxw_workbook;
struct lxw_worksheet;
struct lxw_format;

namespace kalvix {

class LxwWorkbookWriter : public WorkbookSink {
 public:
  // `codes`: the column-type code of every column. Throws KalvixError when
  // the file cannot be created or there are more columns than a sheet holds.
  LxwWorkbookWriter(std::filesystem::path finalPath, const std::vector<std::string>& headers,
                 std::vector<int> codes, WorkbookLayout layout);
  ~LxwWorkbookWriter() override;
  LxwWorkbookWriter(const LxwWorkbookWriter&) = delete;
  LxwWorkbookWriter& operator=(const LxwWorkbookWriter&) = delete;

  void beginRow() override;
  // `shown` is the value as the text file has it (used for text cells and
  // to measure widths); the typed forms are used for their column codes.
  void text(std::size_t column, std::string_view shown) override;
  void number(std::size_t column, double value, std::string_view shown) override;
  void date(std::size_t column, const CalendarDate& value, bool withTime, std::string_view shown) override;

  // Closes and renames; throws KalvixError(Io) on failure.
  void commit() override;

  std::size_t sheets() const override { return sheets_.size(); }
  std::int64_t truncatedTexts() const override { return truncated_; }
  const std::filesystem::path& finalPath() const override { return finalPath_; }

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
