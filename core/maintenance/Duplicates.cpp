#include <algorithm>
#include <optional>

#include "core/common/MessageSink.h"
#include "core/app/DataModule.h"
#include "core/db/SqlText.h"
#include "core/maintenance/Clearing.h"

namespace kalvix {
namespace {

// A NULL key never equals anything: such a pair is matched with "is null".
std::string keyCondition(const char* column, const std::optional<std::string>& value) {
  if (!value) return std::string(column) + " is null";
  return std::string(column) + " = " + quoteLiteral(*value);
}

}  // namespace

int CountDuplic(DataModule& module, const std::string& headerTable) {
  Session& session = module.session();
  const QueryResult pairs = session.query(" select   DT_INI,CNPJ from " +
                                          checkedIdentifier(headerTable) +
                                          "  group by DT_INI,CNPJ  having COUNT(*) > 1 ");
  return static_cast<int>(pairs.rows.size());
}

DuplicateRemoval limparLote(DataModule& module, const std::string& tpTable,
                            const std::string& layout, const std::string& orderby,
                            MessageSink& messages) {
  DuplicateRemoval outcome;
  const DatabaseBorrow borrow = module.borrowAlone(kDuplicateRemovalHolder);
  Session& session = borrow.session();
  {
    const QueryResult pairs =
        session.query("select  DT_INI,CNPJ,COUNT(*) as tt from " + checkedIdentifier(layout) +
                      " group by DT_INI,CNPJ  having COUNT(*) > 1");
    outcome.pairs = static_cast<int>(pairs.rows.size());
    for (const auto& pair : pairs.rows) {
      // LOTE_IMPORT breaks ties between equal purpose codes, so the batch
      // kept among equals is always the latest import.
      const QueryResult batches = session.query(
          "  select LOTE_IMPORT from " + checkedIdentifier(layout) + " where " +
          keyCondition("DT_INI", pair[0]) + " and " + keyCondition("CNPJ", pair[1]) +
          " order by " + checkedIdentifier(orderby) + ", LOTE_IMPORT");
      if (batches.rows.empty()) continue;
      const std::optional<std::string>& kept = batches.rows.back()[0];
      for (std::size_t i = 0; i + 1 < batches.rows.size(); ++i) {
        const std::optional<std::string>& batch = batches.rows[i][0];
        // A header without a batch number cannot be told apart from the
        // rest of the layout; one sharing the kept batch must stay with it.
        if (!batch || batch == kept) continue;
        if (std::find(outcome.removed.begin(), outcome.removed.end(), std::stoll(*batch)) !=
            outcome.removed.end())
          continue;
        clearLayout(module, tpTable, false, *batch);
        outcome.removed.push_back(std::stoll(*batch));
      }
    }
  }
  messages.showMessage(kDuplicatesRemoved);
  return outcome;
}

DuplicateRemoval limparLote(DataModule& module, const std::string& tpTable,
                            const std::string& layout, const std::string& orderby) {
  return limparLote(module, tpTable, layout, orderby, module.messages());
}

DuplicateRemoval removeDuplicateEfd(DataModule& module) {
  return limparLote(module, "EFD_", "EFD_0000", "COD_FIN");
}

DuplicateRemoval removeDuplicateEpc(DataModule& module) {
  return limparLote(module, "EPC_", "EPC_0000", "TIPO_ESCRIT");
}

}  // namespace kalvix
