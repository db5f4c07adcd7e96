#pragma once
// What the audit tests share: the repository's catalogue, a check run alone
// as the query window runs it, and the case workbook read back.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/app/DataModule.h"
#include "core/queries/Catalogue.h"

namespace kalvix::test {

inline const std::filesystem::path kSpedFixtures = "/work/shared/fixtures/sped";
inline constexpr const char* kSpedCnpj = "00258807000129";  // the EFD ICMS/IPI sample

// The catalogue built from the repository's sources.
Catalogue repositoryCatalogue();
// The same with two checks of the tests' own: "Itens do C170 com valor
// acima de" ({|MINIMO|}, every C170 item above it) and "Consulta com SQL
// quebrado" (a column that does not exist).
Catalogue catalogueWithItemsCheck();

// The rows a check gives when run alone from the catalogue, with `values`
// for its markers; -1 when it did not export.
std::int64_t aloneRows(DataModule& module, Catalogue& catalogue, const std::string& group, const std::string& name,
                       const std::map<std::string, std::string>& values);
// The text file that run left in Exports.
std::filesystem::path aloneTextFile(const DataModule& module, const std::string& name);

// The workbook as sheets by name, in the workbook's order.
struct Workbook {
  std::vector<std::string> order;
  std::map<std::string, std::string> xml;  // sheet name -> its XML
};
Workbook readWorkbook(const std::filesystem::path& file);

// The "Resumo" sheet: its caption/value lines and its tables by title
// ("Arquivos do caso", "Arquivos fora do caso", "Consultas", "Documentos"),
// each row by header.
struct Summary {
  std::map<std::string, std::string> values;
  std::map<std::string, std::vector<std::map<std::string, std::string>>> tables;
  std::string value(const std::string& caption) const;
  std::vector<std::map<std::string, std::string>> table(const std::string& title) const;
};
Summary readSummary(const std::filesystem::path& workbook);

}  // namespace kalvix::test
