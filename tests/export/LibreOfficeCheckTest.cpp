// The reports opened by another spreadsheet program: LibreOffice Calc,
// headless, lays the pivot tables out again from their caches and sources
// and writes every sheet as CSV; its totals must be the database's.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "core/export/Reports.h"
#include "tests/export/ExportTestSupport.h"
#include "tests/support/TestDataFolder.h"

namespace kalvix {
namespace {

namespace fs = std::filesystem;

// A small CSV reader for the files written below. It works line by line, so a field must not
// contain a line break. Quotes only switch comma splitting on and off and are dropped from the
// value: "1,5",x gives 1,5 and x.
std::vector<std::vector<std::string>> readCsv(const fs::path& file) {
  std::vector<std::vector<std::string>> rows;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::string field;
    bool quoted = false;
    for (const char c : line) {
      if (c == '"') quoted = !quoted;
      else if (c == ',' && !quoted) {
        fields.push_back(field);
        field.clear();
      } else field.push_back(c);
    }
    // The last field has no comma after it, so it is stored here. An empty line therefore gives
    // one empty field, not an empty row.
    fields.push_back(field);
    rows.push_back(fields);
  }
  return rows;
}

// The row whose first cell is `label`.
std::vector<std::string> rowLabelled(const std::vector<std::vector<std::string>>& rows, const std::string& label) {
  // The whole first cell must match, and the first such row wins. An empty result means there is
  // none, so callers check it before indexing.
  for (const auto& r : rows)
    if (!r.empty() && r[0] == label) return r;
  return {};
}

// Converts the workbooks to CSV, one file per sheet ("<stem>-<sheet>.csv").
void convert(const std::vector<fs::path>& workbooks, const fs::path& dir) {
  // Working inside dir puts the CSV files and the log there. The separate profile keeps the run
  // apart from the user's own LibreOffice settings and from an instance already open.
  std::string command = "cd '" + dir.string() + "' && soffice --headless --norestore -env:UserInstallation=file://" +
                        (dir / "perfil").string() +
                        " --convert-to 'csv:Text - txt - csv (StarCalc):44,34,UTF8,1,,0,false,true,false,false,false,-1'";
  for (const auto& w : workbooks) command += " '" + w.string() + "'";
  command += " > conversao.log 2>&1";
  // A fatal assertion leaves only this function, and the caller carries on. After a failed
  // conversion the test ends at its next assertion, when the files it reads are not there.
  ASSERT_EQ(std::system(command.c_str()), 0) << "LibreOffice Calc (soffice) não converteu; veja " << dir / "conversao.log";
}

// Produces both reports, has LibreOffice work them out again, and compares its totals with sums
// queried from the same tables.
TEST(LibreOfficeCheck, PivotTotalsAgreeWithTheDatabase) {
  test::TestDataFolder data;
  auto& s = data.session();
  s.execute("create table MEMO (DATA date, ORDEM varchar(5), TITULO varchar(30), BLOCO varchar(2), CFOP varchar(4), "
            "ITEM varchar(10), VALOR numeric(18,2), VALOR_BC numeric(18,2))");
  s.execute("insert into MEMO values ('2024-01-01', '01', 'A', 'C', '5102', 'P1', 100.10, 90)");
  // A second month for ORDEM 01, so that its pivot row spreads over two pairs of columns.
  s.execute("insert into MEMO values ('2024-02-01', '01', 'B', 'C', '5102', 'P2', 50, 40)");
  s.execute("insert into MEMO values ('2024-01-01', '02', 'C', 'C', '1102', 'P1', 30.05, 30.05)");
  s.execute("create table APUR (CNPJ varchar(14), DT_INI varchar(8), CFOP varchar(4), DESC_CFOP varchar(40), "
            "CST_ICMS varchar(3), VL_OPR numeric(18,2), VL_BC_ICMS numeric(18,2), VL_ICMS numeric(18,2), "
            "VL_BC_ICMS_ST numeric(18,2), VL_ICMS_ST numeric(18,2), VL_BC_IPI numeric(18,2), VL_IPI numeric(18,2))");
  s.execute("insert into APUR values ('01', '01012024', '5102', 'V', '000', 1000, 1000, 180, 0, 0, 0, 0)");
  s.execute("insert into APUR values ('01', '01012024', '5102', 'V', '020', 500, 300, 54, 0, 0, 0, 0)");
  s.execute("insert into APUR values ('01', '01012024', '1102', 'C', '000', 400.55, 400.55, 48.07, 0, 0, 0, 0)");
  test::RecordingExportLog log;
  const ReportResult memo = GeraMemoriaCalculoEPC(data.module(), "select * from memo", log);
  const ReportResult icms = GeraApuracaoICMS_EFD(data.module(), "select * from apur", log);
  ASSERT_TRUE(memo.produced) << memo.message;
  ASSERT_TRUE(icms.produced) << icms.message;
  const fs::path dir = data.dir() / "csv";
  fs::create_directories(dir);
  // The copies get short names because the CSV names are built from the workbook's name and the
  // sheet's.
  fs::copy_file(memo.workbook, dir / "memoria.xlsx");
  fs::copy_file(icms.workbook, dir / "icms.xlsx");
  convert({dir / "memoria.xlsx", dir / "icms.xlsx"}, dir);

  const auto pivot = readCsv(dir / "memoria-Memória de Cálculo PIS Cofins.csv");
  const auto byOrdem = s.query("select ordem, sum(valor), sum(valor_bc) from memo group by ordem order by ordem");
  for (const auto& r : byOrdem.rows) {
    // One month per pair of columns from the third: add them up.
    const auto line = rowLabelled(pivot, *r[0] + " Result");
    ASSERT_FALSE(line.empty()) << *r[0];
    double valor = 0, base = 0;
    // After two leading cells come pairs of value and base, one pair per month. For ORDEM 01 that
    // adds 100.10 + 50 = 150.10 and 90 + 40 = 130. A grand-total pair at the end of the row would
    // be counted twice, so the layout must not have one.
    for (std::size_t c = 2; c + 1 < line.size(); c += 2) {
      valor += line[c].empty() ? 0 : std::stod(line[c]);
      base += line[c + 1].empty() ? 0 : std::stod(line[c + 1]);
    }
    EXPECT_NEAR(valor, std::stod(*r[1]), 1e-9) << *r[0];
    EXPECT_NEAR(base, std::stod(*r[2]), 1e-9) << *r[0];
  }

  const auto table1 = readCsv(dir / "icms-Resumo.csv");
  const auto total = rowLabelled(table1, "Total Result");
  const auto sums = s.query("select sum(vl_opr), sum(vl_bc_icms), sum(vl_icms) from apur");
  // The label and three sums, here 1900.55, 1700.55 and 282.07. The size is asserted first because
  // the loop indexes up to the fourth cell.
  ASSERT_EQ(total.size(), 4u);
  for (std::size_t c = 0; c < 3; ++c) EXPECT_NEAR(std::stod(total[c + 1]), std::stod(*sums.rows[0][c]), 1e-9);
  // Our own rendering says the same.
  const auto ours = test::sheetCells(test::zipEntry(icms.workbook, "xl/worksheets/sheet2.xml").value_or(""));
  // B4 is the grand total: the header is in row 1 and the two CFOP values take rows 2 and 3. It
  // compares the cells stored in the workbook with those LibreOffice recalculated.
  EXPECT_NEAR(std::stod(ours.at("B4").value), std::stod(total[1]), 1e-9);
}

}  // namespace
}  // namespace kalvix
