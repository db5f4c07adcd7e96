#pragma once
// The model workbooks that come with the program, written from their
// descriptions here (never kept as binary files): each is a workbook of
// our own writer with its sheets, titles, formats and pivot tables. A
// model missing from "Modelos" is written there when a report needs it.

#include <filesystem>
#include <string>
#include <vector>

#include "core/export/PivotTable.h"

namespace kalvix {

struct ModelColumn {
  std::string name;
  bool number = false;  // numbers (format "#,##0.00") or text
};

struct ModelSheet {
  std::string name;
  std::vector<ModelColumn> columns;  // the header row
  std::string title;                 // when set: row 1 holds it, the header row is row 3
  std::size_t firstColumn = 0;       // 0-based column of the first header
  std::size_t templateRows = 0;      // formatted empty rows under the header
  bool totals = false;               // a row of sums under the template rows
};

struct ModelPivotTable {
  PivotLayout layout;
  std::size_t sourceSheet = 0;  // index into sheets
};

struct ModelDescription {
  std::string file;  // name in "Modelos"
  std::vector<ModelSheet> sheets;
  std::vector<ModelPivotTable> pivots;  // each on its own sheet, after the sheets above
  std::size_t shownSheet = 0;
};

// Writes a model workbook; throws KalvixError(Io).
void writeModel(const ModelDescription& model, const std::filesystem::path& file);

const std::vector<ModelDescription>& productModels();
bool isProductModel(const std::string& file);
void writeProductModel(const std::string& file, const std::filesystem::path& path);

// The pivot table of the ICMS apportionment model ("TABLE1").
PivotLayout icmsTableLayout();

}  // namespace kalvix
