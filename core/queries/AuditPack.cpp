// Running a pack: the checks one after another into one workbook, the
// summary sheet written last and shown first.

#include "core/queries/AuditPack.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <memory>
#include <set>

#include "core/common/Error.h"
#include "core/db/DataModule.h"
#include "core/export/ExportFile.h"
#include "core/export/ProbeStatement.h"
#include "core/export/WorkbookWriter.h"
#include "core/export/XlsxWriter.h"
#include "core/queries/QueryParameters.h"
#include "core/queries/TextFold.h"

namespace kalvix {

namespace {

constexpr std::uint32_t kRowLimit = 1048576;
constexpr std::size_t kWidthSampleRows = 1000;

std::string nowText() {
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%d/%m/%Y %H:%M:%S", &local);
  return buffer;
}

std::size_t utf8Length(std::string_view text) {
  std::size_t n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

// Sheet names: valid characters, at most 31 characters, unique without
// regard to case (as the spreadsheet compares them).
class SheetNames {
 public:
  SheetNames() { taken_.insert(upperText(kSummarySheetName)); }
  std::string unique(const std::string& wanted) {
    const std::string base = sheetNameFrom(wanted);
    for (int n = 1;; ++n) {
      const std::string suffix = n == 1 ? std::string{} : " (" + std::to_string(n) + ")";
      std::string name(firstUtf8Characters(base, kSheetNameLimit - suffix.size()));
      while (!name.empty() && (name.back() == '\'' || name.back() == ' ')) name.pop_back();
      name += suffix;
      if (taken_.insert(upperText(name)).second) return name;
    }
  }

 private:
  std::set<std::string> taken_;
};

std::string quotedSheet(const std::string& name) {
  std::string out = "'";
  for (char c : name) {
    out.push_back(c);
    if (c == '\'') out.push_back('\'');
  }
  return out + "'";
}

// The check's SQL with every marker filled. A marker without any value
// leaves `missing` saying so (the check cannot run, as with missing data);
// a value the marker refuses throws KalvixError(Input).
std::string filledSql(const CatalogueEntry& entry, const AuditPack& pack, const AuditPackCheck& check,
                      const std::map<std::string, std::string>& overrides,
                      const std::map<std::string, std::string>& fromCase, std::string& missing) {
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

struct Styles {
  int text = 0, bold = 0, date = 0, timestamp = 0, amount = 0;
};

// One check's rows into sheets of their own (further sheets past the row
// limit). The first row is already fetched.
void writeFindings(XlsxWriter& xlsx, const Styles& styles, Cursor& cursor, const std::string& firstSheet,
                   SheetNames& names, const AuditPackCheck& check, std::size_t index,
                   AuditCheckOutcome& outcome, AuditObserver& observer, const AuditRunOptions& options,
                   bool& stopped) {
  const auto& columns = cursor.columns();
  std::optional<std::size_t> totalAt;
  for (std::size_t c = 0; c < columns.size(); ++c)
    if (!check.totalColumn.empty() && upperText(columns[c].name) == check.totalColumn && columns[c].numeric())
      totalAt = c;
  if (totalAt) outcome.total = 0.0;

  std::uint32_t row = 0;
  std::size_t sheetNumber = 0;
  auto beginSheet = [&] {
    ++sheetNumber;
    XlsxSheetSetup setup;
    setup.name = sheetNumber == 1 ? firstSheet : names.unique(firstSheet);
    setup.columns = std::min(columns.size(), std::size_t{16384});
    setup.frozenHeader = true;
    setup.autoFilter = true;
    setup.fitRows = kWidthSampleRows + 1;
    xlsx.beginSheet(setup);
    row = 1;
    xlsx.row(1);
    for (std::size_t c = 0; c < setup.columns; ++c) {
      xlsx.text(c, columns[c].name, styles.bold);
      xlsx.measure(c, utf8Length(columns[c].name));
    }
  };
  beginSheet();
  std::string shown;
  do {
    if (options.stop.stop_requested()) {
      stopped = true;
      return;
    }
    if (row + 1 > kRowLimit) beginSheet();
    xlsx.row(++row);
    const bool measuring = row <= kWidthSampleRows + 1;
    for (std::size_t c = 0; c < columns.size() && c < 16384; ++c) {
      if (cursor.isNull(c)) continue;
      switch (columns[c].kind) {
        case ColumnKind::Integer:
        case ColumnKind::Decimal:
        case ColumnKind::Float: {
          const double value = cursor.number(c);
          if (totalAt && *totalAt == c) *outcome.total += value;
          shown = cursor.text(c);
          // Exact decimals go in their own digits, as the plain export writes them.
          if (columns[c].kind == ColumnKind::Float && !std::isfinite(value))
            xlsx.text(c, shown, styles.text);
          else if (columns[c].kind == ColumnKind::Float)
            xlsx.number(c, value);
          else
            xlsx.numberText(c, shown);
          break;
        }
        case ColumnKind::Date:
        case ColumnKind::Timestamp: {
          const bool withTime = columns[c].kind == ColumnKind::Timestamp;
          shown = cursor.text(c);
          if (!xlsx.date(c, cursor.date(c), withTime, withTime ? styles.timestamp : styles.date))
            xlsx.text(c, shown, styles.text);
          break;
        }
        default:
          shown = cursor.text(c);
          xlsx.text(c, shown, styles.text);
          break;
      }
      if (measuring) xlsx.measure(c, utf8Length(shown));
    }
    ++outcome.findings;
    if (options.progressStep > 0 && outcome.findings % options.progressStep == 0)
      observer.rowsFetched(index, outcome.findings);
  } while (cursor.next());
  xlsx.endSheet();
}

// The files imported for the CNPJ: the opening record of each SPED or
// SINTEGRA file with its batch and, when the journal has it, where it came
// from. XML documents have no such record and are not listed.
void writeImportedFiles(DataModule& module, XlsxWriter& xlsx, const Styles& styles, const AuditCase& auditCase,
                        std::uint32_t& row) {
  Session& session = module.session();
  const auto tables = session.tableNames();
  const bool journal = std::find(tables.begin(), tables.end(), "IMPORT_JOURNAL") != tables.end();
  xlsx.row(++row);
  xlsx.text(0, "Arquivos importados", styles.bold);
  xlsx.row(++row);
  const char* headers[] = {"Lote", "Layout", "Arquivo", "Início", "Fim", "Importado em"};
  for (std::size_t c = 0; c < 6; ++c) xlsx.text(c, headers[c], styles.bold);
  struct Opening {
    const char* layout;
    const char* table;
    const char* period;  // first and last day of the file
  };
  static constexpr Opening openings[] = {
      {"EFD", "EFD_0000", "T.DT_INI, T.DT_FIN"},
      {"EPC", "EPC_0000", "T.DT_INI, T.DT_FIN"},
      {"ECD", "ECD_0000", "T.DT_INI, T.DT_FIN"},
      {"ECF", "ECF_0000", "T.DT_INI, T.DT_FIN"},
      {"SINTEGRA", "SINTEGRA_10", "T.DT_INICIAL, T.DT_FINAL"},
  };
  for (const auto& [layout, tableName, period] : openings) {
    const std::string table = tableName;
    if (std::find(tables.begin(), tables.end(), table) == tables.end()) continue;
    ParametroConsulta dialog;
    dialog.sql_consulta =
        "SELECT T.LOTE_IMPORT, " + std::string(period) +
        std::string(journal ? ", J.SOURCE, J.STARTED FROM " + table +
                                  " T LEFT JOIN IMPORT_JOURNAL J ON J.BATCH = T.LOTE_IMPORT"
                            : ", CAST(NULL AS VARCHAR(1)), CAST(NULL AS TIMESTAMP) FROM " + table + " T") +
        " WHERE T.CNPJ = '{|CNPJ|}' ORDER BY T.LOTE_IMPORT";
    dialog.show();
    dialog.setValue("CNPJ", auditCase.cnpj);
    dialog.finish(ParameterDialogResult::Continue);
    auto cursor = session.openCursor(dialog.sql_consulta);
    while (cursor->next()) {
      xlsx.row(++row);
      xlsx.number(0, static_cast<double>(cursor->integer(0)));
      xlsx.text(1, layout, styles.text);
      xlsx.text(2, cursor->text(3), styles.text);
      xlsx.text(3, cursor->text(1), styles.text);
      xlsx.text(4, cursor->text(2), styles.text);
      if (!cursor->isNull(4)) xlsx.date(5, cursor->date(4), true, styles.timestamp);
    }
  }
}

void writeSummary(DataModule& module, XlsxWriter& xlsx, const Styles& styles, const AuditPack& pack,
                  const AuditCase& auditCase, const std::string& generatedAt,
                  const std::vector<AuditCheckOutcome>& outcomes) {
  XlsxSheetSetup setup;
  setup.name = kSummarySheetName;
  setup.columns = 8;
  setup.selected = true;
  setup.widths = {{0, 22}, {1, 60}, {2, 12}, {3, 10}, {4, 16}, {5, 32}, {6, 60}, {7, 80}};
  xlsx.beginSheet(setup);
  const auto values = caseValues(auditCase);
  std::uint32_t row = 0;
  auto pair = [&](const char* caption, const std::string& value) {
    xlsx.row(++row);
    xlsx.text(0, caption, styles.bold);
    xlsx.text(1, value, styles.text);
  };
  pair("Pacote", pack.name);
  pair("CNPJ", auditCase.cnpj);
  pair("Período", values.at("MES_INICIAL") + " a " + values.at("MES_FINAL"));
  pair("Gerado em", generatedAt);
  ++row;
  writeImportedFiles(module, xlsx, styles, auditCase, row);
  ++row;
  xlsx.row(++row);
  xlsx.text(0, "Consultas", styles.bold);
  xlsx.row(++row);
  const char* headers[] = {"Grupo", "Consulta", "Situação", "Achados", "Valor total", "Planilha", "Observação",
                           "Descrição"};
  for (std::size_t c = 0; c < 8; ++c) xlsx.text(c, headers[c], styles.bold);
  for (const auto& outcome : outcomes) {
    xlsx.row(++row);
    xlsx.text(0, outcome.layout, styles.text);
    xlsx.text(1, outcome.consulta, styles.text);
    xlsx.text(2, auditStatusText(outcome.status), styles.text);
    if (outcome.status == AuditStatus::Run) xlsx.number(3, static_cast<double>(outcome.findings));
    if (outcome.total) xlsx.number(4, *outcome.total, styles.amount);
    if (!outcome.sheet.empty()) {
      xlsx.text(5, outcome.sheet, styles.text);
      xlsx.internalLink(5, quotedSheet(outcome.sheet) + "!A1");
    }
    if (!outcome.message.empty()) xlsx.text(6, outcome.message, styles.text);
    if (!outcome.description.empty()) xlsx.text(7, outcome.description, styles.text);
  }
  xlsx.endSheet();
  xlsx.moveLastSheetToFront();
}

}  // namespace

std::filesystem::path auditWorkbookPath(const std::filesystem::path& exports, const AuditPack& pack,
                                        const AuditCase& c) {
  const auto values = caseValues(c);
  auto compact = [](std::string month) {  // "01/2024" -> "2024-01"
    return month.substr(3) + "-" + month.substr(0, 2);
  };
  return exports / ("Auditoria " + pack.file.stem().string() + " " + c.cnpj + " " +
                    compact(values.at("MES_INICIAL")) + " a " + compact(values.at("MES_FINAL")) + ".xlsx");
}

AuditPackResult runAuditPack(DataModule& module, const Catalogue& catalogue, const AuditPack& pack,
                             const AuditCase& auditCase, AuditObserver& observer,
                             const AuditRunOptions& options) {
  AuditPackResult result;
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
    ~Cleanup() {
      if (keep) return;
      writer.reset();
      std::error_code ignored;
      std::filesystem::remove(file, ignored);
    }
  } cleanup{xlsx, temporary};

  Styles styles;
  styles.text = xlsx->textStyle();
  styles.bold = xlsx->style({"@", true});
  styles.date = xlsx->style({"dd/mm/yyyy", false});
  styles.timestamp = xlsx->style({"dd/mm/yyyy hh:mm:ss", false});
  styles.amount = xlsx->style({"#,##0.00", false});

  SheetNames names;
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
        std::optional<QueryResult> validation;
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
          if (cursor && cursor->next()) {
            outcome.sheet = names.unique(check.consulta);
            bool stopped = false;
            try {
              writeFindings(*xlsx, styles, *cursor, outcome.sheet, names, check, i + 1, outcome, observer,
                            options, stopped);
            } catch (const KalvixError& e) {
              // The sheet holds what came before the failure.
              if (e.kind() != ErrorKind::Database) throw;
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

  writeSummary(module, *xlsx, styles, pack, auditCase, generatedAt, result.checks);
  xlsx->commit();
  xlsx.reset();
  replaceWithFinished(temporary, finalPath);
  cleanup.keep = true;
  result.workbook = finalPath;
  return result;
}

}  // namespace kalvix
