/*
 * Turns one block file into database rows in two stages: conversion writes a header and an item
 * staging file, then each file is bulk-loaded into its own table. A ConvertedBlock carries paths
 * and line counts from the first stage to the second, and its toLoad flag decides whether the
 * second happens. The load functions return their result as a LoadStep, and the show functions
 * turn it into the status row and the outcome's counters. The row's message doubles as memory
 * between steps: the last one reads it to learn whether an earlier one failed.
 */
#include "core/import/xml/nfe/NfeGravaDB.h"

#include <chrono>

#include "core/app/DataModule.h"
#include "core/common/Error.h"
#include "core/common/StatusGrid.h"
#include "core/common/Stop.h"
#include "core/db/BulkLoader.h"
#include "core/db/StagingFile.h"
#include "core/import/xml/nfe/NfeConverter.h"
#include "core/import/xml/nfe/NfeFiles.h"

namespace kalvix::nfe {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// KalvixError is looked for first so that its fuller description is used; other exceptions give
// only what().
std::string errorText(const std::exception& e) {
  if (const auto* k = dynamic_cast<const KalvixError*>(&e)) return describe(*k);
  return e.what();
}

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The error code overload does not throw on a file system error, so a missing or locked file
// cannot turn cleanup into a failure.
void removeQuietly(const fs::path& file) {
  std::error_code ec;
  fs::remove(file, ec);
}

std::string blockFailure(const ConvertedBlock& block) {
  return "Falha ao importar bloco " + std::to_string(block.block);
}

// One of the two loads. A file that loaded rows is deleted; one that did
// not stays for inspection until the next import empties the folder.
LoadStep loadOne(Session& session, const fs::path& file, const char* table, const std::stop_token& stop) {
  LoadStep step;
  try {
    // Sits inside the try on purpose: the stop goes through the isStop test below and is thrown
    // on, not stored as a load error.
    throwIfStopped(stop);
    LoadOptions options;
    options.stop = stop;
    // A missing file is not an error here: rows stays 0 and the show functions report that as a
    // failed block.
    if (fs::exists(file)) step.rows = BulkLoader(session).loadFile(file, table, options).rows;
    if (step.rows > 0) removeQuietly(file);
  } catch (const KalvixError& e) {
    if (isStop(e)) throw;
    step.error = errorText(e);
  } catch (const std::exception& e) {
    step.error = errorText(e);
  }
  return step;
}

}  // namespace

NfeShapes NfeShapes::of(Session& session) {
  return {xml::TableShape::of(session, "NFE_CABECALHO"), xml::TableShape::of(session, "NFE_PRODUTOS")};
}

BlockOutcome convertBlock(DataModule& module, StatusGrid& grid, int linhaGrid, int bloco, const fs::path& cam_NFe,
                          std::int64_t lote, const NfeShapes* shapes, ConvertedBlock& converted) {
  BlockOutcome outcome;
  const std::string n = std::to_string(bloco);
  const DataFolder& folder = module.folder();
  // Replaces whatever the caller passed in, so toLoad is false on every early return below.
  converted = ConvertedBlock{bloco, linhaGrid, headerStagingFile(folder, bloco), itemStagingFile(folder, bloco)};

  grid.setRow(linhaGrid, StatusKind::Processing, "Convertendo NFe " + n, "Processando", "");
  const auto convertStart = Clock::now();
  try {
    StagingFile headers(converted.headerFile);
    StagingFile items(converted.itemFile);
    if (!headers.ok() || !items.ok())
      throw KalvixError(ErrorKind::Io, "Não foi possível criar os arquivos de carga do bloco.",
                        {(headers.ok() ? converted.itemFile : converted.headerFile).string()});
    // `read` must outlive the conversion, because `shapes` points to it when the caller gave none;
    // the pointer is not used after this try block.
    const NfeShapes read = shapes ? NfeShapes{} : NfeShapes::of(module.session());
    if (!shapes) shapes = &read;
    const BlockCounts counts = convertBlockFile(cam_NFe, lote, headers, items, &shapes->headers, &shapes->items);
    converted.itemLines = counts.items;
    // Both files must close without failure before the counts are taken over; otherwise the
    // outcome would report documents whose staging lines may be incomplete.
    if (!headers.close() || !items.close())
      throw KalvixError(ErrorKind::Io, headers.ok() ? items.failureText() : headers.failureText());
    outcome.documents = counts.documents;
    outcome.rejected = counts.rejected;
  } catch (const std::exception& e) {
    if (const auto* k = dynamic_cast<const KalvixError*>(&e); k && isStop(*k)) throw;
    // Nothing of a block that did not convert whole is loaded.
    removeQuietly(cam_NFe);
    // Both StagingFile objects were destroyed when the exception left the try block, so neither
    // still refers to these paths.
    removeQuietly(converted.headerFile);
    removeQuietly(converted.itemFile);
    grid.setRow(linhaGrid, StatusKind::Error, blockFailure(converted), "Error", errorText(e));
    // Only an Io failure marks the outcome as failed, which makes the import undo the whole batch.
    // Any other conversion error costs this block alone, and the import goes on.
    if (const auto* k = dynamic_cast<const KalvixError*>(&e); k && k->kind() == ErrorKind::Io)
      outcome.loadFailed = true;
    outcome.convertSeconds = secondsSince(convertStart);
    return outcome;
  }
  removeQuietly(cam_NFe);
  outcome.convertSeconds = secondsSince(convertStart);

  // Rejected documents do not count here: with 0 converted and 3 rejected the row still ends as
  // Done, and the caller reports the 3 from outcome.rejected.
  if (outcome.documents == 0) {
    // A block of events, of files left out, or of an empty folder has
    // nothing to load, and that is no failure of the block.
    removeQuietly(converted.headerFile);
    removeQuietly(converted.itemFile);
    grid.setRow(linhaGrid, StatusKind::Done, "Bloco " + n + kNothingInBlock, "Sucesso.", "");
    return outcome;
  }
  converted.toLoad = true;
  return outcome;
}

