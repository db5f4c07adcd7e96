/*
 * Writes an .xlsx package straight into a zip, part by part. A sheet is opened, its rows and cells
 * follow in ascending order, and its end adds the filter and links. The first rows of a sheet are
 * held in memory, because the column widths measured from them must stand before the rows in the
 * XML. Styles, names, relations and content types only gather in lists meanwhile; commit() writes
 * them out at the end, since just then are they complete.
 */
#include "core/export/XlsxWriter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "core/common/Encoding.h"
#include "core/common/Error.h"

namespace kalvix {
namespace {

constexpr const char* kXmlHead = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr const char* kMainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr const char* kRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
// Prefix of the relation types: relate() stores only the last word, such as "worksheet", and
// commit() joins the two.
constexpr const char* kRelType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
constexpr const char* kContentType = "application/vnd.openxmlformats-officedocument.spreadsheetml.";
constexpr std::size_t kWidthPadding = 2;  // room for the filter button
// Lower ids belong to the formats built into the file format, such as 49 for "@".
constexpr int kFirstCustomFormat = 164;

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// "_x0041_" in a cell is read back as an escaped character; such text
// keeps its underscore by escaping it.
bool looksEscaped(std::string_view text, std::size_t at) {
  // The pattern takes seven characters, so a shorter rest cannot match; this test also keeps the
  // indexing below within the text. The caller has already found the '_' at `at`.
  if (at + 7 > text.size() || text[at + 1] != 'x' || text[at + 6] != '_') return false;
  for (std::size_t i = 2; i < 6; ++i)
    if (!isHex(text[at + i])) return false;
  return true;
}

// Days from 1 January 1970, negative before it, in the Gregorian calendar. Years are counted from
// March so that a leap day falls at the end. For 1 January 1970, y becomes 1969, era 4, yoe 369,
// doy 306 and doe 135080; 4 * 146097 + 135080 - 719468 is 0.
std::int64_t daysFromCivil(int y, int m, int d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + static_cast<unsigned>(d) - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

}  // namespace

std::string columnLetters(std::size_t column) {
  std::string letters;
  // Letters have no zero digit, so the count starts at 1 and each round takes 1 off. Column 27
  // gives n = 28, r = 1 ('B'), then n = 1 ('A'): "AB". Column 25 is "Z" and 26 is "AA".
  std::size_t n = column + 1;
  while (n > 0) {
    const std::size_t r = (n - 1) % 26;
    letters.insert(letters.begin(), static_cast<char>('A' + r));
    n = (n - r - 1) / 26;
  }
  return letters;
}

bool dateSerial(const CalendarDate& value, bool withTime, double& serial) {
  if (value.year < 1900 || value.year > 9999 || value.month < 1 || value.month > 12 || value.day < 1 ||
      value.day > 31)
    return false;
  static const std::int64_t epoch = daysFromCivil(1899, 12, 30);
  // Counted from 30 December 1899, 1 March 1900 is 61 and stays so. 28 February 1900 is 60 and
  // becomes 59, and 1 January 1900 goes from 2 to 1.
  std::int64_t days = daysFromCivil(value.year, value.month, value.day) - epoch;
  // Spreadsheets count a 29 February 1900 that never was: dates before
  // March 1900 are one lower.
  if (days < 61) days -= 1;
  serial = static_cast<double>(days);
  // The time is a fraction of the day: 18:00:00 is 64800 / 86400, or 0.75.
  if (withTime) serial += (value.hours * 3600 + value.minutes * 60 + value.seconds) / 86400.0;
  return true;
}

// For attribute values, hence the quotes. Control characters other than tab and line ends are
// dropped, as XML 1.0 does not allow them.
std::string xmlEscaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    switch (c) {
      case '&': out.append("&amp;"); break;
      case '<': out.append("&lt;"); break;
      case '>': out.append("&gt;"); break;
      case '"': out.append("&quot;"); break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') break;
        out.push_back(c);
    }
  }
  return out;
}

XlsxWriter::XlsxWriter(std::filesystem::path path) : path_(std::move(path)), zip_(path_) {
  // Must be the first style registered: cellStart() writes no style for index 0, and a cell
  // without one is read as having style 0.
  style({});  // 0: general
  cell_.reserve(256);
}

XlsxWriter::~XlsxWriter() = default;

