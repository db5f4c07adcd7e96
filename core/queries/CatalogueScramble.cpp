/*
 * Turns the catalogue's six-digit key text into 16 bits and XORs the file's bytes with a mask
 * drawn from them. The mask depends only on key and position, so the bytes must be passed whole
 * from the file's start, and a second pass with the same key restores them.
 */
#include "core/queries/CatalogueScramble.h"

#include "core/common/Error.h"
#include "core/shell/Workspace.h"

namespace kalvix {

namespace {
constexpr std::size_t kKeyDigits = 6;
constexpr std::size_t kShiftCycle = 32;
}  // namespace

std::uint16_t catalogueKeyFromText(std::string_view text) {
  // A wrong length is settled here, so value may wrap on a long run of digits: that text is
  // refused anyway.
  bool digits = text.size() == kKeyDigits;
  std::uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') {
      digits = false;
      break;
    }
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  if (!digits)
    throw KalvixError(ErrorKind::Setup,
                      "A chave do catálogo de consultas deve ter seis dígitos decimais.",
                      {DataFolder::kConfDb, 0, "Catalogo/Chave"},
                      "Corrija a chave em confDB.ini, seção [Catalogo], ou remova-a para usar a "
                      "chave padrão.");
  // Six digits go beyond 16 bits, so different texts can give one key: "065537" and "000001" both
  // give 1.
  return static_cast<std::uint16_t>(value & 0xFFFFu);
}

std::uint16_t catalogueKey(const DataFolder& folder) {
  const auto ini = IniFile::load(folder.file(DataFolder::kConfDb));
  return catalogueKeyFromText(ini.get("Catalogo", "Chave", kDefaultCatalogueKey));
}

void scrambleCatalogue(std::string& bytes, std::uint16_t key) {
  const std::uint32_t k = key;  // shifts of 16..31 leave zero: the byte is only complemented
  for (std::size_t p = 0; p < bytes.size(); ++p) {
    // With key 1, position 0 gets the mask 0xFE, positions 1 to 31 get 0xFF, and position 32
    // starts again with 0xFE.
    const auto mask = static_cast<unsigned char>(~(k >> (p % kShiftCycle)) & 0xFFu);
    bytes[p] = static_cast<char>(static_cast<unsigned char>(bytes[p]) ^ mask);
  }
}

std::string scrambledCatalogue(std::string bytes, std::uint16_t key) {
  scrambleCatalogue(bytes, key);
  return bytes;
}

}  // namespace kalvix
