#include "core/shell/DataFolder.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace kalvix {

std::filesystem::path DataFolder::resolve(const std::filesystem::path& currentDir) {
  std::string dir = (currentDir / "DB").lexically_normal().string();
  const std::string doubled = "/DB/DB";
  for (std::size_t at = dir.find(doubled); at != std::string::npos; at = dir.find(doubled, at))
    dir.replace(at, doubled.size(), "/DB");
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

std::filesystem::path DataFolder::userDefault() {
  namespace fs = std::filesystem;
  // A relative XDG_DATA_HOME is invalid and must be ignored.
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && *xdg && fs::path(xdg).is_absolute()) return (fs::path(xdg) / "kalvix" / "DB").lexically_normal();
  const char* home = std::getenv("HOME");
  fs::path base;
  if (home && *home) {
    base = home;
  } else if (const passwd* user = ::getpwuid(::getuid()); user && user->pw_dir) {
    base = user->pw_dir;
  } else {
    base = fs::temp_directory_path();
  }
  return (base / ".local" / "share" / "kalvix" / "DB").lexically_normal();
}

DataFolder::DataFolder(std::filesystem::path dirSYS) : dir_(std::move(dirSYS)) {}

std::filesystem::path DataFolder::file(std::string_view name) const {
  while (!name.empty() && (name.front() == '/' || name.front() == '\\')) name.remove_prefix(1);
  return dir_ / std::filesystem::path(name);
}

}  // namespace kalvix
