/*
 * Lists a folder tree for the importer without throwing on folders it cannot list. Both public
 * functions rest on `entries`, which returns either subfolders or XML files, sorted; Busca
 * recurses over the former through `walk`.
 */
#include "core/import/xml/common/FolderScan.h"

#include <algorithm>

#include "core/db/SqlText.h"

namespace kalvix::xml {
namespace fs = std::filesystem;

namespace {

// Entries of one folder: subfolders or files, sorted by name.
std::vector<fs::path> entries(const fs::path& folder, bool folders, std::vector<std::string>& unreadable) {
  std::vector<fs::path> out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  if (ec) {
    unreadable.push_back(folder.string());
    return out;
  }
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    std::error_code typeError;
    if (folders) {
      // is_directory looks through a link at its target, so the link itself has to be tested
      // separately.
      if (it->is_directory(typeError) && !it->is_symlink(typeError)) out.push_back(it->path());
    } else if (it->is_regular_file(typeError)) {
      const std::string name = it->path().filename().string();
      if (name.size() >= 4 && toUpperAscii(name.substr(name.size() - 4)) == ".XML")
        out.push_back(it->path());
    }
  }
  // A listing that breaks off midway still returns the entries gathered so far, along with the
  // folder's name in `unreadable`.
  if (ec) unreadable.push_back(folder.string());
  std::sort(out.begin(), out.end(),
            [](const fs::path& a, const fs::path& b) { return a.filename().string() < b.filename().string(); });
  return out;
}

void walk(const fs::path& folder, std::vector<fs::path>& out, std::vector<std::string>& unreadable) {
  // The listing is complete before the recursion starts, so no directory stays open while deeper
  // ones are read.
  for (const fs::path& sub : entries(folder, true, unreadable)) {
    out.push_back(sub);
    walk(sub, out, unreadable);
  }
}

}  // namespace

std::vector<fs::path> Busca(const fs::path& folder, std::vector<std::string>& unreadable) {
  std::vector<fs::path> out;
  walk(folder, out, unreadable);
  return out;
}

std::vector<fs::path> xmlFilesOf(const fs::path& folder, std::vector<std::string>& unreadable) {
  return entries(folder, false, unreadable);
}

}  // namespace kalvix::xml
