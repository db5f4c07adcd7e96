/*
 * Builds reports from a small test database, then opens each xlsx as a zip and parses its parts to
 * check the pivot table, the cache behind it and the cells drawn on the second sheet. A report is
 * chosen by name, and the result carries the workbook path that the reading helpers start from. In
 * the first test the expected totals come from a grouped query over the same rows, so the sheet is
 * compared with the database. The last test covers names that select no report and statements that
 * fail, which must leave no workbook.
 */
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <cmath>
#include <map>

#include "core/export/ModelSources.h"
#include "core/export/Reports.h"
#include "core/export/XlsxWriter.h"
#include "core/queries/CatalogueEntry.h"
#include "tests/export/ExportTestSupport.h"
#include "tests/support/TestDataFolder.h"

namespace kalvix {
namespace {

using test::sheetCells;
using test::zipEntry;

// Uses EXPECT because ASSERT cannot return from a function with a value. A missing part fails the
// test but gives an empty document, on which pugixml lookups return empty nodes, so callers carry
// on without crashing.
pugi::xml_document xmlOf(const std::filesystem::path& file, const std::string& part) {
  pugi::xml_document doc;
  const auto text = zipEntry(file, part);
  EXPECT_TRUE(text) << part;
  if (text) EXPECT_TRUE(doc.load_string(text->c_str())) << part;
  return doc;
}

std::vector<std::string> sheetNames(const std::filesystem::path& file) {
  std::vector<std::string> names;
  const auto doc = xmlOf(file, "xl/workbook.xml");
  for (auto s : doc.child("workbook").child("sheets").children("sheet")) names.push_back(s.attribute("name").value());
  return names;
}

double num(const std::map<std::string, test::Cell>& cells, const std::string& ref) {
  const auto found = cells.find(ref);
  // NaN equals nothing and is near nothing, so a missing or empty cell fails a numeric check. The
  // totals loop also uses it to recognise a blank cell.
  if (found == cells.end() || found->second.value.empty()) return NAN;
  return std::stod(found->second.value);
}

std::string text(const std::map<std::string, test::Cell>& cells, const std::string& ref) {
  const auto found = cells.find(ref);
  return found == cells.end() ? std::string() : found->second.value;
}

// Every part of the package parses as XML.
void expectWellFormed(const std::filesystem::path& file) {
  int error = 0;
  zip_t* zip = zip_open(file.c_str(), ZIP_RDONLY, &error);
  // Leaves only this function when it fails; the calling test goes on.
  ASSERT_TRUE(zip);
  for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
    const std::string name = zip_get_name(zip, static_cast<zip_uint64_t>(i), 0);
    pugi::xml_document doc;
    // An entry that cannot be read becomes an empty string, which pugixml rejects for having no
    // root element, so it fails here too.
    EXPECT_TRUE(doc.load_string(zipEntry(file, name).value_or("").c_str())) << name;
  }
  zip_close(zip);
}

class ReportTest : public ::testing::Test {
 protected:
  // The tables are created without being dropped first, so the database must not hold them yet.
  void SetUp() override {
    auto& s = data.session();
    s.execute("create table MEMO (DATA date, ORDEM varchar(5), TITULO varchar(30), BLOCO varchar(2), "
              "CFOP varchar(4), ITEM varchar(10), VALOR numeric(18,2), VALOR_BC numeric(18,2))");
    // In January "Receita tributada" has two rows to add up, 100.10 + 50.00 = 150.10. "Receita
    // isenta" has no February row, which gives a blank cell, and one CFOP is NULL.
    const char* rows[] = {
        "'2024-01-01', '01', 'Receita tributada', 'C', '5102', 'P1', 100.10, 90.00",
        "'2024-01-01', '01', 'Receita tributada', 'C', '5102', 'P2', 50.00, 50.00",
        "'2024-01-01', '01', 'Receita isenta', 'C', '5949', 'P3', 10.00, 0",
        "'2024-02-01', '01', 'Receita tributada', 'A', '5933', 'S1', 200.00, 200.00",
        "'2024-02-01', '02', 'Créditos', 'C', '1102', 'P1', 30.05, 30.05",
        "'2024-01-01', '02', 'Créditos', 'C', '1102', 'P2', 12.00, 12.00",
        "'2024-02-01', '02', 'Créditos', 'F', NULL, 'F1', 7.50, 7.50",
    };
    for (const char* r : rows) s.execute(std::string("insert into MEMO values (") + r + ")");
    s.execute("create table CONT (DATA date, CTA varchar(10), CTA_ECD varchar(10), VALOR numeric(18,2), "
              "VL_ECD numeric(18,2))");
    // 3.1.01 has two January rows, so its sum and its average differ and a mix-up of the two
    // functions would show.
    const char* cont[] = {"'2024-01-01', '3.1', '3.1.01', 10, 100", "'2024-01-01', '3.1', '3.1.01', 20, 200",
                          "'2024-02-01', '3.1', '3.1.02', 5, 50", "'2024-01-01', '3.2', '3.2.01', 1, 7"};
    for (const char* r : cont) s.execute(std::string("insert into CONT values (") + r + ")");
  }

