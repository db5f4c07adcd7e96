#pragma once
// One audit query of the catalogue. An entry is identified by the pair
// (Layout, Consulta), both compared exactly.

#include <array>
#include <cstddef>
#include <string>

namespace kalvix {

struct CatalogueEntry {
  std::string Layout;          // group code with its "@", e.g. "@EFD"
  std::string Consulta;        // name shown to the user
  std::string Descricao;       // memo
  std::string modelo;          // model workbook in "Modelos"
  std::string funcao;          // built-in spreadsheet report
  std::string macro;           // macro the model report runs
  std::string PermitirFiltro;  // "1".."9" reads as set
  std::string sql1;            // memo: the main SQL, may hold {|markers|}
  std::string sql2;            // memo: second data sheet of model reports
  std::string sqlVal;          // memo: validation SQL, run before sql1
  std::string Youtube;         // address of an explanatory video

  bool operator==(const CatalogueEntry&) const = default;
};

// The eleven fields in their stored order. Width 0 means a memo (no limit);
// text fields keep at most `width` characters.
struct CatalogueField {
  const char* name;
  std::size_t width;
  std::string CatalogueEntry::*member;
};
inline constexpr std::size_t kCatalogueFieldCount = 11;
const std::array<CatalogueField, kCatalogueFieldCount>& catalogueFields();

// The flag reads as set only for a single digit from 1 to 9.
bool permitirFiltro(const CatalogueEntry& entry);

// Text as the catalogue holds it: characters outside the Windows code page
// become '?', text fields are cut to their width.
CatalogueEntry normalisedEntry(const CatalogueEntry& entry);

}  // namespace kalvix