void showLoading(StatusGrid& grid, const ConvertedBlock& block) {
  grid.setRow(block.row, StatusKind::Processing, "Importando NFe " + std::to_string(block.block), "Processando", "");
}

LoadStep loadHeaders(Session& session, const ConvertedBlock& block, const std::stop_token& stop) {
  return loadOne(session, block.headerFile, "NFE_CABECALHO", stop);
}

LoadStep loadItems(Session& session, const ConvertedBlock& block, const std::stop_token& stop) {
  // An empty step stands for "nothing to load"; showItems tests itemLines too, so these 0 rows are
  // not taken for a failure.
  if (block.itemLines == 0) {
    removeQuietly(block.itemFile);
    return {};
  }
  return loadOne(session, block.itemFile, "NFE_PRODUTOS", stop);
}

// An error sets loadFailed, while 0 rows without an error only marks the row. Either way a message
// is left in the row for showItems to find.
void showHeaders(StatusGrid& grid, const ConvertedBlock& block, const LoadStep& headers, BlockOutcome& outcome) {
  const int row = block.row;
  const std::string failed = blockFailure(block);
  outcome.headersLoaded = headers.rows;
  if (headers.error) {
    grid.setRow(row, StatusKind::Error, failed, "Error.", *headers.error);
    outcome.loadFailed = true;
  } else if (headers.rows == 0) {
    grid.setRow(row, StatusKind::Error, failed, "Error.", failed);
  }
  grid.setAcao(row, "Importando Itens da NFe " + std::to_string(block.block));
  grid.setStatus(row, "Processando.");
  // A header failure keeps its Error kind while the items load.
  if (grid.row(row).kind != StatusKind::Error) grid.setKind(row, StatusKind::Processing);
}

void showItems(StatusGrid& grid, const ConvertedBlock& block, const LoadStep& items, BlockOutcome& outcome) {
  const int row = block.row;
  const std::string n = std::to_string(block.block);
  if (block.itemLines > 0) {
    outcome.itemsLoaded = items.rows;
    const std::string itemsFailed = "Falha ao importar itens  do bloco " + n;
    if (items.error) {
      grid.setRow(row, StatusKind::Error, blockFailure(block), "Error", *items.error);
      outcome.loadFailed = true;
    } else if (items.rows == 0) {
      grid.setRow(row, StatusKind::Error, itemsFailed, "Error.", itemsFailed);
    }
  }
  // An empty message means neither load failed, which relies on showLoading having cleared it
  // first. If the headers moved 0 rows and the items 40, the header message is still there and the
  // row ends as Error.
  if (grid.row(row).mensagem.empty())
    grid.setRow(row, StatusKind::Done, "Bloco " + n + " importado.", "Sucesso.", "");
  else
    grid.setKind(row, StatusKind::Error);
}

BlockOutcome GravaDB(DataModule& module, StatusGrid& grid, int linhaGrid, int bloco, const fs::path& cam_NFe,
                     std::int64_t lote, const NfeShapes* shapes, std::stop_token stop) {
  ConvertedBlock converted;
  BlockOutcome outcome = convertBlock(module, grid, linhaGrid, bloco, cam_NFe, lote, shapes, converted);
  if (!converted.toLoad) return outcome;
  Session& session = module.session();
  const auto loadStart = Clock::now();
  showLoading(grid, converted);
  // The load is an argument, so it finishes before the row changes. The items are loaded even when
  // the headers failed; undoing that is left to the caller, through loadFailed.
  showHeaders(grid, converted, loadHeaders(session, converted, stop), outcome);
  showItems(grid, converted, loadItems(session, converted, stop), outcome);
  outcome.loadSeconds = secondsSince(loadStart);
  return outcome;
}

}  // namespace kalvix::nfe
