/*
 * Reads a file into the caller's string with POSIX calls, growing the buffer until read reports
 * the end.
 */
#include "core/import/xml/common/FileBytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kalvix::xml {

bool readWholeFile(const std::filesystem::path& file, std::string& bytes) {
  bytes.clear();
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return false;
  }
  std::size_t capacity = st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 4096;
  bytes.resize(capacity);
  std::size_t used = 0;
  for (;;) {
    // A full buffer must grow even when the file seems complete: read with zero bytes of room
    // returns 0, which would pass for the end.
    if (used == bytes.size()) bytes.resize(bytes.size() * 2);
    const ssize_t got = ::read(fd, bytes.data() + used, bytes.size() - used);
    if (got < 0) {
      ::close(fd);
      bytes.clear();
      return false;
    }
    if (got == 0) break;
    used += static_cast<std::size_t>(got);
  }
  ::close(fd);
  bytes.resize(used);
  return true;
}

}  // namespace kalvix::xml
