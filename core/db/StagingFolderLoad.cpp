/*
 * Takes the matching files of a folder one by one through a single BulkLoader, adding up totals
 * and writing status rows on the way. A KalvixError on one file is counted and the loop moves on,
 * but a stop leaves by exception, so the caller then gets no outcome.
 */
#include "core/db/StagingFolderLoad.h"

#include <algorithm>
#include <vector>

#include "core/common/Error.h"
#include "core/common/StatusGrid.h"
#include "core/common/Stop.h"
#include "core/db/SqlText.h"

namespace kalvix {
namespace fs = std::filesystem;

std::string stagingDisplayName(const fs::path& file) {
  std::string name = toUpperAscii(file.stem().string());
  std::replace(name.begin(), name.end(), '_', ' ');
  return name;
}

FolderLoadOutcome loadStagingFolder(Session& session, const fs::path& folder,
                                    const std::string& extension, StatusGrid& grid,
                                    const LoadOptions& options) {
  FolderLoadOutcome outcome;
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    if (!entry.is_regular_file()) continue;
    if (toUpperAscii(entry.path().extension().string()) == toUpperAscii(extension))
      files.push_back(entry.path());
  }
  // Directory iteration has no defined order, so the complete list is sorted before loading.
  std::sort(files.begin(), files.end());

  BulkLoader loader(session);
  for (const auto& file : files) {
    throwIfStopped(options.stop);
    ++outcome.files;
    const std::string display = stagingDisplayName(file);
    // The table name keeps its underscores, unlike the display name: efd_c100.efd loads EFD_C100
    // but is shown as EFD C100.
    const std::string table = toUpperAscii(file.stem().string());
    try {
      const LoadResult loaded = loader.loadFile(file, table, options);
      outcome.rows += loaded.rows;
      outcome.tables.push_back({table, loaded.rows});
      if (loaded.rows > 0) {
        fs::remove(file, ec);
      } else {
        ++outcome.empty;
        grid.addRow(StatusKind::Error, "Falha ao importar " + display + ".", "Error");
      }
      grid.addRow(StatusKind::Done, display + " Importado. " + std::to_string(loaded.rows) + " Registro(s) ",
                      "Sucesso");
    } catch (const KalvixError& e) {
      // A stop is a KalvixError too; without this test it would be reported as a failed file.
      if (isStop(e)) throw;
      ++outcome.failed;
      grid.addRow(StatusKind::Error, "Falha ao importar " + display + ".", "Error", e.what());
    }
  }
  return outcome;
}

}  // namespace kalvix
