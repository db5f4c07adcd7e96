/*
 * Lets a file appear under its final name once it is complete. The constructor opens a temporary
 * beside it, written bytes gather in buffer_ and reach the disk through flush, and commit closes
 * and renames. file_ carries the state: while it is set, the destructor treats the file as
 * abandoned and removes the temporary.
 */
#include "core/export/ExportFile.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#include "core/common/Error.h"

namespace kalvix {

// "Exports/Dados.txt" is written as "Exports/.Dados.txt.parcial". Staying in the same folder keeps
// the final rename within one file system.
std::filesystem::path temporaryPathFor(const std::filesystem::path& finalPath) {
  return finalPath.parent_path() / ("." + finalPath.filename().string() + ".parcial");
}

void replaceWithFinished(const std::filesystem::path& temporary,
                         const std::filesystem::path& finalPath) {
  std::error_code ec;
  std::filesystem::rename(temporary, finalPath, ec);
  if (ec) {
    std::filesystem::remove(temporary, ec);
    throw KalvixError(ErrorKind::Io,
                      "Não foi possível gravar o arquivo de exportação " + finalPath.string() +
                          ": " + std::strerror(ec.value()),
                      {finalPath.string()},
                      "Verifique se o arquivo não está aberto em outro programa.");
  }
}

ExportFile::ExportFile(std::filesystem::path finalPath)
    : finalPath_(std::move(finalPath)), temporary_(temporaryPathFor(finalPath_)) {
  // Opening the temporary would succeed even with a folder of the final name in place, and the
  // rename would fail only after all rows were written.
  if (std::filesystem::is_directory(finalPath_))
    throw KalvixError(ErrorKind::Io,
                      "Não foi possível criar o arquivo de exportação " + finalPath_.string() +
                          ": já existe uma pasta com esse nome.",
                      {finalPath_.string()});
  file_ = std::fopen(temporary_.c_str(), "wb");
  if (!file_)
    throw KalvixError(ErrorKind::Io,
                      "Não foi possível criar o arquivo de exportação " + finalPath_.string() +
                          ": " + std::strerror(errno),
                      {finalPath_.string()},
                      "Verifique se a pasta existe e se há permissão de gravação nela.");
  buffer_.reserve(kBufferSize);
}

ExportFile::~ExportFile() {
  if (file_) {
    std::fclose(file_);
    std::error_code ec;
    std::filesystem::remove(temporary_, ec);
  }
}

void ExportFile::flush() {
  if (buffer_.empty()) return;
  if (std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size()) fail(errno);
  buffer_.clear();
}

void ExportFile::fail(int error) {
  throw KalvixError(ErrorKind::Io,
                    "Não foi possível gravar o arquivo de exportação " + finalPath_.string() +
                        ": " + std::strerror(error),
                    {finalPath_.string()}, "Verifique o espaço livre no disco.");
}

void ExportFile::commit() {
  // If this throws, file_ is still set and the destructor cleans up.
  flush();
  std::FILE* file = file_;
  // Cleared before closing, because fclose gives up the stream even when it fails and the
  // destructor must not close it again. The temporary is therefore removed here.
  file_ = nullptr;
  if (std::fclose(file) != 0) {
    // Saved first, since removing the file may overwrite errno.
    const int error = errno;
    std::error_code ec;
    std::filesystem::remove(temporary_, ec);
    fail(error);
  }
  replaceWithFinished(temporary_, finalPath_);
}

}  // namespace kalvix
