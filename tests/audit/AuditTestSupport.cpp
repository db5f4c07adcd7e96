/*
 * Gives the audit tests their catalogue, a way to run one check without the pack, and a reader for
 * the workbook a pack writes. The catalogue is built from the repository's sources on each call. A
 * single check goes through ExecutaConsulta with hooks that answer its questions, so no window is
 * needed. Reading back goes in two steps: readWorkbook turns the zip into sheet XML by name, and
 * readSummary cuts the "Resumo" sheet into caption lines and tables.
 */
#include "tests/audit/AuditTestSupport.h"

#include <pugixml.hpp>

#include "core/queries/CatalogueBuild.h"
#include "core/queries/QueryRun.h"
#include "tests/export/ExportTestSupport.h"
#include "tests/support/TestDataFolder.h"

namespace kalvix::test {

namespace fs = std::filesystem;

// The catalogue is built into a temporary folder, loaded and the folder removed, so what the
// caller gets must live in memory alone.
Catalogue repositoryCatalogue() {
  const auto dir = makeTempDir("kalvix-audit-catalogue");
  buildCatalogue(fs::path(KALVIX_SOURCE_DIR) / "catalogue", dir / "consultas.cons", 12345);
  RecordingMessages messages;
  Catalogue catalogue;
  catalogue.load(dir / "consultas.cons", 12345, messages);
  fs::remove_all(dir);
  return catalogue;
}

Catalogue catalogueWithItemsCheck() {
  std::vector<CatalogueEntry> entries = repositoryCatalogue().entries();
  CatalogueEntry items;
  items.Layout = "@EFD";
  items.Consulta = "Itens do C170 com valor acima de";
  items.Descricao = "Itens com valor acima do mínimo.";
  items.sql1 = "SELECT I.COD_ITEM, I.NUM_ITEM, I.VL_ITEM, I.CFOP FROM EFD_C170 I WHERE I.VL_ITEM > {|MINIMO|} "
               "ORDER BY I.COD_C170";
  entries.push_back(items);
  CatalogueEntry broken;
  broken.Layout = "@EFD";
  broken.Consulta = "Consulta com SQL quebrado";
  broken.sql1 = "SELECT NAO_EXISTE FROM EFD_C100";
  entries.push_back(broken);
  return Catalogue(std::move(entries));
}

// The value -1 keeps a run that did not export apart from one that exported zero rows.
std::int64_t aloneRows(DataModule& module, Catalogue& catalogue, const std::string& group, const std::string& name,
                       const std::map<std::string, std::string>& values) {
  QueryRunHooks hooks;
  hooks.exportOptions.openExcel = false;
  hooks.exportOptions.writeWorkbook = false;
  hooks.confirmValidation = [](const QueryResult&) { return true; };
  // All the values are offered to each check, whether or not its SQL has the marker, so one map
  // can serve several checks.
  hooks.fillParameters = [&](ParametroConsulta& dialog) {
    for (const auto& [n, v] : values) dialog.setValue(n, v);
    return ParameterDialogResult::Continue;
  };
  const auto run = ExecutaConsulta(module, catalogue, group, name, hooks);
  return run.exported ? run.exported->RowCount : -1;
}

// Characters that Windows forbids in file names become hyphens, so "A/B: C" is looked for as "A-B-
// C.TXT". This must follow the naming the export itself uses. Accented letters are left alone, as
// no byte of them in UTF-8 equals one of these characters.
fs::path aloneTextFile(const DataModule& module, const std::string& name) {
  std::string file = name;
  for (char& c : file)
    if (std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos) c = '-';
  return module.folder().exports() / (file + ".TXT");
}

// A sheet's name and its XML are joined through the relationship id: workbook.xml gives name and
// id, the rels file gives id and target. A target "worksheets/sheet1.xml" is read from
// "xl/worksheets/sheet1.xml". An entry that cannot be read becomes empty text.
Workbook readWorkbook(const fs::path& file) {
  Workbook book;
  pugi::xml_document workbook, rels;
  workbook.load_string(zipEntry(file, "xl/workbook.xml").value_or("").c_str());
  rels.load_string(zipEntry(file, "xl/_rels/workbook.xml.rels").value_or("").c_str());
  for (auto sheet : workbook.child("workbook").child("sheets").children("sheet")) {
    const std::string id = sheet.attribute("r:id").value();
    std::string target;
    for (auto rel : rels.child("Relationships").children("Relationship"))
      if (id == rel.attribute("Id").value()) target = rel.attribute("Target").value();
    book.order.push_back(sheet.attribute("name").value());
    book.xml[book.order.back()] = zipEntry(file, "xl/" + target).value_or("");
  }
  return book;
}

// An unknown caption gives an empty string, the same as a caption with no value.
std::string Summary::value(const std::string& caption) const {
  const auto it = values.find(caption);
  return it == values.end() ? std::string{} : it->second;
}

std::vector<std::map<std::string, std::string>> Summary::table(const std::string& title) const {
  const auto it = tables.find(title);
  return it == tables.end() ? std::vector<std::map<std::string, std::string>>{} : it->second;
}

Summary readSummary(const fs::path& workbook) {
  const Workbook book = readWorkbook(workbook);
  const auto cells = sheetCells(book.xml.at("Resumo"));
  // Columns count from 0 and rows from 1, as in the sheet's references; a cell that is absent
  // reads as empty.
  auto at = [&](std::size_t column, int row) {
    const auto it = cells.find(columnName(column) + std::to_string(row));
    return it == cells.end() ? std::string{} : it->second.value;
  };
  // The last used row comes from the digits of each reference: "B12" gives 12.
  int last = 0;
  for (const auto& [ref, cell] : cells) last = std::max(last, std::stoi(ref.substr(ref.find_first_of("0123456789"))));
  Summary summary;
  int r = 1;
  for (; r <= last && !at(0, r).empty(); ++r) summary.values[at(0, r)] = at(1, r);
  for (; r <= last; ++r) {
    const std::string first = at(0, r);
    if (first.empty()) continue;
    // A titled table has its headers on the next row; "Documentos" is its own header row.
    const int headerRow = first == "Documentos" ? r : r + 1;
    std::vector<std::string> headers;
    for (std::size_t c = 0; !at(c, headerRow).empty(); ++c) headers.push_back(at(c, headerRow));
    auto& rows = summary.tables[first];
    // The inner loop moves the outer r. With a title in row 10, headers in 11 and data in 12 and
    // 13, it stops at the blank row 14 and the outer loop goes on at 15. A blank first cell
    // therefore ends a table.
    for (r = headerRow + 1; r <= last && !at(0, r).empty(); ++r) {
      std::map<std::string, std::string> row;
      for (std::size_t c = 0; c < headers.size(); ++c) row[headers[c]] = at(c, r);
      rows.push_back(std::move(row));
    }
  }
  return summary;
}

}  // namespace kalvix::test
