#include "core/import/sped/SpedImport.h"

#include "core/import/sped/SpedImporter.h"
#include "core/import/sped/SpedLayouts.h"

namespace kalvix {

SpedImportResult importSped(DataModule& module, SpedLayout layout,
                            const std::vector<std::filesystem::path>& files,
                            ImportObserver& observer, const SpedImportOptions& options) {
  std::unique_ptr<sped::SpedImporter> importer;
  switch (layout) {
    case SpedLayout::Efd: importer = sped::makeEfdImporter(module, observer, options); break;
    case SpedLayout::Epc: importer = sped::makeEpcImporter(module, observer, options); break;
    case SpedLayout::Ecd: importer = sped::makeEcdImporter(module, observer, options); break;
    case SpedLayout::Ecf: importer = sped::makeEcfImporter(module, observer, options); break;
  }
  return importer->run(files);
}

}  // namespace kalvix
