/*
 * Takes one block of CT-e documents from its XML file into the database. GravaDB converts the
 * block, writes header and item lines to two staging files in the same folder, and loads the
 * headers and then the items. The status row is rewritten at each stage and also carries the
 * verdict, since an empty message after the loads means success. A conversion error ends the block
 * early, while a failed header load still lets the items load run.
 */
#include "core/import/xml/cte/CteBlock.h"

#include "core/common/Encoding.h"
#include "core/common/Error.h"
#include "core/common/Stop.h"
#include "core/db/BulkLoader.h"
#include "core/app/DataModule.h"
#include "core/db/StagingFile.h"
#include "core/import/xml/common/TableShape.h"
#include "core/common/StatusGrid.h"
#include "core/import/xml/cte/CteDocument.h"

namespace kalvix {
namespace fs = std::filesystem;

namespace {

void writeStaging(const fs::path& path, const std::vector<std::string>& lines) {
  StagingFile file(path);
  for (const auto& line : lines) file.append(utf8ToWin1252(line));
  if (!file.close())
    throw KalvixError(ErrorKind::Io, "Não foi possível gravar o arquivo de carga.",
                      {path.string()});
}

// Loads one staging file and deletes it when rows were moved. Errors reach
// the caller.
std::int64_t load(Session& session, const fs::path& file, const std::string& table,
                  const std::stop_token& stop) {
  // Tested before the loader is called, so a stop requested between the two loads takes effect
  // before the second one begins.
  throwIfStopped(stop);
  LoadOptions options;
  options.stop = stop;
  const LoadResult loaded = BulkLoader(session).loadFile(file, table, options);
  if (loaded.rows > 0) {
    std::error_code ec;
    // With an error_code, remove does not throw, so a file that cannot be deleted does not turn a
    // finished load into a failure.
    fs::remove(file, ec);
  }
  return loaded.rows;
}

}  // namespace

CteBlockOutcome GravaDB(DataModule& module, StatusGrid& grid, int linhaGrid, int bloco,
                        const fs::path& blockFile, std::int64_t batch, std::stop_token stop) {
  CteBlockOutcome outcome;
  const std::string number = std::to_string(bloco);
  const std::string blockFailure = "Falha ao importar bloco " + number;
  const fs::path folder = blockFile.parent_path();
  const fs::path headerFile = folder / ("ct-e" + number + ".cte");
  const fs::path itemFile = folder / ("ct-eItens" + number + ".cte");

  grid.setRow(linhaGrid, StatusKind::Processing, "Convertendo CT-e " + number, "Processando", "");
  CteLines lines;
  try {
    // The shapes let the conversion reject a single document whose values do not fit its table,
    // instead of leaving that to the load of the whole block.
    const xml::TableShape headerShape = xml::TableShape::of(module.session(), "CTE_CABECALHO");
    const xml::TableShape itemShape = xml::TableShape::of(module.session(), "CTE_CHAVES_NF");
    lines = convertCteBlock(blockFile, batch, &headerShape, &itemShape);
    std::error_code ec;
    fs::remove(blockFile, ec);
    outcome.rejected = lines.rejected;
    if (lines.headers.empty()) {
      // A block of events, of files left out, or of an empty folder has
      // nothing to load, and that is no failure of the block.
      outcome.ok = true;
      grid.setRow(linhaGrid, StatusKind::Done, "Bloco " + number + kNothingInCteBlock, "Sucesso.", "");
      return outcome;
    }
    // Both files are written before either is loaded, so a failed write is met while no row of
    // this block is in the tables.
    writeStaging(headerFile, lines.headers);
    writeStaging(itemFile, lines.items);
  } catch (const KalvixError& e) {
    if (isStop(e)) throw;
    grid.setRow(linhaGrid, StatusKind::Error, blockFailure, "Error", describe(e));
    // A failed staging write is an Io error and counts as a load failure; an XML file that does
    // not parse raises an Input error and leaves the flag false.
    outcome.loadFailed = e.kind() == ErrorKind::Io;
    return outcome;
  }

  grid.setRow(linhaGrid, StatusKind::Processing, "Importando CT-e " + number, "Processando", "");
  try {
    outcome.headers = load(module.session(), headerFile, "CTE_CABECALHO", stop);
    // There were header lines to load, so zero rows is a failure even though nothing was thrown.
    if (outcome.headers == 0) grid.setRow(linhaGrid, StatusKind::Error, blockFailure, "Error.", blockFailure);
  } catch (const KalvixError& e) {
    if (isStop(e)) throw;
    grid.setRow(linhaGrid, StatusKind::Error, blockFailure, "Error.", describe(e));
    outcome.loadFailed = true;
  }

  // A block whose CT-e carry no invoice (complements, or documents that
  // list none) has nothing to load here, and that is no failure.
  if (!lines.items.empty()) {
    grid.setAcao(linhaGrid, "Importando Itens da CTe " + number);
    grid.setStatus(linhaGrid, "Processando.");
    // An error left by the header load must stay visible while the items are loading.
    if (grid.row(linhaGrid).kind != StatusKind::Error)
      grid.setKind(linhaGrid, StatusKind::Processing);
    try {
      outcome.items = load(module.session(), itemFile, "CTE_CHAVES_NF", stop);
      if (outcome.items == 0) {
        const std::string itemFailure = "Falha ao importar itens  do bloco " + number;
        grid.setRow(linhaGrid, StatusKind::Error, itemFailure, "Error.", itemFailure);
      }
    } catch (const KalvixError& e) {
      if (isStop(e)) throw;
      grid.setRow(linhaGrid, StatusKind::Error, blockFailure, "Error", describe(e));
      outcome.loadFailed = true;
    }
  } else {
    // This file was written above even without lines, and load() did not run to delete it.
    std::error_code ec;
    fs::remove(itemFile, ec);
  }

  // The message of a failed header load is still in the row here, so the block does not count as
  // imported even when its items loaded well.
  outcome.ok = grid.row(linhaGrid).mensagem.empty();
  if (outcome.ok)
    grid.setRow(linhaGrid, StatusKind::Done, "Bloco " + number + " importado.", "Sucesso.", "");
  else
    grid.setKind(linhaGrid, StatusKind::Error);
  return outcome;
}

}  // namespace kalvix
