#include "core/queries/QueryRun.h"

#include "core/common/Error.h"
#include "core/common/MessageSink.h"
#include "core/common/Stop.h"
#include "core/app/DataModule.h"
#include "core/app/RecentQueries.h"
#include "core/queries/CatalogueGroups.h"

namespace kalvix {

namespace {

// The four fields a run reads from its entry.
struct RunFields {
  std::string sql1, sqlVal, modelo, funcao;
  const CatalogueEntry* entry = nullptr;  // for the model report (sql2, macro)
};

RunFields fieldsOf(const CatalogueEntry* entry) {
  if (!entry) return {};
  return {entry->sql1, entry->sqlVal, entry->modelo, entry->funcao, entry};
}

ReportOptions reportOptions(const QueryRunHooks& hooks, std::stop_token stop) {
  ReportOptions options;
  options.stop = std::move(stop);
  options.openExcel = hooks.exportOptions.openExcel;
  options.showProcess = hooks.exportOptions.showProcess;
  options.desktop = hooks.exportOptions.desktop;
  return options;
}

// The reports show their own failure, as the window's reports do.
void noteReport(DataModule& module, QueryRunResult& result, ReportResult report) {
  if (!report.produced && !report.message.empty()) {
    result.message = report.message;
    module.messages().showMessage(report.message);
  }
  result.report = std::move(report);
}

std::string withoutAt(const std::string& code) {
  return !code.empty() && code[0] == '@' ? code.substr(1) : code;
}

// Query names become file names in "Exports": characters that a file name
// cannot hold (on any of the systems the files travel to) become '-', so a
// name never reaches another folder.
std::string exportFileName(const std::string& nome) {
  std::string name = nome;
  for (char& c : name)
    if (c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' ||
        c == '>' || c == '|' || c == '\0')
      c = '-';
  return name + ".TXT";
}

std::string defaultExport(DataModule& module, QueryRunHooks& hooks, QueryRunResult& result,
                          const std::string& sql, const std::string& fileName, std::stop_token stop) {
  SilentExportObserver silent;
  ExportObserver& observer = hooks.exportObserver ? *hooks.exportObserver : silent;
  ExportOptions options = hooks.exportOptions;
  options.stop = std::move(stop);
  result.exported = Export_Excel(module, sql, fileName, observer, options);
  return result.exported->status;
}

// Steps shared by the query window's run and the rerun: validation,
// parameters, output. Errors propagate to the caller.
void runEntry(DataModule& module, const RunFields& fields, const std::string& nome,
              QueryRunHooks& hooks, QueryRunResult& result, std::stop_token stop) {
  MessageSink& messages = module.messages();
  if (!fields.sqlVal.empty()) {
    // The validation SQL runs as stored: its markers are not filled.
    const QueryResult rows = module.session().query(fields.sqlVal);
    throwIfStopped(stop);
    if (!rows.rows.empty() && hooks.confirmValidation && !hooks.confirmValidation(rows)) {
      result.outcome = RunOutcome::ValidationCancelled;
      return;
    }
  }

  std::string sql = fields.sql1;
  if (hasParameters(sql)) {
    ParametroConsulta dialog;
    dialog.sql_consulta = sql;
    dialog.show();
    const ParameterDialogResult how =
        hooks.fillParameters ? hooks.fillParameters(dialog) : ParameterDialogResult::Close;
    dialog.finish(how);
    sql = dialog.sql_consulta;
  }
  result.sql = sql;
  throwIfStopped(stop);

  if (!fields.modelo.empty()) {
    result.outcome = RunOutcome::ModelReport;
    SilentExportObserver silent;
    ExportObserver& observer = hooks.exportObserver ? *hooks.exportObserver : silent;
    if (hooks.GeraPlanilhaModelo)
      hooks.GeraPlanilhaModelo(sql, nome, fields.modelo, "", false);
    else
      noteReport(module, result,
                 GeraPlanilhaModelo(module, sql, nome, fields.modelo, "", false, fields.entry, observer,
                                    reportOptions(hooks, stop)));
    return;
  }
  if (!fields.funcao.empty()) {
    result.outcome = RunOutcome::FunctionReport;
    SilentExportObserver silent;
    ExportObserver& observer = hooks.exportObserver ? *hooks.exportObserver : silent;
    if (hooks.ExecutaFuncaoConsulta)
      hooks.ExecutaFuncaoConsulta(fields.funcao, sql);
    else
      noteReport(module, result, ExecutaFuncaoConsulta(module, fields.funcao, sql, observer, reportOptions(hooks, stop)));
    return;
  }
  if (sql.empty()) {
    result.outcome = RunOutcome::MissingParameters;
    messages.showMessage(kMissingParametersMessage);
    return;
  }
  const std::string fileName = exportFileName(nome);
  const std::string status = hooks.exportResult ? hooks.exportResult(sql, fileName)
                                                : defaultExport(module, hooks, result, sql, fileName, stop);
  if (status == kExportOk) {
    result.outcome = RunOutcome::Exported;
  } else {
    result.outcome = RunOutcome::ExportMessage;
    result.message = status;
    messages.showMessage(status);
  }
}

// Runs the steps and turns a failure into the message the user sees: the
// database's own text for a refused statement.
void runGuarded(DataModule& module, const RunFields& fields, const std::string& nome,
                QueryRunHooks& hooks, QueryRunResult& result) {
  try {
    // The run's statements go through an attachment of its own, which a
    // stop interrupts.
    const DatabaseBorrow borrow = module.borrow(kQueryRunHolder, hooks.stop);
    throwIfStopped(borrow.stopToken());
    runEntry(module, fields, nome, hooks, result, borrow.stopToken());
  } catch (const KalvixError& e) {
    if (isStop(e)) {
      result.outcome = RunOutcome::Stopped;
      result.message = kStoppedMessage;
      return;
    }
    result.outcome = RunOutcome::Failed;
    result.message = e.kind() == ErrorKind::Database ? e.message() : describe(e);
    module.messages().showMessage(result.message);
  }
}

}  // namespace

QueryRunResult ExecutaConsulta(DataModule& module, Catalogue& catalogue,
                               const std::string& groupCode, const std::string& nome,
                               QueryRunHooks& hooks) {
  QueryRunResult result;
  if (nome.empty() || nome == kSelectionPlaceholder) {
    module.messages().showMessage(kSelectQueryMessage);
    return result;
  }
  // Logged before anything can stop the run; a stop by the user takes the
  // entry back, so that a run that did not happen leaves no trace.
  const auto before = loadRecentQueries(module.folder().file(DataFolder::kTopConsultas));
  module.ControleConsultas(withoutAt(groupCode), nome);

  result.found = catalogue.locate(groupCode, nome);
  if (!result.found) module.messages().showMessage(kQueryNotFoundMessage);
  runGuarded(module, fieldsOf(result.found ? catalogue.current() : nullptr), nome, hooks, result);
  if (result.outcome == RunOutcome::Stopped) module.restoreRecentQueries(before);
  return result;
}

RerunResult rerunRecentQuery(DataModule& module, Catalogue& catalogue, const std::string& idSG,
                             QueryRunHooks& hooks) {
  RerunResult rerun;
  const auto file = module.folder().file(DataFolder::kTopConsultas);
  std::string layout;
  std::string consulta;
  for (const auto& entry : loadRecentQueries(file))
    if (entry.consulta == idSG) {
      rerun.inRecentList = true;
      layout = entry.layout;
      consulta = entry.consulta;
    }

  if (rerun.inRecentList) {
    catalogue.load(module.folder(), module.messages());
    rerun.run.found = catalogue.locate("@" + layout, idSG);
    if (!rerun.run.found) module.messages().showMessage(kQueryNotFoundMessage);
    runGuarded(module, fieldsOf(rerun.run.found ? catalogue.current() : nullptr), consulta, hooks,
               rerun.run);
  }

  // Unlike the window's run, the list moves only now, whatever happened,
  // but for a run the user stopped.
  if (rerun.run.outcome != RunOutcome::Stopped) module.ControleConsultas(layout, idSG);
  const auto names = recentNames(loadRecentQueries(file));
  rerun.idSG = names.empty() ? std::string{} : names.front();
  return rerun;
}

}  // namespace kalvix
