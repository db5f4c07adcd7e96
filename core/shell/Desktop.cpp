#include "core/shell/Desktop.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <string>

extern char** environ;

namespace kalvix {
namespace {

bool hasValue(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

}  // namespace

bool Desktop::canOpenDocuments() const {
  if (hasValue("CI")) return false;
  return hasValue("DISPLAY") || hasValue("WAYLAND_DISPLAY");
}

bool Desktop::openDocument(const std::filesystem::path& document) {
  if (!canOpenDocuments()) return false;
  // The shell puts xdg-open in the background and returns at once, so the
  // program never waits for the spreadsheet and leaves no zombie behind.
  // The path travels as an argument, never as part of the command text.
  const std::string path = document.string();
  const char* argv[] = {"/bin/sh", "-c", "xdg-open \"$1\" >/dev/null 2>&1 &", "kalvix-open",
                        path.c_str(), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0)
    return false;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

Desktop& Desktop::system() {
  static Desktop desktop;
  return desktop;
}

}  // namespace kalvix