// Ids follow the order of first use: the first custom code gets 164, the second 165, and a known
// code gets its old id back.
int XlsxWriter::numberFormatId(const std::string& code) {
  if (code.empty()) return 0;
  if (code == "@") return 49;
  for (const auto& [id, known] : formats_)
    if (known == code) return id;
  const int id = kFirstCustomFormat + static_cast<int>(formats_.size());
  formats_.emplace_back(id, code);
  return id;
}

int XlsxWriter::style(const XlsxStyle& wanted) {
  const auto found = styleIndex_.find(wanted);
  if (found != styleIndex_.end()) return found->second;
  // Called for its effect of registering the format; stylesXml() looks the id up again.
  numberFormatId(wanted.numberFormat);
  // The index is the style's position in the written list, so entries of styles_ must not be moved
  // or removed once handed out.
  const int index = static_cast<int>(styles_.size());
  styles_.push_back(wanted);
  styleIndex_.emplace(wanted, index);
  return index;
}

void XlsxWriter::appendEscaped(std::string& out, std::string_view text) {
  // `plain` is where the text not yet copied begins, so ordinary characters go over in runs. For
  // "a&b" the loop copies "a" and the replacement and sets plain to 2; the final append adds "b".
  // An empty replacement drops the character, while null means it needs no change.
  std::size_t plain = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const char* replacement = nullptr;
    if (c == '&') replacement = "&amp;";
    else if (c == '<') replacement = "&lt;";
    else if (c == '>') replacement = "&gt;";
    else if (c == '_' && looksEscaped(text, i)) replacement = "_x005F_";
    else if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') replacement = "";
    if (!replacement) continue;
    out.append(text.substr(plain, i - plain));
    out.append(replacement);
    plain = i + 1;
  }
  out.append(text.substr(plain));
}

void XlsxWriter::beginSheet(XlsxSheetSetup setup) {
  // Lets a caller start the next sheet without ending the previous one.
  if (inSheet_) endSheet();
  setup_ = std::move(setup);
  Sheet sheet;
  sheet.name = setup_.name;
  sheet.selected = setup_.selected;
  sheets_.push_back(sheet);
  const std::string part = "xl/worksheets/sheet" + std::to_string(sheets_.size()) + ".xml";
  // The relation ties the sheet to its part name, so the sheet can change places later without its
  // part being renamed.
  sheets_.back().relId = relate("xl/workbook.xml", "worksheet", "worksheets/sheet" + std::to_string(sheets_.size()) + ".xml");
  beginPart(part, std::string(kContentType) + "worksheet+xml");
  inSheet_ = true;
  inRow_ = false;
  row_ = 0;
  widths_.assign(setup_.columns, 0);
  held_.clear();
  holding_ = true;  // until the head can be written
  if (setup_.fitRows == 0) flushHeld();
}

// Writes the sheet's head, then the rows held back for it. It runs once per sheet: when no fitting
// is wanted, at the first row past the sample, or at the end of a shorter sheet.
void XlsxWriter::flushHeld() {
  holding_ = false;
  std::string head = kXmlHead;
  head += "<worksheet xmlns=\"";
  head += kMainNs;
  head += "\" xmlns:r=\"";
  head += kRelNs;
  head += "\"><sheetViews><sheetView workbookViewId=\"0\"";
  if (setup_.selected) head += " tabSelected=\"1\"";
  head += ">";
  if (setup_.frozenHeader)
    head += "<pane ySplit=\"1\" topLeftCell=\"A2\" activePane=\"bottomLeft\" state=\"frozen\"/>"
            "<selection pane=\"bottomLeft\" activeCell=\"A2\" sqref=\"A2\"/>";
  head += "</sheetView></sheetViews><sheetFormatPr defaultRowHeight=\"15\"/>";
  // Widths set by the caller win; a measured one fills in only for columns without. Ten characters
  // give 12 with the padding, unless maxWidth is lower. A column where nothing was measured keeps
  // the default width.
  std::map<std::size_t, double> widths = setup_.widths;
  if (setup_.fitRows > 0)
    for (std::size_t c = 0; c < widths_.size(); ++c)
      if (!widths.count(c) && widths_[c] > 0)
        widths[c] = static_cast<double>(std::min(widths_[c] + kWidthPadding, setup_.maxWidth));
  if (!widths.empty()) {
    head += "<cols>";
    for (const auto& [column, width] : widths) {
      char number[32];
      // to_chars writes a decimal point whatever the locale, which the XML needs.
      const auto r = std::to_chars(number, number + sizeof number, width);
      const std::string at = std::to_string(column + 1);
      head += "<col min=\"" + at + "\" max=\"" + at + "\" width=\"" + std::string(number, r.ptr) +
              "\" customWidth=\"1\"/>";
    }
    head += "</cols>";
  }
  head += "<sheetData>";
  zip_.write(head);
  zip_.write(held_);
  held_.clear();
  // Clearing alone would keep the sample's memory for the rest of the sheet.
  held_.shrink_to_fit();
}

