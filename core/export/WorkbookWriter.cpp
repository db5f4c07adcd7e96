/*
 * Turns rows of typed values into spreadsheet sheets. The target is checked and a temporary file
 * opened, then each beginRow() is followed by cell calls, and commit() closes the file and gives
 * it its final name. These steps share row_, which decides when a further sheet with its own
 * header starts and which rows still count towards column widths. Without commit() the destructor
 * deletes the temporary file.
 */
#include "core/export/WorkbookWriter.h"

#include <cmath>
#include <cstring>
#include <system_error>

#include "core/common/Encoding.h"
#include "core/common/Error.h"
#include "core/export/ColumnTypes.h"
#include "core/export/ExportFile.h"
#include "core/export/LxwWorkbookWriter.h"
#include "core/export/PtBrFormat.h"
#include "core/export/XlsxWriter.h"

namespace kalvix {
namespace {

constexpr std::size_t kColumnLimit = 16384;

}  // namespace

void checkWorkbookTarget(const std::filesystem::path& finalPath, std::size_t columns) {
  if (columns > kColumnLimit)
    throw KalvixError(ErrorKind::Input,
                      "O resultado tem " + std::to_string(columns) +
                          " colunas, mais do que as 16384 que uma planilha comporta.",
                      {finalPath.string()}, "Exporte somente o arquivo texto ou escolha menos colunas.");
  if (std::filesystem::is_directory(finalPath))
    throw KalvixError(ErrorKind::Io,
                      "Não foi possível criar a planilha " + finalPath.string() +
                          ": já existe uma pasta com esse nome.",
                      {finalPath.string()});
}

std::string sheetNameFrom(const std::string& wanted) {
  std::string name;
  for (const char c : wanted) {
    // strchr also matches the terminating zero, so a NUL character becomes '_' too. "A/B:C" gives
    // "A_B_C"; other control characters are dropped.
    if (std::strchr("[]:*?/\\", c) != nullptr)
      name.push_back('_');
    else if (static_cast<unsigned char>(c) >= 0x20)
      name.push_back(c);
  }
  while (!name.empty() && name.front() == '\'') name.erase(name.begin());
  while (!name.empty() && name.back() == '\'') name.pop_back();
  // Reached when nothing usable is left, for example from "" or "''": a sheet cannot go without a
  // name.
  if (name.empty()) name = "Planilha";
  return name;
}

std::string numberedSheetName(const WorkbookLayout& layout, std::size_t number) {
  const std::string base = sheetNameFrom(layout.sheetName);
  if (number == 1) return std::string(firstUtf8Characters(base, kSheetNameLimit));
  // The suffix is plain ASCII, so its size in bytes is also its size in characters. " (2)" takes 4
  // characters off the limit, and the base is cut, not the number, which keeps the sheets of one
  // result apart.
  const std::string suffix = layout.plainNumbering ? std::to_string(number) : " (" + std::to_string(number) + ")";
  std::string name(firstUtf8Characters(base, kSheetNameLimit - suffix.size()));
  while (!name.empty() && name.back() == '\'') name.pop_back();
  return name + suffix;
}

void WorkbookSink::decimal(std::size_t column, std::int64_t unscaled, int scale, std::string_view shown) {
  // Goes through a double, so long decimals may be rounded; 1250 with scale 2 gives 12.5.
  // WorkbookWriter overrides this to keep the exact digits.
  number(column, static_cast<double>(unscaled) / std::pow(10.0, scale), shown);
}

WorkbookWriter::WorkbookWriter(std::filesystem::path finalPath, const std::vector<std::string>& headers,
                               std::vector<int> codes, WorkbookLayout layout)
    : finalPath_(std::move(finalPath)),
      temporary_(temporaryPathFor(finalPath_)),
      headers_(headers),
      codes_(std::move(codes)),
      layout_(std::move(layout)) {
  checkWorkbookTarget(finalPath_, headers_.size());
  // A sheet needs room for its header and at least one data row. With a limit of 1, beginRow()
  // would start a new sheet for every row.
  if (layout_.sheetRowLimit < 2) layout_.sheetRowLimit = 2;
  try {
    xlsx_ = std::make_unique<XlsxWriter>(temporary_);
  } catch (const KalvixError& e) {
    // Named by the file the user asked for, not by its temporary name.
    const std::string& message = e.message();
    // Keeps what follows the last ": " of the message, skipping those two characters; a message
    // without one is kept whole.
    const auto reason = message.rfind(": ");
    throw KalvixError(ErrorKind::Io,
                      "Não foi possível criar a planilha " + finalPath_.string() + ": " +
                          (reason == std::string::npos ? message : message.substr(reason + 2)),
                      {finalPath_.string()}, "Verifique se a pasta existe e se há permissão de gravação nela.");
  }
  textStyle_ = xlsx_->textStyle();
  dateStyle_ = xlsx_->style({"dd/mm/yyyy", false});
  timestampStyle_ = xlsx_->style({"dd/mm/yyyy hh:mm:ss", false});
  addSheet();
}

WorkbookWriter::~WorkbookWriter() {
  if (!committed_) {
    // The writer goes first so that the file is closed when it is removed; some systems refuse to
    // delete an open one. The error code keeps remove() from throwing out of a destructor.
    xlsx_.reset();
    std::error_code ec;
    std::filesystem::remove(temporary_, ec);
  }
}

std::int64_t WorkbookWriter::truncatedTexts() const { return xlsx_ ? xlsx_->truncatedTexts() : 0; }

void WorkbookWriter::addSheet() {
  ++sheets_;
  XlsxSheetSetup setup;
  setup.name = numberedSheetName(layout_, sheets_);
  setup.columns = headers_.size();
  setup.frozenHeader = true;
  setup.autoFilter = true;
  setup.selected = sheets_ == 1 && layout_.selectFirstSheet;
  // The header is one of the measured rows, hence the extra 1; measure() uses the same bound.
  setup.fitRows = layout_.widthSampleRows + 1;
  xlsx_->beginSheet(setup);
  row_ = 1;
  xlsx_->row(1);
  for (std::size_t c = 0; c < headers_.size(); ++c) {
    xlsx_->text(c, headers_[c], textStyle_);
    xlsx_->measure(c, utf8Length(headers_[c]));
  }
}

void WorkbookWriter::beginRow() {
  // row_ counts the header. With a limit of 3, rows 2 and 3 take data, and the next call starts a
  // sheet where data begins again at row 2.
  if (row_ + 1 > layout_.sheetRowLimit) addSheet();
  ++row_;
  ++dataRows_;
  xlsx_->row(row_);
}

void WorkbookWriter::measure(std::size_t column, std::string_view shown) {
  if (row_ <= layout_.widthSampleRows + 1) xlsx_->measure(column, utf8Length(shown));
}

void WorkbookWriter::text(std::size_t column, std::string_view shown) {
  measure(column, shown);
  xlsx_->text(column, shown, textStyle_);
}

void WorkbookWriter::number(std::size_t column, double value, std::string_view shown) {
  measure(column, shown);
  // Infinity and NaN have no numeric cell form, so the cell shows the text file's wording instead
  // of an error value.
  if (!std::isfinite(value)) {
    xlsx_->text(column, shown, textStyle_);
    return;
  }
  xlsx_->number(column, value);
}

void WorkbookWriter::decimal(std::size_t column, std::int64_t unscaled, int scale, std::string_view shown) {
  measure(column, shown);
  // The text file's form ("-12,5") is the exact value with a comma: the
  // file's own form only wants the point.
  scratch_.assign(shown);
  for (char& c : scratch_)
    if (c == ',') c = '.';
  // `shown` must hold no thousands separator, since every comma has just become a point.
  xlsx_->numberText(column, scratch_);
}

void WorkbookWriter::date(std::size_t column, const CalendarDate& value, bool withTime, std::string_view shown) {
  measure(column, shown);
  // A date outside the range a serial can express, such as one in 1850, has written nothing yet,
  // so the same cell takes the text.
  if (!xlsx_->date(column, value, withTime, withTime ? timestampStyle_ : dateStyle_))
    xlsx_->text(column, shown, textStyle_);
}

void WorkbookWriter::commit() {
  // The last data sheet is closed first because beforeClose may add sheets and parts of its own.
  // The rename comes last, once the file is complete.
  xlsx_->endSheet();
  if (layout_.beforeClose) layout_.beforeClose(*xlsx_);
  xlsx_->commit();
  committed_ = true;
  replaceWithFinished(temporary_, finalPath_);
}

std::unique_ptr<WorkbookSink> makeWorkbookSink(std::filesystem::path finalPath,
                                               const std::vector<std::string>& headers,
                                               std::vector<int> codes, WorkbookLayout layout) {
  if (layout.engine == WorkbookEngine::LibXlsxWriter)
    return std::make_unique<LxwWorkbookWriter>(std::move(finalPath), headers, std::move(codes), std::move(layout));
  return std::make_unique<WorkbookWriter>(std::move(finalPath), headers, std::move(codes), std::move(layout));
}

}  // namespace kalvix
