#pragma once
// One block of the CT-e import: its block file converted into the two
// staging files and both loaded, reported in the block's status row.

#include <cstdint>
#include <filesystem>
#include <stop_token>
#include <vector>

#include "core/import/xml/cte/CteDocument.h"

namespace kalvix {
class DataModule;
class StatusGrid;
}

namespace kalvix {

inline constexpr const char* kNothingInCteBlock = " sem CT-e para importar.";

struct CteBlockOutcome {
  bool ok = false;
  std::vector<RejectedCte> rejected;  // documents that did not convert
  std::int64_t headers = 0;  // rows loaded into CTE_CABECALHO
  std::int64_t items = 0;    // rows loaded into CTE_CHAVES_NF
  bool loadFailed = false;   // a load or a staging write failed: the import is undone
};

// Converts and loads block `bloco` from `blockFile` (deleted once parsed)
// with batch number `batch`, rewriting row `linhaGrid` as it goes. Every
// failure ends in that row ("E" with a message); nothing is thrown for bad
// documents or refused loads; a stop throws KalvixError(Stopped).
CteBlockOutcome GravaDB(DataModule& module, StatusGrid& grid, int linhaGrid, int bloco,
                        const std::filesystem::path& blockFile, std::int64_t batch,
                        std::stop_token stop = {});

}  // namespace kalvix
