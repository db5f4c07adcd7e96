// The two calculation memories of PIS/COFINS: the rows exported to "Dados"
// and a pivot table over them on a sheet of its own.

#include <limits>
#include <memory>
#include <system_error>

#include "core/common/Stop.h"
#include "core/common/Error.h"
#include "core/app/DataModule.h"
#include "core/export/Export.h"
#include "core/export/ExportFile.h"
#include "core/export/ExportWriter.h"
#include "core/export/PivotTable.h"
#include "core/export/ReportSupport.h"
#include "core/export/Reports.h"
#include "core/export/XlsxWriter.h"

namespace kalvix {
namespace {

// "#.##0,00" and "[$-pt-BR]mmm-aa;@" as the file stores them.
constexpr const char* kMoneyFormat = "#,##0.00";
constexpr const char* kMonthFormat = "[$-416]mmm\\-yy;@";

// One line per Ordem and Titulo, one column group per DATA. Ordem is tabular and so has column 0
// to itself, with Titulo in column 1; the bold columns 0 to 2 are then the two labels and the
// first value column. Titulo, BLOCO and CFOP are all collapsed, so expanding one level shows the
// next still closed.
PivotLayout memoriaLayout() {
  PivotLayout layout;
  layout.name = "PivotTable1";
  layout.sheetName = kMemoriaCalculoSheet;
  PivotAxisField ordem{"Ordem"};
  ordem.tabular = true;
  ordem.subtotalCaption = "  ";
  PivotAxisField titulo{"Titulo"}, bloco{"BLOCO"}, cfop{"CFOP"};
  for (auto* f : {&titulo, &bloco, &cfop}) {
    f->collapsed = true;
    f->subtotals = false;
  }
  layout.rows = {ordem, titulo, bloco, cfop, PivotAxisField{"item"}};
  layout.columns = {PivotAxisField{"DATA"}};
  // The leading space keeps the caption apart from the source column VALOR: Excel refuses a data
  // field named like a field of the cache, ignoring case.
  layout.data = {{"VALOR", " Valor", PivotFunction::Sum, kMoneyFormat},
               {"VALOR_BC", "Base de Cálculo", PivotFunction::Sum, kMoneyFormat}};
  layout.columnItemFormat = kMonthFormat;
  layout.boldColumns = {0, 1, 2};
  layout.fittedColumns = {0};
  return layout;
}

PivotLayout memoriaEcdLayout() {
  PivotLayout layout;
  layout.name = "PivotTable1";
  layout.sheetName = kMemoriaCalculoSheet;
  PivotAxisField cta{"CTA"}, ctaEcd{"CTA_ECD"};
  cta.subtotals = false;
  cta.subtotalCaption = "  ";
  ctaEcd.subtotals = false;
  layout.rows = {cta, ctaEcd};
  layout.columns = {PivotAxisField{"DATA"}};
  // VALOR is summed but VL_ECD is averaged, so an amount repeated on several rows of one cell
  // counts once: 100 on three rows shows as 300 under the first and 100 under the second.
  layout.data = {{"VALOR", "E-Contribuições", PivotFunction::Sum, kMoneyFormat},
               {"VL_ECD", " Contábil", PivotFunction::Average, kMoneyFormat}};
  layout.columnItemFormat = kMonthFormat;
  layout.boldColumns = {0, 1, 2};
  layout.fittedColumns = {0};
  return layout;
}

// Runs the export with hooks that also feed its rows to a PivotTable, then opens the workbook. The
// hooks refer to locals of this function, so they are valid only while it runs. A KalvixError
// other than a stop comes back as result.message, including the one for a column the pivot needs
// and the query lacks.
ReportResult pivotReport(DataModule& module, const std::string& sql, PivotLayout layout, ExportObserver& observer,
                         const ReportOptions& options) {
  ReportLog log(observer, options.showProcess);
  ReportResult result;
  std::unique_ptr<PivotTable> pivot;
  std::int64_t firstSheetRows = 0;
  ExportOptions exportOptions;
  exportOptions.showProcess = options.showProcess;
  exportOptions.sheetRowLimit = options.sheetRowLimit;
  exportOptions.stop = options.stop;
  // Both reports use this one path, so only one may run at a time over the same folder. The
  // PivotTable removes the file when it is destroyed, on success and failure alike.
  const std::filesystem::path scratch =
      module.folder().exports() / ("." + std::string(kMemoriaCalculoFile) + ".registros.parcial");
  exportOptions.adjustWriter = [&](ExportWriterSetup& setup) {
    pivot = std::make_unique<PivotTable>(layout, setup.columns, setup.codes, scratch);
    setup.layout.sheetName = "Dados";
    setup.layout.plainNumbering = true;
    setup.layout.selectFirstSheet = false;
    setup.onRow = [&](const Cursor& cursor) {
      pivot->addRow(cursor);
      // The header takes one row of the sheet: with a limit of 5 the count stops at 4. A fifth
      // record then makes records() 5 against 4, which turns the refresh off below.
      if (firstSheetRows + 1 < options.sheetRowLimit) ++firstSheetRows;
    };
    setup.layout.beforeClose = [&](XlsxWriter& xlsx) {
      log.line("- - - - Criando Excel - - - -");
      log.line("- - - - Adicionando registros ao Excel - - - -");
      // A cache can only read one sheet: past the row limit it keeps the
      // records of every row but is not rebuilt from "Dados" on open.
      const bool oneSheet = pivot->records() == firstSheetRows;
      // Has to run after the last row and before the workbook closes, because write closes the
      // records file that addRow appends to.
      pivot->write(xlsx, "Dados", firstSheetRows, oneSheet);
    };
  };
  ExportResult exported;
  try {
    exported = Export_Excel(module, sql, kMemoriaCalculoFile, observer, exportOptions);
  } catch (const KalvixError& e) {
    // A stop goes on to the caller instead of being reported as a failed report.
    if (isStop(e)) throw;
    result.message = e.kind() == ErrorKind::Database ? e.message() : describe(e);
    log.line("Erro -" + result.message);
    result.log = log.lines();
    return result;
  }
  result.rows = exported.RowCount;
  result.textFile = exported.textFile;
  if (exported.status != kExportOk) {
    // No rows: the report ends with the export's message; the empty
    // workbook is not left behind as if it were a report.
    std::error_code ec;
    std::filesystem::remove(exported.workbookFile, ec);
    result.message = exported.status;
    result.log = log.lines();
    return result;
  }
  result.produced = true;
  result.workbook = exported.workbookFile;
  result.opened = openReport(result.workbook, options, log);
  result.log = log.lines();
  return result;
}

}  // namespace

ReportResult GeraMemoriaCalculoEPC(DataModule& module, const std::string& sql, ExportObserver& observer,
                                   const ReportOptions& options) {
  return pivotReport(module, sql, memoriaLayout(), observer, options);
}

ReportResult GeraMemoriaCalculoEPC_ECD(DataModule& module, const std::string& sql, ExportObserver& observer,
                                       const ReportOptions& options) {
  return pivotReport(module, sql, memoriaEcdLayout(), observer, options);
}

// Matches the name exactly; an unmatched one gets a default ReportResult and runs no query.
ReportResult ExecutaFuncaoConsulta(DataModule& module, const std::string& funcao, const std::string& sql,
                                   ExportObserver& observer, const ReportOptions& options) {
  if (funcao == "groupMEMORIACALC_EPC") return GeraMemoriaCalculoEPC(module, sql, observer, options);
  if (funcao == "groupMEMORIACALC_EPC_ECD") return GeraMemoriaCalculoEPC_ECD(module, sql, observer, options);
  if (funcao == "groupAPURACAOICMS_EFD") return GeraApuracaoICMS_EFD(module, sql, observer, options);
  // "groupCFOP_EPC", "groupTABELACST" and any other name: nothing to do.
  return {};
}

}  // namespace kalvix
