// Every catalogue entry that asks for a report, run as the query window
// runs it, on its own test data: a finished workbook comes out.

#include <gtest/gtest.h>

#include <map>

#include "core/common/Encoding.h"
#include "core/common/TextFile.h"
#include "core/db/BulkLoader.h"
#include "core/queries/Catalogue.h"
#include "core/queries/QueryRun.h"
#include "core/queries/QuerySource.h"
#include "tests/export/ExportTestSupport.h"
#include "tests/support/TestDataFolder.h"

namespace kalvix {
namespace {

namespace fs = std::filesystem;

// Fills the tables a catalogue entry reads from the case lines in its source. Lines are grouped by
// table first, so each table is emptied and loaded once, whatever order the lines come in. The
// tables must already exist.
void loadCase(DataModule& module, const QuerySource& source) {
  std::map<std::string, std::string> tables;
  for (const auto& line : source.caseLines) {
    // Only the first bar separates the table name: "T|1|x|" adds the row "1|x|" to table T, its
    // own bars untouched.
    const auto bar = line.find('|');
    tables[line.substr(0, bar)] += utf8ToWin1252(line.substr(bar + 1)) + "\r\n";
  }
  const fs::path staging = module.folder().file("case");
  fs::create_directories(staging);
  for (const auto& [table, bytes] : tables) {
    module.session().execute("delete from " + table);
    writeFileAtomically(staging / (table + ".txt"), bytes);
    BulkLoader(module.session()).loadFile(staging / (table + ".txt"), table);
  }
}

TEST(CatalogueReports, EveryReportEntryProducesItsWorkbook) {
  const fs::path sources = fs::path(KALVIX_SOURCE_DIR) / "catalogue";
  std::size_t reports = 0, models = 0;
  for (const auto& file : querySourceFiles(sources)) {
    const QuerySource source = readQuerySource(file);
    if (source.entry.modelo.empty() && source.entry.funcao.empty()) continue;
    SCOPED_TRACE(file.filename().string());
    // A fresh data folder for every entry keeps one case's rows and workbook from passing for
    // another's.
    test::TestDataFolder data;
    loadCase(data.module(), source);
    // The catalogue holds just this entry, so the lookup by Layout and Consulta below can find no
    // other.
    Catalogue catalogue(std::vector<CatalogueEntry>{normalisedEntry(source.entry)});
    QueryRunHooks hooks;
    hooks.exportOptions.openExcel = false;
    const QueryRunResult run =
        ExecutaConsulta(data.module(), catalogue, source.entry.Layout, source.entry.Consulta, hooks);
    ASSERT_TRUE(run.report) << run.message;
    ASSERT_TRUE(run.report->produced) << run.report->message;
    EXPECT_TRUE(fs::exists(run.report->workbook));
    EXPECT_TRUE(test::zipEntry(run.report->workbook, "xl/pivotTables/pivotTable1.xml"));
    (source.entry.modelo.empty() ? reports : models) += 1;
  }
  // These minimums keep the test from passing when the folder yields no entries and the loop
  // checks nothing.
  EXPECT_GE(reports, 3u);  // the two calculation memories and the ICMS apportionment
  EXPECT_GE(models, 2u);
}

}  // namespace
}  // namespace kalvix
