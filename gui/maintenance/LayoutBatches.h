#pragma once
// The import batches (LOTE_IMPORT) stored for one layout of the clearing
// window, read from the layout's header table: every import writes its
// batch there, and the table is small and indexed on the batch.

#include <cstdint>
#include <stop_token>
#include <string>
#include <vector>

#include "core/maintenance/Clearing.h"

namespace kalvix {
class Session;
}

namespace kalvix::gui {

// "NFE_CABECALHO", "EFD_0000", "SINTEGRA_10", ...; empty for None.
std::string headerTableOf(ClearingLayout layout);

// The batches of `layout`, ascending, read on `session` (a reader of the
// caller's own: a stop interrupts its statement). Empty when the layout has
// no header table in `tables` (the database's list) or holds nothing.
std::vector<std::int64_t> layoutBatches(Session& session, const std::vector<std::string>& tables,
                                        ClearingLayout layout, std::stop_token stop = {});

}  // namespace kalvix::gui
