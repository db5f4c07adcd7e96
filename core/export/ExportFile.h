#pragma once
// A file written under a temporary name beside its final one and renamed
// only when complete, so that a file under the final name is always a
// finished one. Dropped (the temporary removed) unless committed.

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace kalvix {

// The temporary name used while `finalPath` is being written.
std::filesystem::path temporaryPathFor(const std::filesystem::path& finalPath);

// Moves a finished temporary over the final name; throws KalvixError(Io).
void replaceWithFinished(const std::filesystem::path& temporary,
                         const std::filesystem::path& finalPath);

class ExportFile {
 public:
  // Creates the temporary file; throws KalvixError(Io) when it cannot.
  explicit ExportFile(std::filesystem::path finalPath);
  ~ExportFile();
  ExportFile(const ExportFile&) = delete;
  ExportFile& operator=(const ExportFile&) = delete;

  void write(std::string_view bytes) {
    if (buffer_.size() + bytes.size() > kBufferSize) flush();
    buffer_.append(bytes);
  }
  // Flushes, closes and renames; throws KalvixError(Io).
  void commit();

  const std::filesystem::path& finalPath() const { return finalPath_; }

 private:
  static constexpr std::size_t kBufferSize = 1 << 20;
  void flush();
  [[noreturn]] void fail(int error);

  std::filesystem::path finalPath_;
  std::filesystem::path temporary_;
  std::FILE* file_ = nullptr;
  std::string buffer_;
};

}  // namespace kalvix
