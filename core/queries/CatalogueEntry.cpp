/*
 * Describes the fields of a catalogue entry in one table and brings entries into the form the
 * catalogue can store. The table drives both normalisedEntry and the XML reading and writing, so
 * the three agree on names, order and widths.
 */
#include "core/queries/CatalogueEntry.h"

#include "core/common/Encoding.h"
#include "core/app/RecentQueries.h"

namespace kalvix {

// A new field needs a line here and a higher kCatalogueFieldCount, or it is neither saved nor
// loaded.
const std::array<CatalogueField, kCatalogueFieldCount>& catalogueFields() {
  static const std::array<CatalogueField, kCatalogueFieldCount> fields = {{
      {"Layout", 60, &CatalogueEntry::Layout},
      {"Consulta", 255, &CatalogueEntry::Consulta},
      {"Descricao", 0, &CatalogueEntry::Descricao},
      {"modelo", 60, &CatalogueEntry::modelo},
      {"funcao", 60, &CatalogueEntry::funcao},
      {"macro", 60, &CatalogueEntry::macro},
      {"PermitirFiltro", 1, &CatalogueEntry::PermitirFiltro},
      {"sql1", 0, &CatalogueEntry::sql1},
      {"sql2", 0, &CatalogueEntry::sql2},
      {"sqlVal", 0, &CatalogueEntry::sqlVal},
      {"Youtube", 200, &CatalogueEntry::Youtube},
  }};
  return fields;
}

// An empty flag, "0", "S" and "10" all read as not set.
bool permitirFiltro(const CatalogueEntry& entry) {
  const std::string& flag = entry.PermitirFiltro;
  return flag.size() == 1 && flag[0] >= '1' && flag[0] <= '9';
}

CatalogueEntry normalisedEntry(const CatalogueEntry& entry) {
  CatalogueEntry out = entry;
  for (const auto& field : catalogueFields()) {
    std::string& value = out.*field.member;
    // The catalogue is single-byte text; a round trip through the code page
    // turns what it cannot hold into '?', so widths count real characters.
    value = win1252ToUtf8(utf8ToWin1252(value));
    // Cutting comes after the conversion, so the width applies to the text as stored: a Consulta
    // of 300 characters keeps 255, while sql1 with width 0 is left whole.
    if (field.width > 0) value = cutCharacters(value, field.width);
  }
  return out;
}

}  // namespace kalvix
