/*
 * Builds one line at a time in line_ and sends it two ways: whole to the text file, and cell by
 * cell to the workbook sink. The constructor opens the outputs and writes the header line; each
 * writeRow then fills line_ field by field, and endLine writes and clears it. Either output may be
 * absent, but line_ is built regardless, because the workbook calls take their shown text from it.
 * Files get their final names in commit, which comes after the last row.
 */
#include "core/export/ExportWriter.h"

#include <charconv>
#include <cmath>
#include <system_error>

#include "core/export/ColumnTypes.h"
#include "core/export/ExportFile.h"
#include "core/export/PtBrFormat.h"

namespace kalvix {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr std::string_view kSeparator = "\xC3\xB8";  // "ø"
constexpr std::string_view kLineEnd = "\r\n";

// Reads the database's form, with a decimal point, whatever the locale. Text that does not start
// with a number leaves the result at 0.
double parsed(std::string_view text) {
  double value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

}  // namespace

ExportWriter::ExportWriter(ExportWriterSetup setup) : setup_(std::move(setup)) {
  std::vector<std::string> headers;
  headers.reserve(setup_.columns.size());
  for (const auto& column : setup_.columns) headers.push_back(column.name);
  // The workbook first: it is the one that may refuse the result's shape.
  if (setup_.workbookSink)
    workbook_ = setup_.workbookSink(headers);
  else if (setup_.workbookFile)
    workbook_ = makeWorkbookSink(*setup_.workbookFile, headers, setup_.codes, setup_.layout);
  if (setup_.textFile) {
    text_ = std::make_unique<ExportFile>(*setup_.textFile);
    // The mark stays in line_ so that it goes out in the same write as the help line and the
    // headers.
    line_.assign(kBom);
    if (!setup_.help.empty()) {
      line_.append(setup_.help);
      line_.append(kLineEnd);
    }
    for (std::size_t c = 0; c < headers.size(); ++c) {
      separator(c);
      if (setup_.quoting == TextQuoting::Statement)
        quotedText(headers[c]);
      else
        line_.append(headers[c]);
    }
    endLine();
  }
  line_.reserve(4096);
}

// Defined here because ExportFile is only declared in the header, and unique_ptr needs the whole
// type to delete it.
ExportWriter::~ExportWriter() = default;

void ExportWriter::separator(std::size_t column) {
  if (column > 0) line_.append(kSeparator);
}

// Each pass copies up to and including a quote, then adds a second one: a"b gives a" and ", then
// b, so the field reads "a""b".
void ExportWriter::quotedText(std::string_view text) {
  line_.push_back('"');
  for (;;) {
    const auto quote = text.find('"');
    if (quote == std::string_view::npos) break;
    line_.append(text.substr(0, quote + 1));
    line_.push_back('"');
    text.remove_prefix(quote + 1);
  }
  line_.append(text);
  line_.push_back('"');
}

void ExportWriter::endLine() {
  line_.append(kLineEnd);
  if (text_) text_->write(line_);
  line_.clear();
}

void ExportWriter::writeRow(const Cursor& cursor) {
  if (setup_.onRow) setup_.onRow(cursor);
  if (workbook_) workbook_->beginRow();
  const auto& columns = setup_.columns;
  const bool quoting = setup_.quoting == TextQuoting::Statement;
  for (std::size_t c = 0; c < columns.size(); ++c) {
    separator(c);
    // A null leaves nothing between its separators and makes no workbook call, even where an empty
    // text would be quoted.
    if (cursor.isNull(c)) continue;
    const ColumnInfo& column = columns[c];
    // codes is indexed by column, so it needs an entry for each one.
    const int code = setup_.codes[c];
    const std::size_t start = line_.size();
    // Taken afresh at each call, since appending may move the buffer of line_; the view holds only
    // until the next append.
    auto shown = [&] { return std::string_view(line_).substr(start); };
    // Numbers, dates and times never carry a tab, line break, quote or the
    // separator in the forms written here, so they never need quotes.
    switch (column.kind) {
      case ColumnKind::Integer: {
        const std::int64_t value = cursor.integer(c);
        appendInteger(line_, value);
        if (!workbook_) break;
        if (code == kColumnGeneral)
          workbook_->number(c, static_cast<double>(value), shown());
        else
          workbook_->text(c, shown());
        break;
      }
      case ColumnKind::Decimal: {
        const std::int64_t unscaled = cursor.integer(c);
        appendDecimal(line_, unscaled, column.scale);
        if (workbook_) workbook_->decimal(c, unscaled, column.scale, shown());
        break;
      }
      case ColumnKind::Float: {
        const double value = cursor.number(c);
        appendFloat(line_, value, floatDigits(column.length));
        if (workbook_) workbook_->number(c, value, shown());
        break;
      }
      case ColumnKind::Date:
      case ColumnKind::Timestamp: {
        const CalendarDate d = cursor.date(c);
        const bool withTime = column.kind == ColumnKind::Timestamp;
        appendDate(line_, d.year, d.month, d.day);
        if (withTime) {
          line_.push_back(' ');
          appendTime(line_, d.hours, d.minutes, d.seconds);
        }
        if (!workbook_) break;
        if (code == kColumnDate)
          workbook_->date(c, d, withTime, shown());
        else
          workbook_->text(c, shown());
        break;
      }
      case ColumnKind::Time: {
        const CalendarDate d = cursor.date(c);
        appendTime(line_, d.hours, d.minutes, d.seconds);
        if (workbook_) workbook_->text(c, shown());
        break;
      }
      case ColumnKind::Boolean:
        appendBoolean(line_, cursor.integer(c) != 0);
        if (workbook_) workbook_->text(c, shown());
        break;
      default: {
        const std::string value = cursor.text(c);
        if (quoting)
          quotedText(value);
        else
          line_.append(value);
        // The workbook gets the bare value, as shown() would include the quotes.
        if (workbook_) workbook_->text(c, value);
        break;
      }
    }
  }
  endLine();
}

// Takes values already in text form and does not call onRow. A row shorter than the columns leaves
// the remaining fields empty; extra values are ignored.
void ExportWriter::writeRow(const std::vector<std::optional<std::string>>& values) {
  if (workbook_) workbook_->beginRow();
  const auto& columns = setup_.columns;
  for (std::size_t c = 0; c < columns.size(); ++c) {
    separator(c);
    if (c >= values.size() || !values[c]) continue;
    const std::string& value = *values[c];
    const ColumnInfo& column = columns[c];
    const int code = setup_.codes[c];
    const std::size_t start = line_.size();
    switch (column.kind) {
      case ColumnKind::Decimal:
        appendDecimalText(line_, value);
        break;
      case ColumnKind::Float:
        appendFloatText(line_, value, floatDigits(column.length));
        break;
      case ColumnKind::Boolean:
        appendBoolean(line_, value == "true" || value == "True" || value == "1");
        break;
      default:
        if (setup_.quoting == TextQuoting::Statement && !column.numeric())
          quotedText(value);
        else
          line_.append(value);
        break;
    }
    if (!workbook_) continue;
    const std::string_view shown = std::string_view(line_).substr(start);
    // Parses value and not shown: "12.75" is shown as "12,75", and parsing that would stop at the
    // comma and give 12.
    if (code == kColumnGeneral && column.numeric())
      workbook_->number(c, parsed(value), shown);
    else
      workbook_->text(c, setup_.quoting == TextQuoting::Statement && !column.numeric() ? value : shown);
  }
  endLine();
}

void ExportWriter::commit() {
  // The workbook first: it is the one more likely to fail, and a text file
  // alone must not pass for a finished export of both.
  if (workbook_) workbook_->commit();
  if (!text_) return;
  try {
    text_->commit();
  } catch (...) {
    // The workbook already has its final name by now, so it is removed again. The error_code form
    // keeps a failed removal from replacing the exception being rethrown.
    if (workbook_) {
      std::error_code ec;
      std::filesystem::remove(workbook_->finalPath(), ec);
    }
    throw;
  }
}

}  // namespace kalvix
