#pragma once
// The byte scramble of the catalogue file and its key.
//
// The byte at position p is stored as plain XOR ~low8(K >> (p mod 32)),
// K being the key's low 16 bits. The operation is its own inverse, so one
// routine reads and writes. It hides the SQL from casual eyes; it is not
// encryption and protects nothing from a determined reader.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/shell/DataFolder.h"

namespace kalvix {

// The key the program ships with. A data folder may override it in
// "confDB.ini", section [Catalogo], key Chave (six decimal digits); a
// catalogue is only readable under the key it was written with.
inline constexpr const char* kDefaultCatalogueKey = "271828";

// Six decimal digits -> the key; only the low 16 bits count. Throws
// KalvixError(Setup) for any other text.
std::uint16_t catalogueKeyFromText(std::string_view text);

// The key of a data folder: its setting, or the default.
std::uint16_t catalogueKey(const DataFolder& folder);

// Scrambles (or unscrambles) the bytes in place; position 0 is the first
// byte of `bytes`.
void scrambleCatalogue(std::string& bytes, std::uint16_t key);
std::string scrambledCatalogue(std::string bytes, std::uint16_t key);

}  // namespace kalvix