void XlsxWriter::row(std::uint32_t number) {
  if (inRow_) put("</row>");
  // The previous row is closed before this, so it still goes out with the held ones. With fitRows
  // at 1001, row 1002 triggers the head.
  if (holding_ && number > setup_.fitRows) flushHeld();
  // Like cells, a row right after the previous one needs no number.
  if (number == row_ + 1) {
    put("<row>");
  } else {
    cell_.assign("<row r=\"");
    char digits[16];
    const auto r = std::to_chars(digits, digits + sizeof digits, number);
    cell_.append(digits, r.ptr);
    cell_.append("\">");
    put(cell_);
  }
  row_ = number;
  inRow_ = true;
  // Implicit cell positions start again at the first column of each row.
  nextColumn_ = 0;
}

// Leaves the opening of a cell in cell_, still without its closing bracket; the caller adds the
// rest and sends it with put(). Overwriting cell_ each time reuses its memory.
void XlsxWriter::cellStart(std::size_t column, const char* type, int style) {
  // Column letters are worked out once per column and kept, as wide gaps can need them in every
  // row.
  if (column >= letters_.size()) {
    const std::size_t from = letters_.size();
    letters_.resize(column + 1);
    for (std::size_t c = from; c <= column; ++c) letters_[c] = columnLetters(c);
  }
  char digits[16];
  // A cell right after the previous one needs no reference; one after a
  // gap (a NULL left out) carries it.
  if (column == nextColumn_) {
    // In row 7, columns 0, 1 and 3 written in turn give two cells without a reference and a third
    // with "D7".
    cell_.assign("<c");
  } else {
    cell_.assign("<c r=\"");
    cell_.append(letters_[column]);
    const auto r = std::to_chars(digits, digits + sizeof digits, row_);
    cell_.append(digits, r.ptr);
    cell_.push_back('"');
  }
  nextColumn_ = column + 1;
  if (style > 0) {
    cell_.append(" s=\"");
    const auto s = std::to_chars(digits, digits + sizeof digits, style);
    cell_.append(digits, s.ptr);
    cell_.push_back('"');
  }
  if (type) {
    cell_.append(" t=\"");
    cell_.append(type);
    cell_.push_back('"');
  }
}

void XlsxWriter::measure(std::size_t column, std::size_t characters) {
  // Once the head is out the widths are fixed, so later measurements are ignored, as are columns
  // beyond those the sheet declared.
  if (!holding_ || column >= widths_.size()) return;
  if (characters > widths_[column]) widths_[column] = characters;
}

void XlsxWriter::text(std::size_t column, std::string_view value, int style) {
  if (style < 0) style = textStyle();
  // The size in bytes is a cheap first test: text within the limit in bytes is also within it in
  // characters. Accented text may pass the limit in bytes only; it is then kept whole and not
  // counted as truncated.
  if (value.size() > kCellTextLimit) {
    const std::string_view kept = firstUtf8Characters(value, kCellTextLimit);
    if (kept.size() < value.size()) ++truncated_;
    value = kept;
  }
  // The text sits in the cell itself instead of a shared string table, which would have to stay in
  // memory until the end.
  cellStart(column, "inlineStr", style);
  // Without the preserve mark, a reader may strip spaces at the ends of the text or alter its line
  // breaks.
  const bool spaces = !value.empty() && (value.front() == ' ' || value.back() == ' ' ||
                                         value.front() == '\t' || value.back() == '\t' ||
                                         value.find('\n') != std::string_view::npos);
  cell_.append(spaces ? "><is><t xml:space=\"preserve\">" : "><is><t>");
  appendEscaped(cell_, value);
  cell_.append("</t></is></c>");
  put(cell_);
}

