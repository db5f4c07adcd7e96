/*
 * Opens the file first and then judges the descriptor, not the name, so renaming the file in
 * between cannot change what was checked. fstat gives its type and the /proc link its real folder,
 * which must equal a staging folder under the resolved database folder.
 */
#include "udr/StagingPath.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "core/db/StagingRow.h"

namespace kalvix::udr {

namespace {

std::string realPath(const std::string& path) {
  // realpath allocates the result with malloc, hence free as the deleter.
  std::unique_ptr<char, decltype(&::free)> resolved(::realpath(path.c_str(), nullptr), &::free);
  return resolved ? std::string(resolved.get()) : std::string();
}

// "/data/x.fdb" gives "/data", "/x.fdb" gives "/" and "x.fdb" gives ".".
std::string parentOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The path the descriptor was opened as, links resolved: what was opened,
// whatever happened to the name in the meantime.
std::string openedPath(int fd) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[PATH_MAX];
  // readlink writes no terminator, so the returned length delimits the path.
  const ssize_t len = ::readlink(link, target, sizeof target - 1);
  if (len <= 0) return {};
  return std::string(target, static_cast<std::size_t>(len));
}

}  // namespace

int openStagingFile(const std::string& database, const std::string& file, std::string& why) {
  const std::string dataFolder = realPath(parentOf(database));
  if (dataFolder.empty()) {
    why = "a pasta do banco de dados não foi encontrada";
    return -1;
  }
  // O_NOFOLLOW refuses a link only as the last part of the path; links among the folders are
  // followed and show up resolved in openedPath().
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    why = errno == ELOOP ? "o arquivo é um vínculo simbólico" : std::string(std::strerror(errno));
    return -1;
  }
  struct stat info;
  const std::string opened = openedPath(fd);
  const std::string folder = parentOf(opened);
  bool allowed = false;
  // With data folder "/data" and name "EFD", "/data/EFD/a.txt" passes but "/data/EFD/old/a.txt"
  // does not.
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && !opened.empty())
    for (const char* name : staging::kStagingFolders)
      if (folder == dataFolder + "/" + name) allowed = true;
  if (!allowed) {
    ::close(fd);
    why = "o arquivo não está numa pasta de carga da pasta de dados (EFD, EPC, ECD, ECF, NFe, CTe, Sintegra)";
    return -1;
  }
  // Opened without blocking (a FIFO never stalls the engine); reads block.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // The caller now owns the descriptor and must close it.
  return fd;
}

}  // namespace kalvix::udr
