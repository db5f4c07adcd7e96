/*
 * Recognises disk-full messages by their text and builds the user's error, naming the mount point
 * and its free space.
 */
#include "core/common/DiskSpace.h"

#include <sys/stat.h>

namespace kalvix {
namespace fs = std::filesystem;

fs::path diskOf(const fs::path& path) {
  std::error_code ec;
  // Normalising removes "." and ".." by text, so each parent_path step below really goes up one
  // folder.
  fs::path at = fs::absolute(path, ec).lexically_normal();
  // Climbs to the nearest existing folder, since stat needs something that exists.
  while (!at.empty() && !fs::exists(at, ec) && at.has_parent_path() && at != at.parent_path())
    at = at.parent_path();
  struct stat here {};
  if (::stat(at.c_str(), &here) != 0) return at;
  // Climb while the parent lies on the same device: the last one is the
  // mount point.
  while (at.has_parent_path() && at != at.parent_path()) {
    struct stat up {};
    // A different device number means the parent is on another file system: with a disk mounted at
    // /data, /data/db/x climbs to /data and stops there.
    if (::stat(at.parent_path().c_str(), &up) != 0 || up.st_dev != here.st_dev) break;
    at = at.parent_path();
  }
  return at;
}

bool mentionsDiskFull(const std::string& text) {
  return text.find("No space left on device") != std::string::npos ||
         text.find("Disk quota exceeded") != std::string::npos ||
         text.find("File too large") != std::string::npos;
}

KalvixError diskFullError(const fs::path& path, const std::string& what) {
  std::error_code ec;
  const fs::path disk = diskOf(path);
  const auto space = fs::space(disk, ec);
  std::string free;
  // Whole megabytes, rounded down: 1,572,864 bytes show as 1 MB. If the query failed, the figure
  // is left out and the error is still built.
  if (!ec) free = " (livres: " + std::to_string(space.available / (1024 * 1024)) + " MB)";
  return KalvixError(ErrorKind::Io,
                     "Disco cheio: não há espaço livre no disco " + disk.string() + free + " ao gravar " +
                         what + ".",
                     {path.string()},
                     "Libere espaço nesse disco (ou use uma pasta de dados em outro disco) e repita a operação; "
                     "nada desta operação ficou gravado pela metade.");
}

}  // namespace kalvix
