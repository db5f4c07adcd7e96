#include "core/shell/DataFolder.h"

namespace kalvix {

std::filesystem::path DataFolder::resolve(const std::filesystem::path& currentDir) {
  std::string dir = (currentDir / "DB").lexically_normal().string();
  const std::string doubled = "/DB/DB";
  for (std::size_t at = dir.find(doubled); at != std::string::npos; at = dir.find(doubled, at))
    dir.replace(at, doubled.size(), "/DB");
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

DataFolder::DataFolder(std::filesystem::path dirSYS) : dir_(std::move(dirSYS)) {}

std::filesystem::path DataFolder::file(std::string_view name) const {
  while (!name.empty() && (name.front() == '/' || name.front() == '\\')) name.remove_prefix(1);
  return dir_ / std::filesystem::path(name);
}

}  // namespace kalvix
