#pragma once
// Folders of NF-e XML files shaped like those an auditor receives: mostly
// authorised NF-e 4.00 with protocol, some NFC-e, lots with several NF-e,
// cancellation and correction events, voided ranges and a few broken files.

#include <cstdint>
#include <filesystem>

namespace kalvix::bench {

struct NfeGeneratorOptions {
  int documents = 1000;    // NF-e and NFC-e, counting those inside lots
  int averageItems = 10;   // items vary from 1 to twice this
  std::uint32_t seed = 1;
  int subfolders = 4;      // files are spread over this many subfolders (0: none)
  // Shares of documents, in percent.
  int nfcePercent = 8;
  int inLotsPercent = 3;
  // Extra files, in percent of the documents.
  int cancellationPercent = 3;
  int correctionPercent = 2;
  int voidedPercent = 1;
  int malformedPercent = 1;
};

struct NfeGeneratorStats {
  std::int64_t files = 0;
  std::int64_t documents = 0;  // NF-e in files and lots
  std::int64_t items = 0;
  std::int64_t lots = 0;
  std::int64_t cancellations = 0;
  std::int64_t corrections = 0;
  std::int64_t voided = 0;
  std::int64_t malformed = 0;
  std::int64_t bytes = 0;
};

NfeGeneratorStats generateNfeFolder(const std::filesystem::path& folder, const NfeGeneratorOptions& options);

}  // namespace kalvix::bench
