#pragma once
// Conversion of NF-e documents into the staging lines of NFE_CABECALHO
// (72 values) and NFE_PRODUTOS (78 values per item).

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <pugixml.hpp>

namespace kalvix {
class StagingFile;
}

namespace kalvix::nfe {

inline constexpr int kHeaderValues = 72;
inline constexpr int kItemValues = 78;

// The lines of one document, in UTF-8, values joined by '|'.
struct DocumentLines {
  std::string header;
  std::vector<std::string> items;
};

// Converts one `infNFe` element as the block holds it (with the appended
// `cStat` and `codNFe`). Throws KalvixError(Input) when `ide/nNF` or
// `codNFe` is not a whole number, `vNF` is present but not a number, or an
// item's PIS or COFINS element has no group inside.
void convertNfeDocument(pugi::xml_node infNFe, std::int64_t lote, DocumentLines& out);

struct BlockCounts {
  std::int64_t documents = 0;
  std::int64_t items = 0;
};

// Reads the block file (one document per line) and appends every
// document's lines, in WIN1252, to the two staging files. Throws
// KalvixError on the first document that cannot be read or converted.
BlockCounts convertBlockFile(const std::filesystem::path& block, std::int64_t lote,
                             StagingFile& headers, StagingFile& items);

}  // namespace kalvix::nfe
