/*
 * Takes one block of an import from its block file into NFE_CABECALHO and NFE_PRODUTOS. The block
 * is first converted into two staging files, which are then bulk loaded, headers before items.
 * Progress and failures go to a single grid row, whose message also serves as the memory of a
 * failed load until the final state is set. Failures end up in the grid row and the returned
 * outcome, while a stop request leaves as an exception. Staging files are deleted once loaded or
 * when there is nothing in them to load.
 */
#include "core/import/xml/nfe/NfeGravaDB.h"

#include <chrono>

#include "core/common/Error.h"
#include "core/common/Stop.h"
#include "core/db/BulkLoader.h"
#include "core/app/DataModule.h"
#include "core/db/StagingFile.h"
#include "core/import/xml/common/TableShape.h"
#include "core/common/StatusGrid.h"
#include "core/import/xml/nfe/NfeConverter.h"
#include "core/import/xml/nfe/NfeFiles.h"

namespace kalvix::nfe {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

std::string errorText(const std::exception& e) {
  if (const auto* k = dynamic_cast<const KalvixError*>(&e)) return describe(*k);
  return e.what();
}

// steady_clock never runs backwards, so a change of the system time cannot distort the durations.
double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The error_code overload reports a failed removal instead of throwing. The result is dropped on
// purpose, so a file that is missing or locked does not replace the real outcome, even inside a
// catch handler.
void removeQuietly(const fs::path& file) {
  std::error_code ec;
  fs::remove(file, ec);
}

struct LoadTexts {
  std::string acao;        // failure action when no row moved
  std::string mensagem;    // its message
  std::string status;      // its status
  std::string errorStatus; // status when the load raised an error
};

// One of the two loads. A file that loaded rows is deleted; one that did
// not stays for inspection until the next import empties the folder.
std::int64_t loadOne(DataModule& module, StatusGrid& grid, int row, const fs::path& file,
                     const char* table, const LoadTexts& texts, const std::string& errorAcao,
                     bool& failed, const std::stop_token& stop) {
  try {
    // Checked before each load, so a stop requested while the headers were loading still prevents
    // the item load.
    throwIfStopped(stop);
    std::int64_t rows = 0;
    LoadOptions options;
    options.stop = stop;
    // A missing file counts as 0 rows, like one that loaded nothing. Both turn the grid row to
    // Error but leave `failed` alone, which only the catch branches set.
    if (fs::exists(file)) rows = BulkLoader(module.session()).loadFile(file, table, options).rows;
    if (rows > 0) {
      removeQuietly(file);
    } else {
      grid.setRow(row, StatusKind::Error, texts.acao, texts.status, texts.mensagem);
    }
    return rows;
  } catch (const KalvixError& e) {
    // A stop is not a load failure: it must reach the caller without marking the grid row.
    if (isStop(e)) throw;
    grid.setRow(row, StatusKind::Error, errorAcao, texts.errorStatus, errorText(e));
    // Only ever set, never cleared: both loads share this flag, so a good item load cannot hide a
    // failed header load.
    failed = true;
    return 0;
  } catch (const std::exception& e) {
    grid.setRow(row, StatusKind::Error, errorAcao, texts.errorStatus, errorText(e));
    failed = true;
    return 0;
  }
}

}  // namespace

