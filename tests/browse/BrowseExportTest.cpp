/*
 * Checks the export of browsed tables, a single tab or all blocks of a layout, both by direct
 * calls and through the command line. The direct tests insert rows, put filters in a FilterTable,
 * export, and then read the workbook's XML and the Exports folder to see what was written. The
 * command-line test is one sequence on one data folder: its later steps need the rows imported at
 * the start, and the overwrite check needs the files of the export before it.
 */
#include <gtest/gtest.h>

#include <regex>

#include "core/browse/BrowseExport.h"
#include "core/browse/TableColumns.h"
#include "tests/export/ExportTestSupport.h"
#include "tests/support/CliRun.h"
#include "tests/support/TestDataFolder.h"

namespace kalvix {
namespace {

namespace fs = std::filesystem;

// Sheet names of a workbook, in order.
std::vector<std::string> sheetNames(const fs::path& workbook) {
  // A missing workbook part leaves nothing to match, so the caller's comparison fails instead of
  // the helper crashing. The text is kept in a named variable because the regex iterators point
  // into it.
  const std::string xml = test::zipEntry(workbook, "xl/workbook.xml").value_or("");
  std::vector<std::string> names;
  // The name is taken as it stands in the XML, without decoding entities, which is enough for
  // block names such as C100.
  const std::regex sheet("<sheet name=\"([^\"]*)\"");
  for (auto it = std::sregex_iterator(xml.begin(), xml.end(), sheet); it != std::sregex_iterator(); ++it)
    names.push_back((*it)[1]);
  return names;
}

// Three tables get rows, and the filters decide what remains: C100 keeps both of its rows, C170
// keeps one of two, and C190 keeps none and so drops out of the workbook.
TEST(BrowseExport, EveryBlockWithRowsGetsItsSheetInBlockOrder) {
  test::TestDataFolder data;
  Session& s = data.session();
  s.execute("insert into EFD_C100 (LOTE_IMPORT, COD_C100, NUM_DOC, VL_DOC) values (1, 1, '000123', 156.00)");
  s.execute("insert into EFD_C100 (LOTE_IMPORT, COD_C100, NUM_DOC, VL_DOC) values (1, 2, '000124', 10.50)");
  // The doubled quote is SQL escaping; the stored item is ITEM'A.
  s.execute("insert into EFD_C170 (LOTE_IMPORT, COD_C100, COD_C170, NUM_ITEM, COD_ITEM, VL_ITEM) "
            "values (1, 1, 1, '001', 'ITEM''A', 78.00)");
  s.execute("insert into EFD_C170 (LOTE_IMPORT, COD_C100, COD_C170, NUM_ITEM, COD_ITEM, VL_ITEM) "
            "values (1, 1, 2, '002', 'ITEM B', 78.00)");
  s.execute("insert into EFD_C190 (LOTE_IMPORT, COD_C100) values (1, 1)");
  FilterTable filters;
  // The value differs from the stored one in case and holds a quote. It must still match exactly
  // one row, so the comparison ignores case and the quote is handled as text.
  filters.set({"EFD_C170", "COD_ITEM", "item'a", FilterKind::EqualTo});
  // A filter that leaves no row: the block gets no sheet.
  filters.set({"EFD_C190", "LOTE_IMPORT", "2", FilterKind::EqualTo});

  const auto blocks = blockList(s.tableNames(), "EFD");
  test::RecordingExportLog log;
  const AllBlocksResult result = exportAllBlocks(data.module(), "EFD", blocks, filters, log);
  EXPECT_EQ(result.workbook, data.folder().exports() / "EFD.xlsx");
  EXPECT_EQ(sheetNames(result.workbook), (std::vector<std::string>{"C100", "C170"}));
  // Stops here on a wrong count, because the next lines index the first two entries.
  ASSERT_EQ(result.sheets.size(), 2u);
  EXPECT_EQ(result.sheets[0].rows, 2);
  EXPECT_EQ(result.sheets[1].rows, 1);

  const auto c100 = test::sheetCells(*test::zipEntry(result.workbook, "xl/worksheets/sheet1.xml"));
  const auto c170 = test::sheetCells(*test::zipEntry(result.workbook, "xl/worksheets/sheet2.xml"));
  const auto columns = tableColumns(s, "EFD_C170");
  // The column's position is the distance between the found element and the start of the vector.
  // This holds only because findColumn returns a reference into that same vector, not a copy.
  // columnName then turns the position into the sheet's column letters.
  const std::string cod = test::columnName(static_cast<std::size_t>(&findColumn(columns, "COD_ITEM", "") - columns.data()));
  const std::string vl = test::columnName(static_cast<std::size_t>(&findColumn(columns, "VL_ITEM", "") - columns.data()));
  EXPECT_EQ(c170.at("A1").value, "LOTE_IMPORT");
  EXPECT_EQ(c170.at(cod + "2").value, "ITEM'A");
  EXPECT_EQ(c170.at(vl + "2").value, "78");
  EXPECT_EQ(c170.at(vl + "2").type, "");  // a number cell
  // Row 1 is the heading, so a sheet with one data row ends at row 2 (C170) and one with two data
  // rows reaches row 3 (C100).
  EXPECT_EQ(c170.count("A3"), 0u);
  EXPECT_EQ(c100.count("A3"), 1u);
  // Each block with rows also has its text file; the others none.
  EXPECT_TRUE(fs::exists(data.folder().exports() / "EFD_C170.TXT"));
  EXPECT_FALSE(fs::exists(data.folder().exports() / "EFD_C190.TXT"));
  EXPECT_FALSE(fs::exists(data.folder().exports() / "EFD_0000.TXT"));

  // No block with rows: no workbook.
  const AllBlocksResult none = exportAllBlocks(data.module(), "ECD", blockList(s.tableNames(), "ECD"), filters, log);
  // The empty path is how a caller learns that nothing was exported; it is not an error.
  EXPECT_TRUE(none.workbook.empty());
  EXPECT_FALSE(fs::exists(data.folder().exports() / "ECD.xlsx"));
}

TEST(BrowseExport, ATabExportsWithItsFiltersAndAStopLeavesNothing) {
  test::TestDataFolder data;
  Session& s = data.session();
  s.execute("insert into EFD_C100 (LOTE_IMPORT, NUM_DOC) values (1, 'A')");
  s.execute("insert into EFD_C100 (LOTE_IMPORT, NUM_DOC) values (1, 'B')");
  FilterTable filters;
  // Contains ignores case too: "b" finds the row with 'B', one of the two.
  filters.set({"EFD_C100", "NUM_DOC", "b", FilterKind::Contains});
  test::RecordingExportLog log;
  ExportOptions options;
  options.showProcess = false;
  // The table is asked for in lower case, yet the text file carries the name in capitals.
  const ExportResult result = exportTab(data.module(), "efd_c100", filters, log, options);
  EXPECT_EQ(result.RowCount, 1);
  EXPECT_EQ(result.textFile, data.folder().exports() / "EFD_C100.TXT");

  std::stop_source stop;
  // Requested before the call, so the export finds the stop already set, whatever its speed.
  stop.request_stop();
  EXPECT_THROW(exportAllBlocks(data.module(), "EFD", blockList(s.tableNames(), "EFD"), filters, log, stop.get_token()),
               KalvixError);
  EXPECT_FALSE(fs::exists(data.folder().exports() / "EFD.xlsx"));
  // A table the database does not have is refused by name.
  EXPECT_THROW(exportTab(data.module(), "EFD_C100; drop table EFD_C100", filters, log), KalvixError);
}

TEST(BrowseCli, ShowsFiltersSumsAndExportsAnImportedFile) {
  test::TestDataFolder data;
  const std::string dir = data.dir().string();
  const auto imported =
      test::runKalvix({"--data-dir", dir, "import", "efd", "/work/shared/fixtures/sped/efd_icms_ipi_exemplo.txt"});
  // All later commands read these imported rows, so nothing after a failed import would mean
  // anything.
  ASSERT_EQ(imported.code, 0) << imported.err;

  const auto blocks = test::runKalvix({"--data-dir", dir, "browse", "blocks", "SPED Fiscal"});
  EXPECT_EQ(blocks.code, 0) << blocks.err;
  // Each block is listed as its short name, a tab and the real table name.
  EXPECT_NE(blocks.out.find("C170\tEFD_C170\n"), std::string::npos);

  const auto shown = test::runKalvix({"--data-dir", dir, "browse", "show", "efd_c170", "--contains",
                                      "DESCR_COMPL=marcador", "--sum", "VL_ITEM", "--sum", "QTD", "--all"});
  ASSERT_EQ(shown.code, 0) << shown.err;
  EXPECT_NE(shown.out.find("SOMA\tVL_ITEM\t156,00\n"), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find("SOMA\tQTD\t24,00\n"), std::string::npos) << shown.out;
  // The row count goes to the error stream and the data to the output stream. That is why a search
  // without hits can be checked below for completely empty output.
  EXPECT_NE(shown.err.find("2 Registros."), std::string::npos) << shown.err;

  // Hostile values are text: nothing found, nothing changed.
  for (const char* value : {"COD_ITEM=' OR 1=1 --", "COD_ITEM=x'; delete from EFD_C170; --"}) {
    // The first value holds a second equals sign, which must stay part of the value instead of
    // splitting the argument again.
    const auto hostile = test::runKalvix({"--data-dir", dir, "browse", "show", "EFD_C170", "--filter", value});
    EXPECT_EQ(hostile.code, 0) << hostile.err;
    EXPECT_EQ(hostile.out, "");
    EXPECT_NE(hostile.err.find(" Registros."), std::string::npos);
  }
  const auto count = test::runKalvix({"--data-dir", dir, "browse", "show", "EFD_C170", "--limit", "0"});
  // A limit of 0 shows no rows but still counts them. The total of 2 proves that the delete text
  // above was never run.
  EXPECT_NE(count.err.find("Registros. (2 no total)"), std::string::npos) << count.err;

  const auto refused = test::runKalvix({"--data-dir", dir, "browse", "show", "EFD_C170", "--filter", "VL_ITEM=abc"});
  // Text against a number column is refused with an error, not answered with an empty result.
  EXPECT_EQ(refused.code, 1);
  EXPECT_NE(refused.err.find("não é um número"), std::string::npos) << refused.err;

  const auto distinct = test::runKalvix({"--data-dir", dir, "browse", "distinct", "EFD_C170", "unid"});
  EXPECT_EQ(distinct.out, "un\n");

  const auto exported = test::runKalvix({"--data-dir", dir, "browse", "export", "--layout", "EFD"});
  ASSERT_EQ(exported.code, 0) << exported.err;
  EXPECT_NE(exported.err.find("Exportação Concluida com sucesso"), std::string::npos);
  // Read before the overwriting run below, so the names checked at the end are those of the first
  // export.
  const auto names = sheetNames(data.folder().exports() / "EFD.xlsx");
  // Done again, the files are there: replaced only when asked.
  const auto again = test::runKalvix({"--data-dir", dir, "browse", "export", "--layout", "EFD"});
  EXPECT_EQ(again.code, 1);
  EXPECT_NE(again.err.find("já existe"), std::string::npos) << again.err;
  EXPECT_EQ(test::runKalvix({"--data-dir", dir, "browse", "export", "--layout", "EFD", "--overwrite"}).code, 0);
  EXPECT_NE(std::find(names.begin(), names.end(), "C170"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "0000"), names.end());
}

}  // namespace
}  // namespace kalvix
