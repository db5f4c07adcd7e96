#pragma once
// The files of an NF-e import in the staging folder "NFe" of the data folder.

#include <filesystem>
#include <string>

#include "core/shell/DataFolder.h"

namespace kalvix::nfe {

inline std::filesystem::path stagingFolder(const DataFolder& folder) { return folder.file("NFe"); }

// Block of documents handed from the scan to the conversion.
inline std::filesystem::path blockFile(const DataFolder& folder, int block) {
  return stagingFolder(folder) / ("NFe" + std::to_string(block) + ".nfe");
}
inline std::filesystem::path headerStagingFile(const DataFolder& folder, int block) {
  return stagingFolder(folder) / ("nf-e" + std::to_string(block) + ".nfe");
}
inline std::filesystem::path itemStagingFile(const DataFolder& folder, int block) {
  return stagingFolder(folder) / ("nf-eItens" + std::to_string(block) + ".nfe");
}
// Access keys of cancelled NF-e found by the last scan, one per line.
inline std::filesystem::path cancelledKeysFile(const DataFolder& folder) {
  return stagingFolder(folder) / "NFe_Canc.nfe";
}
// Files the last import could not take, one per line.
inline std::filesystem::path notImportedFile(const DataFolder& folder) {
  return stagingFolder(folder) / "NFe_notImport.txt";
}

}  // namespace kalvix::nfe
