#include "core/maintenance/Clearing.h"

#include <algorithm>
#include <charconv>
#include <iterator>

#include "core/common/Error.h"
#include "core/common/MessageSink.h"
#include "core/app/DataModule.h"
#include "core/db/SqlText.h"
#include "core/maintenance/ImportJournal.h"

namespace kalvix {
namespace {

struct LayoutEntry {
  const char* caption;
  const char* prefix;
};

// Index 0 is the placeholder of the list; it names no tables.
const LayoutEntry kLayouts[] = {
    {"       -      -      -      Selecione      -      -      - ", ""},
    {"Nota Fiscal Eletrônica", "NFE_"},
    {"SPED Contábil", "ECD"},
    {"SPED Fiscal", "EFD"},
    {"EFD-Contribuições", "EPC"},
    {"SPED Contábil Fiscal", "ECF"},
    {"Conhecimento de Transporte", "CTE_"},
    {"Sintegra", "SINTEGRA"},
};
// retTptable indexes the array with values up to kClearingLayoutCount, so an entry added without
// raising the count fails to compile.
static_assert(std::size(kLayouts) == kClearingLayoutCount + 1);

// An empty prefix would match every table of the database.
void requirePrefix(const std::string& tpTable) {
  if (tpTable.empty())
    throw KalvixError(ErrorKind::Input, "Prefixo de tabela vazio: nenhuma tabela a limpar.");
}

// The batch ends up inside the statement: only a whole number may pass,
// and it is written back from its value, never as the caller spelled it.
std::int64_t batchNumber(const std::string& loteImport) {
  std::int64_t value = 0;
  const char* first = loteImport.data();
  const char* last = first + loteImport.size();
  // from_chars takes no leading plus, so it is skipped: "+12" gives 12. Parsing must also reach
  // the end of the text without overflow, so "12.5", which stops at the point, is refused.
  if (isNumber(loteImport)) {
    const auto [end, error] = std::from_chars(first + (*first == '+'), last, value);
    if (error == std::errc() && end == last) return value;
  }
  throw KalvixError(ErrorKind::Input, "Número de lote inválido: " + loteImport, {},
                    "Informe o número do lote (LOTE_IMPORT) sem casas decimais.");
}

}  // namespace

const std::vector<std::string>& clearingLayoutCaptions() {
  // Built on the first call and kept, so the returned reference stays valid for later callers.
  static const std::vector<std::string> captions = [] {
    std::vector<std::string> list;
    for (const auto& entry : kLayouts) list.emplace_back(entry.caption);
    return list;
  }();
  return captions;
}

std::string retTptable(int itemIndex, const std::string& current) {
  // Index 0 and values outside the list give back `current`. Its default is empty, which
  // clearLayout refuses through requirePrefix, so callers test for it first.
  if (itemIndex < 1 || itemIndex > kClearingLayoutCount) return current;
  return kLayouts[itemIndex].prefix;
}

const std::vector<std::string>& workingTables() {
  // None of these names contains a layout prefix, so clearing every layout would still leave them
  // filled.
  static const std::vector<std::string> tables = {"TB_LANC_A", "TB_LANC_B", "TB_MEM_CALC_PC"};
  return tables;
}

std::vector<std::string> layoutTables(DataModule& module, const std::string& tpTable) {
  requirePrefix(tpTable);
  Session& session = module.session();
  // The match may fall anywhere in the name: a table called X_ECD_Y would be emptied together with
  // the layout "ECD".
  std::vector<std::string> tables;
  for (const std::string& name : session.tableNames())
    if (name.find(tpTable) != std::string::npos) tables.push_back(name);
  return tables;
}

namespace {

// `byImport`: an import that holds the layout already clears it before its
// own rows come; anyone else must hold the layout first.
void deleteLayoutRows(DataModule& module, const std::string& tpTable, const std::string& loteImport,
                      bool byImport) {
  const std::int64_t batch = batchNumber(loteImport);
  const bool wholeLayout = batch == 0;

  const DatabaseBorrow borrow = module.borrowAlone(kClearingHolder);
  Session& session = borrow.session();
  {
    const std::vector<std::string> tables = layoutTables(module, tpTable);
    // One transaction: a DELETE that fails half-way through a layout must
    // not leave a batch present in some of its tables and gone from others.
    Transaction transaction(session, {.wait = byImport});
    if (!byImport) holdLayoutToClear(transaction, tpTable);
    for (const std::string& table : tables) {
      std::string sql = "delete  from " + checkedIdentifier(table);
      if (!wholeLayout) sql += " where lote_import =" + std::to_string(batch);
      session.execute(transaction, sql);
    }
    transaction.commit();
  }
}

}  // namespace

void clearLayout(DataModule& module, const std::string& tpTable) {
  deleteLayoutRows(module, tpTable, kAllBatches, true);
}

void clearLayout(DataModule& module, const std::string& tpTable, bool showMessage,
                 const std::string& loteImport) {
  deleteLayoutRows(module, tpTable, loteImport, false);
  if (showMessage) module.messages().showMessage(kClearingDone);
}

bool batchExists(DataModule& module, const std::string& tpTable, std::int64_t batch) {
  Session& session = module.session();
  for (const std::string& table : layoutTables(module, tpTable)) {
    const auto columns = session.columnNames(table);
    // A table without the column cannot hold a batch, and the query below would fail on it.
    if (std::find(columns.begin(), columns.end(), "LOTE_IMPORT") == columns.end()) continue;
    if (session.scalar("select first 1 1 from " + checkedIdentifier(table) +
                       " where LOTE_IMPORT = " + std::to_string(batch)))
      return true;
  }
  return false;
}

void runClearing(DataModule& module, bool clearAll, int itemIndex, MessageSink& messages) {
  const DatabaseBorrow borrow = module.borrowAlone(kClearingHolder);
  Session& session = borrow.session();
  // A layout an import holds refuses its clearing (holdLayoutToClear): asked
  // of every layout first, so that a refusal comes before any deletion.
  std::vector<std::string> layouts;
  for (int index = 1; index <= kClearingLayoutCount; ++index)
    if (clearAll || index == itemIndex) layouts.push_back(retTptable(index));
  for (const std::string& prefix : layouts) {
    Transaction probe(session, {.wait = false});
    holdLayoutToClear(probe, prefix);
  }
  {
    for (const std::string& table : workingTables())
      session.execute("delete  from " + checkedIdentifier(table));
    if (clearAll) {
      for (int index = 1; index <= kClearingLayoutCount; ++index)
        clearLayout(module, retTptable(index), false, kAllBatches);
    } else {
      const std::string prefix = retTptable(itemIndex);
      // The placeholder entry names no layout: only the working tables go.
      if (!prefix.empty()) clearLayout(module, prefix, false, kAllBatches);
    }
  }
  messages.showMessage(kClearingDone);
}

}  // namespace kalvix
