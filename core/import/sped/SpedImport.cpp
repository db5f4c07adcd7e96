/*
 * Picks the importer of a SPED layout and runs it while the database is held for the import. Both
 * entry points build their importer through makeImporter: importSped runs it on the files,
 * storedBatchQuestion only asks it for the question and drops it again.
 */
#include "core/import/sped/SpedImport.h"

#include "core/import/ImportBorrow.h"
#include "core/import/sped/SpedImporter.h"
#include "core/import/sped/SpedLayouts.h"

namespace kalvix {
namespace {

// Has a case for every SpedLayout value. The callers use the result without a null check, so a new
// layout needs its case here as well as in holderOf.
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

const char* holderOf(SpedLayout layout) {
  switch (layout) {
    case SpedLayout::Efd: return kEfdImportHolder;
    case SpedLayout::Epc: return kEpcImportHolder;
    case SpedLayout::Ecd: return kEcdImportHolder;
    case SpedLayout::Ecf: return kEcfImportHolder;
  }
  return kEfdImportHolder;
}

}  // namespace

std::optional<StoredBatchQuestion> storedBatchQuestion(DataModule& module, SpedLayout layout) {
  // Sink and options are named locals so that they outlive the importer, which lives until the end
  // of the return statement.
  DiscardingSink nowhere;
  const SpedImportOptions options;
  return makeImporter(module, layout, nowhere, options)->storedBatchQuestion();
}

ImportOutcome importSped(DataModule& module, SpedLayout layout,
                         const std::vector<std::filesystem::path>& files, ImportEventSink& events,
                         const SpedImportOptions& options, std::stop_token stop) {
  // The importer takes the session of its thread when it is made: made after
  // the borrow, it works on the import's own attachment.
  return runHoldingDatabase(module, holderOf(layout), std::move(stop), events,
                            [&](std::stop_token held) {
                              // Runs with the token passed to the lambda, since the caller's own
                              // was moved away above.
                              return makeImporter(module, layout, events, options)
                                  ->run(files, std::move(held));
                            });
}

}  // namespace kalvix
