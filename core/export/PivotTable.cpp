/*
 * Collects query rows into a pivot table and writes it to a workbook as a cache, a drawn sheet and
 * a table definition. The constructor resolves the layout's columns and opens a scratch file;
 * addRow appends a record there and adds its numbers to cells_, so memory grows with distinct
 * items and cells, not with rows. write closes that file, copies it into the workbook and draws
 * the sheet from cells_, so it runs once, after the last addRow. Items keep the index of their
 * first appearance; order gives the display order separately.
 */
#include "core/export/PivotTable.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <system_error>

#include "core/common/Error.h"
#include "core/export/ColumnTypes.h"
#include "core/export/PtBrFormat.h"
#include "core/export/XlsxWriter.h"

namespace kalvix {
namespace {

constexpr const char* kMainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr const char* kRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr const char* kContentType = "application/vnd.openxmlformats-officedocument.spreadsheetml.";

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Shortest digits that read back as the same double, with a decimal point whatever the locale, as
// the XML requires. Such a text fits well within 32 characters.
std::string numberText(double value) {
  char digits[32];
  const auto r = std::to_chars(digits, digits + sizeof digits, value);
  return std::string(digits, r.ptr);
}

// Zero-padded fixed widths make plain string comparison chronological, which addRow uses for
// minDate and maxDate and order uses for sorting: 2024-03-05T00:00:00 comes before
// 2024-12-01T00:00:00.
std::string isoDate(const CalendarDate& d) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", d.year, d.month, d.day, d.hours, d.minutes,
                d.seconds);
  return text;
}

// The leading letter keeps kinds apart, so the number 5 (n5) and the text 5 (s5) become separate
// items. Missing values share the single key m.
std::string internKey(const PivotValue& v) {
  switch (v.kind) {
    case PivotValue::Number: return "n" + numberText(v.number);
    case PivotValue::Text: return "s" + v.text;
    case PivotValue::Date: return "d" + v.text;
    default: return "m";
  }
}

// A date item back as a calendar date for its cell.
CalendarDate calendarOf(const std::string& iso) {
  CalendarDate d;
  std::sscanf(iso.c_str(), "%d-%d-%dT%d:%d:%d", &d.year, &d.month, &d.day, &d.hours, &d.minutes, &d.seconds);
  return d;
}

}  // namespace

// Turns one column of the cursor's current row into a value. The column code decides along with
// the type: an integer is a number only under kColumnGeneral and otherwise text, which addRow
// leaves out of the sums. A null returns the default PivotValue.
PivotValue pivotValue(const Cursor& cursor, std::size_t column, const ColumnInfo& info, int code) {
  PivotValue v;
  if (cursor.isNull(column)) return v;
  switch (info.kind) {
    case ColumnKind::Integer:
      if (code == kColumnGeneral) {
        v.kind = PivotValue::Number;
        v.number = static_cast<double>(cursor.integer(column));
      } else {
        v.kind = PivotValue::Text;
        appendInteger(v.text, cursor.integer(column));
      }
      return v;
    case ColumnKind::Decimal:
    case ColumnKind::Float:
      v.kind = PivotValue::Number;
      v.number = cursor.number(column);
      return v;
    case ColumnKind::Date:
    case ColumnKind::Timestamp: {
      const CalendarDate d = cursor.date(column);
      double serial = 0;
      // dateSerial is called for its verdict; the serial itself is not used here. A date it
      // refuses, or a column not coded as a date, falls back to text made from day, month and
      // year.
      if (code == kColumnDate && dateSerial(d, info.kind == ColumnKind::Timestamp, serial)) {
        v.kind = PivotValue::Date;
        // A plain date drops any time fields, so rows of the same day share one item.
        v.text = isoDate(info.kind == ColumnKind::Timestamp ? d : CalendarDate{d.year, d.month, d.day});
      } else {
        v.kind = PivotValue::Text;
        appendDate(v.text, d.year, d.month, d.day);
      }
      return v;
    }
    default:
      v.kind = PivotValue::Text;
      v.text = cursor.text(column);
      return v;
  }
}