BlockOutcome GravaDB(DataModule& module, StatusGrid& grid, int linhaGrid, int bloco,
                     const fs::path& cam_NFe, std::int64_t lote, std::stop_token stop) {
  BlockOutcome outcome;
  const std::string n = std::to_string(bloco);
  const std::string failed = "Falha ao importar bloco " + n;
  const DataFolder& folder = module.folder();
  const fs::path headerFile = headerStagingFile(folder, bloco);
  const fs::path itemFile = itemStagingFile(folder, bloco);

  grid.setRow(linhaGrid, StatusKind::Processing, "Convertendo NFe " + n, "Processando", "");
  std::int64_t itemLines = 0;
  const auto convertStart = Clock::now();
  try {
    // Both objects live inside the try block, so they are already destroyed when the handler
    // deletes their files.
    StagingFile headers(headerFile);
    StagingFile items(itemFile);
    if (!headers.ok() || !items.ok())
      throw KalvixError(ErrorKind::Io, "Não foi possível criar os arquivos de carga do bloco.",
                        {(headers.ok() ? itemFile : headerFile).string()});
    const xml::TableShape headerShape = xml::TableShape::of(module.session(), "NFE_CABECALHO");
    const xml::TableShape itemShape = xml::TableShape::of(module.session(), "NFE_PRODUTOS");
    const BlockCounts counts = convertBlockFile(cam_NFe, lote, headers, items, &headerShape, &itemShape);
    itemLines = counts.items;
    // Closing comes before the outcome is filled, so a block whose files could not be completed
    // reports no documents. The text is taken from the headers file if that one failed, otherwise
    // from the items file.
    if (!headers.close() || !items.close())
      throw KalvixError(ErrorKind::Io, headers.ok() ? items.failureText() : headers.failureText());
    outcome.documents = counts.documents;
    outcome.rejected = counts.rejected;
  } catch (const std::exception& e) {
    // A stop leaves before the cleanup, so the block file and both staging files stay in the
    // folder.
    if (const auto* k = dynamic_cast<const KalvixError*>(&e); k && isStop(*k)) throw;
    // Nothing of a block that did not convert whole is loaded.
    removeQuietly(cam_NFe);
    removeQuietly(headerFile);
    removeQuietly(itemFile);
    grid.setRow(linhaGrid, StatusKind::Error, failed, "Error", errorText(e));
    // Only an Io error counts as a load failure for the caller; other conversion errors show in
    // the grid row alone.
    if (const auto* k = dynamic_cast<const KalvixError*>(&e); k && k->kind() == ErrorKind::Io)
      outcome.loadFailed = true;
    outcome.convertSeconds = secondsSince(convertStart);
    return outcome;
  }
  // Only the conversion reads the block file, so it can go before the loads start.
  removeQuietly(cam_NFe);
  outcome.convertSeconds = secondsSince(convertStart);

  if (outcome.documents == 0) {
    // A block of events, of files left out, or of an empty folder has
    // nothing to load, and that is no failure of the block.
    removeQuietly(headerFile);
    removeQuietly(itemFile);
    grid.setRow(linhaGrid, StatusKind::Done, "Bloco " + n + kNothingInBlock, "Sucesso.", "");
    return outcome;
  }

  const auto loadStart = Clock::now();
  grid.setRow(linhaGrid, StatusKind::Processing, "Importando NFe " + n, "Processando", "");
  outcome.headersLoaded = loadOne(module, grid, linhaGrid, headerFile, "NFE_CABECALHO",
                                  {failed, failed, "Error.", "Error."}, failed, outcome.loadFailed, stop);

  grid.setAcao(linhaGrid, "Importando Itens da NFe " + n);
  grid.setStatus(linhaGrid, "Processando.");
  // An Error left by the header load must survive the switch to the item texts.
  if (grid.row(linhaGrid).kind != StatusKind::Error) grid.setKind(linhaGrid, StatusKind::Processing);
  const std::string itemsFailed = "Falha ao importar itens  do bloco " + n;
  // loadOne treats 0 rows as an error, so a block without item lines has to skip it.
  if (itemLines > 0)
    outcome.itemsLoaded = loadOne(module, grid, linhaGrid, itemFile, "NFE_PRODUTOS",
                                  {itemsFailed, itemsFailed, "Error.", "Error"}, failed,
                                  outcome.loadFailed, stop);
  else
    removeQuietly(itemFile);
  outcome.loadSeconds = secondsSince(loadStart);

  // The message was emptied before the loads and a successful load does not touch it, so text here
  // means that one failed. If block 3 moves no header rows but its items load, the message is
  // still "Falha ao importar bloco 3" and the row ends as Error.
  if (grid.row(linhaGrid).mensagem.empty())
    grid.setRow(linhaGrid, StatusKind::Done, "Bloco " + n + " importado.", "Sucesso.", "");
  else
    grid.setKind(linhaGrid, StatusKind::Error);
  return outcome;
}

}  // namespace kalvix::nfe