void XlsxWriter::blank(std::size_t column, int style) {
  cellStart(column, nullptr, style);
  cell_.append("/>");
  put(cell_);
}

// The value goes into the XML as given, so it must already be a plain number with a decimal point,
// such as "-12.5".
void XlsxWriter::numberText(std::size_t column, std::string_view value, int style) {
  cellStart(column, nullptr, style);
  cell_.append("><v>");
  cell_.append(value);
  cell_.append("</v></c>");
  put(cell_);
}

void XlsxWriter::number(std::size_t column, double value, int style) {
  if (!std::isfinite(value)) {
    // No number form: the error value a spreadsheet shows for it.
    cellStart(column, "e", style);
    cell_.append("><v>#NUM!</v></c>");
    put(cell_);
    return;
  }
  char digits[32];
  // The shortest form that reads back as the same double: 0.1 is written "0.1". 32 characters are
  // enough for any finite double.
  const auto r = std::to_chars(digits, digits + sizeof digits, value);
  numberText(column, std::string_view(digits, static_cast<std::size_t>(r.ptr - digits)), style);
}

bool XlsxWriter::date(std::size_t column, const CalendarDate& value, bool withTime, int style) {
  double serial = 0;
  // On false no cell has been started, so the caller can still fill this column another way.
  if (!dateSerial(value, withTime, serial)) return false;
  number(column, serial, style);
  return true;
}

void XlsxWriter::formula(std::size_t column, std::string_view formula, double cached, int style) {
  cellStart(column, nullptr, style);
  cell_.append("><f>");
  appendEscaped(cell_, formula);
  cell_.append("</f><v>");
  char digits[32];
  // The cached result is what a program shows until it recalculates. Infinity and NaN have no
  // number form here, so 0 stands in.
  const auto r = std::to_chars(digits, digits + sizeof digits, std::isfinite(cached) ? cached : 0.0);
  cell_.append(digits, r.ptr);
  cell_.append("</v></c>");
  put(cell_);
}

void XlsxWriter::internalLink(std::size_t column, const std::string& location) {
  // Refers to the current row, so call it after row(). The links wait for endSheet(), because they
  // belong after the sheet's data.
  links_.emplace_back(columnLetters(column) + std::to_string(row_), location);
}

// Call it once the last sheet is ended, because endSheet() takes the last position as its own when
// it names the filter range. With three sheets, a name of sheet 2 moves to 0, and those of 0 and 1
// move to 1 and 2; names with a negative sheet belong to the whole workbook and stay.
void XlsxWriter::moveLastSheetToFront() {
  if (sheets_.size() < 2) return;
  const int last = static_cast<int>(sheets_.size() - 1);
  std::rotate(sheets_.begin(), sheets_.end() - 1, sheets_.end());
  // Names local to a sheet follow it to its new place.
  for (auto& n : names_)
    if (n.localSheet == last) n.localSheet = 0;
    else if (n.localSheet >= 0) ++n.localSheet;
}

void XlsxWriter::endSheet() {
  if (!inSheet_) return;
  if (inRow_) put("</row>");
  inRow_ = false;
  // A sheet with no more rows than the sample still has its head waiting.
  if (holding_) flushHeld();
  std::string tail = "</sheetData>";
  if (setup_.autoFilter && setup_.columns > 0) {
    // Three columns and ten rows give "A1:C10". A sheet without rows still gets a valid range,
    // ending at row 1.
    const std::string ref = "A1:" + columnLetters(setup_.columns - 1) + std::to_string(std::max<std::uint32_t>(row_, 1));
    tail += "<autoFilter ref=\"" + ref + "\"/>";
    // In a quoted sheet name an apostrophe is doubled: Year's becomes 'Year''s'.
    const std::string quoted = "'" + [&] {
      std::string n;
      for (char c : setup_.name) {
        n.push_back(c);
        if (c == '\'') n.push_back('\'');
      }
      return n;
    }() + "'";
    const std::string absolute = "$A$1:$" + columnLetters(setup_.columns - 1) + "$" +
                                 std::to_string(std::max<std::uint32_t>(row_, 1));
    // Spreadsheet programs keep a filter's range under this hidden name, local to the sheet.
    defineName("_xlnm._FilterDatabase", quoted + "!" + absolute, static_cast<int>(sheets_.size() - 1), true);
  }
  if (!links_.empty()) {
    tail += "<hyperlinks>";
    for (const auto& [cell, location] : links_)
      tail += "<hyperlink ref=\"" + cell + "\" location=\"" + xmlEscaped(location) + "\"/>";
    tail += "</hyperlinks>";
    // Otherwise the next sheet would repeat these links.
    links_.clear();
  }
  tail += "<pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" footer=\"0.3\"/>";
  tail += "</worksheet>";
  zip_.write(tail);
  zip_.end();
  inSheet_ = false;
}

