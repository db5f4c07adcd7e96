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

class Session;
class StatusGrid;

struct FolderLoadOutcome {
  int files = 0;
  int failed = 0;          // files that raised an error (kept in the folder)
  int empty = 0;           // files that loaded no row (kept in the folder)
  std::int64_t rows = 0;
  std::vector<TableRows> tables;  // rows loaded per table, in load order
};

// "EFD_C100" -> "EFD C100": how a staging file is named to the user.
std::string stagingDisplayName(const std::filesystem::path& file);

// Loads the files of `folder` ending in `extension` (".efd", ...) in name
// order. A file that loaded rows is deleted; one that loaded none or failed
// stays, with its rows in the grid:
//   ("E", "Falha ao importar <name>.", "Error", <database message or empty>)
//   ("O", "<name> Importado. <n> Registro(s) ", "Sucesso")  -- not after an error
// A stop (options.stop, checked between files and inside each load) ends
// it with KalvixError(Stopped); the file being loaded leaves no rows.
FolderLoadOutcome loadStagingFolder(Session& session, const std::filesystem::path& folder,
                                    const std::string& extension, StatusGrid& grid,
                                    const LoadOptions& options = {});

}  // namespace kalvix