// Maps the layout onto the query's columns, ignoring case, and throws before the scratch file is
// created if a column is absent. columns and codes must run in parallel, as addRow reads them by
// the same position.
PivotTable::PivotTable(PivotLayout layout, const std::vector<ColumnInfo>& columns, const std::vector<int>& codes,
                       std::filesystem::path recordsScratch)
    : layout_(std::move(layout)), columns_(columns), codes_(codes), scratch_(std::move(recordsScratch)) {
  auto find = [&](const std::string& name) {
    for (std::size_t c = 0; c < columns_.size(); ++c)
      if (upper(columns_[c].name) == upper(name)) return c;
    throw KalvixError(ErrorKind::Input,
                      "A consulta não trouxe a coluna " + name + ", de que a tabela dinâmica " + layout_.name +
                          " precisa.",
                      {}, "Confira o SQL da consulta: ele deve trazer a coluna " + name + ".");
  };
  // -1 marks a column on no axis; otherwise the value is its position in fields_.
  axisOf_.assign(columns_.size(), -1);
  auto addAxis = [&](const std::vector<PivotAxisField>& axis, std::vector<std::size_t>& into) {
    for (const auto& field : axis) {
      const std::size_t column = find(field.column);
      if (axisOf_[column] >= 0)
        throw KalvixError(ErrorKind::Input, "A coluna " + field.column + " está em dois eixos da tabela dinâmica.");
      axisOf_[column] = static_cast<int>(fields_.size());
      into.push_back(fields_.size());
      fields_.push_back(Field{column, {}, {}});
    }
  };
  // Row fields go in first, so a position in fields_ below rowFields_.size() is a row field;
  // tableDefinition depends on that.
  addAxis(layout_.rows, rowFields_);
  addAxis(layout_.columns, columnFields_);
  for (const auto& d : layout_.data) dataColumns_.push_back(find(d.column));
  stats_.resize(columns_.size());
  records_file_ = std::fopen(scratch_.c_str(), "wb");
  if (!records_file_)
    throw KalvixError(ErrorKind::Io,
                      "Não foi possível criar o arquivo temporário " + scratch_.string() + ": " + std::strerror(errno),
                      {scratch_.string()}, "Verifique se há permissão de gravação na pasta Exports.");
}

PivotTable::~PivotTable() {
  if (records_file_) std::fclose(records_file_);
  std::error_code ec;
  std::filesystem::remove(scratch_, ec);
}

// Gives the value's index among the field's items, adding it on first sight: 5102, 1102, 5102 give
// 0, 1, 0. An index must not change later, because records already in the scratch file refer to
// it.
int PivotTable::intern(Field& field, const PivotValue& value) {
  const std::string key = internKey(value);
  const auto found = field.index.find(key);
  if (found != field.index.end()) return found->second;
  const int index = static_cast<int>(field.items.size());
  field.items.push_back(value);
  field.index.emplace(key, index);
  return index;
}

void PivotTable::addRow(const Cursor& cursor) {
  std::vector<PivotValue> values(columns_.size());
  for (std::size_t c = 0; c < columns_.size(); ++c) values[c] = pivotValue(cursor, c, columns_[c], codes_[c]);
  addRow(values);
}

// Takes one value per column, in column order. It updates the column statistics, appends the
// record to the scratch file and adds the numbers to the cell of the row's visible items.
void PivotTable::addRow(const std::vector<PivotValue>& values) {
  line_.assign("<r>");
  Key rowKey, columnKey;
  // Keys stop at the first collapsed field. With CFOP collapsed above CST_ICMS, rows 5102/000 and
  // 5102/020 fall into the one cell of 5102, while their records still hold both items.
  const std::size_t rowDepth = visibleDepth(layout_.rows);
  const std::size_t columnDepth = visibleDepth(layout_.columns);
  std::vector<int> itemOf(fields_.size(), -1);
  for (std::size_t c = 0; c < columns_.size() && c < values.size(); ++c) {
    const PivotValue& v = values[c];
    Stats& s = stats_[c];
    switch (v.kind) {
      case PivotValue::Missing: s.blank = true; break;
      case PivotValue::Text: s.text = true; break;
      case PivotValue::Number:
        // The first number sets both bounds, so this test has to come before the flag is raised.
        // Dates below work the same way.
        if (!s.number) s.min = s.max = v.number;
        s.number = true;
        s.min = std::min(s.min, v.number);
        s.max = std::max(s.max, v.number);
        if (v.number != std::floor(v.number)) s.integer = false;
        break;
      case PivotValue::Date:
        if (!s.date) s.minDate = s.maxDate = v.text;
        s.date = true;
        s.minDate = std::min(s.minDate, v.text);
        s.maxDate = std::max(s.maxDate, v.text);
        break;
    }
    // An axis column is stored as an index into its shared items; the others carry the value
    // itself. cacheDefinition lists items for the same columns, and the two must agree.
    if (axisOf_[c] >= 0) {
      const int item = intern(fields_[static_cast<std::size_t>(axisOf_[c])], v);
      itemOf[static_cast<std::size_t>(axisOf_[c])] = item;
      line_.append("<x v=\"").append(std::to_string(item)).append("\"/>");
      continue;
    }
    switch (v.kind) {
      case PivotValue::Missing: line_.append("<m/>"); break;
      case PivotValue::Number: line_.append("<n v=\"").append(numberText(v.number)).append("\"/>"); break;
      case PivotValue::Date: line_.append("<d v=\"").append(v.text).append("\"/>"); break;
      case PivotValue::Text: line_.append("<s v=\"").append(xmlEscaped(v.text)).append("\"/>"); break;
    }
  }
  line_.append("</r>");
  if (std::fwrite(line_.data(), 1, line_.size(), records_file_) != line_.size())
    throw KalvixError(ErrorKind::Io, "Não foi possível gravar o arquivo temporário " + scratch_.string() + ": " +
                                         std::strerror(errno),
                      {scratch_.string()}, "Verifique o espaço livre no disco.");
  // Counted only after the write succeeded, so recordCount matches the records in the file.
  ++records_;
  for (std::size_t i = 0; i < rowDepth; ++i) rowKey.push_back(itemOf[rowFields_[i]]);
  for (std::size_t i = 0; i < columnDepth; ++i) columnKey.push_back(itemOf[columnFields_[i]]);
  Cell& cell = cells_[{rowKey, columnKey}];
  if (cell.sum.empty()) {
    cell.sum.assign(dataColumns_.size(), 0);
    cell.count.assign(dataColumns_.size(), 0);
  }
  for (std::size_t d = 0; d < dataColumns_.size(); ++d) {
    const PivotValue& v = values[dataColumns_[d]];
    // Text and missing values leave count unchanged. A cell whose count stays 0 is later left
    // blank, which differs from a sum of 0.
    if (v.kind != PivotValue::Number) continue;
    cell.sum[d] += v.number;
    cell.count[d] += 1;
  }
}

