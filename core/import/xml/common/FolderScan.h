#pragma once
// Walking the folder the user chose. The desktop lists folder entries in
// name order; a Linux directory has no order of its own, so entries are
// sorted by name to give the same, repeatable order of files and codes.

#include <filesystem>
#include <string>
#include <vector>

namespace kalvix::xml {

// `Busca`: every subfolder of `folder`, depth first (a folder, then its own
// subfolders, then its next sibling), siblings in name order. Symbolic links
// to folders are not followed (a link may point back up the tree). Folders
// that cannot be listed are added to `unreadable`.
std::vector<std::filesystem::path> Busca(const std::filesystem::path& folder,
                                         std::vector<std::string>& unreadable);

// The regular files of `folder` whose name ends in ".xml" in any case, in
// name order. A folder that cannot be listed gives no files and is added to
// `unreadable`.
std::vector<std::filesystem::path> xmlFilesOf(const std::filesystem::path& folder,
                                              std::vector<std::string>& unreadable);

}  // namespace kalvix::xml
