#pragma once
// Running a catalogue query without its window: log the use, validate,
// fill the parameters, deliver the output. The window (or the terminal)
// answers through the hooks; messages go to the data module's sink.

#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include "core/db/Session.h"
#include "core/export/Export.h"
#include "core/export/Reports.h"
#include "core/queries/Catalogue.h"
#include "core/queries/QueryParameters.h"

namespace kalvix {

class DataModule;

inline constexpr const char* kSelectQueryMessage = "Selecione uma Consulta";
inline constexpr const char* kQueryNotFoundMessage = "Consulta não localizada!";
inline constexpr const char* kMissingParametersMessage = "Parâmetros não preenchidos.";
inline constexpr const char* kValidationCaption = "Validação antes de Excecutar a Consulta";
// Name under which a query run holds the database (DataModule::borrow).
inline constexpr const char* kQueryRunHolder = "Consulta";
inline constexpr const char* kValidationHeadline =
    "OPS, algo à ser analisado antes de executar a Consulta";

struct QueryRunHooks {
  // The validation dialog: shown with the rows the validation SQL found;
  // true for "Continuar". Unset: the run goes on.
  std::function<bool(const QueryResult& rows)> confirmValidation;
  // The parameter dialog: fill the values of the listed rows and tell how
  // the dialog was left. Unset: as if closed by its close box.
  std::function<ParameterDialogResult(ParametroConsulta& dialog)> fillParameters;
  // The model workbook report: (sql, query name, modelo, extra text, flag).
  // Unset: GeraPlanilhaModelo with the export's options and observer.
  std::function<void(const std::string& sql, const std::string& nome, const std::string& modelo,
                     const std::string& extra, bool flag)>
      GeraPlanilhaModelo;
  // The built-in report dispatch: (funcao, sql). Unset: ExecutaFuncaoConsulta.
  std::function<void(const std::string& funcao, const std::string& sql)> ExecutaFuncaoConsulta;
  // The plain export: (sql, file name) -> "OK" or a message for the user.
  // Unset: Export_Excel with `exportOptions` and `exportObserver`.
  std::function<std::string(const std::string& sql, const std::string& fileName)> exportResult;

  ExportOptions exportOptions = defaultQueryExportOptions();
  ExportObserver* exportObserver = nullptr;  // nullptr: silent
  // The user's stop: the run's statements are interrupted and its output
  // ends without a file (RunOutcome::Stopped).
  std::stop_token stop;

  static ExportOptions defaultQueryExportOptions() {
    ExportOptions options;
    options.openExcel = true;
    options.ExportDataset = false;
    options.showProcess = true;
    return options;
  }
};

enum class RunOutcome {
  NotChosen,            // no query chosen: "Selecione uma Consulta"
  ValidationCancelled,  // the validation dialog was not left by "Continuar"
  ModelReport,          // handed to the model workbook report
  FunctionReport,       // handed to the built-in report dispatch
  Exported,             // the export returned "OK"
  ExportMessage,        // the export returned a message (shown)
  MissingParameters,    // "Parâmetros não preenchidos."
  Failed,               // the database or a value refused; its message was shown
  Stopped,              // the user stopped it: no file, and the recent list as before the run
};

struct QueryRunResult {
  RunOutcome outcome = RunOutcome::NotChosen;
  bool found = false;          // the entry was in the catalogue
  std::string sql;             // the SQL handed to the output, markers filled
  std::string message;         // the export's message or the error shown
  std::optional<ExportResult> exported;  // when the default export ran
  std::optional<ReportResult> report;    // when a default report ran
};

// "Executar consulta." of the query window: `groupCode` with its "@" (from
// result_filtroConsulta), `nome` the query list's text (the placeholder or
// empty when nothing is chosen). Logs the use first, then locates the
// entry in the catalogue and runs it.
QueryRunResult ExecutaConsulta(DataModule& module, Catalogue& catalogue,
                               const std::string& groupCode, const std::string& nome,
                               QueryRunHooks& hooks);

struct RerunResult {
  QueryRunResult run;
  bool inRecentList = false;  // the name was in the recent-queries list
  std::string idSG;           // the name now at the top of the list
};

// A double click on a recent query: reloads the catalogue of the data
// folder, runs the entry of the logged group and name, and only then moves
// the name to the top of the list (also after a cancel or an error).
RerunResult rerunRecentQuery(DataModule& module, Catalogue& catalogue, const std::string& idSG,
                             QueryRunHooks& hooks);

}  // namespace kalvix