  test::TestDataFolder data;
  test::RecordingExportLog log;
};

TEST_F(ReportTest, CalculationMemoryIsARealPivotTableWithRightTotals) {
  // The order of the selected columns sets the field numbers used below: data is 0, ordem 1, and
  // so on to valor_bc at 7. Quoted aliases keep their mixed case.
  const ReportResult result = ExecutaFuncaoConsulta(
      data.module(), "groupMEMORIACALC_EPC",
      "select data, ordem as \"Ordem\", titulo as \"Titulo\", bloco, cfop, item as \"item\", valor, valor_bc from memo",
      log);
  ASSERT_TRUE(result.produced) << result.message;
  EXPECT_EQ(result.workbook, data.folder().exports() / "Memória de Cálculo PIS Cofins (Simplificado por CST).xlsx");
  EXPECT_TRUE(std::filesystem::exists(result.textFile));
  expectWellFormed(result.workbook);
  EXPECT_EQ(sheetNames(result.workbook), (std::vector<std::string>{"Dados", "Memória de Cálculo PIS Cofins"}));

  // The table: fields, positions, captions, functions, formats, layout.
  const auto table = xmlOf(result.workbook, "xl/pivotTables/pivotTable1.xml");
  const auto def = table.child("pivotTableDefinition");
  EXPECT_STREQ(def.attribute("name").value(), "PivotTable1");
  EXPECT_STREQ(def.attribute("rowGrandTotals").value(), "0");
  EXPECT_STREQ(def.attribute("colGrandTotals").value(), "0");
  EXPECT_STREQ(def.attribute("showHeaders").value(), "0");
  EXPECT_STREQ(def.child("pivotTableStyleInfo").attribute("name").value(), "PivotStyleMedium8");
  std::vector<int> rowFields, colFields;
  for (auto f : def.child("rowFields").children("field")) rowFields.push_back(f.attribute("x").as_int());
  for (auto f : def.child("colFields").children("field")) colFields.push_back(f.attribute("x").as_int());
  EXPECT_EQ(rowFields, (std::vector<int>{1, 2, 3, 4, 5}));  // Ordem, Titulo, BLOCO, CFOP, item
  // -2 is not a field number but the format's marker for the list of values, which puts both sums
  // side by side under each month.
  EXPECT_EQ(colFields, (std::vector<int>{0, -2}));          // DATA, then the values
  std::vector<std::string> captions;
  for (auto d : def.child("dataFields").children("dataField")) {
    captions.push_back(d.attribute("name").value());
    // The format reads a missing subtotal attribute as a sum, so its absence is what gets checked.
    EXPECT_FALSE(d.attribute("subtotal"));  // sums
  }
  // The leading blank belongs to the caption. Excel refuses a value caption equal to a field name,
  // ignoring case, and "Valor" would clash with VALOR.
  EXPECT_EQ(captions, (std::vector<std::string>{" Valor", "Base de Cálculo"}));
  std::vector<pugi::xml_node> fields;
  for (auto f : def.child("pivotFields").children("pivotField")) fields.push_back(f);
  ASSERT_EQ(fields.size(), 8u);
  EXPECT_STREQ(fields[1].attribute("compact").value(), "0");  // Ordem tabular
  // These two blanks come back in column A of the drawn sheet, where they mark the subtotal line
  // of an Ordem.
  EXPECT_STREQ(fields[1].attribute("subtotalCaption").value(), "  ");
  for (int collapsed : {2, 3, 4}) {
    EXPECT_STREQ(fields[collapsed].attribute("defaultSubtotal").value(), "0") << collapsed;
    // sd="0" hides the details under an item. Only the first item of each field is looked at.
    EXPECT_STREQ(fields[collapsed].child("items").child("item").attribute("sd").value(), "0") << collapsed;
  }
  const int formatId = def.child("dataFields").child("dataField").attribute("numFmtId").as_int();
  const auto styles = xmlOf(result.workbook, "xl/styles.xml");
  std::map<int, std::string> formats;
  for (auto f : styles.child("styleSheet").child("numFmts").children("numFmt"))
    formats[f.attribute("numFmtId").as_int()] = f.attribute("formatCode").value();
  // Only formats defined in the workbook are listed under numFmts. With an unlisted id the lookup
  // would give an empty string and fail here.
  EXPECT_EQ(formats[formatId], "#,##0.00");

  // The cache over the data sheet, with one record per row.
  const auto cache = xmlOf(result.workbook, "xl/pivotCache/pivotCacheDefinition1.xml");
  const auto source = cache.child("pivotCacheDefinition").child("cacheSource").child("worksheetSource");
  // Eight columns, and one header line plus the seven rows of MEMO.
  EXPECT_STREQ(source.attribute("ref").value(), "A1:H8");
  EXPECT_STREQ(source.attribute("sheet").value(), "Dados");
  EXPECT_STREQ(cache.child("pivotCacheDefinition").attribute("refreshOnLoad").value(), "1");
  const auto records = xmlOf(result.workbook, "xl/pivotCache/pivotCacheRecords1.xml");
  EXPECT_EQ(records.child("pivotCacheRecords").attribute("count").as_int(), 7);

  // Rendered cells: Ordem in A, Titulo in B; months from C, two values each.
  const auto cells = sheetCells(zipEntry(result.workbook, "xl/worksheets/sheet2.xml").value_or(""));
  EXPECT_EQ(num(cells, "C1"), 45292);  // 01/01/2024
  EXPECT_EQ(num(cells, "E1"), 45323);  // 01/02/2024
  EXPECT_EQ(text(cells, "C2"), " Valor");
  const auto sums = data.session().query(
      "select ordem, titulo, extract(month from data), sum(valor), sum(valor_bc) from memo group by 1, 2, 3");
  std::map<std::string, double> expected;
  // Each group feeds a detail line and the subtotal of its ordem. "01|Receita tributada|1|V" is
  // 150.10, and "01|  |1|V" adds the 10.00 of "Receita isenta" to reach 160.10.
  for (const auto& r : sums.rows) {
    const std::string key = *r[0] + "|" + *r[1] + "|" + *r[2];
    expected[key + "|V"] += std::stod(*r[3]);
    expected[key + "|B"] += std::stod(*r[4]);
    expected[*r[0] + "|  |" + *r[2] + "|V"] += std::stod(*r[3]);
    expected[*r[0] + "|  |" + *r[2] + "|B"] += std::stod(*r[4]);
  }
  std::string ordem;
  std::size_t checked = 0;
  for (int row = 3; cells.count("A" + std::to_string(row)) || cells.count("B" + std::to_string(row)); ++row) {
    const std::string a = text(cells, "A" + std::to_string(row));
    // Ordem is remembered from the last line that showed it, so lines with an empty A and the
    // subtotal line still get the right key.
    if (!a.empty() && a != "  ") ordem = a;
    const std::string label = a == "  " ? "  " : text(cells, "B" + std::to_string(row));
    for (int month : {1, 2})
      for (const char* which : {"V", "B"}) {
        // January gives C for V and D for B; February gives E and F.
        const std::string col(1, static_cast<char>('C' + (month - 1) * 2 + (which[0] == 'B')));
        const std::string key = ordem + "|" + label + "|" + std::to_string(month) + "|" + which;
        const double shown = num(cells, col + std::to_string(row));
        // A combination without rows must be blank, not zero. count is used because operator[]
        // would add the key and change the size compared at the end.
        if (!expected.count(key)) {
          EXPECT_TRUE(std::isnan(shown)) << key;
          continue;
        }
        EXPECT_NEAR(shown, expected[key], 1e-9) << key;
        ++checked;
      }
  }
  // Catches lines that were never drawn: five groups and four subtotals, with two values each,
  // make 18.
  EXPECT_EQ(checked, expected.size());
}

TEST_F(ReportTest, CalculationMemoryAgainstTheBooksAveragesTheBooks) {
  const ReportResult result =
      ExecutaFuncaoConsulta(data.module(), "groupMEMORIACALC_EPC_ECD", "select * from cont", log);
  ASSERT_TRUE(result.produced) << result.message;
  expectWellFormed(result.workbook);
  const auto def = xmlOf(result.workbook, "xl/pivotTables/pivotTable1.xml").child("pivotTableDefinition");
  std::vector<std::string> captions, functions;
  for (auto d : def.child("dataFields").children("dataField")) {
    captions.push_back(d.attribute("name").value());
    // pugixml gives an empty string for a missing attribute, so "" stands for the default sum.
    functions.push_back(d.attribute("subtotal").value());
  }
  EXPECT_EQ(captions, (std::vector<std::string>{"E-Contribuições", " Contábil"}));
  EXPECT_EQ(functions, (std::vector<std::string>{"", "average"}));
  // CTA compact with CTA_ECD nested in its column: one label column.
  const auto cells = sheetCells(zipEntry(result.workbook, "xl/worksheets/sheet2.xml").value_or(""));
  // Lines: 3.1, 3.1.01, 3.1.02, 3.2, 3.2.01; January is B/C, February D/E.
  EXPECT_EQ(text(cells, "A3"), "3.1");
  EXPECT_EQ(text(cells, "A4"), "3.1.01");
  // The first value column adds up, 10 + 20, while the next one averages the same two rows.
  EXPECT_NEAR(num(cells, "B4"), 30, 1e-9);
  EXPECT_NEAR(num(cells, "C4"), 150, 1e-9);  // average of 100 and 200
  EXPECT_NEAR(num(cells, "E5"), 50, 1e-9);
  EXPECT_EQ(text(cells, "A7"), "3.2.01");
  EXPECT_NEAR(num(cells, "C7"), 7, 1e-9);
}

TEST_F(ReportTest, NamesWithoutAReportAndBadResultsLeaveNoWorkbook) {
  // Names are matched by case: the lower-case spelling of a working report selects nothing. No
  // report means an empty message, unlike the failures below, which explain themselves.
  for (const char* name : {"groupCFOP_EPC", "groupTABELACST", "groupmemoriacalc_epc", "outra"}) {
    const ReportResult result = ExecutaFuncaoConsulta(data.module(), name, "select * from memo", log);
    EXPECT_FALSE(result.produced) << name;
    EXPECT_TRUE(result.message.empty()) << name;
  }
  // The existence test must come first, because is_empty throws for a path that does not exist.
  EXPECT_FALSE(std::filesystem::exists(data.folder().exports()) &&
               !std::filesystem::is_empty(data.folder().exports()));

  struct Case {
    const char* sql;
    const char* words;
  };
  // One case for each way to fail: a column the report needs is not selected, no rows come back,
  // or the statement itself is in error.
  const std::vector<Case> cases = {
      {"select data, ordem, titulo, bloco, cfop, valor, valor_bc from memo", "coluna item"},
      {"select * from memo where valor < 0", "0 Registros encontrados!"},
      {"select nada from memo", "Erro ao executar sql"},
  };
  for (const auto& c : cases) {
    const ReportResult result = GeraMemoriaCalculoEPC(data.module(), c.sql, log);
    EXPECT_FALSE(result.produced) << c.sql;
    EXPECT_NE(result.message.find(c.words), std::string::npos) << result.message;
    EXPECT_FALSE(std::filesystem::exists(data.folder().exports() /
                                         "Memória de Cálculo PIS Cofins (Simplificado por CST).xlsx"));
  }
  // Only names starting with a dot are rejected here; other files may stay. The iterator throws if
  // the folder is missing, so the runs above must have created it.
  for (const auto& entry : std::filesystem::directory_iterator(data.folder().exports()))
    EXPECT_NE(entry.path().filename().string().front(), '.') << "left behind: " << entry.path();
}

}  // namespace
}  // namespace kalvix
