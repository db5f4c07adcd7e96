#pragma once
// A pivot table computed while the rows of its data sheet are written, and
// written into the workbook as real pivot parts: the cache definition with
// the items of its axis fields, the cache records (one per source row), the
// table definition, and the sheet holding the table's cells already
// rendered, so that the totals are right when the file is opened even
// where nothing refreshes it. The cache asks to be refreshed on open, so a
// spreadsheet program that can rebuild it lays the table out itself from
// the data sheet.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/db/Session.h"

namespace kalvix {

class XlsxWriter;

enum class PivotFunction { Sum, Average };

struct PivotDataField {
  std::string column;        // source column (matched ignoring case)
  std::string caption;
  PivotFunction function = PivotFunction::Sum;
  std::string numberFormat;  // format code in the file's (en-US) form
};

struct PivotAxisField {
  std::string column;
  bool collapsed = false;         // items shown without detail: fields below are hidden
  bool subtotals = true;          // false: no subtotal of any kind
  std::string subtotalCaption;    // caption of its subtotal rows; empty: "<item> Total"
  bool tabular = false;           // its own label column; else compact (shares one)
};

struct PivotLayout {
  std::string name = "PivotTable1";
  std::string sheetName;               // sheet of the table (added after the data sheets)
  std::vector<PivotAxisField> rows;
  std::vector<PivotAxisField> columns;
  std::vector<PivotDataField> data;
  std::string style = "PivotStyleMedium8";
  bool grandTotals = false;
  bool fieldCaptions = false;
  bool shown = true;                   // its sheet is the one shown when the workbook opens
  std::string columnItemFormat;        // format of date items on the column axis
  std::vector<std::size_t> boldColumns;    // 0-based columns of the table's sheet in bold
  std::vector<std::size_t> fittedColumns;  // 0-based columns fitted to their contents
};

// One source value as the cache holds it.
struct PivotValue {
  enum Kind { Missing, Number, Text, Date } kind = Missing;
  double number = 0;
  std::string text;  // text, or the date as yyyy-mm-ddThh:mm:ss
  bool operator==(const PivotValue& o) const {
    return kind == o.kind && number == o.number && text == o.text;
  }
};

// The rows of one pivot table: fed one source row at a time, written at the
// end. Throws KalvixError(Input) when a field names no source column.
class PivotTable {
 public:
  PivotTable(PivotLayout layout, const std::vector<ColumnInfo>& columns, const std::vector<int>& codes,
             std::filesystem::path recordsScratch);
  ~PivotTable();
  PivotTable(const PivotTable&) = delete;
  PivotTable& operator=(const PivotTable&) = delete;

  void addRow(const Cursor& cursor);
  void addRow(const std::vector<PivotValue>& values);

  // Writes the parts and the table's sheet. `sourceSheet` and `sourceRows`
  // (data rows, header excluded) give the cache's source range; `refresh`
  // asks spreadsheet programs to rebuild the cache on open.
  // `sourceRef` replaces the range "A1:<last column><rows + 1>".
  void write(XlsxWriter& xlsx, const std::string& sourceSheet, std::int64_t sourceRows, bool refresh,
             const std::string& sourceRef = {});

  std::int64_t records() const { return records_; }
  // Rendered value of data field `d` for the row path and column path of
  // item texts (for tests and checks); NaN when the cell is empty.
  double rendered(const std::vector<std::string>& rowPath, const std::vector<std::string>& columnPath,
                  std::size_t d) const;

 private:
  struct Field {
    std::size_t column;                      // source column
    std::vector<PivotValue> items;           // shared items in order of first appearance
    std::unordered_map<std::string, int> index;
  };
  struct Cell {
    std::vector<double> sum, count;
  };
  using Key = std::vector<int>;
  int intern(Field& field, const PivotValue& value);
  std::vector<int> order(const Field& field) const;
  std::string itemText(const Field& field, int item) const;
  std::size_t visibleDepth(const std::vector<PivotAxisField>& axis) const;
  std::string cacheDefinition(const std::string& sourceSheet, const std::string& ref, bool refresh) const;
  std::string tableDefinition(int cacheId, const std::string& ref, int firstDataRow, int firstDataColumn) const;

  PivotLayout layout_;
  std::vector<ColumnInfo> columns_;
  std::vector<int> codes_;
  std::vector<int> axisOf_;  // per source column: index into fields_, or -1
  std::vector<Field> fields_;
  std::vector<std::size_t> rowFields_, columnFields_;  // indexes into fields_
  std::vector<std::size_t> dataColumns_;
  std::vector<int> numberFormatIds_;                  // per data field, set by write()
  std::vector<PivotValue::Kind> kinds_;               // per source column, for non-axis statistics
  struct Stats {
    bool blank = false, text = false, number = false, date = false, integer = true;
    double min = 0, max = 0;
    std::string minDate, maxDate;
  };
  std::vector<Stats> stats_;
  std::map<std::pair<Key, Key>, Cell> cells_;
  std::filesystem::path scratch_;
  std::FILE* records_file_ = nullptr;
  std::int64_t records_ = 0;
  std::string line_;
};

// The cache's view of a cursor value in a column of the given type code.
PivotValue pivotValue(const Cursor& cursor, std::size_t column, const ColumnInfo& info, int code);

}  // namespace kalvix