// Number of fields down to and including the first collapsed one, or all of them if none is. With
// Ordem open and Titulo collapsed, five row fields give 2.
std::size_t PivotTable::visibleDepth(const std::vector<PivotAxisField>& axis) const {
  for (std::size_t i = 0; i < axis.size(); ++i)
    if (axis[i].collapsed) return i + 1;
  return axis.size();
}

// Returns item indexes in display order and leaves the items where they are: 5102 at index 0 and
// 1102 at index 1 give {1, 0}.
std::vector<int> PivotTable::order(const Field& field) const {
  std::vector<int> order(field.items.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    const PivotValue& x = field.items[static_cast<std::size_t>(a)];
    const PivotValue& y = field.items[static_cast<std::size_t>(b)];
    // Numbers, then dates, then texts, blanks last.
    auto rank = [](const PivotValue& v) {
      switch (v.kind) {
        case PivotValue::Number: return 0;
        case PivotValue::Date: return 1;
        case PivotValue::Text: return 2;
        default: return 3;
      }
    };
    if (rank(x) != rank(y)) return rank(x) < rank(y);
    if (x.kind == PivotValue::Number) return x.number < y.number;
    return x.text < y.text;
  });
  return order;
}

std::string PivotTable::itemText(const Field& field, int item) const {
  const PivotValue& v = field.items[static_cast<std::size_t>(item)];
  switch (v.kind) {
    case PivotValue::Number: {
      std::string text;
      appendFloat(text, v.number, 15);
      return text;
    }
    case PivotValue::Date: {
      const CalendarDate d = calendarOf(v.text);
      std::string text;
      appendDate(text, d.year, d.month, d.day);
      return text;
    }
    case PivotValue::Text: return v.text;
    default: return "(vazio)";
  }
}

// Value the table shows for a path of labels, NaN where nothing numeric matches. A shorter path
// takes in the cells below it, so two empty paths give the grand total; a path deeper than the
// visible fields matches nothing.
double PivotTable::rendered(const std::vector<std::string>& rowPath, const std::vector<std::string>& columnPath,
                            std::size_t d) const {
  double sum = 0, count = 0;
  for (const auto& [key, cell] : cells_) {
    bool match = rowPath.size() <= key.first.size() && columnPath.size() <= key.second.size();
    for (std::size_t i = 0; match && i < rowPath.size(); ++i)
      match = itemText(fields_[rowFields_[i]], key.first[i]) == rowPath[i];
    for (std::size_t i = 0; match && i < columnPath.size(); ++i)
      match = itemText(fields_[columnFields_[i]], key.second[i]) == columnPath[i];
    if (!match) continue;
    sum += cell.sum[d];
    count += cell.count[d];
  }
  if (count == 0) return std::numeric_limits<double>::quiet_NaN();
  // Sum and count are merged before dividing: 10 and 20 in one cell and 60 in another average to
  // 90 / 3 = 30, where averaging the cell averages 15 and 60 would give 37.5.
  return layout_.data[d].function == PivotFunction::Average ? sum / count : sum;
}

