#pragma once
// A workbook written part by part straight into its zip: sheets stream
// their rows as XML (inline strings, no shared-string table) so memory
// stays flat in the number of rows; styles, the workbook part and the
// package lists are written when the workbook is finished. Sheets are
// written one after the other; pivot caches and tables are added as
// ready-made parts (see PivotParts).
//
// The writer writes to the path it is given; the caller chooses a
// temporary name and renames it when commit() has returned.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/db/Session.h"
#include "core/export/ZipWriter.h"

namespace kalvix {

// Characters a cell holds.
inline constexpr std::size_t kCellTextLimit = 32767;
// Characters of a sheet name.
inline constexpr std::size_t kSheetNameLimit = 31;

struct XlsxStyle {
  std::string numberFormat;  // empty: general; "@" text; else a format code (en-US form)
  bool bold = false;
  bool operator<(const XlsxStyle& o) const {
    return numberFormat != o.numberFormat ? numberFormat < o.numberFormat : bold < o.bold;
  }
};

struct XlsxSheetSetup {
  std::string name;
  std::size_t columns = 0;     // width of the header row (autofilter range)
  bool frozenHeader = false;   // first row frozen
  bool autoFilter = false;     // filter over the used rows
  bool selected = false;       // the sheet shown when the workbook opens
  // Widths fitted from rows 1 to `fitRows` (measured by the caller
  // through measure()); 0: no fitting. Those rows are held in memory until
  // the widths are known.
  std::size_t fitRows = 0;
  std::size_t maxWidth = 100;
  std::map<std::size_t, double> widths;  // fixed widths by column (0-based)
};

class XlsxWriter {
 public:
  explicit XlsxWriter(std::filesystem::path path);
  ~XlsxWriter();
  XlsxWriter(const XlsxWriter&) = delete;
  XlsxWriter& operator=(const XlsxWriter&) = delete;

  // The index of a cell format (0 is the general one).
  int style(const XlsxStyle& style);
  int textStyle() { return style({"@", false}); }
  // The number-format id of a format code (49 for "@", 0 for general).
  int numberFormatId(const std::string& code);

  void beginSheet(XlsxSheetSetup setup);
  // Starts the next row (rows are numbered from 1 and only go forward).
  void row(std::uint32_t number);
  void nextRow() { row(row_ + 1); }
  std::uint32_t currentRow() const { return row_; }
  // Cells of the current row, columns (0-based) going forward.
  void text(std::size_t column, std::string_view value, int style = -1);  // -1: text style
  void number(std::size_t column, double value, int style = 0);
  // An empty cell that only carries a format.
  void blank(std::size_t column, int style);
  // A number already in the file's form ("12.5", "-3").
  void numberText(std::size_t column, std::string_view value, int style = 0);
  // False when the date has no serial number (before 1900, after 9999).
  bool date(std::size_t column, const CalendarDate& value, bool withTime, int style);
  void formula(std::size_t column, std::string_view formula, double cached, int style = 0);
  void measure(std::size_t column, std::size_t characters);
  // A link from a cell of the current row to a place in the workbook
  // ("'Sheet'!A1"); the cell itself is written as usual.
  void internalLink(std::size_t column, const std::string& location);
  // Ends the sheet; `tail` is XML placed after the rows (merged cells, ...).
  void endSheet();
  // Relationship from the current sheet to a part; returns its id ("rId1").
  std::string relateSheet(const std::string& type, const std::string& target);

  std::size_t sheetCount() const { return sheets_.size(); }
  // Shows the last sheet written first in the workbook (a summary written
  // after the sheets it sums up).
  void moveLastSheetToFront();
  std::size_t pivotCacheCount() const { return pivotCaches_.size(); }
  std::int64_t truncatedTexts() const { return truncated_; }

  // A part of the package with its content type. `name` is the path inside
  // the zip ("xl/pivotTables/pivotTable1.xml").
  void addPart(const std::string& name, const std::string& contentType, std::string_view xml);
  // Streams a part: begin, write as often as needed, end.
  void beginPart(const std::string& name, const std::string& contentType);
  void writePart(std::string_view xml) { zip_.write(xml); }
  void endPart() { zip_.end(); }
  // A relationship of any part: appended to its .rels file, written at commit.
  std::string relate(const std::string& fromPart, const std::string& type, const std::string& target);
  // A pivot cache of the workbook: its definition part; returns the cache id.
  int addPivotCache(const std::string& definitionPart);
  void defineName(const std::string& name, const std::string& value, int localSheet = -1,
                  bool hidden = false);

  // Writes the remaining parts and closes the zip; throws KalvixError(Io).
  void commit();

 private:
  struct Sheet {
    std::string name;
    bool selected = false;
    std::string relId;
  };
  void put(std::string_view xml) {
    if (holding_) held_.append(xml);
    else zip_.write(xml);
  }
  void cellStart(std::size_t column, const char* type, int style);
  void flushHeld();
  void appendEscaped(std::string& out, std::string_view text);
  std::string stylesXml() const;
  std::string workbookXml() const;

  std::filesystem::path path_;
  ZipWriter zip_;
  std::vector<XlsxStyle> styles_;
  std::vector<std::pair<int, std::string>> formats_;
  std::map<XlsxStyle, int> styleIndex_;
  std::vector<Sheet> sheets_;
  XlsxSheetSetup setup_;
  bool inSheet_ = false;
  bool inRow_ = false;
  bool holding_ = false;
  std::string held_;
  std::uint32_t row_ = 0;
  std::size_t nextColumn_ = 0;
  std::vector<std::size_t> widths_;
  std::vector<std::pair<std::string, std::string>> links_;  // cell, location
  std::vector<std::string> letters_;
  std::string cell_;
  std::int64_t truncated_ = 0;
  std::vector<std::pair<std::string, std::string>> contentTypes_;  // part, type
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> relations_;  // part -> (type, target)
  std::vector<std::pair<int, std::string>> pivotCaches_;  // id, relationship id
  struct DefinedName {
    std::string name, value;
    int localSheet;
    bool hidden;
  };
  std::vector<DefinedName> names_;
};

// Text for XML: & < > " escaped, characters XML cannot carry dropped.
std::string xmlEscaped(std::string_view text);
// Column letters of a 0-based column ("A" for 0).
std::string columnLetters(std::size_t column);
// Serial number of a date (days since 1899-12-30, with the 1900 leap-day
// quirk of spreadsheets); false when it has none.
bool dateSerial(const CalendarDate& value, bool withTime, double& serial);

}  // namespace kalvix
