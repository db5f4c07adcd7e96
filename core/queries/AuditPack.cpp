// Running a pack: each check validated, filled and run in turn, its rows
// into the case workbook (AuditWorkbook), which takes its name only once
// complete.

#include "core/queries/AuditPack.h"

#include <algorithm>
#include <ctime>
#include <memory>

#include "core/common/Error.h"
#include "core/common/Stop.h"
#include "core/app/DataModule.h"
#include "core/export/ExportFile.h"
#include "core/export/ProbeStatement.h"
#include "core/export/XlsxWriter.h"
#include "core/queries/AuditWorkbook.h"
#include "core/queries/QueryParameters.h"
#include "core/queries/TextFold.h"

namespace kalvix {

namespace {

// Uses the POSIX localtime_r, which fills the caller's own struct instead of a buffer shared
// between threads. The text, such as "05/02/2024 14:30:00", takes 19 characters, well within the
// buffer.
std::string nowText() {
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%d/%m/%Y %H:%M:%S", &local);
  return buffer;
}

// The check's SQL with every marker filled. A marker without any value
// leaves `missing` saying so (the check cannot run, as with missing data);
// a value the marker refuses throws KalvixError(Input).
std::string filledSql(const CatalogueEntry& entry, const AuditPack& pack, const AuditPackCheck& check,
                      const std::map<std::string, std::string>& overrides,
                      const std::map<std::string, std::string>& fromCase, std::string& missing) {
  // The parameter code of the query window is driven here without a user: show() has to come first
  // because rows() is read after it, and finish() leaves the filled statement in sql_consulta.
  ParametroConsulta dialog;
  dialog.sql_consulta = entry.sql1;
  dialog.show();
  auto lookup = [](const std::vector<std::pair<std::string, std::string>>& list,
                   const std::string& name) -> std::optional<std::string> {
    for (const auto& [n, v] : list)
      if (n == name) return v;
    return std::nullopt;
  };
  for (auto& row : dialog.rows()) {
    std::optional<std::string> value;
    // The first source that knows the name wins, even when its value is empty: overrides, then the
    // check's line, then the pack, then the case value with the marker's own name. A marker called
    // MES_INICIAL is therefore filled without any line in the pack.
    if (const auto o = overrides.find(row.name); o != overrides.end()) value = o->second;
    if (!value) value = lookup(check.params, row.name);
    if (!value) value = lookup(pack.params, row.name);
    if (!value)
      if (const auto c = fromCase.find(row.name); c != fromCase.end()) value = c->second;
    if (!value) {
      missing = "O parâmetro " + row.name + " não tem valor: informe-o com --param " + row.name +
                "=VALOR ou no pacote.";
      return {};
    }
    // "$NAME" takes the case's value.
    if (value->size() > 1 && value->front() == '$') {
      // The "$" is cut off and the rest looked up once, so "$CNPJ" becomes the case's digits. This
      // applies to overrides too, while a lone "$" stays as it is. An unknown name throws instead
      // of setting `missing`, so runAuditPack reports the check as failed, not skipped.
      const auto c = fromCase.find(value->substr(1));
      if (c == fromCase.end())
        throw KalvixError(ErrorKind::Input,
                          "O parâmetro " + row.name + " usa " + *value + ", que o caso não conhece.", {},
                          "Use $CNPJ, $MES_INICIAL, $MES_FINAL, $DATA_INICIAL, $DATA_FINAL ou $DATA_ANTERIOR.");
      value = c->second;
    }
    row.value = *value;
  }
  dialog.finish(ParameterDialogResult::Continue);
  return dialog.sql_consulta;
}

// The validation's rows as one text: every value of every row.
std::string validationWords(const QueryResult& rows) {
  // Null and empty values are left out before the separator is added, so rows ("Falta", null) and
  // ("", "E100") give "Falta E100". If nothing remains, a fixed sentence is returned, so a skipped
  // check still has a message.
  std::string words;
  for (const auto& row : rows.rows)
    for (const auto& value : row) {
      if (!value || value->empty()) continue;
      if (!words.empty()) words += " ";
      words += *value;
    }
  return words.empty() ? std::string("A validação da consulta encontrou pendências.") : words;
}

std::string errorText(const KalvixError& e) {
  return e.kind() == ErrorKind::Database ? e.message() : describe(e);
}

}  // namespace

// The name depends only on the pack's file stem, the CNPJ and the period, so repeating a run for
// the same case leads to the same path. For efd.pack from 01/2024 to 03/2024 it ends in "2024-01 a
// 2024-03.xlsx".
std::filesystem::path auditWorkbookPath(const std::filesystem::path& exports, const AuditPack& pack,
                                        const AuditCase& c) {
  const auto values = caseValues(c);
  auto compact = [](std::string month) {  // "01/2024" -> "2024-01"
    // Relies on caseValues padding the month to two digits, which puts the year at position 3. The
    // slash has to go because it would act as a folder separator in the path.
    return month.substr(3) + "-" + month.substr(0, 2);
  };
  return exports / ("Auditoria " + pack.file.stem().string() + " " + c.cnpj + " " +
                    compact(values.at("MES_INICIAL")) + " a " + compact(values.at("MES_FINAL")) + ".xlsx");
}

AuditPackResult runAuditPack(DataModule& module, const Catalogue& catalogue, const AuditPack& pack,
                             const AuditCase& auditCase, AuditObserver& observer,
                             const AuditRunOptions& callerOptions) {
  AuditPackResult result;
  // The checks run on an attachment of their own; a stop interrupts the
  // statement running and is seen between checks and while rows are fetched.
  const DatabaseBorrow borrow = module.borrow(kAuditPackHolder, callerOptions.stop);
  AuditRunOptions options = callerOptions;
  // From here on the borrow's token is the one consulted, also by writeFindings through `options`.
  // The caller's own token was handed to borrow() above.
  options.stop = borrow.stopToken();
  const std::filesystem::path finalPath =
      options.workbook.empty() ? auditWorkbookPath(module.folder().exports(), pack, auditCase) : options.workbook;
  std::error_code ec;
  std::filesystem::create_directories(finalPath.parent_path(), ec);
  const std::filesystem::path temporary = temporaryPathFor(finalPath);
  const std::string generatedAt = options.generatedAt.empty() ? nowText() : options.generatedAt;
  const auto fromCase = caseValues(auditCase);

  auto xlsx = std::make_unique<XlsxWriter>(temporary);
  // Whatever leaves early (a stop, a failed write) takes the temporary file with it.
  struct Cleanup {
    std::unique_ptr<XlsxWriter>& writer;
    const std::filesystem::path& file;
    bool keep = false;
    // `cleanup` is declared after `xlsx` and `temporary`, so it is destroyed before them and its
    // references are still valid. The writer is released before the file it writes is removed, and
    // the error code keeps a failed removal from throwing inside a destructor.
    ~Cleanup() {
      if (keep) return;
      writer.reset();
      std::error_code ignored;
      std::filesystem::remove(file, ignored);
    }
  } cleanup{xlsx, temporary};

  const AuditStyles styles(*xlsx);
  AuditSheetNames names;
  const std::size_t count = pack.checks.size();
  for (std::size_t i = 0; i < count; ++i) {
    if (options.stop.stop_requested()) {
      result.stopped = true;
      return result;
    }
    const AuditPackCheck& check = pack.checks[i];
    observer.checkStarted(i + 1, count, check);
    AuditCheckOutcome outcome;
    outcome.layout = check.layout;
    outcome.consulta = check.consulta;
    const auto& entries = catalogue.entries();
    // Both the group code, with its "@", and the entry name must match exactly; the first such
    // entry is taken.
    const auto entry = std::find_if(entries.begin(), entries.end(), [&](const CatalogueEntry& e) {
      return e.Layout == check.layout && e.Consulta == check.consulta;
    });
    try {
      if (entry == entries.end()) {
        outcome.status = AuditStatus::Failed;
        outcome.message = "Consulta não localizada no catálogo.";
      } else if (!entry->modelo.empty() || !entry->funcao.empty()) {
        outcome.description = entry->Descricao;
        outcome.status = AuditStatus::Failed;
        outcome.message = "Relatório (modelo ou função) não entra em pacote.";
      } else {
        outcome.description = entry->Descricao;
        std::optional<QueryResult> validation;
        // The validation statement runs exactly as the catalogue has it, before any marker is
        // filled. Any row it returns means the check is skipped; no rows, or no validation at all,
        // lets the check go on.
        if (!entry->sqlVal.empty()) validation = module.session().query(entry->sqlVal);
        if (validation && !validation->rows.empty()) {
          outcome.status = AuditStatus::Skipped;
          outcome.message = validationWords(*validation);
        } else {
          std::string missing;
          const std::string filled = filledSql(*entry, pack, check, options.overrides, fromCase, missing);
          std::unique_ptr<Cursor> cursor;
          if (!missing.empty()) {
            outcome.status = AuditStatus::Skipped;
            outcome.message = missing;
          } else {
            cursor = module.session().openCursor(upperCaseStatement(filled));
          }
          // The first next() already stands on a row when writeFindings receives the cursor. A
          // check without rows gets no sheet and keeps the default status Run with zero findings.
          // A null cursor means a marker had no value.
          if (cursor && cursor->next()) {
            outcome.sheet = names.unique(check.consulta);
            bool stopped = false;
            try {
              writeFindings(*xlsx, styles, *cursor, outcome.sheet, names, check, i + 1, outcome, observer,
                            options, stopped);
            } catch (const KalvixError& e) {
              // The sheet holds what came before the failure.
              if (e.kind() != ErrorKind::Database) throw;
              // The exception left writeFindings midway, so the sheet is ended here before another
              // one is begun.
              xlsx->endSheet();
              outcome.status = AuditStatus::Failed;
              outcome.message = errorText(e) + " (planilha incompleta)";
            }
            if (stopped) {
              result.stopped = true;
              return result;
            }
          }
        }
      }
    } catch (const KalvixError& e) {
      // Tested before the other kinds so that an interrupted statement ends the run instead of
      // being listed as a failed check. The check under way is then neither reported to
      // checkFinished nor added to the result.
      if (isStop(e)) {
        result.stopped = true;
        return result;
      }
      // A write error concerns the workbook itself, so going on with the next check would be
      // pointless; it leaves the function and `cleanup` removes the temporary file.
      if (e.kind() == ErrorKind::Io) throw;
      outcome.status = AuditStatus::Failed;
      outcome.message = errorText(e);
    }
    // The observer must see the outcome before the next line moves it into the result.
    observer.checkFinished(i + 1, count, outcome);
    result.checks.push_back(std::move(outcome));
  }
  // Catches a stop that arrived during the last check, which the test at the top of the loop no
  // longer sees.
  if (options.stop.stop_requested()) {
    result.stopped = true;
    return result;
  }

  // The summary comes last because it needs the outcome of every check.
  writeSummary(module, *xlsx, styles, pack, auditCase, generatedAt, result.checks);
  xlsx->commit();
  // The writer is released before the rename. `keep` is set only after the rename succeeds, so if
  // replaceWithFinished throws, the temporary file is still removed.
  xlsx.reset();
  replaceWithFinished(temporary, finalPath);
  cleanup.keep = true;
  result.workbook = finalPath;
  return result;
}

}  // namespace kalvix
