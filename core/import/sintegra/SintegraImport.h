#pragma once
// Importing one SINTEGRA file: every record of a loaded type becomes a line
// of its type's staging file ("Sintegra/S50.stg", ...), and each staging
// file is then loaded into its table (SINTEGRA_50, ...). Runs on the calling
// thread (a worker) and reports only through the observer.

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/common/ImportObserver.h"

namespace kalvix {

class DataModule;

inline constexpr const char* kSintegraPathWithSpace =
    "Para importar arquivos sintegra o diretório/caminho não pode conter \"espaços\"!";

inline constexpr const char* kSintegraRefused = "Arquivo Sintegra não importado";
inline constexpr const char* kSintegraTotalsDisagree = "Totais do registro 90 não conferem com o arquivo";

struct SintegraImportResult {
  bool success = false;    // every loaded type moved rows: "Concluído com sucesso."
  // Nothing was loaded: the path holds a space, or the file is not whole
  // (no closing record 90, binary, no SINTEGRA record); `error` says why.
  bool refused = false;
  bool failed = false;     // the conversion failed; nothing was loaded
  std::string verdict;     // the final text of lblProcessamento
  std::string error;       // the message of a failure that ended the run
  std::int64_t batch = 0;  // LOTE_IMPORT of the lines
  std::int64_t rows = 0;   // rows loaded, all tables
};

SintegraImportResult importSintegra(DataModule& module, const std::filesystem::path& file,
                                    ImportObserver& observer);

}  // namespace kalvix
