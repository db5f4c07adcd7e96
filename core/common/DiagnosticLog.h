#pragma once
// Notes for whoever looks after the program, never shown to the user: a
// way taken instead of another (the bulk loader going row by row because
// the engine-side reader would not load), with the engine's words. One
// line each, with the time, appended to a log file of the data folder
// ("kalvix.log" beside the database); the file is started afresh (the old
// one kept as "kalvix.log.1") when it passes 1 MB.

#include <filesystem>
#include <string_view>

namespace kalvix {

inline constexpr const char* kDiagnosticLog = "kalvix.log";

// Appends `text` (UTF-8) to `file`. Never throws: a log that cannot be
// written loses the note, nothing else.
void appendDiagnostic(const std::filesystem::path& file, std::string_view text);

}  // namespace kalvix
