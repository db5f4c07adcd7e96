#pragma once
// Layout groups of the catalogue: codes, display names, the placeholder of
// every selection list, and the names of the built-in reports.

#include <string>
#include <vector>

namespace kalvix {

// First item of every group and query list; index 0 means "nothing chosen".
inline constexpr const char* kSelectionPlaceholder =
    "       -      -      -      Selecione      -      -      -   ";

struct CatalogueGroup {
  const char* code;         // with its "@"
  const char* displayName;  // as the lists show it
  bool offered;             // listed by the query window's group list
};

// All groups, the offered ones first in the order of the group list.
const std::vector<CatalogueGroup>& catalogueGroups();

// Placeholder, then the display names of the offered groups.
std::vector<std::string> groupListItems();

// Display name -> code with its "@"; "Outros" and unknown texts give "".
std::string result_filtroConsulta(const std::string& tipo);

// Code without its "@" -> display name; unknown codes give "".
std::string result_pesquisa(const std::string& tipo);

// A group as people type it: a display name, a code with or without its
// "@" (any case). "" when it names no group.
std::string groupCodeFor(const std::string& text);

// Report names accepted in `funcao`.
const std::vector<std::string>& builtInReports();

}  // namespace kalvix
