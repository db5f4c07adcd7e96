/*
 * Flattens the catalogue into display records, filters them by typed text, and maps a picked
 * record back to list positions. Texts are cut when the records are built, so the filter never
 * sees anything past the cut. The way back goes by text: display name to group code, code to query
 * list, then the name's place in it.
 */
#include "core/queries/SearchList.h"

#include <algorithm>

#include "core/app/RecentQueries.h"
#include "core/queries/CatalogueGroups.h"
#include "core/queries/TextFold.h"

namespace kalvix {

namespace {

constexpr std::size_t kLayoutWidth = 60;
constexpr std::size_t kConsultaWidth = 120;
constexpr std::size_t kDescricaoWidth = 600;

// Drops CR LF pairs and lone LFs without putting a space in their place, so "a\r\nb" becomes "ab";
// a lone CR stays.
std::string withoutLineBreaks(std::string text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      ++i;
      continue;
    }
    if (text[i] == '\n') continue;
    out += text[i];
  }
  return out;
}

std::string withoutAt(const std::string& code) {
  return !code.empty() && code[0] == '@' ? code.substr(1) : code;
}

// Gives the first match; 0 also stands for "not found", which works because position 0 means
// nothing chosen.
int indexOf(const std::vector<std::string>& items, const std::string& text) {
  const auto it = std::find(items.begin(), items.end(), text);
  return it == items.end() ? 0 : static_cast<int>(it - items.begin());
}

}  // namespace

std::vector<SearchRecord> buildSearchList(const Catalogue& catalogue) {
  std::vector<SearchRecord> records;
  records.reserve(catalogue.entries().size());
  for (const auto& entry : catalogue.entries()) {
    SearchRecord record;
    record.layout = cutCharacters(result_pesquisa(withoutAt(entry.Layout)), kLayoutWidth);
    record.consulta = cutCharacters(entry.Consulta, kConsultaWidth);
    record.descricao = cutCharacters(withoutLineBreaks(entry.Descricao), kDescricaoWidth);
    record.consultaFiltro = cutCharacters(asciiFold(entry.Consulta), kConsultaWidth);
    records.push_back(std::move(record));
  }
  return records;
}

std::vector<SearchRecord> filterSearchList(const std::vector<SearchRecord>& records,
                                           const std::string& typed) {
  // An empty text stays empty here, and find() then matches at position 0 of every record.
  const std::string wanted = asciiFold(upperText(typed));
  std::vector<SearchRecord> found;
  for (const auto& record : records) {
    if (upperText(record.consultaFiltro).find(wanted) != std::string::npos ||
        asciiFold(upperText(record.descricao)).find(wanted) != std::string::npos)
      found.push_back(record);
  }
  return found;
}

SearchChoice chooseSearchRecord(const Catalogue& catalogue, const SearchRecord& record) {
  SearchChoice choice;
  choice.groupIndex = indexOf(groupListItems(), record.layout);
  // Position 0 has no group behind it, so the code stays empty.
  const std::string code =
      choice.groupIndex > 0 ? result_filtroConsulta(groupListItems()[choice.groupIndex]) : "";
  choice.queryList = catalogue.AtualizaConsultaDir(code);
  choice.queryIndex = indexOf(choice.queryList, record.consulta);
  return choice;
}

}  // namespace kalvix
