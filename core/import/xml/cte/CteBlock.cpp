/*
 * Takes one block file of CT-e through conversion into two staging files and then through their
 * two bulk loads, with the progress shown in a single status row. Conversion fills a
 * ConvertedCteBlock whose `toLoad` tells the caller whether loads follow. The loads go headers
 * first, then items, and hand back a CteLoadStep without touching the grid; the show functions
 * turn those steps into row texts and counters in the same order. Refused loads travel as values,
 * while a stop is thrown on to the caller.
 */
#include "core/import/xml/cte/CteBlock.h"

#include "core/app/DataModule.h"
#include "core/common/Encoding.h"
#include "core/common/Error.h"
#include "core/common/StatusGrid.h"
#include "core/common/Stop.h"
#include "core/db/BulkLoader.h"
#include "core/db/StagingFile.h"
#include "core/import/xml/cte/CteDocument.h"

namespace kalvix {
namespace fs = std::filesystem;

namespace {

// The result of close() decides whether the file counts as written. The Io error thrown here is
// what later makes convertCteBlockFile set `loadFailed`.
void writeStaging(const fs::path& path, const std::vector<std::string>& lines) {
  StagingFile file(path);
  for (const auto& line : lines) file.append(utf8ToWin1252(line));
  if (!file.close())
    throw KalvixError(ErrorKind::Io, "Não foi possível gravar o arquivo de carga.",
                      {path.string()});
}

std::string blockFailure(const ConvertedCteBlock& block) {
  return "Falha ao importar bloco " + std::to_string(block.block);
}

// Loads one staging file and deletes it when rows were moved. A refused
// load is the step's error; a stop and anything but a KalvixError reach
// the caller.
CteLoadStep load(Session& session, const fs::path& file, const std::string& table, const std::stop_token& stop) {
  CteLoadStep step;
  try {
    // Checked per file, so a stop requested during the header load ends the block before the item
    // load begins.
    throwIfStopped(stop);
    LoadOptions options;
    options.stop = stop;
    step.rows = BulkLoader(session).loadFile(file, table, options).rows;
    if (step.rows > 0) {
      // The error_code form does not throw on a failed delete, so a leftover file cannot turn a
      // finished load into a failure.
      std::error_code ec;
      fs::remove(file, ec);
    }
  } catch (const KalvixError& e) {
    // A stop is a KalvixError too; without this test it would be recorded as a refused load and
    // the import would carry on.
    if (isStop(e)) throw;
    step.error = describe(e);
  }
  return step;
}

}  // namespace

CteShapes CteShapes::of(Session& session) {
  return {xml::TableShape::of(session, "CTE_CABECALHO"), xml::TableShape::of(session, "CTE_CHAVES_NF")};
}

CteBlockOutcome convertCteBlockFile(DataModule& module, StatusGrid& grid, int linhaGrid, int bloco,
                                    const fs::path& blockFile, std::int64_t batch, const CteShapes* shapes,
                                    ConvertedCteBlock& converted) {
  CteBlockOutcome outcome;
  const std::string number = std::to_string(bloco);
  const fs::path folder = blockFile.parent_path();
  // `hasItems` and `toLoad` start false, so each early return below tells the caller that nothing
  // is to be loaded. Block 3 gets ct-e3.cte and ct-eItens3.cte beside its block file.
  converted = ConvertedCteBlock{bloco, linhaGrid, folder / ("ct-e" + number + ".cte"),
                                folder / ("ct-eItens" + number + ".cte")};

  grid.setRow(linhaGrid, StatusKind::Processing, "Convertendo CT-e " + number, "Processando", "");
  try {
    // Read inside the try so that a failure ends in the block's row. `read` must outlive the
    // conversion, because `shapes` may point at it.
    const CteShapes read = shapes ? CteShapes{} : CteShapes::of(module.session());
    if (!shapes) shapes = &read;
    CteLines lines = convertCteBlock(blockFile, batch, &shapes->headers, &shapes->items);
    std::error_code ec;
    fs::remove(blockFile, ec);
    // Passed on before the return for an empty block, so a block whose CT-e were all rejected
    // still reports each of them.
    outcome.rejected = lines.rejected;
    if (lines.headers.empty()) {
      // A block of events, of files left out, or of an empty folder has
      // nothing to load, and that is no failure of the block.
      outcome.ok = true;
      grid.setRow(linhaGrid, StatusKind::Done, "Bloco " + number + kNothingInCteBlock, "Sucesso.", "");
      return outcome;
    }
    writeStaging(converted.headerFile, lines.headers);
    // Written even when there are no items; loadCteItems then deletes the empty file instead of
    // loading it.
    writeStaging(converted.itemFile, lines.items);
    converted.hasItems = !lines.items.empty();
  } catch (const KalvixError& e) {
    if (isStop(e)) throw;
    grid.setRow(linhaGrid, StatusKind::Error, blockFailure(converted), "Error", describe(e));
    // Only an Io failure asks for the whole import to be undone. A block file that is no
    // well-formed XML gives an Input error and costs this block alone.
    outcome.loadFailed = e.kind() == ErrorKind::Io;
    return outcome;
  }
  converted.toLoad = true;
  return outcome;
}

void showCteLoading(StatusGrid& grid, const ConvertedCteBlock& block) {
  grid.setRow(block.row, StatusKind::Processing, "Importando CT-e " + std::to_string(block.block), "Processando",
              "");
}

CteLoadStep loadCteHeaders(Session& session, const ConvertedCteBlock& block, const std::stop_token& stop) {
  return load(session, block.headerFile, "CTE_CABECALHO", stop);
}

CteLoadStep loadCteItems(Session& session, const ConvertedCteBlock& block, const std::stop_token& stop) {
  // A block whose CT-e carry no invoice (complements, or documents that
  // list none) has nothing to load here, and that is no failure.
  if (!block.hasItems) {
    std::error_code ec;
    fs::remove(block.itemFile, ec);
    return {};
  }
  return load(session, block.itemFile, "CTE_CHAVES_NF", stop);
}

void showCteHeaders(StatusGrid& grid, const ConvertedCteBlock& block, const CteLoadStep& headers,
                    CteBlockOutcome& outcome) {
  const std::string failure = blockFailure(block);
  outcome.headers = headers.rows;
  if (headers.error) {
    grid.setRow(block.row, StatusKind::Error, failure, "Error.", *headers.error);
    outcome.loadFailed = true;
  } else if (headers.rows == 0) {
    // Header lines were written, so zero rows is a failure even without an error. The message must
    // not be empty, since showCteItems judges the block by it.
    grid.setRow(block.row, StatusKind::Error, failure, "Error.", failure);
  }
  if (block.hasItems) {
    grid.setAcao(block.row, "Importando Itens da CTe " + std::to_string(block.block));
    grid.setStatus(block.row, "Processando.");
    // The item load runs even after failed headers, so the row moves on to the items but keeps its
    // Error kind.
    if (grid.row(block.row).kind != StatusKind::Error) grid.setKind(block.row, StatusKind::Processing);
  }
}

void showCteItems(StatusGrid& grid, const ConvertedCteBlock& block, const CteLoadStep& items,
                  CteBlockOutcome& outcome) {
  const std::string number = std::to_string(block.block);
  if (block.hasItems) {
    outcome.items = items.rows;
    if (items.error) {
      grid.setRow(block.row, StatusKind::Error, blockFailure(block), "Error", *items.error);
      outcome.loadFailed = true;
    } else if (items.rows == 0) {
      const std::string itemFailure = "Falha ao importar itens  do bloco " + number;
      grid.setRow(block.row, StatusKind::Error, itemFailure, "Error.", itemFailure);
    }
  }
  // The row's message carries the verdict: one left by the headers fails the block even when its
  // items loaded well.
  outcome.ok = grid.row(block.row).mensagem.empty();
  if (outcome.ok)
    grid.setRow(block.row, StatusKind::Done, "Bloco " + number + " importado.", "Sucesso.", "");
  else
    grid.setKind(block.row, StatusKind::Error);
}

CteBlockOutcome GravaDB(DataModule& module, StatusGrid& grid, int linhaGrid, int bloco, const fs::path& blockFile,
                        std::int64_t batch, std::stop_token stop) {
  ConvertedCteBlock converted;
  CteBlockOutcome outcome = convertCteBlockFile(module, grid, linhaGrid, bloco, blockFile, batch, nullptr, converted);
  if (!converted.toLoad) return outcome;
  Session& session = module.session();
  showCteLoading(grid, converted);
  // The load is an argument, so it finishes before the row changes; the item load starts only
  // after the header result is shown.
  showCteHeaders(grid, converted, loadCteHeaders(session, converted, stop), outcome);
  showCteItems(grid, converted, loadCteItems(session, converted, stop), outcome);
  return outcome;
}

}  // namespace kalvix
