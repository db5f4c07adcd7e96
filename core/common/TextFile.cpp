/*
 * Reads and replaces files whole. The line functions sit on the byte functions and convert between
 * WIN1252 on disk and UTF-8 in memory, while a write goes to a temporary file that is then renamed
 * over the old one. Failures surface as KalvixError, with a full disk told apart from other write
 * errors.
 */
#include "core/common/TextFile.h"

#include <cerrno>
#include <fstream>
#include <sstream>

#include "core/common/DiskSpace.h"
#include "core/common/Encoding.h"
#include "core/common/Error.h"

namespace kalvix {

std::string readFileBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in)
    throw KalvixError(ErrorKind::Io, "Não foi possível ler o arquivo.", {file.string()},
                      "Verifique se o arquivo existe e se há permissão de leitura.");
  std::ostringstream buffer;
  // An empty file makes this insertion set failbit on buffer, not on in, so it comes back as an
  // empty string.
  buffer << in.rdbuf();
  if (in.bad())
    throw KalvixError(ErrorKind::Io, "Erro de leitura do arquivo.", {file.string()});
  return buffer.str();
}

void writeFileAtomically(const std::filesystem::path& file, const std::string& bytes) {
  auto temp = file;
  temp += ".tmp";
  {
    // The stream itself gives no cause for a failure, so errno is cleared first and read before
    // remove can overwrite it.
    errno = 0;
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (out) out.close();
    if (!out) {
      const int error = errno;
      std::error_code ec;
      std::filesystem::remove(temp, ec);  // the old file stays as it was
      if (error == ENOSPC || error == EDQUOT) throw diskFullError(file, "o arquivo " + file.filename().string());
      throw KalvixError(ErrorKind::Io, "Não foi possível gravar o arquivo.", {file.string()},
                        "Verifique o espaço em disco e a permissão de escrita da pasta.");
    }
  }
  std::error_code ec;
  // The temporary file is in the same folder, so the rename stays on one file system and replaces
  // the target in one step.
  std::filesystem::rename(temp, file, ec);
  if (ec)
    throw KalvixError(ErrorKind::Io, "Não foi possível gravar o arquivo: " + ec.message(),
                      {file.string()});
}

std::vector<std::string> readLinesWin1252(const std::filesystem::path& file) {
  const std::string bytes = readFileBytes(file);
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\r' && bytes[i] != '\n') continue;
    lines.push_back(win1252ToUtf8(std::string_view(bytes).substr(start, i - start)));
    // CR LF counts as one break: "a\r\n\nb" gives "a", an empty line and "b".
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < bytes.size())
    lines.push_back(win1252ToUtf8(std::string_view(bytes).substr(start)));
  return lines;
}

void writeLinesWin1252(const std::filesystem::path& file,
                       const std::vector<std::string>& lines) {
  std::string bytes;
  for (const auto& line : lines) {
    bytes += utf8ToWin1252(line);
    bytes += "\r\n";
  }
  writeFileAtomically(file, bytes);
}

}  // namespace kalvix
