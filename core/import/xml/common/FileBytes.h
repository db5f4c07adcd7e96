#pragma once
// Reading many small input files quickly: one open, one size query and one
// read into a buffer the caller reuses.

#include <filesystem>
#include <string>

namespace kalvix::xml {

// Replaces `bytes` with the file's content; false when it cannot be read.
bool readWholeFile(const std::filesystem::path& file, std::string& bytes);

}  // namespace kalvix::xml
