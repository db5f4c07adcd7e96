#pragma once
// `GravaDB`: one block file converted into the two staging files and
// bulk-loaded into NFE_CABECALHO and NFE_PRODUTOS, with the block's status
// row following each step. The steps are also given one by one, so that an
// import can convert the next block while this one loads on a thread of its
// own: the loads touch no grid, and the rows they would have rewritten are
// shown afterwards, on the import's thread, in the same order.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/import/xml/common/TableShape.h"
#include "core/import/xml/nfe/NfeConverter.h"

namespace kalvix {
class DataModule;
class Session;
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

// The text columns of the two tables, read once per import.
struct NfeShapes {
  xml::TableShape headers;
  xml::TableShape items;
  static NfeShapes of(Session& session);
};

// A block after its conversion.
struct ConvertedBlock {
  int block = 0;
  int row = 0;  // its status row
  std::filesystem::path headerFile;
  std::filesystem::path itemFile;
  std::int64_t itemLines = 0;
  bool toLoad = false;  // documents converted: its two loads follow
};

// One load of a block: rows moved, or the failure's text.
struct LoadStep {
  std::int64_t rows = 0;
  std::optional<std::string> error;
};

// Converts the block file (deleted once read) into the staging files,
// rewriting row `linhaGrid`. A block that did not convert, or converted no
// NF-e, ends here with its row; otherwise `converted.toLoad` is set. A stop
// throws KalvixError(Stopped). Without `shapes` they are read here.
BlockOutcome convertBlock(DataModule& module, StatusGrid& grid, int linhaGrid, int bloco,
                          const std::filesystem::path& cam_NFe, std::int64_t lote, const NfeShapes* shapes,
                          ConvertedBlock& converted);

// The row as the loads begin.
void showLoading(StatusGrid& grid, const ConvertedBlock& block);
// The loads themselves, on any thread (`session` is used by no other
// meanwhile); a file that loaded rows is deleted. Only a stop throws.
LoadStep loadHeaders(Session& session, const ConvertedBlock& block, const std::stop_token& stop);
LoadStep loadItems(Session& session, const ConvertedBlock& block, const std::stop_token& stop);
// What each load shows in the block's row, on the import's thread, in this
// order; the second leaves the row in its final state.
void showHeaders(StatusGrid& grid, const ConvertedBlock& block, const LoadStep& headers, BlockOutcome& outcome);
void showItems(StatusGrid& grid, const ConvertedBlock& block, const LoadStep& items, BlockOutcome& outcome);

// routine: GravaDB. All of the above, one after another, on the calling
// thread and its session.
BlockOutcome GravaDB(DataModule& module, StatusGrid& grid, int linhaGrid, int bloco,
                     const std::filesystem::path& cam_NFe, std::int64_t lote, const NfeShapes* shapes = nullptr,
                     std::stop_token stop = {});

}  // namespace kalvix::nfe
