#pragma once
// Where the desktop reads the audit packs: "packs" of the catalogue
// sources the program carries (installed, or beside the build), else of
// the sources found from the current folder.

#include <filesystem>

namespace kalvix::gui {

std::filesystem::path auditPackFolder();

}  // namespace kalvix::gui
