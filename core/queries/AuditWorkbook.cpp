/*
 * Fills an XLSX workbook with the results of an audit run. writeFindings streams each check's
 * cursor into one or more sheets and records the row count and total in the check's outcome.
 * writeSummary then turns the collected outcomes into the "Resumo" sheet, with links to the
 * finding sheets, so it has to run after the checks. AuditStyles registers the cell formats once
 * per workbook, and AuditSheetNames is the shared register that keeps later sheets from reusing a
 * name.
 */
#include "core/queries/AuditWorkbook.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "core/common/Encoding.h"
#include "core/app/DataModule.h"
#include "core/export/WorkbookWriter.h"
#include "core/export/XlsxWriter.h"
#include "core/queries/QueryParameters.h"
#include "core/queries/TextFold.h"

namespace kalvix {

namespace {

// The most rows an XLSX sheet can hold, header included, which leaves 1048575 rows of findings per
// sheet.
constexpr std::uint32_t kRowLimit = 1048576;
constexpr std::size_t kWidthSampleRows = 1000;

// Counts characters by skipping UTF-8 continuation bytes (10xxxxxx): "Início" is 7 bytes but
// counts as 6. Column widths would come out too wide for accented text if bytes were counted.
std::size_t utf8Length(std::string_view text) {
  std::size_t n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

// Quotes a sheet name for use in a cell reference, where an apostrophe inside the name must be
// doubled: D'Or becomes 'D''Or'. Without the quotes a name with spaces or parentheses, such as "X
// (2)", would not form a valid reference.
std::string quotedSheet(const std::string& name) {
  std::string out = "'";
  for (char c : name) {
    out.push_back(c);
    if (c == '\'') out.push_back('\'');
  }
  return out + "'";
}

// The files imported for the CNPJ: the opening record of each SPED or
// SINTEGRA file with its batch and, when the journal has it, where it came
// from. XML documents have no such record and are not listed.
void writeImportedFiles(DataModule& module, XlsxWriter& xlsx, const AuditStyles& styles, const AuditCase& auditCase,
                        std::uint32_t& row) {
  // `row` is the last row used, on entry and on return. Each write increments it first, so the
  // caller can go on counting from it.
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
    // A layout whose table is absent from this database is skipped, since selecting from it would
    // fail.
    if (std::find(tables.begin(), tables.end(), table) == tables.end()) continue;
    // Result columns are 0 batch, 1 and 2 the period, 3 source, 4 import time. Without the journal
    // two typed NULLs take places 3 and 4, so the reading loop is the same in both cases. The LEFT
    // JOIN keeps files that have no journal line.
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
    // sql_consulta is read again only after finish(), once the CNPJ has been given for the marker.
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

}  // namespace

AuditStyles::AuditStyles(XlsxWriter& xlsx)
    : text(xlsx.textStyle()),
      bold(xlsx.style({"@", true})),
      date(xlsx.style({"dd/mm/yyyy", false})),
      timestamp(xlsx.style({"dd/mm/yyyy hh:mm:ss", false})),
      amount(xlsx.style({"#,##0.00", false})) {}

// Reserves the summary's name up front, because that sheet is written last and a check of the same
// name would otherwise take it first.
AuditSheetNames::AuditSheetNames() { taken_.insert(upperText(kSummarySheetName)); }

// Tries the plain name, then " (2)", " (3)" and so on, until the upper-cased form is new to
// taken_. The name returned is thereby reserved, so asking twice for the same text gives two
// different names.
std::string AuditSheetNames::unique(const std::string& wanted) {
  const std::string base = sheetNameFrom(wanted);
  for (int n = 1;; ++n) {
    const std::string suffix = n == 1 ? std::string{} : " (" + std::to_string(n) + ")";
    // The base is cut to make room for the suffix: with a limit of 31, " (2)" takes 4 and leaves
    // 27 characters. The suffix is plain ASCII, so its byte size is its character count. Cutting
    // can expose a trailing apostrophe or space, hence the trimming afterwards.
    std::string name(firstUtf8Characters(base, kSheetNameLimit - suffix.size()));
    while (!name.empty() && (name.back() == '\'' || name.back() == ' ')) name.pop_back();
    name += suffix;
    if (taken_.insert(upperText(name)).second) return name;
  }
}



// One check's rows into sheets of their own (further sheets past the row
// limit). The first row is already fetched.
void writeFindings(XlsxWriter& xlsx, const AuditStyles& styles, Cursor& cursor, const std::string& firstSheet,
                   AuditSheetNames& names, const AuditPackCheck& check, std::size_t index,
                   AuditCheckOutcome& outcome, AuditObserver& observer, const AuditRunOptions& options,
                   bool& stopped) {
  // Finds the column to sum. Only the column's name is folded here, so check.totalColumn must
  // already be in upper case, and a column that is not numeric is passed over. If several columns
  // match, the last one counts.
  const auto& columns = cursor.columns();
  std::optional<std::size_t> totalAt;
  for (std::size_t c = 0; c < columns.size(); ++c)
    if (!check.totalColumn.empty() && upperText(columns[c].name) == check.totalColumn && columns[c].numeric())
      totalAt = c;
  // Set to zero only when there is a column to sum, so the summary can tell a total of 0 from a
  // check that has no total.
  if (totalAt) outcome.total = 0.0;

  std::uint32_t row = 0;
  std::size_t sheetNumber = 0;
  // Opens the next sheet and writes its header as row 1. The first sheet uses firstSheet as given,
  // without registering it in `names`; only the continuation sheets go through unique(). Resetting
  // `row` also restarts the width sampling for the new sheet.
  auto beginSheet = [&] {
    ++sheetNumber;
    XlsxSheetSetup setup;
    setup.name = sheetNumber == 1 ? firstSheet : names.unique(firstSheet);
    setup.columns = std::min(columns.size(), std::size_t{16384});
    setup.frozenHeader = true;
    setup.autoFilter = true;
    // Header plus 1000 data rows; the `measuring` test below uses the same bound and must change
    // with it.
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
  // The loop tests at the end because the cursor already stands on the first row; calling next()
  // first would lose it.
  do {
    if (options.stop.stop_requested()) {
      stopped = true;
      return;
    }
    // With row at 1048576 the next row would not fit, so a new sheet begins and this record lands
    // in its row 2.
    if (row + 1 > kRowLimit) beginSheet();
    xlsx.row(++row);
    const bool measuring = row <= kWidthSampleRows + 1;
    // 16384 is the column limit of an XLSX sheet. Columns past it are left out, as they are in the
    // header.
    for (std::size_t c = 0; c < columns.size() && c < 16384; ++c) {
      // A null leaves the cell blank and takes no part in the total or the width.
      if (cursor.isNull(c)) continue;
      switch (columns[c].kind) {
        case ColumnKind::Integer:
        case ColumnKind::Decimal:
        case ColumnKind::Float: {
          // The double serves the total and Float cells. Integer and Decimal cells are written
          // from their text, so digits a double cannot hold are kept. NaN and infinity have no
          // numeric form in a cell and go in as text.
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
          // When date() returns false the value is written as its text instead, so the cell is not
          // left empty.
          if (!xlsx.date(c, cursor.date(c), withTime, withTime ? styles.timestamp : styles.date))
            xlsx.text(c, shown, styles.text);
          break;
        }
        default:
          shown = cursor.text(c);
          xlsx.text(c, shown, styles.text);
          break;
      }
      // `shown` was set by the branch just taken, so the width follows the cursor's text and not
      // the cell format.
      if (measuring) xlsx.measure(c, utf8Length(shown));
    }
    ++outcome.findings;
    // A step of 0 turns progress off, and testing it first avoids a division by zero. With a step
    // of 500 the observer hears at 500, 1000, 1500; a remainder is not reported here.
    if (options.progressStep > 0 && outcome.findings % options.progressStep == 0)
      observer.rowsFetched(index, outcome.findings);
  } while (cursor.next());
  xlsx.endSheet();
}

void writeSummary(DataModule& module, XlsxWriter& xlsx, const AuditStyles& styles, const AuditPack& pack,
                  const AuditCase& auditCase, const std::string& generatedAt,
                  const std::vector<AuditCheckOutcome>& outcomes) {
  // Lays out three blocks from top to bottom: the case data, the imported files and one line per
  // check. The widths are fixed, and the first columns are shared by all three blocks.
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
  // The four pairs fill rows 1 to 4 and this increment leaves row 5 blank, so the imported files
  // start in row 6.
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
    // The count appears only for checks that ran, so a blank differs from 0, which means the check
    // ran and found nothing.
    if (outcome.status == AuditStatus::Run) xlsx.number(3, static_cast<double>(outcome.findings));
    if (outcome.total) xlsx.number(4, *outcome.total, styles.amount);
    // A check without a sheet gets neither name nor link. The link targets A1 of the sheet named
    // in the outcome, so that name must be the one the sheet was created with.
    if (!outcome.sheet.empty()) {
      xlsx.text(5, outcome.sheet, styles.text);
      xlsx.internalLink(5, quotedSheet(outcome.sheet) + "!A1");
    }
    if (!outcome.message.empty()) xlsx.text(6, outcome.message, styles.text);
    if (!outcome.description.empty()) xlsx.text(7, outcome.description, styles.text);
  }
  xlsx.endSheet();
  // Moves whichever sheet was written last, so no other sheet may be started between the summary
  // and this call.
  xlsx.moveLastSheetToFront();
}

}  // namespace kalvix
