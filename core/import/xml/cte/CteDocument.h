#pragma once
// Turning the CT-e of one block file into staging lines: one header line
// per CT-e (CTE_CABECALHO) and one line per invoice it carries
// (CTE_CHAVES_NF).

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace pugi {
class xml_node;
}
namespace kalvix::xml {
class TableShape;
}

namespace kalvix {

inline constexpr int kCteHeaderValues = 34;
inline constexpr int kCteItemValues = 8;

// A CT-e of the block that could not be converted, and why.
struct RejectedCte {
  std::int64_t code = 0;  // its codCTe: the scan's code of its file
  std::string reason;
};

struct CteLines {
  std::vector<std::string> headers;  // UTF-8, values joined by "|"
  std::vector<std::string> items;
  std::vector<RejectedCte> rejected;  // left out of `headers` and `items`
};

// One `infCte` element (with the appended cStat and codCTe) into `lines`.
// Throws KalvixError(Input) for a payer code that is not a whole number or
// an ICMS group without content.
void convertCte(const pugi::xml_node& infCte, std::int64_t batch, CteLines& lines);

// Every `infCte` child of the block file's root; a CT-e that does not
// convert gives no line and is listed in `rejected`. Throws
// KalvixError(Input) when the block file is no well-formed XML.
// With `headerShape` and `itemShape`, a CT-e with a text longer than its
// column is rejected too.
CteLines convertCteBlock(const std::filesystem::path& blockFile, std::int64_t batch,
                         const xml::TableShape* headerShape = nullptr,
                         const xml::TableShape* itemShape = nullptr);

// The payer role of a payer code ("3" -> "Destinatário"), empty if unknown.
std::string payerRole(const std::string& code);

}  // namespace kalvix
