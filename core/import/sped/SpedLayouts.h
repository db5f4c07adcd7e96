/*
 * Declares one factory per SPED layout, so that calling code can hold any importer as a
 * SpedImporter.
 */
#pragma once
// The importer of each SPED layout.

#include <memory>

#include "core/import/sped/SpedImport.h"

namespace kalvix {
class DataModule;
}

namespace kalvix::sped {

// Only forward-declared here: code that runs or destroys an importer needs SpedImporter.h for the
// full type.
class SpedImporter;

// SpedImporter stores its module, observer and options as references, so they must outlive it.
std::unique_ptr<SpedImporter> makeEfdImporter(DataModule& module, ImportEventSink& observer,
                                              const SpedImportOptions& options);
std::unique_ptr<SpedImporter> makeEpcImporter(DataModule& module, ImportEventSink& observer,
                                              const SpedImportOptions& options);
std::unique_ptr<SpedImporter> makeEcdImporter(DataModule& module, ImportEventSink& observer,
                                              const SpedImportOptions& options);
std::unique_ptr<SpedImporter> makeEcfImporter(DataModule& module, ImportEventSink& observer,
                                              const SpedImportOptions& options);

}  // namespace kalvix::sped
