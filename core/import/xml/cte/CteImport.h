#pragma once
// Importing the CT-e XML files of one folder into CTE_CABECALHO and
// CTE_CHAVES_NF: the files are gathered into block files, each block is
// converted and bulk-loaded, then cancellations are applied and duplicates
// counted. Runs on the calling thread (a worker) and reports only through
// the observer.

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/common/ImportObserver.h"
#include "core/shell/DataFolder.h"

namespace kalvix {

class DataModule;

inline constexpr int kCteDefaultBlockSize = 10000;
inline constexpr const char* kCteDuplicatesCaption = "Excluir CT-e(s) duplicadas.";
inline constexpr const char* kCteCancellationFailed =
    "Concluído, mas com erros na atualização da cte Canceladas";

// Files the last CT-e import did not store, one per line (with the reason
// when there is one).
inline std::filesystem::path cteNotImportedFile(const DataFolder& folder) {
  return folder.file("CTe") / "CTe_notImport.txt";
}
inline constexpr const char* kCteNothingToImport = "Nenhum CT-e nem evento para importar na pasta.";

struct CteImportOptions {
  // txtQTDBlocos: files per block, as typed (at least 100; 3000 when it
  // is not a number).
  std::string blockSize = std::to_string(kCteDefaultBlockSize);
  // chkExibir: a row for every event and NF-e met in the folder.
  bool showNotices = false;
};

struct CteImportResult {
  bool success = false;        // "Concluído com sucesso."
  bool fatal = false;          // the run ended early (an unreadable file, ...)
  std::string verdict;         // the final text of lblProcessamento
  std::string error;           // the message of a fatal error
  std::int64_t batch = 0;      // LOTE_IMPORT of this import
  std::int64_t files = 0;      // XML files read
  std::int64_t documents = 0;  // CT-e written to block files (some may not convert)
  std::int64_t headers = 0;    // rows loaded into CTE_CABECALHO
  std::int64_t items = 0;      // rows loaded into CTE_CHAVES_NF
  int blocks = 0;
  int blockSize = 0;               // files per block used
  std::int64_t cancellations = 0;  // cancellation keys applied
  std::int64_t duplicates = 0;     // access keys stored more than once
  std::int64_t notImported = 0;    // entries of the not-imported list
};

CteImportResult importCte(DataModule& module, const std::filesystem::path& folder,
                          ImportObserver& observer, const CteImportOptions& options = {});

}  // namespace kalvix
