// Running a pack: the case's scope read, each check validated, filled,
// narrowed to the case and run in turn, its rows into the case workbook
// (AuditWorkbook) and its text export, which take their names only once
// the whole pack is done.

#include "core/queries/AuditPack.h"

#include <algorithm>
#include <ctime>
#include <memory>

#include "core/common/Error.h"
#include "core/common/Stop.h"
#include "core/app/DataModule.h"
#include "core/export/ColumnTypes.h"
#include "core/export/ExportFile.h"
#include "core/export/ExportWriter.h"
#include "core/export/ProbeStatement.h"
#include "core/export/XlsxWriter.h"
#include "core/queries/AuditPackSql.h"
#include "core/queries/AuditWorkbook.h"
#include "core/queries/QueryParameters.h"
#include "core/queries/TextFold.h"

namespace kalvix {

namespace {

std::string nowText(const char* format) {
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, format, &local);
  return buffer;
}

// A check's name as a file name: characters no file name may hold (on any
// system the files travel to) become '-', and it stays well within the
// 255 bytes a name may take.
std::string fileNameOf(const std::string& name) {
  constexpr std::size_t kNameBytes = 180;
  std::string out;
  for (const char c : name) {
    const bool refused = std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos ||
                         static_cast<unsigned char>(c) < 0x20;
    out.push_back(refused ? '-' : c);
  }
  if (out.size() > kNameBytes) {
    std::size_t cut = kNameBytes;
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;  // not inside a character
    out.resize(cut);
  }
  return out;
}

// Tables of the layouts whose files make up a case, and of the electronic
// documents.
bool isRegisterTable(const std::string& table) {
  for (const char* prefix : {"EFD_", "EPC_", "ECD_", "ECF_", "SINTEGRA_"})
    if (table.rfind(prefix, 0) == 0) return true;
  return false;
}
bool isDocumentTable(const std::string& table) { return table.rfind("NFE_", 0) == 0 || table.rfind("CTE_", 0) == 0; }

AuditCheckScope scopeOf(const RestrictedStatement& statement) {
  if (statement.unsure) return AuditCheckScope::Whole;
  const bool registers = std::any_of(statement.read.begin(), statement.read.end(), isRegisterTable);
  const bool documents = std::any_of(statement.read.begin(), statement.read.end(), isDocumentTable);
  if (registers) return documents ? AuditCheckScope::CaseAndDocuments : AuditCheckScope::Case;
  return documents ? AuditCheckScope::Documents : AuditCheckScope::Whole;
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

[[noreturn]] void folderFailure(const std::filesystem::path& folder, const std::error_code& ec);

// Makes the temporary folder of a folder name not yet taken (the name, or
// the name with " (2)", " (3)"...), so that two runs never share one; returns
// the final name.
std::filesystem::path claimFolder(const std::filesystem::path& wanted) {
  for (int n = 1;; ++n) {
    const std::filesystem::path folder =
        n == 1 ? wanted : wanted.parent_path() / (wanted.filename().string() + " (" + std::to_string(n) + ")");
    std::error_code ec;
    if (std::filesystem::exists(folder, ec)) continue;
    if (std::filesystem::create_directory(temporaryPathFor(folder), ec)) return folder;
    if (ec) folderFailure(folder, ec);
  }
}

[[noreturn]] void folderFailure(const std::filesystem::path& folder, const std::error_code& ec) {
  throw KalvixError(ErrorKind::Io, "Não foi possível criar a pasta " + folder.string() + ": " + ec.message(),
                    {folder.string()}, "Verifique se há espaço e permissão de gravação em Exports.");
}

// Where the files of one check go and what it found.
struct CheckFiles {
  XlsxWriter& xlsx;
  const AuditStyles& styles;
  AuditSheetNames& names;
  std::filesystem::path textFolder;  // the run's temporary folder; empty: no text files
  std::filesystem::path finalFolder;
};

// Runs the check's statement into its sheet and text file. Sets `stopped`
// and returns early when the run is stopped; a statement that fails after
// some rows leaves them in the sheet and the check failed.
void runCheck(DataModule& module, const std::string& sql, const AuditPackCheck& check, std::size_t index,
              std::size_t count, CheckFiles& files, AuditCheckOutcome& outcome, AuditObserver& observer,
              const AuditRunOptions& options, bool& stopped) {
  const std::unique_ptr<Cursor> cursor = module.session().openCursor(sql);
  const std::vector<ColumnInfo> columns = cursor->columns();
  std::optional<std::size_t> totalAt;
  for (std::size_t c = 0; c < columns.size(); ++c)
    if (!check.totalColumn.empty() && upperText(columns[c].name) == check.totalColumn && columns[c].numeric())
      totalAt = c;
  const bool any = cursor->next();
  if (!any && files.textFolder.empty()) return;

  // Numbered as in the pack, so the files sort as the checks ran and a check
  // named twice gets two files.
  std::string number = std::to_string(index);
  if (number.size() < std::to_string(count).size() || number.size() < 2)
    number.insert(0, std::max(std::to_string(count).size(), std::size_t{2}) - number.size(), '0');
  const std::string fileName = number + " " + fileNameOf(check.consulta) + ".TXT";
  ExportWriterSetup setup;
  if (!files.textFolder.empty()) setup.textFile = files.textFolder / fileName;
  setup.columns = columns;
  setup.codes = columnTypeCodes(columns, true);
  AuditSheetSink* sheet = nullptr;
  if (any) {
    outcome.sheet = files.names.unique(check.consulta);
    setup.workbookSink = [&](const std::vector<std::string>& headers) {
      auto sink = std::make_unique<AuditSheetSink>(files.xlsx, files.styles, files.names, outcome.sheet, headers,
                                                   totalAt);
      sheet = sink.get();
      return sink;
    };
  }
  ExportWriter writer(std::move(setup));
  if (any) {
    try {
      do {
        if (options.stop.stop_requested()) {
          stopped = true;
          return;
        }
        writer.writeRow(*cursor);
        ++outcome.findings;
        if (options.progressStep > 0 && outcome.findings % options.progressStep == 0)
          observer.rowsFetched(index, outcome.findings);
      } while (cursor->next());
    } catch (const KalvixError& e) {
      if (e.kind() != ErrorKind::Database) throw;
      // The sheet keeps what came before the failure; the text file, like
      // a single run's, is not kept.
      sheet->close();
      outcome.status = AuditStatus::Failed;
      outcome.message = errorText(e) + " (planilha incompleta)";
      outcome.total = sheet->total();
      return;
    }
  }
  writer.commit();
  if (sheet) outcome.total = sheet->total();
  if (!files.textFolder.empty()) outcome.textFile = files.finalFolder / fileName;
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

std::filesystem::path auditTextFolderPath(const std::filesystem::path& workbook, const std::string& stamp) {
  return workbook.parent_path() / (workbook.stem().string() + " - textos " + stamp);
}

const char* auditCheckScopeText(AuditCheckScope scope) {
  switch (scope) {
    case AuditCheckScope::Case: return "Caso";
    case AuditCheckScope::CaseAndDocuments: return "Caso; NF-e/CT-e da base toda";
    case AuditCheckScope::Documents: return "NF-e/CT-e da base toda";
    case AuditCheckScope::Whole: return "Base toda";
  }
  return "";
}

AuditPackResult runAuditPack(DataModule& module, const Catalogue& catalogue, const AuditPack& pack,
                             const AuditCase& auditCase, AuditObserver& observer,
                             const AuditRunOptions& callerOptions) {
  AuditPackResult result;
  // The checks run on an attachment of their own; a stop interrupts the
  // statement running and is seen between checks and while rows are fetched.
  const DatabaseBorrow borrow = module.borrow(kAuditPackHolder, callerOptions.stop);
  AuditRunOptions options = callerOptions;
  options.stop = borrow.stopToken();
  if (options.stop.stop_requested()) {
    result.stopped = true;
    return result;
  }
  BatchFilter filter;
  try {
    result.scope = auditScopeOf(module, auditCase);
    if (result.scope.empty())
      throw KalvixError(ErrorKind::Input, result.scope.emptyReason(auditCase), {}, kEmptyCaseHint);
    filter = caseFilter(module, result.scope);
  } catch (const KalvixError& e) {
    if (!isStop(e)) throw;
    result.stopped = true;
    return result;
  }
  observer.scopeRead(result.scope);

  const std::filesystem::path finalPath =
      options.workbook.empty() ? auditWorkbookPath(module.folder().exports(), pack, auditCase) : options.workbook;
  std::error_code ec;
  std::filesystem::create_directories(finalPath.parent_path(), ec);
  const std::filesystem::path temporary = temporaryPathFor(finalPath);
  const std::string generatedAt = options.generatedAt.empty() ? nowText("%d/%m/%Y %H:%M:%S") : options.generatedAt;
  const auto fromCase = caseValues(auditCase);

  // The text files are written in a folder under a temporary name, which
  // takes its own name together with the workbook.
  std::filesystem::path finalFolder, temporaryFolder;
  if (options.writeTexts) {
    finalFolder = claimFolder(auditTextFolderPath(finalPath, nowText("%Y-%m-%d %H-%M-%S")));
    temporaryFolder = temporaryPathFor(finalFolder);
  }

  auto xlsx = std::make_unique<XlsxWriter>(temporary);
  // Whatever leaves early (a stop, a failed write) takes the temporary files with it.
  struct Cleanup {
    std::unique_ptr<XlsxWriter>& writer;
    const std::filesystem::path& file;
    const std::filesystem::path& folder;
    bool keep = false;
    ~Cleanup() {
      if (keep) return;
      writer.reset();
      std::error_code ignored;
      std::filesystem::remove(file, ignored);
      if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
    }
  } cleanup{xlsx, temporary, temporaryFolder};

  const AuditStyles styles(*xlsx);
  AuditSheetNames names;
  CheckFiles files{*xlsx, styles, names, temporaryFolder, finalFolder};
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
        // The validation reads the case too: a check whose data the case
        // lacks is skipped even where another taxpayer's data is stored.
        std::optional<QueryResult> validation;
        bool narrowed = false;
        if (!entry->sqlVal.empty()) {
          const RestrictedStatement statement = restrictToBatches(entry->sqlVal, filter);
          narrowed = !statement.restricted.empty() && result.scope.hasOutsideFiles();
          validation = module.session().query(statement.sql);
        }
        if (validation && !validation->rows.empty()) {
          outcome.status = AuditStatus::Skipped;
          // Said so, since the database may well hold such data of someone else.
          outcome.message = validationWords(*validation) + (narrowed ? " Contam só os arquivos do caso." : "");
        } else {
          std::string missing;
          const std::string filled = filledSql(*entry, pack, check, options.overrides, fromCase, missing);
          if (!missing.empty()) {
            outcome.status = AuditStatus::Skipped;
            outcome.message = missing;
          } else {
            const RestrictedStatement statement = restrictToBatches(upperCaseStatement(filled), filter);
            outcome.scope = scopeOf(statement);
            bool stopped = false;
            runCheck(module, statement.sql, check, i + 1, count, files, outcome, observer, options, stopped);
            if (stopped) {
              result.stopped = true;
              return result;
            }
          }
        }
      }
    } catch (const KalvixError& e) {
      if (isStop(e)) {
        result.stopped = true;
        return result;
      }
      if (e.kind() == ErrorKind::Io) throw;
      outcome.status = AuditStatus::Failed;
      outcome.message = errorText(e);
    }
    observer.checkFinished(i + 1, count, outcome);
    result.checks.push_back(std::move(outcome));
  }
  if (options.stop.stop_requested()) {
    result.stopped = true;
    return result;
  }

  writeSummary(*xlsx, styles, {pack, auditCase, result.scope, generatedAt, finalFolder.filename().string()},
               result.checks);
  xlsx->commit();
  xlsx.reset();
  if (options.writeTexts) {
    std::filesystem::rename(temporaryFolder, finalFolder, ec);
    if (ec) folderFailure(finalFolder, ec);
  }
  try {
    replaceWithFinished(temporary, finalPath);
  } catch (const KalvixError&) {
    // The text files stand for the workbook's run: without it they go too.
    if (options.writeTexts) std::filesystem::remove_all(finalFolder, ec);
    throw;
  }
  cleanup.keep = true;
  result.workbook = finalPath;
  result.textFolder = finalFolder;
  return result;
}

}  // namespace kalvix
