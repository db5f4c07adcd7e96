#pragma once
// One block of the CT-e import: its block file converted into the two
// staging files and both loaded, reported in the block's status row. The
// steps are also given one by one, so that the import can convert the next
// block while this one loads on a thread of its own: the loads touch no
// grid, and what they did is shown afterwards on the import's thread, in the
// order the row would have changed.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/import/xml/common/TableShape.h"
#include "core/import/xml/cte/CteDocument.h"

namespace kalvix {
class DataModule;
class Session;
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

// The text columns of the two tables, read once per import.
struct CteShapes {
  xml::TableShape headers;
  xml::TableShape items;
  static CteShapes of(Session& session);
};

// A block after its conversion.
struct ConvertedCteBlock {
  int block = 0;
  int row = 0;  // its status row
  std::filesystem::path headerFile;
  std::filesystem::path itemFile;
  bool hasItems = false;
  bool toLoad = false;  // CT-e converted: its loads follow
};

// One load of a block: rows moved, or the failure's text.
struct CteLoadStep {
  std::int64_t rows = 0;
  std::optional<std::string> error;
};

// Converts block `bloco` from `blockFile` (deleted once parsed) with batch
// number `batch` into its staging files, rewriting row `linhaGrid`. A block
// that did not convert, or holds no CT-e, ends here with its row;
// otherwise `converted.toLoad` is set. Without `shapes` they are read here.
CteBlockOutcome convertCteBlockFile(DataModule& module, StatusGrid& grid, int linhaGrid, int bloco,
                                    const std::filesystem::path& blockFile, std::int64_t batch,
                                    const CteShapes* shapes, ConvertedCteBlock& converted);

// The row as the loads begin.
void showCteLoading(StatusGrid& grid, const ConvertedCteBlock& block);
// The loads, on any thread (`session` is used by no other meanwhile); a
// file that loaded rows is deleted. A refused load is its step's error; a
// stop throws.
CteLoadStep loadCteHeaders(Session& session, const ConvertedCteBlock& block, const std::stop_token& stop);
CteLoadStep loadCteItems(Session& session, const ConvertedCteBlock& block, const std::stop_token& stop);
// What each load shows in the block's row, on the import's thread, in this
// order; the second leaves the row in its final state and sets `ok`.
void showCteHeaders(StatusGrid& grid, const ConvertedCteBlock& block, const CteLoadStep& headers,
                    CteBlockOutcome& outcome);
void showCteItems(StatusGrid& grid, const ConvertedCteBlock& block, const CteLoadStep& items,
                  CteBlockOutcome& outcome);

// routine: GravaDB. All of the above, one after another, on the calling
// thread and its session. Every failure ends in the block's row ("E" with a
// message); nothing is thrown for bad documents or refused loads; a stop
// throws KalvixError(Stopped).
CteBlockOutcome GravaDB(DataModule& module, StatusGrid& grid, int linhaGrid, int bloco,
                        const std::filesystem::path& blockFile, std::int64_t batch, std::stop_token stop = {});

}  // namespace kalvix
