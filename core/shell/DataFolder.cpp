/*
 * Works out where the data folder is and builds paths inside it. resolve starts from a current
 * directory, while forDesktop reads the choice saved by chooseForDesktop and otherwise uses
 * userDefault. Both sides of that choice share desktopChoiceFile and tidy, so they agree on the
 * place and form of the path.
 */
#include "core/shell/DataFolder.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "core/common/TextFile.h"

namespace kalvix {

std::filesystem::path DataFolder::resolve(const std::filesystem::path& currentDir) {
  std::string dir = (currentDir / "DB").lexically_normal().string();
  const std::string doubled = "/DB/DB";
  // The search resumes at the replaced spot, so longer runs shrink too: "/x/DB/DB/DB" becomes
  // "/x/DB/DB" and then "/x/DB".
  for (std::size_t at = dir.find(doubled); at != std::string::npos; at = dir.find(doubled, at))
    dir.replace(at, doubled.size(), "/DB");
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

namespace {
namespace fs = std::filesystem;

// An unset or empty HOME falls back to the user database, and then to the temporary folder.
fs::path homeFolder() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* user = ::getpwuid(::getuid()); user && user->pw_dir) return user->pw_dir;
  return fs::temp_directory_path();
}

// An XDG base directory: the variable when it holds an absolute path (a
// relative one is invalid and ignored), else its default under home.
fs::path xdgFolder(const char* variable, const char* fallbackUnderHome) {
  const char* value = std::getenv(variable);
  if (value && *value && fs::path(value).is_absolute()) return fs::path(value);
  return homeFolder() / fallbackUnderHome;
}

// Normal form without a trailing separator.
fs::path tidy(const fs::path& dir) {
  fs::path normal = dir.lexically_normal();
  // The normal form of "/a/b/" keeps its final separator and so has an empty filename; parent_path
  // drops it. The root "/" has no relative part and is left alone.
  if (normal.has_relative_path() && !normal.has_filename()) normal = normal.parent_path();
  return normal;
}

fs::path desktopChoiceFile() { return xdgFolder("XDG_CONFIG_HOME", ".config") / "kalvix" / "pasta-de-dados"; }
}  // namespace

std::filesystem::path DataFolder::userDefault() {
  return (xdgFolder("XDG_DATA_HOME", ".local/share") / "kalvix" / "DB").lexically_normal();
}

std::filesystem::path DataFolder::forDesktop() {
  std::error_code ec;
  const fs::path file = desktopChoiceFile();
  if (fs::is_regular_file(file, ec)) {
    std::string text = readFileBytes(file);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    // An empty or relative path in the file is ignored and the default applies.
    if (!text.empty() && fs::path(text).is_absolute()) return tidy(text);
  }
  return userDefault();
}

void DataFolder::chooseForDesktop(const std::filesystem::path& dir) {
  const fs::path file = desktopChoiceFile();
  std::error_code ec;
  if (dir.empty()) {
    fs::remove(file, ec);
    return;
  }
  fs::create_directories(file.parent_path(), ec);
  // Made absolute because forDesktop accepts nothing else; it also strips the line break added
  // here.
  writeFileAtomically(file, tidy(fs::absolute(dir)).string() + "\n");
}

DataFolder::DataFolder(std::filesystem::path dirSYS) : dir_(std::move(dirSYS)) {}

// Leading separators are removed because joining an absolute path would replace dir_ altogether:
// "/FB" has to become "FB" first.
std::filesystem::path DataFolder::file(std::string_view name) const {
  while (!name.empty() && (name.front() == '/' || name.front() == '\\')) name.remove_prefix(1);
  return dir_ / std::filesystem::path(name);
}

}  // namespace kalvix