std::string XlsxWriter::relateSheet(const std::string& type, const std::string& target) {
  // Refers to the sheet begun last, whether open or ended, since relations are written only by
  // commit().
  return relate("xl/worksheets/sheet" + std::to_string(sheets_.size()) + ".xml", type, target);
}

void XlsxWriter::beginPart(const std::string& name, const std::string& contentType) {
  // Recorded here so that the content types written by commit() cover the part.
  contentTypes_.emplace_back(name, contentType);
  zip_.begin(name);
}

void XlsxWriter::addPart(const std::string& name, const std::string& contentType, std::string_view xml) {
  beginPart(name, contentType);
  zip_.write(xml);
  zip_.end();
}

std::string XlsxWriter::relate(const std::string& fromPart, const std::string& type,
                               const std::string& target) {
  auto& list = relations_[fromPart];
  list.emplace_back(type, target);
  // The id is the position in the source part's list, counted from 1. commit() numbers the entries
  // the same way, so the lists may only grow at the end.
  return "rId" + std::to_string(list.size());
}

int XlsxWriter::addPivotCache(const std::string& definitionPart) {
  const std::string prefix = "xl/";
  // Relation targets are relative to the folder of xl/workbook.xml: "xl/pivotCache/a.xml" becomes
  // "pivotCache/a.xml".
  const std::string target = definitionPart.rfind(prefix, 0) == 0 ? definitionPart.substr(prefix.size()) : definitionPart;
  const std::string id = relate("xl/workbook.xml", "pivotCacheDefinition", target);
  const int cacheId = static_cast<int>(pivotCaches_.size()) + 1;
  pivotCaches_.emplace_back(cacheId, id);
  return cacheId;
}

void XlsxWriter::defineName(const std::string& name, const std::string& value, int localSheet, bool hidden) {
  names_.push_back({name, value, localSheet, hidden});
}

std::string XlsxWriter::stylesXml() const {
  std::string xml = kXmlHead;
  xml += "<styleSheet xmlns=\"";
  xml += kMainNs;
  xml += "\">";
  const auto& formats = formats_;
  // Runs parallel to styles_. An empty format matches no registered code and keeps id 0, the
  // general format.
  std::vector<int> ids;
  for (const auto& s : styles_) {
    int id = 0;
    if (s.numberFormat == "@") id = 49;
    else
      for (const auto& [known, code] : formats)
        if (code == s.numberFormat) id = known;
    ids.push_back(id);
  }
  if (!formats.empty()) {
    xml += "<numFmts count=\"" + std::to_string(formats.size()) + "\">";
    for (const auto& [id, code] : formats)
      xml += "<numFmt numFmtId=\"" + std::to_string(id) + "\" formatCode=\"" + xmlEscaped(code) + "\"/>";
    xml += "</numFmts>";
  }
  // Font 0 is plain and font 1 bold, as the style entries below refer to them. The two fills are
  // the pair that spreadsheet programs expect at the start of the list.
  xml += "<fonts count=\"2\"><font><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/></font>"
         "<font><b/><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/></font></fonts>"
         "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
         "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
         "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
         "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>";
  xml += "<cellXfs count=\"" + std::to_string(styles_.size()) + "\">";
  for (std::size_t i = 0; i < styles_.size(); ++i) {
    xml += "<xf numFmtId=\"" + std::to_string(ids[i]) + "\" fontId=\"" + (styles_[i].bold ? "1" : "0") +
           "\" fillId=\"0\" borderId=\"0\" xfId=\"0\"";
    if (ids[i] != 0) xml += " applyNumberFormat=\"1\"";
    if (styles_[i].bold) xml += " applyFont=\"1\"";
    xml += "/>";
  }
  xml += "</cellXfs><cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
         "<dxfs count=\"0\"/><tableStyles count=\"0\" defaultTableStyle=\"TableStyleMedium2\" "
         "defaultPivotStyle=\"PivotStyleLight16\"/></styleSheet>";
  return xml;
}