namespace {

// Describes the kinds of values in a column. The format assumes text and mixed content unless told
// otherwise, so these are switched off explicitly for numbers or dates without text. A column with
// 10 and 2.5 gets containsNumber, minValue 2.5 and maxValue 10 but no containsInteger; a column
// without values gets an empty string.
std::string sharedItemsAttributes(bool blank, bool text, bool number, bool date, bool integer, double min,
                                  double max, const std::string& minDate, const std::string& maxDate) {
  std::string a;
  const int kinds = (text ? 1 : 0) + (number ? 1 : 0) + (date ? 1 : 0);
  if (!text && (number || date)) a += " containsSemiMixedTypes=\"0\" containsString=\"0\"";
  if (date && !number && !text) a += " containsNonDate=\"0\"";
  if (kinds > 1) a += " containsMixedTypes=\"1\"";
  if (date) a += " containsDate=\"1\"";
  if (number) {
    a += " containsNumber=\"1\"";
    if (integer) a += " containsInteger=\"1\"";
    a += " minValue=\"" + numberText(min) + "\" maxValue=\"" + numberText(max) + "\"";
  }
  if (date) a += " minDate=\"" + minDate + "\" maxDate=\"" + maxDate + "\"";
  if (blank) a += " containsBlank=\"1\"";
  return a;
}

}  // namespace

// Builds the cache definition from what addRow collected, so it must come after the last row.
// Fields follow the order of columns_, because a record carries no names and its values are
// matched by position. Shared items stay in order of first appearance because the records hold
// their indexes.
std::string PivotTable::cacheDefinition(const std::string& sourceSheet, const std::string& ref, bool refresh) const {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<pivotCacheDefinition xmlns=\"";
  xml += kMainNs;
  xml += "\" xmlns:r=\"";
  xml += kRelNs;
  xml += "\" r:id=\"rId1\"";
  // Has the spreadsheet program rebuild the cache from the source range when the workbook opens.
  if (refresh) xml += " refreshOnLoad=\"1\"";
  xml += " refreshedBy=\"Kalvix\" createdVersion=\"6\" refreshedVersion=\"6\" minRefreshableVersion=\"3\" recordCount=\"" +
         std::to_string(records_) + "\">";
  xml += "<cacheSource type=\"worksheet\"><worksheetSource ref=\"" + ref + "\" sheet=\"" + xmlEscaped(sourceSheet) +
         "\"/></cacheSource>";
  xml += "<cacheFields count=\"" + std::to_string(columns_.size()) + "\">";
  for (std::size_t c = 0; c < columns_.size(); ++c) {
    const Stats& s = stats_[c];
    xml += "<cacheField name=\"" + xmlEscaped(columns_[c].name) + "\" numFmtId=\"" + (s.date ? "14" : "0") + "\">";
    const std::string attributes =
        sharedItemsAttributes(s.blank, s.text, s.number, s.date, s.integer, s.min, s.max, s.minDate, s.maxDate);
    if (axisOf_[c] < 0) {
      xml += "<sharedItems" + attributes + "/>";
    } else {
      const Field& field = fields_[static_cast<std::size_t>(axisOf_[c])];
      xml += "<sharedItems" + attributes + " count=\"" + std::to_string(field.items.size()) + "\">";
      for (const auto& item : field.items) {
        switch (item.kind) {
          case PivotValue::Missing: xml += "<m/>"; break;
          case PivotValue::Number: xml += "<n v=\"" + numberText(item.number) + "\"/>"; break;
          case PivotValue::Date: xml += "<d v=\"" + item.text + "\"/>"; break;
          case PivotValue::Text: xml += "<s v=\"" + xmlEscaped(item.text) + "\"/>"; break;
        }
      }
      xml += "</sharedItems>";
    }
    xml += "</cacheField>";
  }
  xml += "</cacheFields></pivotCacheDefinition>";
  return xml;
}

