/*
 * Turns the outcomes of an audit pack into the sheets of one workbook. An AuditSheetSink writes
 * the rows of one check, going on to a further sheet when one is full, sizing columns from the
 * first rows and adding up one column on the way. AuditSheetNames hands out the sheet names, so
 * one instance has to serve the whole workbook. writeSummary needs the finished outcomes, so its
 * sheet is written last and then moved to the front. Sinks and summary share the writer and the
 * AuditStyles, and a sink ends its sheet before it begins the next.
 */
#include "core/queries/AuditWorkbook.h"

#include <algorithm>
#include <cmath>

#include "core/common/Encoding.h"
#include "core/export/PtBrFormat.h"
#include "core/export/XlsxWriter.h"
#include "core/queries/TextFold.h"

namespace kalvix {

namespace {

constexpr std::uint32_t kRowLimit = 1048576;
constexpr std::size_t kColumnLimit = 16384;  // a sheet's width; the text file keeps every column
constexpr std::size_t kWidthSampleRows = 1000;

// A quoted sheet name in a link doubles its apostrophes: Caixa d'água becomes 'Caixa d''água'.
std::string quotedSheet(const std::string& name) {
  std::string out = "'";
  for (char c : name) {
    out.push_back(c);
    if (c == '\'') out.push_back('\'');
  }
  return out + "'";
}

bool documentsOutside(const AuditScope& scope) {
  return scope.nfe.others + scope.nfe.otherMonths + scope.cte.others + scope.cte.otherMonths > 0;
}

// Whether the findings of a check may include data outside the case.
bool mayReadOutside(const AuditCheckOutcome& outcome, const AuditScope& scope) {
  // Only findings can include anything (a skipped check has none).
  if (outcome.findings == 0) return false;
  // Files outside the case matter only to a check of scope Whole; the document scopes depend on
  // the document counts alone. An unknown scope is taken as reading outside, so the warning errs
  // on the side of saying so.
  switch (outcome.scope) {
    case AuditCheckScope::Case: return false;
    case AuditCheckScope::CaseAndDocuments:
    case AuditCheckScope::Documents: return documentsOutside(scope);
    case AuditCheckScope::Whole: return true;
  }
  return true;
}

// Keeps the current row of the summary, so that its tables follow one another without fixed
// positions. next has to open a row before cells go into it, also where callers use the writer
// directly; blank only skips a number.
class SummaryRows {
 public:
  SummaryRows(XlsxWriter& xlsx, const AuditStyles& styles) : xlsx_(xlsx), styles_(styles) {}
  void pair(const char* caption, const std::string& value, bool boldValue = false) {
    next();
    xlsx_.text(0, caption, styles_.bold);
    xlsx_.text(1, value, boldValue ? styles_.bold : styles_.text);
  }
  void title(const char* text) {
    next();
    xlsx_.text(0, text, styles_.bold);
  }
  void headers(std::initializer_list<const char*> names) {
    next();
    std::size_t c = 0;
    for (const char* name : names) xlsx_.text(c++, name, styles_.bold);
  }
  void blank() { ++row_; }
  void next() { xlsx_.row(++row_); }

