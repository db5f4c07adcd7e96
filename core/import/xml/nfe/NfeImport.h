#pragma once
// The NF-e import: scan a folder of XML files, gather the NF-e into blocks,
// convert and load each block, then apply the cancellations found and
// count the documents stored more than once. Runs on the calling thread
// (the import's worker) and reports only through the observer.

#include <cstdint>
#include <filesystem>
#include <stop_token>
#include <string>
#include <vector>

#include "core/common/ImportEvents.h"

namespace kalvix {
class DataModule;
}

namespace kalvix::nfe {

inline constexpr const char* kVerdictCancellationsFailed =
    "Concluído, mas com erros na atualização da NFe Canceladas";

// The row of a file that was not stored: file name + kUntreated.
inline constexpr const char* kUntreated = " Xml não tratado ";
// Between a file and the reason it was not stored, in the not-imported list.
inline constexpr const char* kReasonSeparator = " - ";
inline constexpr const char* kUnreadableFile = "Não foi possível ler o arquivo: verifique a permissão de leitura.";
inline constexpr const char* kNothingToImport = "Nenhuma NF-e nem evento para importar na pasta.";

struct NfeImportOptions {
  std::string blockSize = "10000";  // as typed: at least 100; 3000 when not a number
  bool includeSubfolders = true;
  bool showNotices = false;  // a row for each event, CT-e, MDF-e and voided range
  // Threads reading and sorting the files ahead of the scan: 0 as many as
  // the data module's load pool has attachments (at most the cores), 1 none.
  int readThreads = 0;
};

// Runs the import; the last event posted is Finished with the returned
// outcome (tables NFE_CABECALHO and NFE_PRODUTOS). A stop through `stop`
// ends it with OutcomeStatus::Stopped and nothing of its batch stored.
ImportOutcome importNfe(DataModule& module, const std::filesystem::path& folder, ImportEventSink& observer,
                        const NfeImportOptions& options = {}, std::stop_token stop = {});

}  // namespace kalvix::nfe
