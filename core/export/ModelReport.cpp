// routine: GeraPlanilhaModelo — the rows of an entry loaded into a model
// workbook of "Modelos" and its pivot tables re-pointed at them.

#include <memory>
#include <system_error>

#include "core/common/Stop.h"
#include "core/common/Error.h"
#include "core/app/DataModule.h"
#include "core/export/Export.h"
#include "core/export/ExportFile.h"
#include "core/export/ExportWriter.h"
#include "core/export/ModelEditing.h"
#include "core/export/ModelSources.h"
#include "core/export/PivotTable.h"
#include "core/export/ReportSupport.h"
#include "core/export/Reports.h"
#include "core/export/XlsxWriter.h"
#include "core/queries/CatalogueEntry.h"
#include "core/shell/DataFolder.h"

namespace kalvix {
namespace {

// Must stay in capitals: it is searched for in upper-cased SQL.
constexpr const char* kDatasetMarker = "/*EXPORT DATASET*/";

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// A model is named by its file name alone: never a path elsewhere.
bool plainFileName(const std::string& name) {
  // The name is joined to both the Modelos and the exports folder, so separators of either style
  // are refused.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\\') == std::string::npos;
}

// Both paths stay empty until an export has run, which removeQuietly() accepts during cleanup.
struct DataExport {
  ExportResult result;
  std::filesystem::path workbook;  // the exported workbook the sheets are taken from
};

// A model pivot table computed from the rows as they are exported.
struct RenderedPivot {
  PivotLayout layout;
  // Null until the export announces its columns, and still null afterwards if the layout could not
  // be built on them.
  std::unique_ptr<PivotTable> table;
};

// Runs one query through Export_Excel. When `pivots` is given, its tables collect the rows in the
// same pass, so the query need not run again for them; the vector must outlive the call.
DataExport exportData(DataModule& module, const std::string& sql, const std::string& fileName, bool dataset,
                      ExportObserver& observer, const ReportOptions& options,
                      std::vector<RenderedPivot>* pivots = nullptr) {
  ExportOptions exportOptions;
  exportOptions.ExportDataset = dataset;
  exportOptions.showProcess = options.showProcess;
  exportOptions.sheetRowLimit = options.sheetRowLimit;
  exportOptions.stop = options.stop;
  DataExport data;
  // The tables are built in this callback because their constructor needs the columns and codes,
  // known only once the query is open.
  exportOptions.adjustWriter = [&](ExportWriterSetup& setup) {
    setup.layout.sheetName = "Dados";
    setup.layout.plainNumbering = true;
    setup.layout.selectFirstSheet = false;
    if (!pivots) return;
    for (auto& pivot : *pivots) {
      try {
        pivot.table = std::make_unique<PivotTable>(
            pivot.layout, setup.columns, setup.codes,
            module.folder().exports() / ("." + pivot.layout.name + ".registros.parcial"));
      } catch (const KalvixError&) {
        // A field the rows do not carry: the table is only re-pointed.
      }
    }
    // The pointer is captured by value because this callback is used for each row, after
    // adjustWriter has returned.
    setup.onRow = [pivots](const Cursor& cursor) {
      for (auto& pivot : *pivots)
        if (pivot.table) pivot.table->addRow(cursor);
    };
  };
  data.result = Export_Excel(module, sql, fileName, observer, exportOptions);
  // The data sheets go into the model; this workbook only carried them.
  data.workbook = data.result.workbookFile;
  return data;
}

void removeQuietly(const std::filesystem::path& file) {
  // The error code overload keeps a failed removal from throwing over the error being reported.
  std::error_code ec;
  if (!file.empty()) std::filesystem::remove(file, ec);
}

}  // namespace

// Checks the model first, exports the query, moves the exported sheets into the model, then
// re-points and replaces its pivot tables. Most failures come back as a message in the result with
// produced left unset; a stop is thrown on to the caller.
ReportResult GeraPlanilhaModelo(DataModule& module, const std::string& sql, const std::string& nome,
                                const std::string& modelo, const std::string& sqlAlternativo, bool exportDataset,
                                const CatalogueEntry* entry, ExportObserver& observer, const ReportOptions& options) {
  ReportLog log(observer, options.showProcess);
  ReportResult result;
  auto fail = [&](const std::string& message) {
    result.message = message;
    log.line("Erro -" + message);
    result.log = log.lines();
    return result;
  };
  // The prepared statement (its markers filled) is the one that runs; the
  // stored one would still hold the markers.
  const std::string main = !sql.empty() ? sql : (entry ? std::string() : sqlAlternativo);
  // sqlAlternativo stands in only when there is no entry, so an entry with an empty sql ends in
  // the failure below.
  const std::string second = entry ? entry->sql2 : std::string();
  const std::string macro = entry ? entry->macro : std::string();
  if (main.empty()) return fail("Parâmetros não preenchidos.");
  if (!plainFileName(modelo)) return fail("Nome de modelo inválido: \"" + modelo + "\".");
  const bool dataset = exportDataset || upper(sql).find(kDatasetMarker) != std::string::npos;

  const std::filesystem::path models = module.folder().file("Modelos");
  const std::filesystem::path modelFile = models / modelo;
  std::error_code ec;
  // Only a missing product model is written; a copy already in the folder, perhaps edited by the
  // user, is left alone.
  if (!std::filesystem::exists(modelFile, ec) && isProductModel(modelo)) {
    writeProductModel(modelo, modelFile);
    log.line("- - - - Modelo " + modelo + " gravado na pasta Modelos - - - -");
  }

  // Declared outside the try block so the handler can remove whatever was already exported.
  DataExport first, other;
  std::vector<std::filesystem::path> scratchFiles;  // rendered tables, read when the model is written
  const std::filesystem::path output = module.folder().exports() / modelo;
  // The model is written here and moved over the output once complete. The exported workbook can
  // have the same path as the output, so it must not be overwritten while still being read.
  const std::filesystem::path partial = temporaryPathFor(output);
  try {
    ModelPackage model(modelFile);
    const auto sheets = model.sheets();
    // The sheet count serves as "not found", since no sheet has that index.
    std::size_t dadosIndex = sheets.size();
    for (std::size_t i = 0; i < sheets.size(); ++i)
      if (sheets[i].name == "Dados") {
        dadosIndex = i;
        break;
      }
    if (dadosIndex == sheets.size())
      throw KalvixError(ErrorKind::Input, "O modelo " + modelo + " não tem a planilha \"Dados\".", {modelFile.string()},
                        "Os dados da consulta são carregados na planilha \"Dados\" do modelo: inclua-a no modelo.");
    // Checked before any query runs, so an unsuitable model costs no export time.
    if (!second.empty() && sheets.size() < 2)
      throw KalvixError(ErrorKind::Input, "O modelo " + modelo + " não tem a segunda planilha para os dados do sql2.",
                        {modelFile.string()});

    // KALVIX tables our pivot tables can compute are rendered from the rows.
    std::vector<RenderedPivot> rendered;
    // Layouts must be known before the export, because the tables are computed from the rows as
    // they pass.
    for (const auto& pivot : modelPivots(model)) {
      if (upper(pivot.name).find("KALVIX") == std::string::npos) continue;
      if (auto layout = renderablePivot(model, pivot.name)) rendered.push_back({*layout, nullptr});
    }
    first = exportData(module, main, nome, dataset, observer, options, &rendered);
    result.rows = first.result.RowCount;
    result.textFile = first.result.textFile;
    // A status other than kExportOk is handed back unchanged as the message, without the error
    // line that fail() logs.
    if (first.result.status != kExportOk) {
      removeQuietly(first.workbook);
      result.message = first.result.status;
      result.log = log.lines();
      return result;
    }
    if (!second.empty()) {
      other = exportData(module, second, nome + "1", dataset, observer, options);
      if (other.result.status != kExportOk) {
        removeQuietly(first.workbook);
        removeQuietly(other.workbook);
        result.message = other.result.status;
        result.log = log.lines();
        return result;
      }
    }

    log.line("- - - - Criando Excel - - - -");
    ModelPackage data(first.workbook);
    // Cells refer to formats by index, and the exported indexes mean something else in the model,
    // so this map must exist before a sheet is moved.
    const auto formats = mergeCellFormats(model, data.part("xl/styles.xml"));
    const auto dataSheets = data.sheets();
    transplantSheet(model, first.workbook, dataSheets[0].part, sheets[dadosIndex].part, formats);
    log.line("- - - - Adicionando registros ao Excel - - - -");
    const std::size_t columns = first.result.columns.size();
    // One row of each sheet goes to the header.
    const std::int64_t perSheet = static_cast<std::int64_t>(options.sheetRowLimit) - 1;
    auto rowsOf = [&](std::size_t sheet) {
      // With a limit of 101 and 250 rows, the sheets hold 100, 100 and 50; a sheet past the end
      // would get -50, raised to 0.
      const std::int64_t left = first.result.RowCount - static_cast<std::int64_t>(sheet) * perSheet;
      return std::max<std::int64_t>(std::min(left, perSheet), 0);
    };
    // The test for 0 keeps the unsigned subtraction from wrapping around.
    const std::string lastColumn = columnLetters(columns == 0 ? 0 : columns - 1);
    auto range = [&](std::size_t sheet) {
      // Row 1 is the header, so 50 rows end at row 51. An empty result still ends at row 2, never
      // a header alone.
      return "$A$1:$" + lastColumn + "$" + std::to_string(std::max<std::int64_t>(rowsOf(sheet), 1) + 1);
    };
    if (columns > 0) defineFilterName(model, dadosIndex, "Dados", range(0));
    // Past the row limit: "Dados2", "Dados3", ... right after "Dados".
    for (std::size_t s = 1; s < dataSheets.size(); ++s) {
      const std::string part = "xl/worksheets/kalvixDados" + std::to_string(s + 1) + ".xml";
      // Each continuation goes right after the previous one: with "Dados" at 0, "Dados2" lands at
      // 1 and "Dados3" at 2. The sheet must be inserted before its filter name is defined, as that
      // uses the new index.
      insertSheet(model, dadosIndex + s - 1, "Dados" + std::to_string(s + 1), part);
      transplantSheet(model, first.workbook, dataSheets[s].part, part, formats);
      if (columns > 0) defineFilterName(model, dadosIndex + s, "Dados" + std::to_string(s + 1), range(s));
    }
    log.line("- - - - Registro Dados1 adicionados com sucesso! - - - -");

    if (!second.empty()) {
      ModelPackage secondData(other.workbook);
      // The second workbook has its own styles part, so the first map does not apply to it.
      const auto secondFormats = mergeCellFormats(model, secondData.part("xl/styles.xml"));
      // Read again because the inserted continuations moved the later sheets; the earlier list no
      // longer gives their positions.
      const auto target = model.sheets();
      // The sheet after "Dados" (and after its continuations).
      const std::size_t index = dadosIndex + dataSheets.size();
      // Reached when "Dados" is the last of the model's own sheets, which the earlier count check
      // does not catch.
      if (index >= target.size())
        throw KalvixError(ErrorKind::Input, "O modelo " + modelo + " não tem a planilha para os dados do sql2.");
      transplantSheet(model, other.workbook, secondData.sheets()[0].part, target[index].part, secondFormats);
      log.line("- - - - Registro Dados2 adicionados com sucesso! - - - -");
    }

    if (!macro.empty())
      log.line("- - - - Macro " + macro +
               " não executado: nenhum programa de planilha capaz de executá-lo está instalado. - - - -");

    // Pivot tables read only the first data sheet, so the reference stops at its rows even when
    // continuations exist.
    const std::string sourceRef = "A1:" + lastColumn + std::to_string(std::max<std::int64_t>(rowsOf(0), 1) + 1);
    // Runs before the rendered tables are put in, so a table skipped below still points at the new
    // data.
    for (const auto& repoint : repointKalvixPivots(model, "Dados", sourceRef)) {
      if (repoint.repointed)
        log.line("- - - - Tabela Dinâmica " + repoint.table + " atualizada com sucesso! - - - -");
      else
        log.line("- - - - Erro ao atualizar Tabela Dinâmica " + repoint.table + " na primeira tentativa! - - - -" +
                 repoint.error);
    }
    for (auto& pivot : rendered) {
      // A table that did not collect exactly the exported number of rows would show wrong totals,
      // so it stays merely re-pointed.
      if (!pivot.table || pivot.table->records() != first.result.RowCount) continue;
      const std::filesystem::path scratch =
          temporaryPathFor(module.folder().exports() / (pivot.layout.name + ".tabela.xlsx"));
      try {
        {
          // replacePivot() expects the table on the second sheet, hence the empty "Dados" before
          // it. The inner block ends the writer's life before the file is read.
          XlsxWriter xlsx(scratch);
          XlsxSheetSetup dados;
          dados.name = "Dados";
          xlsx.beginSheet(dados);
          xlsx.endSheet();
          pivot.table->write(xlsx, "Dados", rowsOf(0), dataSheets.size() == 1, sourceRef);
          xlsx.commit();
        }
        replacePivot(model, pivot.layout.name, scratch);
        // Kept on disk until the model is written.
        scratchFiles.push_back(scratch);
      } catch (...) {
        // This file is not yet in scratchFiles, so the outer handler would not remove it.
        removeQuietly(scratch);
        throw;
      }
    }
    if (dataSheets.size() > 1)
      log.line("- - - - As tabelas dinâmicas leem somente a planilha Dados; as linhas seguintes estão em Dados2 em diante. - - - -");

    // The sheet to show, counted in the model's own sheets.
    const std::size_t modelSheets = sheets.size();
    // The second sheet is shown by default, the third when a second query filled a model with at
    // least three, and the first when there is no other.
    std::size_t show = !second.empty() ? (modelSheets >= 3 ? 2 : 1) : 1;
    if (show >= modelSheets) show = 0;
    // Continuations push later sheets along: in a three-sheet model with "Dados" at 0 and three
    // data sheets, index 2 becomes 4.
    if (show > dadosIndex) show += dataSheets.size() - 1;
    showSheet(model, show);

    model.write(partial);
    for (const auto& file : scratchFiles) removeQuietly(file);
    replaceWithFinished(partial, output);
  } catch (const KalvixError& e) {
    for (const auto& file : scratchFiles) removeQuietly(file);
    removeQuietly(partial);
    removeQuietly(first.workbook);
    removeQuietly(other.workbook);
    // A stop is not reported as a failed report, but the files are removed first all the same.
    if (isStop(e)) throw;
    return fail(e.kind() == ErrorKind::Database ? e.message() : describe(e));
  }
  // If the names coincide, this path now holds the finished model and must be kept.
  if (first.workbook != output) removeQuietly(first.workbook);
  if (other.workbook != output) removeQuietly(other.workbook);
  result.produced = true;
  result.workbook = output;
  // Comes before the log is copied, so lines added while opening are included.
  result.opened = openReport(output, options, log);
  result.log = log.lines();
  return result;
}

}  // namespace kalvix
