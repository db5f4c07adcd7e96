/*
 * Writes records to an xlsx file through libxlsxwriter in constant-memory mode, where rows must
 * come in ascending order and a finished row cannot be changed. The caller calls beginRow for a
 * record and then text, number or date for its columns; a full sheet is finished and another
 * started with the same headings. Widths are gathered from the first records and set in commit.
 * The workbook has a temporary name until commit renames it; fail or the destructor removes it
 * when the export does not get that far.
 */
#include "core/export/LxwWorkbookWriter.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "core/common/Encoding.h"
#include "core/common/Error.h"
#include "core/export/ColumnTypes.h"
#include "core/export/ExportFile.h"
#include "core/export/PtBrFormat.h"

namespace kalvix {
namespace {

constexpr std::size_t kWidthPadding = 2;       // room for the filter button
constexpr std::size_t kMaxWidth = 100;
constexpr int kFirstDateYear = 1900;  // earlier dates have no serial number
constexpr int kLastDateYear = 9999;

// UTF-8 text cut to at most `limit` characters.


}  // namespace

LxwWorkbookWriter::LxwWorkbookWriter(std::filesystem::path finalPath,
                               const std::vector<std::string>& headers, std::vector<int> codes,
                               WorkbookLayout layout)
    : finalPath_(std::move(finalPath)),
      temporary_(temporaryPathFor(finalPath_)),
      tmpdir_(finalPath_.parent_path().string()),
      headers_(headers),
      codes_(std::move(codes)),
      layout_(std::move(layout)) {
  checkWorkbookTarget(finalPath_, headers_.size());
  // A sheet needs its heading row and at least one record.
  if (layout_.sheetRowLimit < 2) layout_.sheetRowLimit = 2;
  layout_.sheetName = sheetNameFrom(layout_.sheetName);
  // The workbook only touches the disk when it is closed; find out now,
  // before any row is fetched, whether the file can be created at all.
  if (std::FILE* probe = std::fopen(temporary_.c_str(), "wb")) {
    std::fclose(probe);
  } else {
    throw KalvixError(ErrorKind::Io,
                      "Não foi possível criar a planilha " + finalPath_.string() + ": " +
                          std::strerror(errno),
                      {finalPath_.string()},
                      "Verifique se a pasta existe e se há permissão de gravação nela.");
  }
  lxw_workbook_options options{};
  options.constant_memory = LXW_TRUE;
  options.tmpdir = tmpdir_.data();
  workbook_ = workbook_new_opt(temporary_.c_str(), &options);
  if (!workbook_) fail("sem memória");
  textFormat_ = workbook_add_format(workbook_);
  format_set_num_format(textFormat_, "@");
  dateFormat_ = workbook_add_format(workbook_);
  format_set_num_format(dateFormat_, "dd/mm/yyyy");
  timestampFormat_ = workbook_add_format(workbook_);
  format_set_num_format(timestampFormat_, "dd/mm/yyyy hh:mm:ss");
  widths_.resize(headers_.size());
  // The headings give the starting widths, which measure can only raise.
  for (std::size_t c = 0; c < headers_.size(); ++c) widths_[c] = utf8Length(headers_[c]);
  // Comes last because it writes the headings and so needs the workbook and the text format.
  addSheet();
}

// workbook_ is still set only when neither commit nor fail has run, that is, when the export was
// abandoned.
LxwWorkbookWriter::~LxwWorkbookWriter() {
  if (workbook_) {
    lxw_workbook_free(workbook_);
    std::error_code ec;
    std::filesystem::remove(temporary_, ec);
  }
}

// Frees the workbook itself because the destructor does not run when the constructor throws.
// Clearing the pointer keeps the destructor from freeing it again in the other cases.
void LxwWorkbookWriter::fail(const std::string& what) {
  if (workbook_) {
    lxw_workbook_free(workbook_);
    workbook_ = nullptr;
  }
  std::error_code ec;
  std::filesystem::remove(temporary_, ec);
  throw KalvixError(ErrorKind::Io,
                    "Não foi possível gravar a planilha " + finalPath_.string() + ": " + what,
                    {finalPath_.string()});
}

void LxwWorkbookWriter::addSheet() {
  const std::string name = numberedSheetName(layout_, sheets_.size() + 1);
  lxw_worksheet* sheet = workbook_add_worksheet(workbook_, name.c_str());
  if (!sheet) fail("não foi possível criar a folha " + name);
  sheets_.push_back(sheet);
  worksheet_freeze_panes(sheet, 1, 0);
  // Row 0 takes the headings, and writeString writes to row_, so the reset must come before them.
  row_ = 0;
  for (std::size_t c = 0; c < headers_.size(); ++c) writeString(c, headers_[c]);
}

void LxwWorkbookWriter::finishSheet() {
  lxw_worksheet* sheet = sheets_.back();
  const auto lastColumn = static_cast<lxw_col_t>(headers_.empty() ? 0 : headers_.size() - 1);
  // The range ends at the last row written, so the filter is set when the sheet is full or the
  // export ends.
  worksheet_autofilter(sheet, 0, 0, row_, lastColumn);
}

void LxwWorkbookWriter::beginRow() {
  // row_ counts from zero and the limit includes the heading: with a limit of 4 a sheet holds rows
  // 0 to 3, and the fourth record starts a new one.
  if (row_ + 1 >= layout_.sheetRowLimit) {
    finishSheet();
    addSheet();
  }
  ++row_;
  ++dataRows_;
}

void LxwWorkbookWriter::measure(std::size_t column, std::string_view shown) {
  // dataRows_ runs on across sheets, so the sample is the first records of the whole export.
  if (static_cast<std::size_t>(dataRows_) > layout_.widthSampleRows) return;
  const std::size_t length = utf8Length(shown);
  if (length > widths_[column]) widths_[column] = length;
}

void LxwWorkbookWriter::writeString(std::size_t column, std::string_view value) {
  std::string_view kept = value;
  // A text has no more characters than bytes, so counting characters is needed only beyond the
  // limit. One that is long in bytes alone is kept whole and not counted as truncated.
  if (value.size() > kCellTextLimit) {
    kept = firstUtf8Characters(value, kCellTextLimit);
    if (kept.size() < value.size()) ++truncated_;
  }
  scratch_.assign(kept);
  const lxw_error error = worksheet_write_string(sheets_.back(), row_, static_cast<lxw_col_t>(column),
                                                 scratch_.c_str(), textFormat_);
  if (error != LXW_NO_ERROR) fail(lxw_strerror(error));
}

void LxwWorkbookWriter::text(std::size_t column, std::string_view shown) {
  measure(column, shown);
  writeString(column, shown);
}

void LxwWorkbookWriter::number(std::size_t column, double value, std::string_view shown) {
  measure(column, shown);
  // A number cell cannot hold NaN or infinity, so these are written as their text.
  if (!std::isfinite(value)) {
    writeString(column, shown);
    return;
  }
  const lxw_error error =
      worksheet_write_number(sheets_.back(), row_, static_cast<lxw_col_t>(column), value, nullptr);
  if (error != LXW_NO_ERROR) fail(lxw_strerror(error));
}

void LxwWorkbookWriter::date(std::size_t column, const CalendarDate& value, bool withTime,
                          std::string_view shown) {
  measure(column, shown);
  if (value.year < kFirstDateYear || value.year > kLastDateYear) {
    writeString(column, shown);
    return;
  }
  lxw_datetime when{value.year, value.month, value.day, value.hours, value.minutes,
                    static_cast<double>(value.seconds)};
  const lxw_error error = worksheet_write_datetime(sheets_.back(), row_, static_cast<lxw_col_t>(column),
                                                   &when, withTime ? timestampFormat_ : dateFormat_);
  if (error != LXW_NO_ERROR) fail(lxw_strerror(error));
}

void LxwWorkbookWriter::commit() {
  finishSheet();
  for (lxw_worksheet* sheet : sheets_) {
    for (std::size_t c = 0; c < widths_.size(); ++c) {
      // A longest text of 10 characters gives a width of 12; one of 99 would give 101 and is held
      // at 100.
      const double width = static_cast<double>(std::min(widths_[c] + kWidthPadding, kMaxWidth));
      const auto column = static_cast<lxw_col_t>(c);
      worksheet_set_column(sheet, column, column, width, nullptr);
    }
  }
  // workbook_close frees the workbook even when it fails, so the member is cleared first to keep
  // the destructor from freeing it again.
  lxw_workbook* workbook = workbook_;
  workbook_ = nullptr;
  const lxw_error error = workbook_close(workbook);
  if (error != LXW_NO_ERROR) {
    std::error_code ec;
    std::filesystem::remove(temporary_, ec);
    throw KalvixError(ErrorKind::Io,
                      "Não foi possível gravar a planilha " + finalPath_.string() + ": " +
                          lxw_strerror(error),
                      {finalPath_.string()}, "Verifique o espaço livre no disco.");
  }
  replaceWithFinished(temporary_, finalPath_);
}

}  // namespace kalvix