 private:
  XlsxWriter& xlsx_;
  const AuditStyles& styles_;
  std::uint32_t row_ = 0;
};

void fileRows(XlsxWriter& xlsx, const AuditStyles& styles, SummaryRows& rows, const std::vector<const AuditBatch*>& batches,
              const AuditCase& auditCase) {
  rows.headers({"Lote", "Layout", "Arquivo", "Início", "Fim", "Importado em", "CNPJ", "Observação"});
  for (const AuditBatch* b : batches) {
    rows.next();
    xlsx.number(0, static_cast<double>(b->batch));
    xlsx.text(1, b->layout, styles.text);
    xlsx.text(2, b->source, styles.text);
    xlsx.text(3, b->firstDay, styles.text);
    xlsx.text(4, b->lastDay, styles.text);
    if (b->importedAt) xlsx.date(5, *b->importedAt, true, styles.timestamp);
    xlsx.text(6, b->cnpj, styles.text);
    std::string note;
    if (b->fit != BatchFit::Case) note = batchFitText(b->fit);
    if (b->firstDay.empty()) note += std::string(note.empty() ? "" : "; ") + "período do arquivo ilegível";
    // Only company-wide layouts can get here with another CNPJ, since EFD and SINTEGRA files must
    // match the case's exactly to be in it.
    if (b->inCase() && b->cnpj != auditCase.cnpj) note += std::string(note.empty() ? "" : "; ") + "mesma raiz do CNPJ";
    if (!note.empty()) xlsx.text(7, note, styles.text);
  }
}

}  // namespace

AuditStyles::AuditStyles(XlsxWriter& xlsx)
    : text(xlsx.textStyle()),
      bold(xlsx.style({"@", true})),
      date(xlsx.style({"dd/mm/yyyy", false})),
      timestamp(xlsx.style({"dd/mm/yyyy hh:mm:ss", false})),
      amount(xlsx.style({"#,##0.00", false})) {}

// The summary's name is reserved at the start, although its sheet is written last, so that no
// check can take it. Names are kept in upper case because spreadsheets compare sheet names without
// regard to case.
AuditSheetNames::AuditSheetNames() { taken_.insert(upperText(kSummarySheetName)); }

std::string AuditSheetNames::unique(const std::string& wanted) {
  const std::string base = sheetNameFrom(wanted);
  for (int n = 1;; ++n) {
    const std::string suffix = n == 1 ? std::string{} : " (" + std::to_string(n) + ")";
    // The base is cut to leave room for the suffix, counting characters and not bytes, so a second
    // "Notas" becomes "Notas (2)". Blanks and apostrophes at the cut are then dropped, as a sheet
    // name may not end in an apostrophe.
    std::string name(firstUtf8Characters(base, kSheetNameLimit - suffix.size()));
    while (!name.empty() && (name.back() == '\'' || name.back() == ' ')) name.pop_back();
    name += suffix;
    if (taken_.insert(upperText(name)).second) return name;
  }
}

AuditSheetSink::AuditSheetSink(XlsxWriter& xlsx, const AuditStyles& styles, AuditSheetNames& names,
                               std::string firstSheet, std::vector<std::string> headers,
                               std::optional<std::size_t> totalColumn)
    : xlsx_(xlsx),
      styles_(styles),
      names_(names),
      firstSheet_(std::move(firstSheet)),
      headers_(std::move(headers)),
      totalColumn_(totalColumn) {
  // An empty total_ means that the check has no total column; zero means that it has one but
  // nothing was added. The first sheet opens at once, so a check with no rows still gets its
  // headers.
  if (totalColumn_) total_ = 0.0;
  addSheet();
}

void AuditSheetSink::addSheet() {
  if (open_) xlsx_.endSheet();
  ++sheets_;
  XlsxSheetSetup setup;
  // firstSheet_ is used as given and must already be registered with names_; otherwise unique
  // could give the second sheet the same name.
  setup.name = sheets_ == 1 ? firstSheet_ : names_.unique(firstSheet_);
  setup.columns = std::min(headers_.size(), kColumnLimit);
  setup.frozenHeader = true;
  setup.autoFilter = true;
  setup.fitRows = kWidthSampleRows + 1;
  xlsx_.beginSheet(setup);
  open_ = true;
  row_ = 1;
  xlsx_.row(1);
  for (std::size_t c = 0; c < setup.columns; ++c) {
    xlsx_.text(c, headers_[c], styles_.bold);
    xlsx_.measure(c, utf8Length(headers_[c]));
  }
}

void AuditSheetSink::close() {
  if (!open_) return;
  open_ = false;
  xlsx_.endSheet();
}

void AuditSheetSink::beginRow() {
  // With the header in row 1, a sheet takes 1,048,575 rows of data; the row after that starts a
  // new sheet, with the header written again. total_ runs on across the sheets.
  if (row_ + 1 > kRowLimit) addSheet();
  xlsx_.row(++row_);
}

void AuditSheetSink::measure(std::size_t column, std::string_view shown) {
  // Only the header and the first 1000 rows set the widths, the same number addSheet announces as
  // fitRows; both must change together.
  if (row_ <= kWidthSampleRows + 1) xlsx_.measure(column, utf8Length(shown));
}

void AuditSheetSink::text(std::size_t column, std::string_view shown) {
  if (column >= kColumnLimit) return;
  measure(column, shown);
  xlsx_.text(column, shown, styles_.text);
}

void AuditSheetSink::number(std::size_t column, double value, std::string_view shown) {
  if (column >= kColumnLimit) return;
  measure(column, shown);
  // Infinity and NaN have no numeric cell form, so they go in as text, and they leave before the
  // total, which one of them would spoil for good.
  if (!std::isfinite(value)) {
    xlsx_.text(column, shown, styles_.text);
    return;
  }
  if (totalColumn_ == column) *total_ += value;
  xlsx_.number(column, value);
}

void AuditSheetSink::decimal(std::size_t column, std::int64_t unscaled, int scale, std::string_view shown) {
  if (column >= kColumnLimit) return;
  measure(column, shown);
  // The total is a double, so -125 at scale 1 adds -12.5, while the cell itself gets the exact
  // digits from shown. That text must have no thousands separator: "1.234,5" would turn into
  // "1.234.5".
  if (totalColumn_ == column) *total_ += static_cast<double>(unscaled) / std::pow(10.0, scale);
  // The text file's form ("-12,5") is the exact value with a comma.
  scratch_.assign(shown);
  std::replace(scratch_.begin(), scratch_.end(), ',', '.');
  xlsx_.numberText(column, scratch_);
}

void AuditSheetSink::date(std::size_t column, const CalendarDate& value, bool withTime, std::string_view shown) {
  if (column >= kColumnLimit) return;
  measure(column, shown);
  if (!xlsx_.date(column, value, withTime, withTime ? styles_.timestamp : styles_.date))
    xlsx_.text(column, shown, styles_.text);
}

void writeSummary(XlsxWriter& xlsx, const AuditStyles& styles, const AuditSummary& summary,
                  const std::vector<AuditCheckOutcome>& outcomes) {
  XlsxSheetSetup setup;
  setup.name = kSummarySheetName;
  setup.columns = 10;
  setup.selected = true;
  setup.widths = {{0, 22}, {1, 60}, {2, 12}, {3, 24}, {4, 12}, {5, 20}, {6, 32}, {7, 48}, {8, 60}, {9, 80}};
  xlsx.beginSheet(setup);
  const AuditScope& scope = summary.scope;
  const auto values = caseValues(summary.auditCase);
  SummaryRows rows(xlsx, styles);
  rows.pair("Pacote", summary.pack.name);
  rows.pair("CNPJ", summary.auditCase.cnpj);
  rows.pair("Período", values.at("MES_INICIAL") + " a " + values.at("MES_FINAL"));
  rows.pair("Gerado em", summary.generatedAt);
  rows.pair("Escopo",
            "As consultas leem só os arquivos SPED e Sintegra do caso (lotes abaixo); NF-e e CT-e, a base toda "
            "(as que pedem o CNPJ usam o do caso).");
  if (scope.hasOutside()) {
    const auto reading = std::count_if(outcomes.begin(), outcomes.end(),
                                       [&](const AuditCheckOutcome& o) { return mayReadOutside(o, scope); });
    const std::string consequence =
        reading == 0 ? " Nenhum achado das consultas vem desses dados."
                     : " Os achados de " + std::to_string(reading) +
                           " consulta(s) podem incluí-los (escopo diferente de \"Caso\" na tabela Consultas).";
    rows.pair("Atenção", scope.outsideSentence() + consequence, true);
  }
  if (!summary.textFolder.empty()) rows.pair("Arquivos texto", summary.textFolder + " (pasta em Exports)");

  std::vector<const AuditBatch*> ofCase, outside;
  // A PartlyOutside file is listed with the case's, since its batch passes the case filter, and
  // its note says so. The warning above can therefore appear with no table of outside files.
  for (const auto& b : scope.batches) (b.inCase() ? ofCase : outside).push_back(&b);
  rows.blank();
  rows.title("Arquivos do caso");
  fileRows(xlsx, styles, rows, ofCase, summary.auditCase);
  if (!outside.empty()) {
    rows.blank();
    rows.title("Arquivos fora do caso");
    fileRows(xlsx, styles, rows, outside, summary.auditCase);
  }
  const auto documents = [&](const char* kind, const AuditDocuments& d) {
    rows.next();
    xlsx.text(0, kind, styles.text);
    xlsx.number(1, static_cast<double>(d.ofCase));
    xlsx.number(2, static_cast<double>(d.otherMonths));
    xlsx.number(3, static_cast<double>(d.others));
  };
  const bool nfe = scope.nfe.ofCase + scope.nfe.otherMonths + scope.nfe.others > 0;
  const bool cte = scope.cte.ofCase + scope.cte.otherMonths + scope.cte.others > 0;
  if (nfe || cte) {
    rows.blank();
    rows.headers({"Documentos", "Do caso", "Do CNPJ, fora do período", "De outros contribuintes"});
    if (nfe) documents("NF-e", scope.nfe);
    if (cte) documents("CT-e", scope.cte);
  }

  rows.blank();
  rows.title("Consultas");
  rows.headers({"Grupo", "Consulta", "Situação", "Escopo", "Achados", "Valor total", "Planilha", "Arquivo texto",
                "Observação", "Descrição"});
  for (const auto& outcome : outcomes) {
    rows.next();
    xlsx.text(0, outcome.layout, styles.text);
    xlsx.text(1, outcome.consulta, styles.text);
    xlsx.text(2, auditStatusText(outcome.status), styles.text);
    // Blank cells mean not applicable: a skipped check has no scope, and only one that ran shows
    // findings, so that a zero is a real result.
    if (outcome.status != AuditStatus::Skipped) xlsx.text(3, auditCheckScopeText(outcome.scope), styles.text);
    if (outcome.status == AuditStatus::Run) xlsx.number(4, static_cast<double>(outcome.findings));
    if (outcome.total) xlsx.number(5, *outcome.total, styles.amount);
    if (!outcome.sheet.empty()) {
      xlsx.text(6, outcome.sheet, styles.text);
      xlsx.internalLink(6, quotedSheet(outcome.sheet) + "!A1");
    }
    if (!outcome.textFile.empty()) xlsx.text(7, outcome.textFile.filename().string(), styles.text);
    if (!outcome.message.empty()) xlsx.text(8, outcome.message, styles.text);
    if (!outcome.description.empty()) xlsx.text(9, outcome.description, styles.text);
  }
  xlsx.endSheet();
  xlsx.moveLastSheetToFront();
}

}  // namespace kalvix
