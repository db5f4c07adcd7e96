#pragma once
// A block file being written by the scan: "<root>", one NF-e per line,
// "</root>". Failing to write it ends the import (KalvixError, Io).

#include <cstdio>
#include <filesystem>
#include <string_view>

namespace kalvix::nfe {

class NfeBlockFile {
 public:
  NfeBlockFile() = default;
  ~NfeBlockFile();
  NfeBlockFile(const NfeBlockFile&) = delete;
  NfeBlockFile& operator=(const NfeBlockFile&) = delete;

  void open(const std::filesystem::path& path);
  void addDocument(std::string_view line);
  // Writes "</root>" and closes; returns the path written.
  std::filesystem::path close();
  std::size_t documents() const { return documents_; }

 private:
  void write(std::string_view bytes);

  std::filesystem::path path_;
  std::FILE* file_ = nullptr;
  std::size_t documents_ = 0;
};

}  // namespace kalvix::nfe
