/*
 * Streams a block through a buffered C FILE: open() starts it and must come before addDocument(),
 * which adds and counts a line, and close() ends it.
 */
#include "core/import/xml/nfe/NfeBlockFile.h"

#include "core/common/Error.h"

namespace kalvix::nfe {

NfeBlockFile::~NfeBlockFile() {
  if (file_) std::fclose(file_);
}

void NfeBlockFile::open(const std::filesystem::path& path) {
  if (file_) close();
  path_ = path;
  documents_ = 0;
  file_ = std::fopen(path.c_str(), "wb");
  if (!file_)
    throw KalvixError(ErrorKind::Io, "Não foi possível criar o bloco de NF-e.", {path.string()},
                      "Verifique o espaço em disco e a permissão de escrita da pasta de dados.");
  // With a buffer of 1 MiB, a failed write may surface only in a later fwrite or in fclose.
  std::setvbuf(file_, nullptr, _IOFBF, 1 << 20);
  write("<root>\r\n");
}

void NfeBlockFile::write(std::string_view bytes) {
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size())
    throw KalvixError(ErrorKind::Io, "Não foi possível gravar o bloco de NF-e.", {path_.string()},
                      "Verifique o espaço em disco.");
}

void NfeBlockFile::addDocument(std::string_view line) {
  write(line);
  write("\r\n");
  ++documents_;
}

std::filesystem::path NfeBlockFile::close() {
  if (!file_) return path_;
  write("</root>");
  const bool failed = std::fclose(file_) != 0;
  // Cleared before the throw, since fclose must not run again on this handle in the destructor.
  file_ = nullptr;
  if (failed)
    throw KalvixError(ErrorKind::Io, "Não foi possível gravar o bloco de NF-e.", {path_.string()},
                      "Verifique o espaço em disco.");
  return path_;
}

}  // namespace kalvix::nfe
