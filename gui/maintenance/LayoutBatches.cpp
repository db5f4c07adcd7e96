/*
 * Finds the import batches of a layout by reading the distinct LOTE_IMPORT values of its header
 * table. headerTableOf names the table, layoutBatches looks it up in the caller's list, then turns
 * the texts read into sorted numbers. A layout without a table gives an empty list before the
 * session is used.
 */
#include "gui/maintenance/LayoutBatches.h"

#include <algorithm>
#include <charconv>

#include "core/browse/FilteredSql.h"
#include "core/browse/TableColumns.h"
#include "core/db/SqlText.h"

namespace kalvix::gui {

std::string headerTableOf(ClearingLayout layout) {
  switch (layout) {
    case ClearingLayout::Nfe: return "NFE_CABECALHO";
    case ClearingLayout::Ecd: return "ECD_0000";
    case ClearingLayout::Efd: return "EFD_0000";
    case ClearingLayout::Epc: return "EPC_0000";
    case ClearingLayout::Ecf: return "ECF_0000";
    case ClearingLayout::Cte: return "CTE_CABECALHO";
    case ClearingLayout::Sintegra: return "SINTEGRA_10";
    case ClearingLayout::None: break;
  }
  return {};
}

std::vector<std::int64_t> layoutBatches(Session& session, const std::vector<std::string>& tables,
                                        ClearingLayout layout, std::stop_token stop) {
  const std::string wanted = headerTableOf(layout);
  if (wanted.empty()) return {};
  // Names are compared in upper case, but the statement uses the spelling found in the list.
  const auto found = std::find_if(tables.begin(), tables.end(),
                                  [&](const std::string& t) { return toUpperAscii(t) == wanted; });
  if (found == tables.end()) return {};
  const std::vector<ColumnInfo> columns = tableColumns(session, *found);
  const ColumnInfo& batch = findColumn(columns, "LOTE_IMPORT", *found);

  std::vector<std::int64_t> batches;
  for (const std::string& text : distinctValues(session, *found, batch, std::move(stop))) {
    std::int64_t value = 0;
    // The whole text must be a positive number: "12" is kept, while "12a", "0", "-3", an empty
    // text and a number too large for 64 bits are left out.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A row without a batch cannot be cleared by batch: only the whole
    // layout takes it.
    if (error == std::errc() && end == text.data() + text.size() && value > 0) batches.push_back(value);
  }
  // The values come sorted as text ("10" before "2").
  std::sort(batches.begin(), batches.end());
  return batches;
}

}  // namespace kalvix::gui
