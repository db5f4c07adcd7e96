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
namespace kalvix::xml {
class TableShape;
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

// A document of the block that could not be converted, and why.
struct RejectedDocument {
  std::int64_t code = 0;  // its codNFe: the scan's code of its file
  std::string reason;
};

struct BlockCounts {
  std::int64_t documents = 0;
  std::int64_t items = 0;
  std::vector<RejectedDocument> rejected;
};

// Reads the block file (one document per line) and appends the lines of
// every document that converts, in WIN1252, to the two staging files; a
// document that does not convert writes nothing and is listed in
// `rejected`. Throws KalvixError only when the block file cannot be read
// or is damaged.
// With `headerShape` and `itemShape`, a document with a text longer than
// its column is rejected too.
BlockCounts convertBlockFile(const std::filesystem::path& block, std::int64_t lote,
                             StagingFile& headers, StagingFile& items,
                             const xml::TableShape* headerShape = nullptr,
                             const xml::TableShape* itemShape = nullptr);

}  // namespace kalvix::nfe
