/*
 * Builds fixed descriptions of workbooks and turns a description into an .xlsx file. A description
 * lists plain sheets and pivot tables, and a pivot names by index the sheet it reads. writeModel
 * lays out the plain sheets first, then has a PivotTable without records write each pivot on a
 * sheet after them, over the range worked out by sourceRef. The output goes to a temporary path
 * and takes the final name only after commit, so a failed run leaves no half-written model. The
 * last functions look a description up by its file name.
 */
#include "core/export/ModelSources.h"

#include <system_error>

#include "core/common/Error.h"
#include "core/export/ColumnTypes.h"
#include "core/export/ExportFile.h"
#include "core/export/XlsxWriter.h"

namespace kalvix {
namespace {

constexpr const char* kMoney = "#,##0.00";

ModelColumn text(const char* name) { return {name, false}; }
ModelColumn money(const char* name) { return {name, true}; }

// A title takes row 1 and leaves row 2 blank, so the header moves to row 3. sourceRef and
// writeModel both ask here, which keeps the pivot's range on the header actually written.
std::uint32_t headerRow(const ModelSheet& sheet) { return sheet.title.empty() ? 1 : 3; }

// Range the pivot cache reads: the header plus the template rows, or one row below the header when
// there are none. The ICMS sheet starts at column 1 with 13 columns and 2 template rows, giving
// B3:N5; the CFOP sheet with 6 columns and no template rows gives A1:F2. The row of totals stays
// outside, or the pivot would count it as a record.
std::string sourceRef(const ModelSheet& sheet) {
  const std::uint32_t header = headerRow(sheet);
  const std::size_t last = sheet.firstColumn + (sheet.columns.empty() ? 0 : sheet.columns.size() - 1);
  return columnLetters(sheet.firstColumn) + std::to_string(header) + ":" + columnLetters(last) +
         std::to_string(header + std::max<std::size_t>(sheet.templateRows, 1));
}

// Describes the sheet's columns as a query's columns would be, since PivotTable takes its fields
// from ColumnInfo. One code is appended per column, so codes must come in empty to line up with
// the result.
std::vector<ColumnInfo> columnsOf(const ModelSheet& sheet, std::vector<int>& codes) {
  std::vector<ColumnInfo> columns;
  for (const auto& c : sheet.columns) {
    ColumnInfo info;
    info.name = c.name;
    info.kind = c.number ? ColumnKind::Decimal : ColumnKind::Text;
    info.scale = c.number ? 2 : 0;
    columns.push_back(info);
    codes.push_back(c.number ? kColumnGeneral : kColumnText);
  }
  return columns;
}

ModelDescription icmsModel() {
  ModelDescription m;
  m.file = "Apuração ICMS - EFD.xlsx";
  ModelSheet sheet;
  sheet.name = "Apuração ICMS";
  sheet.title = "Apuração do ICMS por CFOP e CST - EFD ICMS/IPI (registros C190, C590, D190 e D590)";
  sheet.firstColumn = 1;
  sheet.templateRows = 2;
  sheet.totals = true;
  sheet.columns = {text("CNPJ"),          text("PERIODO"),       text("CFOP"),
                   text("DESC_CFOP"),     text("CST_ICMS"),      money("VL_OPR"),
                   money("VL_BC_ICMS"),   money("VL_ICMS"),      money("VL_NAO_TRIBUTADO"),
                   money("VL_BC_ICMS_ST"), money("VL_ICMS_ST"),  money("VL_BC_IPI"),
                   money("VL_IPI")};
  m.sheets = {sheet};
  m.pivots = {{icmsTableLayout(), 0}};
  // Plain sheets are numbered first and pivots follow, so with one plain sheet index 1 is the
  // pivot's sheet.
  m.shownSheet = 1;
  return m;
}

ModelDescription cfopModel() {
  ModelDescription m;
  m.file = "Resumo por CFOP - EFD.xlsx";
  ModelSheet dados;
  dados.name = "Dados";
  dados.columns = {text("PERIODO"), text("CFOP"), text("CST_ICMS"), money("VL_OPR"), money("VL_BC_ICMS"),
                   money("VL_ICMS")};
  m.sheets = {dados};
  PivotLayout layout;
  layout.name = "KALVIX_CFOP";
  layout.sheetName = "Resumo por CFOP";
  PivotAxisField cfop{"CFOP"};
  PivotAxisField cst{"CST_ICMS"};
  cst.subtotals = false;
  layout.rows = {cfop, cst};
  layout.columns = {PivotAxisField{"PERIODO"}};
  layout.data = {{"VL_OPR", "Valor das Operações", PivotFunction::Sum, kMoney},
               {"VL_ICMS", "ICMS", PivotFunction::Sum, kMoney}};
  layout.grandTotals = true;
  layout.boldColumns = {0};
  layout.fittedColumns = {0};
  m.pivots = {{layout, 0}};
  m.shownSheet = 1;
  return m;
}

ModelDescription pisCofinsModel() {
  ModelDescription m;
  m.file = "PIS COFINS por CST - EFD-Contribuições.xlsx";
  ModelSheet dados;
  dados.name = "Dados";
  dados.columns = {text("PERIODO"), text("CST_PIS"), text("CST_COFINS"), text("CFOP"), money("VL_ITEM"),
                   money("VL_PIS"), money("VL_COFINS")};
  ModelSheet apuracao;
  apuracao.name = "Apuração M200 M600";
  apuracao.columns = {text("PERIODO"), text("REGISTRO"), money("VL_TOT_CONT_NC_PER"), money("VL_TOT_CONT_REC")};
  m.sheets = {dados, apuracao};
  PivotLayout layout;
  layout.name = "KALVIX_CST";
  layout.sheetName = "Resumo por CST";
  PivotAxisField cstPis{"CST_PIS"};
  PivotAxisField cfop{"CFOP"};
  cfop.subtotals = false;
  layout.rows = {cstPis, cfop};
  layout.data = {{"VL_ITEM", "Valor dos Itens", PivotFunction::Sum, kMoney},
               {"VL_PIS", "PIS", PivotFunction::Sum, kMoney},
               {"VL_COFINS", "COFINS", PivotFunction::Sum, kMoney}};
  layout.grandTotals = true;
  layout.boldColumns = {0};
  layout.fittedColumns = {0};
  m.pivots = {{layout, 0}};
  // Two plain sheets take 0 and 1, which puts the pivot at 2.
  m.shownSheet = 2;
  return m;
}

}  // namespace

PivotLayout icmsTableLayout() {
  PivotLayout layout;
  layout.name = "TABLE1";
  layout.sheetName = "Resumo";
  PivotAxisField cfop{"CFOP"};
  // Collapsed here, the table shows one line per CFOP and keeps CST_ICMS as a level to expand.
  cfop.collapsed = true;
  PivotAxisField cst{"CST_ICMS"};
  cst.subtotals = false;
  layout.rows = {cfop, cst};
  layout.data = {{"VL_OPR", "Valor das Operações", PivotFunction::Sum, kMoney},
               {"VL_BC_ICMS", "Base de Cálculo", PivotFunction::Sum, kMoney},
               {"VL_ICMS", "ICMS", PivotFunction::Sum, kMoney}};
  layout.grandTotals = true;
  layout.boldColumns = {0};
  layout.fittedColumns = {0};
  return layout;
}

void writeModel(const ModelDescription& model, const std::filesystem::path& file) {
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  const std::filesystem::path partial = temporaryPathFor(file);
  try {
    // The writer lives inside the try block, so it is destroyed before the partial file is removed
    // or handed to replaceWithFinished.
    XlsxWriter xlsx(partial);
    const int bold = xlsx.style({"", true});
    const int textStyle = xlsx.textStyle();
    const int moneyStyle = xlsx.style({kMoney, false});
    const int boldMoney = xlsx.style({kMoney, true});
    for (std::size_t s = 0; s < model.sheets.size(); ++s) {
      const ModelSheet& sheet = model.sheets[s];
      XlsxSheetSetup setup;
      setup.name = sheet.name;
      setup.columns = sheet.firstColumn + sheet.columns.size();
      setup.selected = s == model.shownSheet;
      setup.frozenHeader = sheet.title.empty();
      for (std::size_t c = 0; c < sheet.columns.size(); ++c)
        setup.widths[sheet.firstColumn + c] = sheet.columns[c].number ? 16 : std::max<double>(12, sheet.columns[c].name.size() + 2);
      xlsx.beginSheet(setup);
      const std::uint32_t header = headerRow(sheet);
      if (!sheet.title.empty()) {
        xlsx.row(1);
        xlsx.text(0, sheet.title, bold);
      }
      xlsx.row(header);
      for (std::size_t c = 0; c < sheet.columns.size(); ++c) xlsx.text(sheet.firstColumn + c, sheet.columns[c].name, bold);
      for (std::size_t r = 1; r <= sheet.templateRows; ++r) {
        xlsx.row(header + static_cast<std::uint32_t>(r));
        for (std::size_t c = 0; c < sheet.columns.size(); ++c)
          xlsx.blank(sheet.firstColumn + c, sheet.columns[c].number ? moneyStyle : textStyle);
      }
      if (sheet.totals) {
        // With header row 3 and 2 template rows the sums cover rows 4 to 5 and TOTAL goes on row
        // 6, so VL_OPR in column G gets SUM(G4:G5). The first column has to be text, as its cell
        // takes the label.
        const std::uint32_t first = header + 1, last = header + static_cast<std::uint32_t>(std::max<std::size_t>(sheet.templateRows, 1));
        xlsx.row(last + 1);
        xlsx.text(sheet.firstColumn, "TOTAL", bold);
        for (std::size_t c = 0; c < sheet.columns.size(); ++c) {
          if (!sheet.columns[c].number) continue;
          const std::string letters = columnLetters(sheet.firstColumn + c);
          xlsx.formula(sheet.firstColumn + c,
                       "SUM(" + letters + std::to_string(first) + ":" + letters + std::to_string(last) + ")", 0, boldMoney);
        }
      }
      xlsx.endSheet();
    }
    std::size_t scratch = 0;
    for (const auto& pivot : model.pivots) {
      const ModelSheet& source = model.sheets.at(pivot.sourceSheet);
      std::vector<int> codes;
      const auto columns = columnsOf(source, codes);
      PivotLayout layout = pivot.layout;
      // Compared before scratch is incremented below, so scratch is still the 0-based position of
      // this pivot.
      layout.shown = model.sheets.size() + scratch == model.shownSheet;
      PivotTable table(layout, columns, codes, partial.string() + ".registros" + std::to_string(++scratch));
      // No rows were added, so the cache is empty and is set to refresh on open. The explicit
      // range replaces the one write would derive from a row count of 0.
      table.write(xlsx, source.name, 0, true, sourceRef(source));
    }
    xlsx.commit();
  } catch (...) {
    std::filesystem::remove(partial, ec);
    throw;
  }
  replaceWithFinished(partial, file);
}

const std::vector<ModelDescription>& productModels() {
  // Built once, on the first call; callers share the same list by reference.
  static const std::vector<ModelDescription> models = {icmsModel(), cfopModel(), pisCofinsModel()};
  return models;
}

bool isProductModel(const std::string& file) {
  for (const auto& m : productModels())
    if (m.file == file) return true;
  return false;
}

// An unknown name writes nothing and raises no error; isProductModel tells the two cases apart
// beforehand.
void writeProductModel(const std::string& file, const std::filesystem::path& path) {
  for (const auto& m : productModels())
    if (m.file == file) writeModel(m, path);
}

}  // namespace kalvix
