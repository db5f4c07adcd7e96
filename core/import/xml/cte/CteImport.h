#pragma once
// Importing the CT-e XML files of one folder into CTE_CABECALHO and
// CTE_CHAVES_NF: the files are gathered into block files, each block is
// converted and bulk-loaded, then cancellations are applied and duplicates
// counted. Runs on the calling thread (a worker) and reports only through
// the observer.

#include <cstdint>
#include <filesystem>
#include <stop_token>
#include <string>

#include "core/common/ImportEvents.h"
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

// Runs the import; the last event posted is Finished with the returned
// outcome (tables CTE_CABECALHO and CTE_CHAVES_NF). A stop through `stop`
// ends it with OutcomeStatus::Stopped and nothing of its batch stored.
ImportOutcome importCte(DataModule& module, const std::filesystem::path& folder,
                        ImportEventSink& observer, const CteImportOptions& options = {},
                        std::stop_token stop = {});

}  // namespace kalvix