std::string XlsxWriter::workbookXml() const {
  std::string xml = kXmlHead;
  xml += "<workbook xmlns=\"";
  xml += kMainNs;
  xml += "\" xmlns:r=\"";
  xml += kRelNs;
  xml += "\"><workbookPr/>";
  // With several sheets selected the last one is shown, with none the first.
  std::size_t active = 0;
  for (std::size_t i = 0; i < sheets_.size(); ++i)
    if (sheets_[i].selected) active = i;
  xml += "<bookViews><workbookView activeTab=\"" + std::to_string(active) + "\"/></bookViews><sheets>";
  // Sheet ids follow the current order, while the relation id still leads to the right part after
  // a move.
  for (std::size_t i = 0; i < sheets_.size(); ++i)
    xml += "<sheet name=\"" + xmlEscaped(sheets_[i].name) + "\" sheetId=\"" + std::to_string(i + 1) +
           "\" r:id=\"" + sheets_[i].relId + "\"/>";
  xml += "</sheets>";
  if (!names_.empty()) {
    xml += "<definedNames>";
    for (const auto& n : names_) {
      xml += "<definedName name=\"" + xmlEscaped(n.name) + "\"";
      if (n.localSheet >= 0) xml += " localSheetId=\"" + std::to_string(n.localSheet) + "\"";
      if (n.hidden) xml += " hidden=\"1\"";
      xml += ">" + xmlEscaped(n.value) + "</definedName>";
    }
    xml += "</definedNames>";
  }
  xml += "<calcPr calcId=\"191029\"/>";
  if (!pivotCaches_.empty()) {
    xml += "<pivotCaches>";
    for (const auto& [id, rel] : pivotCaches_)
      xml += "<pivotCache cacheId=\"" + std::to_string(id) + "\" r:id=\"" + rel + "\"/>";
    xml += "</pivotCaches>";
  }
  xml += "</workbook>";
  return xml;
}

void XlsxWriter::commit() {
  if (inSheet_) endSheet();
  // A workbook must have at least one sheet, so an empty one is added.
  if (sheets_.empty()) {
    XlsxSheetSetup empty;
    empty.name = "Planilha1";
    beginSheet(empty);
    endSheet();
  }
  // Has to come before the loop over relations_, which writes the relations gathered so far.
  relate("xl/workbook.xml", "styles", "styles.xml");
  addPart("xl/styles.xml", std::string(kContentType) + "styles+xml", stylesXml());
  addPart("xl/workbook.xml", std::string(kContentType) + "sheet.main+xml", workbookXml());
  // The empty source stands for the package itself and leads readers to the workbook.
  relate("", "officeDocument", "xl/workbook.xml");
  for (const auto& [part, list] : relations_) {
    std::string xml = kXmlHead;
    xml += "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    for (std::size_t i = 0; i < list.size(); ++i)
      xml += "<Relationship Id=\"rId" + std::to_string(i + 1) + "\" Type=\"" + kRelType + list[i].first +
             "\" Target=\"" + xmlEscaped(list[i].second) + "\"/>";
    xml += "</Relationships>";
    // Relations live in a _rels folder beside their source: "xl/workbook.xml" gives
    // "xl/_rels/workbook.xml.rels", and the empty source gives "_rels/.rels".
    const auto slash = part.rfind('/');
    const std::string relsName = slash == std::string::npos
                                     ? "_rels/" + part + ".rels"
                                     : part.substr(0, slash) + "/_rels/" + part.substr(slash + 1) + ".rels";
    zip_.add(relsName, xml);
  }
  std::string types = kXmlHead;
  types += "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
           "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
           "<Default Extension=\"xml\" ContentType=\"application/xml\"/>";
  for (const auto& [part, type] : contentTypes_)
    types += "<Override PartName=\"/" + xmlEscaped(part) + "\" ContentType=\"" + type + "\"/>";
  types += "</Types>";
  // Written after the other parts, when the list of their types is complete.
  zip_.add("[Content_Types].xml", types);
  zip_.finish();
}

}  // namespace kalvix
