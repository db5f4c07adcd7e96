/*
 * Works out which parameters to offer for a pack and which of the typed values differ from their
 * defaults. packParameters() fixes the order of the list, and changedValues() matches the typed
 * values to it by position alone, so both must be given the same list in the same order.
 */
#include "gui/audit/CaseParameters.h"

#include <algorithm>
#include <set>

#include "core/queries/QueryParameters.h"

namespace kalvix::gui {

namespace {

// The names the case itself gives ("CNPJ", "MES_INICIAL", ...).
std::set<std::string> caseNames() {
  // Taken from caseValues() itself, so a name added there is left out of the offered parameters
  // without a change here. Only the names are kept.
  std::set<std::string> names;
  for (const auto& [name, value] : caseValues(AuditCase{"00000000000000", {2024, 1}, {2024, 1}}))
    names.insert(name);
  return names;
}

bool listed(const std::vector<std::pair<std::string, std::string>>& values, const std::string& name) {
  return std::any_of(values.begin(), values.end(), [&](const auto& pair) { return pair.first == name; });
}

}  // namespace

std::vector<PackParameter> packParameters(const AuditPack& pack, const Catalogue& catalogue) {
  std::vector<PackParameter> parameters;
  for (const auto& [name, value] : pack.params) parameters.push_back({name, value});
  const std::set<std::string> fromCase = caseNames();
  // Looks at the list as it grows, so a marker used by several checks is added once, where it is
  // first met.
  auto known = [&](const std::string& name) {
    return std::any_of(parameters.begin(), parameters.end(), [&](const PackParameter& p) { return p.name == name; });
  };
  for (const auto& check : pack.checks) {
    const auto& entries = catalogue.entries();
    const auto entry = std::find_if(entries.begin(), entries.end(), [&](const CatalogueEntry& e) {
      return e.Layout == check.layout && e.Consulta == check.consulta;
    });
    // A check that isn't in the catalogue has no SQL to scan and adds no parameters.
    if (entry == entries.end()) continue;
    ParametroConsulta scan;
    scan.sql_consulta = entry->sql1;
    scan.show();
    for (const auto& row : scan.rows())
      if (!fromCase.count(row.name) && !listed(check.params, row.name) && !known(row.name))
        parameters.push_back({row.name, ""});
  }
  return parameters;
}

// The comparison is exact, so clearing a default of "10" counts as a change and sends an empty
// value. If the two lists differ in length, the surplus entries are ignored.
std::map<std::string, std::string> changedValues(const std::vector<PackParameter>& parameters,
                                                 const std::vector<std::string>& typed) {
  std::map<std::string, std::string> changed;
  for (std::size_t i = 0; i < parameters.size() && i < typed.size(); ++i)
    if (typed[i] != parameters[i].defaultValue) changed[parameters[i].name] = typed[i];
  return changed;
}

// The '$' is part of the key: "$CNPJ" has a meaning, while "CNPJ" gives an empty string.
std::string caseValueMeaning(const std::string& value) {
  static const std::map<std::string, std::string> meanings = {
      {"$CNPJ", "o CNPJ do caso"},
      {"$MES_INICIAL", "o mês inicial do caso"},
      {"$MES_FINAL", "o mês final do caso"},
      {"$DATA_INICIAL", "o primeiro dia do período"},
      {"$DATA_FINAL", "o último dia do período"},
      {"$DATA_ANTERIOR", "o dia anterior ao período"},
  };
  const auto it = meanings.find(value);
  return it == meanings.end() ? std::string{} : it->second;
}

}  // namespace kalvix::gui
