#pragma once
// `GravaDB`: one block file converted into the two staging files and
// bulk-loaded into NFE_CABECALHO and NFE_PRODUTOS, with the block's status
// row following each step.

#include <cstdint>
#include <filesystem>
#include <stop_token>
#include <vector>

#include "core/import/xml/nfe/NfeConverter.h"

namespace kalvix {
class DataModule;
class StatusGrid;
}

namespace kalvix::nfe {

inline constexpr const char* kNothingInBlock = " sem NF-e para importar.";

struct BlockOutcome {
  std::int64_t documents = 0;  // converted
  std::vector<RejectedDocument> rejected;  // documents that did not convert
  std::int64_t headersLoaded = 0;
  std::int64_t itemsLoaded = 0;
  double convertSeconds = 0;
  double loadSeconds = 0;
  bool loadFailed = false;  // a load or a staging write failed: the import is undone
};

// A stop (checked before each load and inside it) throws KalvixError(Stopped).
BlockOutcome GravaDB(DataModule& module, StatusGrid& grid, int linhaGrid, int bloco,
                     const std::filesystem::path& cam_NFe, std::int64_t lote, std::stop_token stop = {});

}  // namespace kalvix::nfe
