#pragma once
// Turns result rows into the export files: the delimited text file (UTF-8
// with byte-order mark, "ø" between fields, CR LF) and the workbook beside
// it. Each value is formatted once, the Brazilian way, and that form goes
// to the text file and, for text cells, to the workbook.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/db/Session.h"
#include "core/export/WorkbookWriter.h"

namespace kalvix {

class ExportFile;

enum class TextQuoting {
  Statement,  // header and text values in double quotes, quotes doubled
  None,       // the data-set route: values exactly as they are
};

struct ExportWriterSetup {
  std::optional<std::filesystem::path> textFile;
  std::optional<std::filesystem::path> workbookFile;
  std::vector<ColumnInfo> columns;
  std::vector<int> codes;  // column-type code of every column
  TextQuoting quoting = TextQuoting::Statement;
  std::string help;        // first line of the text file, when not empty
  WorkbookLayout layout;
  // Sees every row of the statement route before it is written (reports
  // that compute from the rows they export).
  std::function<void(const Cursor&)> onRow;
  // Where the workbook's cells go instead of a file of their own (a sheet
  // of a larger workbook): made once, given the headers; `workbookFile`
  // is then not used.
  std::function<std::unique_ptr<WorkbookSink>(const std::vector<std::string>& headers)> workbookSink;
};

class ExportWriter {
 public:
  // Creates both files (temporary names) and writes their headers; throws
  // KalvixError when a file cannot be created.
  explicit ExportWriter(ExportWriterSetup setup);
  ~ExportWriter();

  void writeRow(const Cursor& cursor);
  void writeRow(const std::vector<std::optional<std::string>>& values);
  // Finishes both files; throws KalvixError, leaving neither under its name.
  void commit();

  std::size_t sheets() const { return workbook_ ? workbook_->sheets() : 0; }
  std::int64_t truncatedTexts() const { return workbook_ ? workbook_->truncatedTexts() : 0; }

 private:
  void separator(std::size_t column);
  void quotedText(std::string_view text);
  void endLine();

  ExportWriterSetup setup_;
  std::unique_ptr<ExportFile> text_;
  std::unique_ptr<WorkbookSink> workbook_;
  std::string line_;
};

}  // namespace kalvix
