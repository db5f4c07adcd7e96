#pragma once
// Telling a full disk apart from other write failures, and saying which
// disk it is in words the user can act on.

#include <filesystem>
#include <string>

#include "core/common/Error.h"

namespace kalvix {

// The mount point that holds `path` (the path itself when it is one); for a
// path that does not exist yet, its nearest existing parent decides.
std::filesystem::path diskOf(const std::filesystem::path& path);

// True when `text` carries the system's words for a full disk or quota.
bool mentionsDiskFull(const std::string& text);

// "Disco cheio: ..." naming the disk of `path`, for a write that failed
// with no space left. `what` says what was being written.
KalvixError diskFullError(const std::filesystem::path& path, const std::string& what);

}  // namespace kalvix
