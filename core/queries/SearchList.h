#pragma once
// The search list of the query window: one record per catalogue entry,
// found by name or description whatever the group.

#include <string>
#include <vector>

#include "core/queries/Catalogue.h"

namespace kalvix {

struct SearchRecord {
  std::string layout;          // display name of the group ("" for unknown codes)
  std::string consulta;        // name, cut to 120 characters
  std::string descricao;       // description without line breaks, cut to 600
  std::string path;            // kept empty
  std::string consultaFiltro;  // name without accents, cut to 120
};

// One record per entry, in catalogue order.
std::vector<SearchRecord> buildSearchList(const Catalogue& catalogue);

// The records whose upper-cased consultaFiltro or descricao contains the
// typed text, all three read without accents (typing "credito" or
// "crédito" finds a description that says "crédito"). An empty text keeps
// every record.
std::vector<SearchRecord> filterSearchList(const std::vector<SearchRecord>& records,
                                           const std::string& typed);

// What a double click on a record chooses: the group list item and the
// query list item, each as an index into its list (0 = nothing chosen).
struct SearchChoice {
  int groupIndex = 0;
  std::vector<std::string> queryList;  // the group's list, placeholder first
  int queryIndex = 0;
};
SearchChoice chooseSearchRecord(const Catalogue& catalogue, const SearchRecord& record);

}  // namespace kalvix
