#pragma once
// The case workbook of an audit pack: one sheet per check with findings
// (typed cells, frozen header, filter) and the summary sheet "Resumo",
// written last and moved to the front.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/export/WorkbookWriter.h"
#include "core/queries/AuditPack.h"

namespace kalvix {

class XlsxWriter;

// Cell formats of the workbook.
struct AuditStyles {
  int text = 0, bold = 0, date = 0, timestamp = 0, amount = 0;
  explicit AuditStyles(XlsxWriter& xlsx);
};

// Sheet names: valid characters, at most 31 characters, unique without
// regard to case (as the spreadsheet compares them); "Resumo" is taken.
class AuditSheetNames {
 public:
  AuditSheetNames();
  std::string unique(const std::string& wanted);

 private:
  std::set<std::string> taken_;
};

// One check's rows as sheets of the case workbook. The export's writer
// feeds it, so the cells are those a single run's workbook has; past the
// row limit the rows go on in a further sheet. Sums the total column.
class AuditSheetSink : public WorkbookSink {
 public:
  AuditSheetSink(XlsxWriter& xlsx, const AuditStyles& styles, AuditSheetNames& names, std::string firstSheet,
                 std::vector<std::string> headers, std::optional<std::size_t> totalColumn);

  void beginRow() override;
  void text(std::size_t column, std::string_view shown) override;
  void number(std::size_t column, double value, std::string_view shown) override;
  void decimal(std::size_t column, std::int64_t unscaled, int scale, std::string_view shown) override;
  void date(std::size_t column, const CalendarDate& value, bool withTime, std::string_view shown) override;
  // Ends the sheet; the workbook stays open for the next check.
  void commit() override { close(); }
  std::size_t sheets() const override { return sheets_; }
  std::int64_t truncatedTexts() const override { return 0; }
  const std::filesystem::path& finalPath() const override { return noFile_; }

  // Ends the open sheet (also after a failure, with the rows so far).
  void close();
  std::optional<double> total() const { return total_; }

 private:
  void addSheet();
  void measure(std::size_t column, std::string_view shown);

  XlsxWriter& xlsx_;
  const AuditStyles& styles_;
  AuditSheetNames& names_;
  std::string firstSheet_;
  std::vector<std::string> headers_;
  std::optional<std::size_t> totalColumn_;
  std::optional<double> total_;
  std::size_t sheets_ = 0;
  std::uint32_t row_ = 0;
  bool open_ = false;
  std::string scratch_;
  std::filesystem::path noFile_;
};

// What the summary shows besides the checks.
struct AuditSummary {
  const AuditPack& pack;
  const AuditCase& auditCase;
  const AuditScope& scope;
  std::string generatedAt;
  std::string textFolder;  // name of the text folder in Exports; empty: none
};

// The summary sheet, placed first.
void writeSummary(XlsxWriter& xlsx, const AuditStyles& styles, const AuditSummary& summary,
                  const std::vector<AuditCheckOutcome>& outcomes);

}  // namespace kalvix
