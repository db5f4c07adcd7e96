// The case's files and documents against what the database holds.

#include "core/queries/AuditPackScope.h"

#include <algorithm>
#include <map>

#include "core/app/DataModule.h"
#include "core/db/SqlText.h"
#include "core/queries/AuditPack.h"

namespace kalvix {

namespace {

// One row per layout tells auditScopeOf which opening table to read and how, and caseFilter which
// register tables the found batches restrict.
struct Opening {
  const char* layout;
  const char* table;
  const char* prefix;      // of the layout's register tables
  const char* first;       // columns of the period
  const char* last;
  bool yearFirst;          // YYYYMMDD (record 10) instead of DDMMYYYY
  bool companyWide;        // one file for every establishment: the CNPJ root decides
};

// No prefix here begins another, which restrictToBatches relies on, as it takes the first prefix
// that matches a table name.
constexpr Opening kOpenings[] = {
    {"EFD", "EFD_0000", "EFD_", "DT_INI", "DT_FIN", false, false},
    {"EPC", "EPC_0000", "EPC_", "DT_INI", "DT_FIN", false, true},
    {"ECD", "ECD_0000", "ECD_", "DT_INI", "DT_FIN", false, true},
    {"ECF", "ECF_0000", "ECF_", "DT_INI", "DT_FIN", false, true},
    {"SINTEGRA", "SINTEGRA_10", "SINTEGRA_", "DT_INICIAL", "DT_FINAL", true, false},
};

constexpr std::size_t kCnpjRoot = 8;

struct Day {
  int year = 0, month = 0, day = 0;
  // Months on one running scale, so that periods compare across years: December 2022 is 24275 and
  // January 2023 is 24276. The bounds caseFirst and caseLast use the same formula and must change
  // with it.
  int monthIndex() const { return year * 12 + month - 1; }
};

bool digitsOnly(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

std::optional<Day> dayFrom(const std::string& text, bool yearFirst) {
  // Exactly eight digits, so that the stoi calls below cannot throw; blanks, separators and an
  // empty column all read as no date.
  if (text.size() != 8 || !digitsOnly(text)) return std::nullopt;
  Day d;
  if (yearFirst) {
    d.year = std::stoi(text.substr(0, 4));
    d.month = std::stoi(text.substr(4, 2));
    d.day = std::stoi(text.substr(6, 2));
  } else {
    d.day = std::stoi(text.substr(0, 2));
    d.month = std::stoi(text.substr(2, 2));
    d.year = std::stoi(text.substr(4, 4));
  }
  // Also catches a date in the other order: 20080601 read as DDMMYYYY gives day 20, month 8 and
  // year 601, which is refused.
  if (d.month < 1 || d.month > 12 || d.day < 1 || d.day > 31 || d.year < 1900) return std::nullopt;
  return d;
}

// Only blanks are cut, and a text of nothing but blanks gives an empty one. A CNPJ with padding
// would fail both the comparison with the case's and the length test of 14.
std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::string two(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }
std::string dayText(const Day& d) { return two(d.day) + "/" + two(d.month) + "/" + std::to_string(d.year); }

bool hasTable(const std::vector<std::string>& tables, const std::string& name) {
  return std::binary_search(tables.begin(), tables.end(), name) ||
         std::find(tables.begin(), tables.end(), name) != tables.end();
}

// "06/2008" or "01/2023 a 12/2023".
std::string monthsOf(const AuditBatch& b) {
  // Ten characters is the full dd/mm/yyyy form that dayText gives; an unreadable period is stored
  // empty and ends here. Cutting three characters leaves the month, so 01/06/2008 becomes 06/2008.
  if (b.firstDay.size() != 10 || b.lastDay.size() != 10) return "período ilegível";
  const std::string first = b.firstDay.substr(3), last = b.lastDay.substr(3);
  return first == last ? first : first + " a " + last;
}

std::string batchWords(const std::vector<const AuditBatch*>& batches) {
  // "EFD lotes 4, 5; EPC lote 6"
  std::map<std::string, std::vector<std::int64_t>> byLayout;
  std::vector<std::string> order;
  for (const AuditBatch* b : batches) {
    if (!byLayout.count(b->layout)) order.push_back(b->layout);
    byLayout[b->layout].push_back(b->batch);
  }
  std::string out;
  for (const auto& layout : order) {
    const auto& list = byLayout[layout];
    if (!out.empty()) out += "; ";
    out += layout + (list.size() == 1 ? " lote " : " lotes ");
    for (std::size_t i = 0; i < list.size(); ++i) out += (i ? ", " : "") + std::to_string(list[i]);
  }
  return out;
}

std::string documentWords(const AuditDocuments& d, const char* kind) {
  std::string out;
  if (d.others > 0)
    out += std::to_string(d.others) + " " + kind + " de outros contribuintes (o CNPJ do caso não é parte)";
  if (d.otherMonths > 0) {
    if (!out.empty()) out += "; ";
    out += std::to_string(d.otherMonths) + " " + kind + " do CNPJ emitidas fora do período";
  }
  return out;
}

}  // namespace

const char* batchFitText(BatchFit fit) {
  switch (fit) {
    case BatchFit::Case: return "do caso";
    case BatchFit::PartlyOutside: return "do caso, mas cobre também meses fora do período";
    case BatchFit::OtherMonths: return "do CNPJ do caso, fora do período";
    case BatchFit::OtherTaxpayer: return "outro contribuinte";
  }
  return "";
}

bool AuditScope::empty() const {
  // A file that is only partly in the period is enough to make the case not empty, while documents
  // of other months are not.
  return std::none_of(batches.begin(), batches.end(), [](const AuditBatch& b) { return b.inCase(); }) &&
         nfe.ofCase == 0 && cte.ofCase == 0;
}

bool AuditScope::hasOutsideFiles() const {
  return std::any_of(batches.begin(), batches.end(), [](const AuditBatch& b) { return b.fit != BatchFit::Case; });
}

bool AuditScope::hasOutside() const {
  return hasOutsideFiles() || nfe.others + nfe.otherMonths + cte.others + cte.otherMonths > 0;
}

// Ascending, as auditScopeOf leaves the batches sorted. An empty result is meaningful: through
// caseFilter it becomes the condition "1 = 0", which shows no rows of the layout.
std::vector<std::int64_t> AuditScope::caseBatches(const std::string& layout) const {
  std::vector<std::int64_t> out;
  for (const auto& b : batches)
    if (b.layout == layout && b.inCase()) out.push_back(b.batch);
  return out;
}

std::string AuditScope::outsideSentence() const {
  std::vector<std::string> parts;
  // Other taxpayers, one part per CNPJ in the order first stored.
  std::vector<std::string> cnpjs;
  std::map<std::string, std::vector<const AuditBatch*>> byCnpj;
  std::vector<const AuditBatch*> otherMonths, partly;
  for (const auto& b : batches) {
    if (b.fit == BatchFit::OtherTaxpayer) {
      // Files without a CNPJ share one group, whose key is also its printed name; the loop over
      // cnpjs tests for it to leave out the word CNPJ.
      const std::string key = b.cnpj.empty() ? "sem CNPJ" : b.cnpj;
      if (!byCnpj.count(key)) cnpjs.push_back(key);
      byCnpj[key].push_back(&b);
    } else if (b.fit == BatchFit::OtherMonths) {
      otherMonths.push_back(&b);
    } else if (b.fit == BatchFit::PartlyOutside) {
      partly.push_back(&b);
    }
  }
  for (const auto& cnpj : cnpjs)
    parts.push_back((cnpj == "sem CNPJ" ? cnpj : "CNPJ " + cnpj) + " (" + batchWords(byCnpj[cnpj]) + ")");
  // Other months of the case's CNPJ, one part per period.
  std::vector<std::string> periods;
  std::map<std::string, std::vector<const AuditBatch*>> byPeriod;
  for (const AuditBatch* b : otherMonths) {
    const std::string key = monthsOf(*b);
    if (!byPeriod.count(key)) periods.push_back(key);
    byPeriod[key].push_back(b);
  }
  for (const auto& period : periods)
    parts.push_back("o CNPJ do caso em " + period + " (" + batchWords(byPeriod[period]) + ")");
  for (const AuditBatch* b : partly)
    parts.push_back(b->layout + " lote " + std::to_string(b->batch) +
                    (b->firstDay.empty() ? " com período ilegível, lido como do caso"
                                         : " de " + monthsOf(*b) + ", que cobre também meses fora do período"));
  for (const auto& words : {documentWords(nfe, "NF-e"), documentWords(cte, "CT-e")})
    if (!words.empty()) parts.push_back(words);
  if (parts.empty()) return {};
  std::string sentence = "A base tem também dados fora do caso: ";
  for (std::size_t i = 0; i < parts.size(); ++i) sentence += (i ? "; " : "") + parts[i];
  return sentence + ".";
}

std::string AuditScope::emptyReason(const AuditCase& auditCase) const {
  const auto values = caseValues(auditCase);
  std::string reason = "Nada importado para o CNPJ " + auditCase.cnpj + " no período " + values.at("MES_INICIAL") +
                       " a " + values.at("MES_FINAL") + ".";
  std::vector<const AuditBatch*> ofCnpj;
  for (const auto& b : batches)
    if (b.fit == BatchFit::OtherMonths) ofCnpj.push_back(&b);
  // Files of other months take precedence over documents, because their periods can be named; for
  // documents only the counts are known.
  if (!ofCnpj.empty()) {
    reason += " Os arquivos dele na base são de";
    for (std::size_t i = 0; i < ofCnpj.size(); ++i)
      reason += std::string(i ? "," : "") + " " + monthsOf(*ofCnpj[i]) + " (" + ofCnpj[i]->layout + " lote " +
                std::to_string(ofCnpj[i]->batch) + ")";
    reason += ".";
  } else if (nfe.otherMonths + cte.otherMonths > 0) {
    reason += " Há NF-e ou CT-e dele, mas emitidas em outros meses.";
  } else {
    reason += " Não há arquivo SPED ou Sintegra, NF-e ou CT-e dele na base.";
  }
  return reason;
}

AuditScope auditScopeOf(DataModule& module, const AuditCase& auditCase) {
  Session& session = module.session();
  const std::vector<std::string> tables = session.tableNames();
  // Without the journal table the query selects typed NULLs in its place, so columns 4 and 5 exist
  // either way and the reading loop needs no second form.
  const bool journal = hasTable(tables, "IMPORT_JOURNAL");
  const int caseFirst = auditCase.first.year * 12 + auditCase.first.month - 1;
  const int caseLast = auditCase.last.year * 12 + auditCase.last.month - 1;
  const std::string root = auditCase.cnpj.substr(0, kCnpjRoot);

  AuditScope scope;
  for (const Opening& o : kOpenings) {
    if (!hasTable(tables, o.table)) continue;
    // The left join keeps a file the journal has no entry for. The order by batch puts rows of one
    // batch next to each other, which the test against previous needs in order to drop repeats.
    const std::string sql =
        std::string("SELECT T.LOTE_IMPORT, T.CNPJ, T.") + o.first + ", T." + o.last +
        (journal ? ", J.SOURCE, J.STARTED FROM " + std::string(o.table) +
                       " T LEFT JOIN IMPORT_JOURNAL J ON J.BATCH = T.LOTE_IMPORT"
                 : ", CAST(NULL AS VARCHAR(1)), CAST(NULL AS TIMESTAMP) FROM " + std::string(o.table) + " T") +
        " ORDER BY T.LOTE_IMPORT";
    auto cursor = session.openCursor(sql);
    std::int64_t previous = -1;
    while (cursor->next()) {
      if (cursor->isNull(0)) continue;
      AuditBatch b;
      b.batch = cursor->integer(0);
      if (b.batch == previous) continue;  // one opening record per file
      previous = b.batch;
      b.layout = o.layout;
      b.cnpj = cursor->isNull(1) ? std::string{} : trimmed(cursor->text(1));
      const auto first = dayFrom(cursor->isNull(2) ? std::string{} : cursor->text(2), o.yearFirst);
      const auto last = dayFrom(cursor->isNull(3) ? std::string{} : cursor->text(3), o.yearFirst);
      // Both texts are set or neither, so an empty firstDay is the sign of an unreadable period
      // that outsideSentence and the summary test for.
      if (first && last) {
        b.firstDay = dayText(*first);
        b.lastDay = dayText(*last);
      }
      if (!cursor->isNull(4)) b.source = cursor->text(4);
      if (!cursor->isNull(5)) b.importedAt = cursor->date(5);
      // For a company-wide layout a file of branch 0002 belongs to a case of branch 0001 when the
      // first eight digits agree; for EFD and SINTEGRA it is another taxpayer. The length test
      // keeps a cut or empty CNPJ from passing on its root.
      const bool sameTaxpayer = o.companyWide ? b.cnpj.size() == 14 && b.cnpj.compare(0, kCnpjRoot, root) == 0
                                              : b.cnpj == auditCase.cnpj;
      if (!sameTaxpayer) {
        b.fit = BatchFit::OtherTaxpayer;
      } else if (!first || !last) {
        // A period that does not read cannot put the file outside the case.
        b.fit = BatchFit::PartlyOutside;
      } else {
        // With a case from January to March 2023 (24276 to 24278), a file of March and April has
        // from 24278 and to 24279: it overlaps but runs past the end, so it is PartlyOutside. A
        // file of April alone starts after caseLast and is OtherMonths.
        const int from = first->monthIndex(), to = last->monthIndex();
        if (to < caseFirst || from > caseLast)
          b.fit = BatchFit::OtherMonths;
        else if (from < caseFirst || to > caseLast)
          b.fit = BatchFit::PartlyOutside;
        else
          b.fit = BatchFit::Case;
      }
      scope.batches.push_back(std::move(b));
    }
  }
  std::sort(scope.batches.begin(), scope.batches.end(),
            [](const AuditBatch& a, const AuditBatch& b) { return a.batch < b.batch; });

  // Documents: the CNPJ among the parties, the month of issue.
  const std::string cnpj = quoteLiteral(auditCase.cnpj);
  const std::string from = quoteLiteral(std::to_string(auditCase.first.year) + "-" + two(auditCase.first.month));
  const std::string to = quoteLiteral(std::to_string(auditCase.last.year) + "-" + two(auditCase.last.month));
  auto count = [&](const std::string& table, const std::vector<const char*>& parties, const char* issued,
                   AuditDocuments& into) {
    if (!hasTable(tables, table)) return;
    std::string party;
    for (const char* column : parties) party += std::string(party.empty() ? "" : " OR ") + column + " = " + cnpj;
    // The first seven characters of the issue date are compared as "YYYY-MM". A null date makes
    // the test unknown, so the CASE takes its ELSE and the document counts as one of another
    // month.
    const std::string inPeriod = std::string("SUBSTRING(") + issued + " FROM 1 FOR 7) BETWEEN " + from + " AND " + to;
    // Each document falls into exactly one of the three sums, and only once even if the CNPJ fills
    // several of its roles. A null party column simply does not match.
    const auto rows = session.query(
        "SELECT SUM(CASE WHEN " + party + " THEN (CASE WHEN " + inPeriod + " THEN 1 ELSE 0 END) ELSE 0 END), " +
        "SUM(CASE WHEN " + party + " THEN (CASE WHEN " + inPeriod + " THEN 0 ELSE 1 END) ELSE 0 END), " +
        "SUM(CASE WHEN " + party + " THEN 0 ELSE 1 END) FROM " + table);
    if (rows.rows.empty()) return;
    auto number = [&](std::size_t c) {
      // SUM over an empty table gives one row of nulls, which reads as zero.
      const auto& v = rows.rows[0][c];
      return v && !v->empty() ? std::stoll(*v) : 0;
    };
    into.ofCase = number(0);
    into.otherMonths = number(1);
    into.others = number(2);
  };
  count("NFE_CABECALHO", {"CNPJ_EMIT", "CNPJ_DEST"}, "DEMI", scope.nfe);
  count("CTE_CABECALHO", {"CNPJ_TOMADOR", "CNPJ_EMIT", "CNPJ_REM", "CNPJ_EXPED", "CNPJ_RECEB", "CNPJ_DEST"}, "DHEMI",
        scope.cte);
  return scope;
}

BatchFilter caseFilter(DataModule& module, const AuditScope& scope) {
  BatchFilter filter;
  // Every prefix gets an entry, even with no batches: an empty list hides the layout's rows,
  // whereas a missing prefix would leave its tables unfiltered.
  for (const Opening& o : kOpenings) filter.batches[o.prefix] = scope.caseBatches(o.layout);
  // Takes the tables with a LOTE_IMPORT column from the database's own catalogue, leaving out
  // system tables and views. The names are trimmed because the catalogue pads them with blanks,
  // and a padded name would match no token of a statement. A table whose prefix is not in
  // kOpenings may be listed too; restrictToBatches leaves it whole.
  auto cursor = module.session().openCursor(
      "SELECT TRIM(F.RDB$RELATION_NAME) FROM RDB$RELATION_FIELDS F JOIN RDB$RELATIONS R "
      "ON R.RDB$RELATION_NAME = F.RDB$RELATION_NAME WHERE F.RDB$FIELD_NAME = 'LOTE_IMPORT' "
      "AND COALESCE(R.RDB$SYSTEM_FLAG, 0) = 0 AND R.RDB$VIEW_BLR IS NULL");
  while (cursor->next()) filter.tables.insert(cursor->text(0));
  return filter;
}

}  // namespace kalvix
