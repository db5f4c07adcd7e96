#include "gui/audit/PackFolder.h"

#include "core/queries/CatalogueBuild.h"
#include "core/shell/ShippedFiles.h"

namespace kalvix::gui {

std::filesystem::path auditPackFolder() {
  // A program started from the menu has no meaningful current folder: the
  // shipped sources come first.
  if (const auto shipped = shippedCatalogueSources()) return *shipped / "packs";
  std::error_code ec;
  return defaultCatalogueSourceDir(std::filesystem::current_path(ec)) / "packs";
}

}  // namespace kalvix::gui
