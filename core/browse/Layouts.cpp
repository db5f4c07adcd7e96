/*
 * Maps the layout list's display text to a table code and picks, from the database's table names,
 * those that contain that code.
 */
#include "core/browse/Layouts.h"

namespace kalvix {

const std::vector<BrowseLayout>& browseLayouts() {
  static const std::vector<BrowseLayout> layouts = {
      {"Nota Fiscal Eletrônica", "NFE"},
      {"SPED Contábil", "ECD"},
      {"SPED Fiscal", "EFD"},
      {"EFD-Contribuições", "EPC"},
      {"Sintegra", "SINTEGRA"},
      {"IN86", "IN86"},
      {"SPED Contábil Físcal", "ECF"},
      {"Conhecimento de Transporte", "CTE"},
      {"SEF - Pernambuco", "SEF"},
      {"DI - Declaração de Importação", "DI"},
  };
  return layouts;
}

// routine: TipoLayout
std::string TipoLayout(std::string_view item) {
  for (const auto& layout : browseLayouts())
    if (layout.item == item) return layout.code;
  return {};
}

// routine: AtualizaLayout
std::vector<Block> blockList(const std::vector<std::string>& tables, std::string_view code) {
  std::vector<Block> blocks;
  // An empty code is found inside every name, so without this return an unknown layout, for which
  // TipoLayout gives an empty code, would list every table.
  if (code.empty()) return blocks;
  for (const auto& table : tables) {
    if (table.find(code) == std::string::npos) continue;
    const auto underscore = table.find('_');
    // Only the first underscore splits: "EFD_C100" shows as "C100", and a name without one is
    // shown whole.
    blocks.push_back({underscore == std::string::npos ? table : table.substr(underscore + 1), table});
  }
  return blocks;
}

}  // namespace kalvix
