#pragma once
// The spreadsheet reports a catalogue entry can ask for: the built-in ones
// chosen by `funcao` (pivot-table calculation memories, the ICMS
// apportionment on its model) and the model workbooks chosen by `modelo`.
// Each writes a finished .xlsx in "Exports" (under a temporary name,
// renamed when complete) and tells the log what it did.
//
// Failures end the report with a message for the user in ReportResult:
// nothing half-written is left under the final name.

#include <cstdint>
#include <filesystem>
#include <stop_token>
#include <string>
#include <vector>

#include "core/export/ExportObserver.h"

namespace kalvix {

class DataModule;
class Desktop;
struct CatalogueEntry;

struct ReportOptions {
  bool openExcel = false;      // hand the finished workbook to the desktop's program
  bool showProcess = true;     // progress lines in the log
  Desktop* desktop = nullptr;  // nullptr: the desktop of this machine
  std::uint32_t sheetRowLimit = 1048576;  // rows per data sheet, header included
  // The user's stop, passed to the report's exports: a stopped report
  // throws KalvixError(Stopped) and leaves no workbook.
  std::stop_token stop;
};

struct ReportResult {
  bool produced = false;               // a workbook was written
  std::string message;                 // for the user when not produced (empty: nothing to say)
  std::filesystem::path workbook;      // the finished file
  std::filesystem::path textFile;      // the text export the report made, when it made one
  std::int64_t rows = 0;               // rows of the main statement
  bool opened = false;
  std::vector<std::string> log;        // lines written to the log (also sent to the observer)
};

// routine: ExecutaFuncaoConsulta
// Runs the built-in report named by `funcao` (exact, case-sensitive);
// "groupCFOP_EPC", "groupTABELACST" and unknown names do nothing.
ReportResult ExecutaFuncaoConsulta(DataModule& module, const std::string& funcao, const std::string& sql,
                                   ExportObserver& observer, const ReportOptions& options = {});

// routine: GeraMemoriaCalculoEPC
ReportResult GeraMemoriaCalculoEPC(DataModule& module, const std::string& sql, ExportObserver& observer,
                                   const ReportOptions& options = {});
// routine: GeraMemoriaCalculoEPC_ECD
ReportResult GeraMemoriaCalculoEPC_ECD(DataModule& module, const std::string& sql, ExportObserver& observer,
                                       const ReportOptions& options = {});
// routine: GeraApuracaoICMS_EFD
ReportResult GeraApuracaoICMS_EFD(DataModule& module, const std::string& sql, ExportObserver& observer,
                                  const ReportOptions& options = {});

// routine: GeraPlanilhaModelo
// `entry`: the catalogue entry being run (its sql1, sql2 and macro); null:
// `sqlAlternativo` is the main statement. `sql` (the prepared statement)
// only decides the data-set route through its "/*EXPORT DATASET*/" marker.
ReportResult GeraPlanilhaModelo(DataModule& module, const std::string& sql, const std::string& nome,
                                const std::string& modelo, const std::string& sqlAlternativo, bool exportDataset,
                                const CatalogueEntry* entry, ExportObserver& observer,
                                const ReportOptions& options = {});

// The report file names.
inline constexpr const char* kMemoriaCalculoFile = "Memória de Cálculo PIS Cofins (Simplificado por CST)";
inline constexpr const char* kMemoriaCalculoSheet = "Memória de Cálculo PIS Cofins";
inline constexpr const char* kApuracaoIcmsModel = "Apuração ICMS - EFD.xlsx";

}  // namespace kalvix
