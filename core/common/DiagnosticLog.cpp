/*
 * Rotates and appends under one process-wide lock, so threads cannot interleave notes or rename
 * the log twice.
 */
#include "core/common/DiagnosticLog.h"

#include <ctime>
#include <fstream>
#include <mutex>

namespace kalvix {

namespace {
constexpr std::uintmax_t kRotateAt = 1 << 20;
std::mutex logMutex;
}  // namespace

void appendDiagnostic(const std::filesystem::path& file, std::string_view text) {
  try {
    std::lock_guard lock(logMutex);
    std::error_code ec;
    // For a missing file the size comes back as the largest uintmax_t, so only !ec, read after the
    // call, prevents a rename.
    if (std::filesystem::file_size(file, ec) > kRotateAt && !ec) {
      std::filesystem::path old = file;
      old += ".1";
      // Replaces an earlier ".1"; if it fails, the note still goes to the oversized file.
      std::filesystem::rename(file, old, ec);
    }
    char stamp[32] = "";
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local)) std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    std::ofstream out(file, std::ios::app | std::ios::binary);
    std::string line(stamp);
    line += ' ';
    line += text;
    for (char& c : line)
      if (c == '\n' || c == '\r') c = ' ';
    out << line << '\n';
  } catch (const std::exception&) {
    // The note is lost; the work it describes goes on.
  }
}

}  // namespace kalvix