// Builds the table's XML for the sheet that write has already drawn. ref, firstDataRow and
// firstDataColumn must match that drawing, and numberFormatIds_ must already be filled.
std::string PivotTable::tableDefinition(int cacheId, const std::string& ref, int firstDataRow,
                                        int firstDataColumn) const {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<pivotTableDefinition xmlns=\"";
  xml += kMainNs;
  xml += "\" name=\"" + xmlEscaped(layout_.name) + "\" cacheId=\"" + std::to_string(cacheId) +
         "\" dataCaption=\"Valores\" updatedVersion=\"6\" minRefreshableVersion=\"3\" createdVersion=\"6\" "
         "useAutoFormatting=\"1\" itemPrintTitles=\"1\" indent=\"0\" outline=\"1\" outlineData=\"1\"";
  if (!layout_.grandTotals) xml += " rowGrandTotals=\"0\" colGrandTotals=\"0\"";
  if (!layout_.fieldCaptions) xml += " showHeaders=\"0\"";
  xml += ">";
  xml += "<location ref=\"" + ref + "\" firstHeaderRow=\"1\" firstDataRow=\"" + std::to_string(firstDataRow) +
         "\" firstDataCol=\"" + std::to_string(firstDataColumn) + "\"/>";
  xml += "<pivotFields count=\"" + std::to_string(columns_.size()) + "\">";
  for (std::size_t c = 0; c < columns_.size(); ++c) {
    const bool isData = std::find(dataColumns_.begin(), dataColumns_.end(), c) != dataColumns_.end();
    // A column off the axes still needs its pivotField, as the list is matched to the cache fields
    // by position.
    if (axisOf_[c] < 0) {
      xml += std::string("<pivotField") + (isData ? " dataField=\"1\"" : "") + " showAll=\"0\"/>";
      continue;
    }
    const std::size_t f = static_cast<std::size_t>(axisOf_[c]);
    const bool onRows = f < rowFields_.size();
    // Column fields come after the row fields in fields_. With two row fields, field 2 is
    // layout_.columns[0].
    const PivotAxisField& layout = onRows ? layout_.rows[f] : layout_.columns[f - rowFields_.size()];
    xml += std::string("<pivotField axis=\"") + (onRows ? "axisRow" : "axisCol") + "\"";
    if (isData) xml += " dataField=\"1\"";
    if (layout.tabular) xml += " compact=\"0\" outline=\"0\" subtotalTop=\"0\"";
    if (!layout.subtotalCaption.empty()) xml += " subtotalCaption=\"" + xmlEscaped(layout.subtotalCaption) + "\"";
    if (!layout.subtotals) xml += " defaultSubtotal=\"0\"";
    xml += " showAll=\"0\">";
    const Field& field = fields_[f];
    const auto sorted = order(field);
    // An item list needs at least one item: a field without any has none.
    if (!sorted.empty() || layout.subtotals) {
      // The count includes the default item that stands for the subtotal: 3 items with subtotals
      // give 4.
      xml += "<items count=\"" + std::to_string(sorted.size() + (layout.subtotals ? 1 : 0)) + "\">";
      // x is the item's index in the cache and the sequence is the display order; sd=0 keeps the
      // item closed.
      for (const int item : sorted)
        xml += "<item x=\"" + std::to_string(item) + "\"" + (layout.collapsed ? " sd=\"0\"" : "") + "/>";
      if (layout.subtotals) xml += "<item t=\"default\"/>";
      xml += "</items>";
    }
    xml += "</pivotField>";
  }
  xml += "</pivotFields>";
  if (!rowFields_.empty()) {
    xml += "<rowFields count=\"" + std::to_string(rowFields_.size()) + "\">";
    // The XML refers to a field by its query column, not by its position in fields_.
    for (const auto f : rowFields_) xml += "<field x=\"" + std::to_string(fields_[f].column) + "\"/>";
    xml += "</rowFields>";
  }
  // Several data fields put their captions side by side as one more column field, which the format
  // writes as index -2.
  const bool valuesField = layout_.data.size() > 1;
  if (!columnFields_.empty() || valuesField) {
    xml += "<colFields count=\"" + std::to_string(columnFields_.size() + (valuesField ? 1 : 0)) + "\">";
    for (const auto f : columnFields_) xml += "<field x=\"" + std::to_string(fields_[f].column) + "\"/>";
    if (valuesField) xml += "<field x=\"-2\"/>";
    xml += "</colFields>";
  }
  xml += "<dataFields count=\"" + std::to_string(layout_.data.size()) + "\">";
  for (std::size_t d = 0; d < layout_.data.size(); ++d) {
    xml += "<dataField name=\"" + xmlEscaped(layout_.data[d].caption) + "\" fld=\"" + std::to_string(dataColumns_[d]) + "\"";
    if (layout_.data[d].function == PivotFunction::Average) xml += " subtotal=\"average\"";
    xml += " baseField=\"0\" baseItem=\"0\"";
    if (!layout_.data[d].numberFormat.empty()) xml += " numFmtId=\"" + std::to_string(numberFormatIds_[d]) + "\"";
    xml += "/>";
  }
  xml += "</dataFields>";
  xml += "<pivotTableStyleInfo name=\"" + xmlEscaped(layout_.style) +
         "\" showRowHeaders=\"1\" showColHeaders=\"1\" showRowStripes=\"0\" showColStripes=\"0\" showLastColumn=\"1\"/>";
  xml += "</pivotTableDefinition>";
  return xml;
}

