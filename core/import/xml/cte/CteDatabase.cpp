/*
 * Runs the SQL that the CT-e import needs around its loads. The import takes its starting code
 * before the scan, and counts duplicates and applies cancellations once the blocks are loaded.
 * Cancellations work inside the caller's transaction and leave the commit to it, whereas duplicate
 * removal commits a transaction of its own per pass.
 */
#include "core/import/xml/cte/CteDatabase.h"

#include <mutex>

#include "core/common/Error.h"
#include "core/common/MessageSink.h"
#include "core/common/Stop.h"
#include "core/common/TextFile.h"
#include "core/app/DataModule.h"
#include "core/db/SqlText.h"
#include "core/common/StatusGrid.h"

namespace kalvix {
namespace fs = std::filesystem;

std::int64_t MaxIndexcte(DataModule& module) {
  const auto value = module.session().scalar("select max(cod_cte)+1 as cod from cte_CABECALHO");
  // An empty table makes max() null, which becomes 0 here and 1 below; a highest code of 41 gives
  // 42.
  const std::int64_t code = value && isNumber(*value) ? std::stoll(*value) : 0;
  return code == 0 ? 1 : code;
}

std::string CountDuplicates(DataModule& module, std::int64_t* count) {
  const auto value = module.session().scalar(
      "select count(*) as total from (  select count(*) as total from cte_CABECALHO  group by "
      "ch_cte  having count(*) >1 ) as kk");
  // Counts repeated keys, not surplus copies: one key stored three times adds 1.
  const std::int64_t total = value && isNumber(*value) ? std::stoll(*value) : 0;
  if (count) *count = total;
  return total > 0 ? std::to_string(total) + " CT-e duplicadas encontradas." : std::string();
}

std::vector<std::string> cancellationStatements(const std::vector<std::string>& keys) {
  std::vector<std::string> statements;
  // 1200 keys give three statements, of 500, 500 and 200 keys; no keys give none.
  for (std::size_t first = 0; first < keys.size(); first += kCancellationKeysPerStatement) {
    std::string list;
    const std::size_t last = std::min(keys.size(), first + kCancellationKeysPerStatement);
    for (std::size_t i = first; i < last; ++i) {
      if (i > first) list += " , ";
      list += quoteLiteral(keys[i]);
    }
    statements.push_back(" update cte_CABECALHO set CSTAT  ='101' where ch_cte  in( " + list + ")");
  }
  return statements;
}

CancellationOutcome ApplyCancellations(DataModule& module, const fs::path& keyFile, StatusGrid& grid,
                                       Transaction& transaction) {
  CancellationOutcome outcome;
  std::error_code ec;
  if (!fs::exists(keyFile, ec)) return outcome;
  std::vector<std::string> keys;
  try {
    keys = readLinesWin1252(keyFile);
  } catch (const KalvixError& e) {
    module.messages().showMessage(describe(e), "Error");
    outcome.ok = false;
  }
  // Counts lines read, so a key that matches no stored CT-e is included.
  outcome.keys = static_cast<std::int64_t>(keys.size());
  if (!keys.empty()) {
    try {
      Session& session = transaction.session();
      // Set before the first update, so that when a third statement fails the first two are taken
      // back as well, while the import's other work in this transaction stays.
      session.execute(transaction, "savepoint " + std::string(kCteCancellationsSavepoint));
      for (const auto& statement : cancellationStatements(keys))
        if (!module.ExecSQL(transaction, statement, "E")) {
          outcome.ok = false;
          break;
        }
      if (!outcome.ok) session.execute(transaction, "rollback to savepoint " + std::string(kCteCancellationsSavepoint));
    } catch (const KalvixError& e) {
      // A stop must reach the import, which then undoes the whole batch.
      if (isStop(e)) throw;
      module.messages().showMessage(describe(e), "Error");
      outcome.ok = false;
      // What the transaction held goes with it; the import closes in one of its own.
      transaction.rollback();
    }
  }
  grid.addRow(StatusKind::Done, std::to_string(outcome.keys) + " CTe canceladas", "Sucesso");
  fs::remove(keyFile, ec);
  return outcome;
}

CteDuplicateRemoval deleteDuplicateCtes(DataModule& module) {
  CteDuplicateRemoval outcome;
  Session& session = module.session();
  try {
    for (;;) {
      // Each pass takes only the highest code of a repeated key. With copies 5, 8 and 9, the first
      // pass removes 9 and the second 8; then no group is left and 5 remains.
      const QueryResult found = session.query(
          "select first " + std::to_string(kDuplicatesPerPass) +
          " max(cod_cte) as cod_cte from CTE_CABECALHO  group by  CH_CTE having count(*) >1 ");
      std::string values;
      std::int64_t count = 0;
      for (const auto& row : found.rows) {
        // The codes go into the SQL unquoted, so only numbers may enter the list.
        if (row.empty() || !row[0] || !isNumber(*row[0])) continue;
        if (!values.empty()) values += ",";
        values += *row[0];
        ++count;
      }
      // Ends the loop and also keeps an empty `in ()` from being sent.
      if (count == 0) break;
      Transaction transaction(session);
      // Invoice lines and header go in one transaction, so a document is never committed half
      // removed.
      session.execute(transaction, "delete from CTE_CHAVES_NF where cod_cte  in (" + values + ")");
      session.execute(transaction, "delete from CTE_CABECALHO where cod_cte  in (" + values + ")");
      transaction.commit();
      // Counted after the commit, so a failed pass adds nothing.
      ++outcome.passes;
      outcome.removed += count;
    }
  } catch (const KalvixError& e) {
    outcome.ok = false;
    outcome.error = e.message();
  }
  return outcome;
}

}  // namespace kalvix
