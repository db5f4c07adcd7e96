#pragma once
// Changes made to a model workbook when a report fills it: data sheets
// taken from an exported workbook, its cell formats carried over, pivot
// tables re-pointed, the sheet to show.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/export/ModelPackage.h"
#include "core/export/PivotTable.h"

namespace kalvix {

// Cell formats of `from` (an exported workbook's styles part) appended to
// the model's; returns old index -> new index (0 stays 0).
std::map<int, int> mergeCellFormats(ModelPackage& model, const std::string& fromStyles);

// Streams sheet `sheetPart` of the workbook `source` into `model` as
// `targetPart`, cell formats renumbered by `formats`.
void transplantSheet(ModelPackage& model, const std::filesystem::path& source, const std::string& sheetPart,
                     const std::string& targetPart, const std::map<int, int>& formats);

// Adds a sheet named `name` right after sheet `afterIndex` (0-based), held
// in part `part`; defined names of later sheets follow them.
void insertSheet(ModelPackage& model, std::size_t afterIndex, const std::string& name, const std::string& part);

// Makes sheet `index` (0-based) the one shown and the only one selected.
void showSheet(ModelPackage& model, std::size_t index);

// The hidden filter name of a sheet whose XML carries an automatic filter.
void defineFilterName(ModelPackage& model, std::size_t sheetIndex, const std::string& sheetName,
                      const std::string& range);

struct PivotRepoint {
  std::string table;  // pivot table name
  bool repointed = false;
  std::string error;  // why not, when not
};

// Every pivot table whose name holds "KALVIX" (in any case) on sheets
// after the first gets a cache of its own over `sheet`!`ref`, refreshed
// when the workbook opens; calculated fields are kept. Others stay as
// they are.
std::vector<PivotRepoint> repointKalvixPivots(ModelPackage& model, const std::string& sheet, const std::string& ref);

// Replaces the pivot table `name` of the model, its cache and the cells of
// its sheet by those of `rendered`: a workbook of our writer whose second
// sheet holds one pivot table (parts numbered 1). False when the model has
// no such table.
bool replacePivot(ModelPackage& model, const std::string& name, const std::filesystem::path& rendered);

// The layout of a model's pivot table as our pivot tables describe it, when
// they can compute it: sums and averages over plain fields, the table
// alone on its sheet. Nothing otherwise (the table is then only
// re-pointed and computed by the spreadsheet program on open).
std::optional<PivotLayout> renderablePivot(ModelPackage& model, const std::string& name);

// Formula text with every row reference from `fromRow` on moved `by` rows.
std::string shiftedFormula(const std::string& formula, std::uint32_t fromRow, std::uint32_t by);

// The name and parts of every pivot table of the model.
struct ModelPivot {
  std::string name, part, cachePart, sourceSheet, sourceRef;
};
std::vector<ModelPivot> modelPivots(const ModelPackage& model);

}  // namespace kalvix
