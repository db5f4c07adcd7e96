#include "core/import/sped/SpedImport.h"

#include "core/import/sped/SpedImporter.h"
#include "core/import/sped/SpedLayouts.h"

namespace kalvix {
namespace {

std::unique_ptr<sped::SpedImporter> makeImporter(DataModule& module, SpedLayout layout,
                                                 ImportEventSink& events,
                                                 const SpedImportOptions& options) {
  switch (layout) {
    case SpedLayout::Efd: return sped::makeEfdImporter(module, events, options);
    case SpedLayout::Epc: return sped::makeEpcImporter(module, events, options);
    case SpedLayout::Ecd: return sped::makeEcdImporter(module, events, options);
    case SpedLayout::Ecf: return sped::makeEcfImporter(module, events, options);
  }
  return nullptr;
}

}  // namespace

std::optional<StoredBatchQuestion> storedBatchQuestion(DataModule& module, SpedLayout layout) {
  DiscardingSink nowhere;
  const SpedImportOptions options;
  return makeImporter(module, layout, nowhere, options)->storedBatchQuestion();
}

ImportOutcome importSped(DataModule& module, SpedLayout layout,
                         const std::vector<std::filesystem::path>& files, ImportEventSink& events,
                         const SpedImportOptions& options, std::stop_token stop) {
  return makeImporter(module, layout, events, options)->run(files, std::move(stop));
}

}  // namespace kalvix