// Writes the cache, the pivot sheet and the table definition. Without sourceRef the cache range is
// derived: 6 columns and 100 rows give A1:F101, and 0 rows give A1:F2, so there is a row under the
// header. Call it once, as the scratch file takes no rows afterwards.
void PivotTable::write(XlsxWriter& xlsx, const std::string& sourceSheet, std::int64_t sourceRows, bool refresh,
                       const std::string& sourceRef) {
  if (std::fclose(records_file_) != 0) {
    // Cleared before the throw as well, or the destructor would close the same file twice.
    records_file_ = nullptr;
    throw KalvixError(ErrorKind::Io, "Não foi possível gravar o arquivo temporário " + scratch_.string(),
                      {scratch_.string()}, "Verifique o espaço livre no disco.");
  }
  records_file_ = nullptr;
  // Taken before this table's cache is added; a second table in the workbook gets 2 and so its own
  // part names.
  const std::string n = std::to_string(xlsx.pivotCacheCount() + 1);
  const std::string definitionPart = "xl/pivotCache/pivotCacheDefinition" + n + ".xml";
  const std::string recordsPart = "xl/pivotCache/pivotCacheRecords" + n + ".xml";
  const std::string tablePart = "xl/pivotTables/pivotTable" + n + ".xml";

  // Cache: definition, then the records copied from the scratch file.
  xlsx.addPart(definitionPart, std::string(kContentType) + "pivotCacheDefinition+xml",
               cacheDefinition(sourceSheet,
                               !sourceRef.empty() ? sourceRef
                                                  : "A1:" + columnLetters(columns_.empty() ? 0 : columns_.size() - 1) +
                                                        std::to_string(std::max<std::int64_t>(sourceRows, 1) + 1),
                               refresh));
  // cacheDefinition names this relation as rId1, so it has to stay the first one on that part.
  xlsx.relate(definitionPart, "pivotCacheRecords", "pivotCacheRecords" + n + ".xml");
  const int cacheId = xlsx.addPivotCache(definitionPart);
  xlsx.beginPart(recordsPart, std::string(kContentType) + "pivotCacheRecords+xml");
  xlsx.writePart(std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<pivotCacheRecords xmlns=\"") +
                 kMainNs + "\" xmlns:r=\"" + kRelNs + "\" count=\"" + std::to_string(records_) + "\">");
  // Records are copied in blocks of 64 KB, so their number does not affect memory. The fclose
  // above has already flushed them to the file.
  if (std::FILE* in = std::fopen(scratch_.c_str(), "rb")) {
    std::string buffer(1 << 16, '\0');
    std::size_t got = 0;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), in)) > 0) xlsx.writePart(std::string_view(buffer.data(), got));
    std::fclose(in);
  } else {
    throw KalvixError(ErrorKind::Io, "Não foi possível ler o arquivo temporário " + scratch_.string(), {scratch_.string()});
  }
  xlsx.writePart("</pivotCacheRecords>");
  xlsx.endPart();

  // The table's cells as a refresh would lay them out.
  numberFormatIds_.clear();
  std::vector<int> valueStyles, boldValueStyles;
  for (const auto& d : layout_.data) {
    numberFormatIds_.push_back(xlsx.numberFormatId(d.numberFormat));
    valueStyles.push_back(xlsx.style({d.numberFormat, false}));
    boldValueStyles.push_back(xlsx.style({d.numberFormat, true}));
  }
  const int textStyle = xlsx.style({"", false});
  const int boldText = xlsx.style({"", true});
  const int itemDateStyle = xlsx.style({layout_.columnItemFormat.empty() ? "dd/mm/yyyy" : layout_.columnItemFormat, false});
  const int boldItemDate = xlsx.style({layout_.columnItemFormat.empty() ? "dd/mm/yyyy" : layout_.columnItemFormat, true});
  // Takes a sheet column counted from 0, not a field; headers, labels and values in that column
  // follow it alike.
  auto isBold = [&](std::size_t column) {
    return std::find(layout_.boldColumns.begin(), layout_.boldColumns.end(), column) != layout_.boldColumns.end();
  };

  const std::size_t rowDepth = visibleDepth(layout_.rows);
  const std::size_t columnDepth = visibleDepth(layout_.columns);
  // Label column of every visible row field: tabular fields get their own,
  // compact fields nest in the column of the compact field above them.
  std::vector<std::size_t> labelColumn(rowDepth, 0);
  // Ordem tabular with Titulo under it gives 0 and 1; two compact fields both give 0.
  for (std::size_t i = 1; i < rowDepth; ++i)
    labelColumn[i] = labelColumn[i - 1] + ((layout_.rows[i].tabular || layout_.rows[i - 1].tabular) ? 1 : 0);
  const std::size_t labelColumns = rowDepth == 0 ? 1 : labelColumn.back() + 1;

  // Ranks of items in display order.
  std::vector<std::vector<int>> rank(fields_.size());
  // Inverts order so that two items compare by their ranks: an order of {2, 0, 1} gives the ranks
  // {1, 2, 0}.
  for (std::size_t f = 0; f < fields_.size(); ++f) {
    const auto sorted = order(fields_[f]);
    rank[f].resize(sorted.size());
    for (std::size_t r = 0; r < sorted.size(); ++r) rank[f][static_cast<std::size_t>(sorted[r])] = static_cast<int>(r);
  }
  auto less = [&](const Key& a, const Key& b, const std::vector<std::size_t>& axis) {
    for (std::size_t i = 0; i < a.size(); ++i) {
      const int x = rank[axis[i]][static_cast<std::size_t>(a[i])], y = rank[axis[i]][static_cast<std::size_t>(b[i])];
      if (x != y) return x < y;
    }
    return false;
  };
  std::vector<Key> rowKeys, columnKeys;
  // Groups the cells by row key with pointers into cells_, which hold because write does not
  // change that map.
  std::map<Key, std::map<Key, const Cell*>> byRow;
  for (const auto& [key, cell] : cells_) {
    byRow[key.first][key.second] = &cell;
    columnKeys.push_back(key.second);
  }
  for (const auto& [key, unused] : byRow) rowKeys.push_back(key);
  std::sort(rowKeys.begin(), rowKeys.end(), [&](const Key& a, const Key& b) { return less(a, b, rowFields_); });
  std::sort(columnKeys.begin(), columnKeys.end(), [&](const Key& a, const Key& b) { return less(a, b, columnFields_); });
  // A column key was added for each cell that has it, so duplicates are dropped; unique needs them
  // adjacent, hence after the sort. rowKeys come from a map and are already distinct.
  columnKeys.erase(std::unique(columnKeys.begin(), columnKeys.end()), columnKeys.end());
  const std::size_t dataCount = layout_.data.size();
  // Grand totals: a last group of columns (when there are column fields)
  // and a last line.
  const bool totalColumns = layout_.grandTotals && columnDepth > 0;
  // With totals on, 3 months and 2 data fields give (3 + 1) * 2 = 8 columns.
  const std::size_t valueColumns = (columnKeys.size() + (totalColumns ? 1 : 0)) * dataCount;
  // Must equal the number of header lines written below, as it becomes firstDataRow: one level of
  // dates with 2 data fields gives 2, and no column fields give 1, the line of captions.
  const std::size_t headerRows = std::max<std::size_t>(columnDepth + (dataCount > 1 ? 1 : 0), 1);

  // Widths: the fitted columns from their labels, the others a fixed width.
  XlsxSheetSetup setup;
  setup.name = layout_.sheetName;
  setup.selected = layout_.shown;
  // The whole table is held until its end so the fitted widths are known.
  setup.columns = labelColumns + valueColumns;
  setup.fitRows = std::numeric_limits<std::uint32_t>::max();
  for (std::size_t c = labelColumns; c < labelColumns + valueColumns; ++c) setup.widths[c] = 16;
  auto note = [&](std::size_t column, const std::string& text) {
    if (std::find(layout_.fittedColumns.begin(), layout_.fittedColumns.end(), column) != layout_.fittedColumns.end())
      xlsx.measure(column, utf8Length(text));
  };
  xlsx.beginSheet(setup);

  std::uint32_t row = 0;
  // Header rows: the column items, then the captions of the data fields.
  for (std::size_t level = 0; level < columnDepth; ++level) {
    xlsx.row(++row);
    for (std::size_t k = 0; k < columnKeys.size(); ++k) {
      // An item is written once, at the start of its group: for the keys (A, x) and (A, y) the
      // second skips A at level 0 but writes y at level 1.
      if (k > 0 && std::equal(columnKeys[k].begin(), columnKeys[k].begin() + static_cast<long>(level) + 1,
                              columnKeys[k - 1].begin()))
        continue;
      const std::size_t column = labelColumns + k * dataCount;
      const Field& field = fields_[columnFields_[level]];
      const PivotValue& item = field.items[static_cast<std::size_t>(columnKeys[k][level])];
      if (item.kind == PivotValue::Date)
        xlsx.date(column, calendarOf(item.text), false, isBold(column) ? boldItemDate : itemDateStyle);
      else if (item.kind == PivotValue::Number)
        xlsx.number(column, item.number, isBold(column) ? boldText : textStyle);
      else
        xlsx.text(column, itemText(field, columnKeys[k][level]), isBold(column) ? boldText : textStyle);
    }
    if (totalColumns && level == 0)
      xlsx.text(labelColumns + columnKeys.size() * dataCount, "Total Geral",
                isBold(labelColumns + columnKeys.size() * dataCount) ? boldText : textStyle);
  }
  // Without column fields the captions are the only header, so they are written even for a single
  // data field.
  if (dataCount > 1 || columnDepth == 0) {
    xlsx.row(++row);
    for (std::size_t k = 0; k < std::max<std::size_t>(columnKeys.size(), 1) + (totalColumns ? 1 : 0); ++k)
      for (std::size_t d = 0; d < dataCount; ++d) {
        const std::size_t column = labelColumns + k * dataCount + d;
        xlsx.text(column, layout_.data[d].caption, isBold(column) ? boldText : textStyle);
      }
  }

  // Body: one line per visible item, subtotals where their fields ask.
  auto values = [&](std::size_t begin, std::size_t end, std::map<std::size_t, std::string>& labels) {
    // Writes one sheet line for the row keys from begin up to but not including end: first the
    // labels waiting for a line, then the values by column group and data field.
    xlsx.row(++row);
    for (const auto& [column, text] : labels) {
      xlsx.text(column, text, isBold(column) ? boldText : textStyle);
      note(column, text);
    }
    // A label is used up by the line that shows it, so a tabular item is not repeated on the lines
    // below.
    labels.clear();
    for (std::size_t k = 0; k < columnKeys.size() + (totalColumns ? 1 : 0); ++k) {
      for (std::size_t d = 0; d < dataCount; ++d) {
        double sum = 0, count = 0;
        for (std::size_t r = begin; r < end; ++r) {
          for (const auto& [columnKey, cell] : byRow[rowKeys[r]]) {
            // The group after the last column key is the grand total and takes in the cells of all
            // column keys.
            if (k < columnKeys.size() && columnKey != columnKeys[k]) continue;
            sum += cell->sum[d];
            count += cell->count[d];
          }
        }
        if (count == 0) continue;
        const std::size_t column = labelColumns + k * dataCount + d;
        const double value = layout_.data[d].function == PivotFunction::Average ? sum / count : sum;
        xlsx.number(column, value, isBold(column) ? boldValueStyles[d] : valueStyles[d]);
      }
    }
  };
  // Labels waiting for the next line, by sheet column. Outer levels add theirs and the next line
  // written shows them.
  std::map<std::size_t, std::string> labels;
  std::function<void(std::size_t, std::size_t, std::size_t)> emit = [&](std::size_t level, std::size_t begin,
                                                                        std::size_t end) {
    if (rowDepth == 0) {
      values(begin, end, labels);
      return;
    }
    const Field& field = fields_[rowFields_[level]];
    const PivotAxisField& layout = layout_.rows[level];
    for (std::size_t start = begin; start < end;) {
      // Sorting has put equal items next to each other, so a run ends at the first different item.
      std::size_t stop = start;
      while (stop < end && rowKeys[stop][level] == rowKeys[start][level]) ++stop;
      const std::string label = itemText(field, rowKeys[start][level]);
      if (level + 1 == rowDepth) {
        labels[labelColumn[level]] = label;
        values(start, stop, labels);
      } else if (!layout.tabular) {
        // A compact item gets its own line above its children, with its totals on it or, without
        // subtotals, just the label.
        labels[labelColumn[level]] = label;
        if (layout.subtotals)
          values(start, stop, labels);
        else {
          xlsx.row(++row);
          for (const auto& [column, text] : labels) {
            xlsx.text(column, text, isBold(column) ? boldText : textStyle);
            note(column, text);
          }
          labels.clear();
        }
        emit(level + 1, start, stop);
      } else {
        // A tabular item has no line of its own: its label waits for the first child's line, and
        // its subtotal follows the last child.
        labels[labelColumn[level]] = label;
        emit(level + 1, start, stop);
        if (layout.subtotals) {
          labels[labelColumn[level]] = layout.subtotalCaption.empty() ? label + " Total" : layout.subtotalCaption;
          values(start, stop, labels);
        }
      }
      start = stop;
    }
  };
  // With no row fields this writes a single line of totals, which is why the grand total below
  // requires rowDepth above 0.
  emit(0, 0, rowKeys.size());
  if (layout_.grandTotals && rowDepth > 0 && !rowKeys.empty()) {
    labels[0] = "Total Geral";
    values(0, rowKeys.size(), labels);
  }
  if (row == 0) xlsx.row(++row);
  // 2 label columns and 8 value columns end at the 0-based column 9, so the range runs from A1 to
  // column J.
  const std::string ref = "A1:" + columnLetters(std::max<std::size_t>(labelColumns + valueColumns, 1) - 1) +
                          std::to_string(row);
  xlsx.relateSheet("pivotTable", "../pivotTables/pivotTable" + n + ".xml");
  xlsx.endSheet();

  // Comes last because the definition needs the range, header size and format ids found while
  // drawing the sheet.
  xlsx.addPart(tablePart, std::string(kContentType) + "pivotTable+xml",
               tableDefinition(cacheId, ref, static_cast<int>(headerRows), static_cast<int>(labelColumns)));
  xlsx.relate(tablePart, "pivotCacheDefinition", "../pivotCache/pivotCacheDefinition" + n + ".xml");
}

}  // namespace kalvix
