#pragma once
// The NF-e import: scan a folder of XML files, gather the NF-e into blocks,
// convert and load each block, then apply the cancellations found and
// count the documents stored more than once. Runs on the calling thread
// (the import's worker) and reports only through the observer.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/common/ImportObserver.h"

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
};

struct NfeImportResult {
  bool fatal = false;          // the run stopped before its end
  std::string fatalMessage;
  std::string verdict;         // the final text of the import
  bool success = false;        // ended, no row with a message, cancellations applied

  int blockSize = 0;
  std::string blockSizeMessage;  // "Valor não pode ser menor que 100." when raised
  std::int64_t lote = 0;
  std::int64_t filesRead = 0;
  int blocks = 0;
  std::vector<std::int64_t> blockDocuments;  // documents converted per block
  std::int64_t documents = 0;      // converted
  std::int64_t headersLoaded = 0;
  std::int64_t itemsLoaded = 0;
  std::int64_t cancellations = 0;  // keys applied
  std::int64_t duplicateKeys = 0;
  int voided = 0;
  int corrections = 0;
  std::int64_t notImported = 0;    // entries of the not-imported list
  std::filesystem::path notImportedFile;  // set when the list was written

  // Where the time went (seconds).
  double totalSeconds = 0;
  double readSeconds = 0;     // reading the input files
  double scanSeconds = 0;     // walking, reading and sorting files, writing blocks
  double convertSeconds = 0;  // blocks into staging lines
  double loadSeconds = 0;     // bulk loads
  double finalSeconds = 0;    // cancellations and duplicate count

  std::vector<StatusRow> rows;
};

NfeImportResult importNfe(DataModule& module, const std::filesystem::path& folder, ImportObserver& observer,
                          const NfeImportOptions& options = {});

}  // namespace kalvix::nfe
