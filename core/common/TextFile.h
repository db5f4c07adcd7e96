#pragma once
// Small text files of the data folder: lines ended by CR LF, in WIN1252 on
// disk and UTF-8 in memory.

#include <filesystem>
#include <string>
#include <vector>

namespace kalvix {

// Reads every line (CR LF, LF or CR endings; no trailing empty line for a
// final line break). Throws KalvixError(Io) when the file cannot be read.
std::vector<std::string> readLinesWin1252(const std::filesystem::path& file);

// Writes the lines, each followed by CR LF, replacing the file. Throws
// KalvixError(Io) when it cannot be written.
void writeLinesWin1252(const std::filesystem::path& file,
                       const std::vector<std::string>& lines);

// Whole file as bytes; throws KalvixError(Io) naming the file.
std::string readFileBytes(const std::filesystem::path& file);

// Replaces the file with the bytes, through a temporary file in the same
// folder, so a crash never leaves half a file.
void writeFileAtomically(const std::filesystem::path& file, const std::string& bytes);

}  // namespace kalvix
