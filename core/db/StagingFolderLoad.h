#pragma once
// Loads every staging file of an importer's folder into the table its name
// gives (EFD_C100.efd into EFD_C100), reporting each file as status rows.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/common/ImportOutcome.h"
#include "core/db/BulkLoader.h"

namespace kalvix {

class EarlyLoads;
class LoadPool;
class Session;
class StatusGrid;

struct FolderLoadOutcome {
  int files = 0;
  int failed = 0;          // files that raised an error (kept in the folder)
  int empty = 0;           // files that loaded no row (kept in the folder)
  std::int64_t rows = 0;
  std::vector<TableRows> tables;  // rows loaded per table, in name order
};

// "EFD_C100" -> "EFD C100": how a staging file is named to the user.
std::string stagingDisplayName(const std::filesystem::path& file);

// Loads the files of `folder` ending in `extension` (".efd", ...) in name
// order. A file that loaded rows is deleted; one that loaded none or failed
// stays, with its rows in the grid:
//   ("E", "Falha ao importar <name>.", "Error", <database message or empty>)
//   ("O", "<name> Importado. <n> Registro(s) ", "Sucesso")  -- not after an error
// A failed file does not end the load: the next file loads. A stop
// (options.stop, checked between files and inside each load) ends it with
// KalvixError(Stopped); the file being loaded leaves no rows.
FolderLoadOutcome loadStagingFolder(Session& session, const std::filesystem::path& folder,
                                    const std::string& extension, StatusGrid& grid,
                                    const LoadOptions& options = {});

// The same load over several attachments at once: `session` (the job's own)
// and as many more as `pool` spares, each opened with the session's settings
// and interrupted by options.stop, closed when the load ends. Each attachment
// loads one table at a time, the biggest files first. The grid gets the
// same rows in the same order as the serial load gives, whatever order the
// loads end in, and the outcome is the same; a stop ends every load and
// throws once all have ended. With a pool of one, or a single file, this is
// the serial load. The files `early` began to load while they were written
// are not loaded again: their loads are waited for and reported in their
// place.
FolderLoadOutcome loadStagingFolder(LoadPool& pool, Session& session, const std::filesystem::path& folder,
                                    const std::string& extension, StatusGrid& grid,
                                    const LoadOptions& options = {}, EarlyLoads* early = nullptr);

}  // namespace kalvix
