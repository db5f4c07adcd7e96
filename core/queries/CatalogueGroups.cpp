/*
 * Holds one fixed table of catalogue groups and translates between its codes and display names by
 * walking it from the top, the first match winning. The lookups differ in how strictly they
 * compare, and each gives the empty string when nothing matches. Both tables are built on first
 * use and live until the program ends, so the references handed out stay valid.
 */
#include "core/queries/CatalogueGroups.h"

#include "core/queries/TextFold.h"

namespace kalvix {

const std::vector<CatalogueGroup>& catalogueGroups() {
  static const std::vector<CatalogueGroup> groups = {
      {"@NFE", "Nota Fiscal Eletrônica", true},
      {"@ECD", "SPED Contábil", true},
      {"@EFD", "SPED Fiscal", true},
      {"@EPC", "EFD-Contribuições", true},
      {"@ECF", "SPED Contábil Fiscal", true},
      {"@CTE", "CTe - Conhecimento de Transporte", true},
      {"@SINTEGRA", "Sintegra", true},
      {"@EDFxEPCxNFE", "SPED Fiscal X E-Contribuições X NFe", false},
      {"@DIAGNOSTICOS", "Diagnósticos", false},
      {"@IN86", "In86", false},
      {"@SEF", "SEF - Pernambuco", false},
      {"@DI", "DI - Declaração de Importação", false},
      {"@Outros", "Outros", false},
  };
  return groups;
}

std::vector<std::string> groupListItems() {
  // With the offered groups first in the table, list item n is table entry n - 1: item 3 is "SPED
  // Fiscal", entry 2.
  std::vector<std::string> items{kSelectionPlaceholder};
  for (const auto& group : catalogueGroups())
    if (group.offered) items.emplace_back(group.displayName);
  return items;
}

std::string result_filtroConsulta(const std::string& tipo) {
  // "Outros" has no code of its own in the group filter: it selects nothing.
  if (tipo == "Outros") return {};
  for (const auto& group : catalogueGroups())
    if (tipo == group.displayName) return group.code;
  return {};
}

std::string result_pesquisa(const std::string& tipo) {
  // code + 1 skips the "@", and case counts: "EFD" gives "SPED Fiscal", "@EFD" and "efd" give "".
  for (const auto& group : catalogueGroups())
    if (tipo == group.code + 1) return group.displayName;
  return {};
}

std::string groupCodeFor(const std::string& text) {
  if (text.empty()) return {};
  // Both "@efd" and "efd" become "EFD" and find "@EFD". Unlike in result_filtroConsulta, "Outros"
  // does give a code here, "@Outros".
  const std::string wanted = upperText(text[0] == '@' ? text.substr(1) : text);
  for (const auto& group : catalogueGroups())
    if (text == group.displayName || wanted == upperText(group.code + 1) ||
        upperText(text) == upperText(group.displayName))
      return group.code;
  return {};
}

const std::vector<std::string>& builtInReports() {
  static const std::vector<std::string> names = {
      "groupCFOP_EPC", "groupMEMORIACALC_EPC", "groupTABELACST", "groupAPURACAOICMS_EFD",
      "groupMEMORIACALC_EPC_ECD"};
  return names;
}

}  // namespace kalvix
