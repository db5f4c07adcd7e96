#pragma once
// Importing one SINTEGRA file: every record of a loaded type becomes a line
// of its type's staging file ("Sintegra/S50.stg", ...), and each staging
// file is then loaded into its table (SINTEGRA_50, ...). Runs on the calling
// thread (a worker) and reports only through the observer.

#include <cstdint>
#include <filesystem>
#include <stop_token>
#include <string>

#include "core/common/ImportEvents.h"

namespace kalvix {

class DataModule;

inline constexpr const char* kSintegraPathWithSpace =
    "Para importar arquivos sintegra o diretório/caminho não pode conter \"espaços\"!";

inline constexpr const char* kSintegraRefused = "Arquivo Sintegra não importado";
inline constexpr const char* kSintegraTotalsDisagree = "Totais do registro 90 não conferem com o arquivo";

// Runs the import; the last event posted is Finished with the returned
// outcome (one table per record type loaded). A file refused before any
// load (a path with a space, a file that is not whole) ends Failed with the
// reason as error. A stop through `stop` ends it with OutcomeStatus::Stopped
// and nothing of the file stored.
ImportOutcome importSintegra(DataModule& module, const std::filesystem::path& file,
                             ImportEventSink& observer, std::stop_token stop = {});

}  // namespace kalvix
