/*
 * Builds reports from model workbooks and reads the results back out of the .xlsx parts. A report
 * exports a statement, puts the records on the model's data sheets, extends formulas and pivot
 * sources to fit, and computes the pivot cells, which the tests compare with sums from the
 * database. One group uses the ICMS apportionment model; the other writes a small model with two
 * pivot tables and checks which of them follows the new data. Failures are expected as a message
 * in the result, with no workbook left behind.
 */
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <cmath>
#include <fstream>
#include <map>

#include "core/export/ModelEditing.h"
#include "core/export/ModelSources.h"
#include "core/export/Reports.h"
#include "core/queries/CatalogueEntry.h"
#include "tests/export/ExportTestSupport.h"
#include "tests/support/TestDataFolder.h"

namespace kalvix {
namespace {

using test::sheetCells;
using test::zipEntry;

// Parses one XML part of a workbook. Checks here are non-fatal because googletest's fatal ones
// need a function returning void. If the part is missing, an empty document comes back, and
// pugixml lookups on it give empty nodes rather than crashing.
pugi::xml_document xmlOf(const std::filesystem::path& file, const std::string& part) {
  pugi::xml_document doc;
  const auto text = zipEntry(file, part);
  EXPECT_TRUE(text) << part;
  if (text) EXPECT_TRUE(doc.load_string(text->c_str())) << part;
  return doc;
}

// Gives NaN for a cell that is absent or empty. NaN fails every EXPECT_NEAR, so a missing number
// cannot pass as zero, and a test can also ask for NaN to prove that a cell is empty.
double num(const std::map<std::string, test::Cell>& cells, const std::string& ref) {
  const auto found = cells.find(ref);
  if (found == cells.end() || found->second.value.empty()) return NAN;
  return std::stod(found->second.value);
}

class ModelReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& s = data.session();
    s.execute("create table APUR (CNPJ varchar(14), DT_INI varchar(8), CFOP varchar(4), DESC_CFOP varchar(40), "
              "CST_ICMS varchar(3), VL_OPR numeric(18,2), VL_BC_ICMS numeric(18,2), VL_ICMS numeric(18,2), "
              "VL_BC_ICMS_ST numeric(18,2), VL_ICMS_ST numeric(18,2), VL_BC_IPI numeric(18,2), VL_IPI numeric(18,2), "
              "N integer)");
    // The last column numbers the records, so "n <= k" picks the first k in a stable order. CFOP
    // 5102 appears three times and in two months, which gives the pivot tables something to add
    // up.
    const char* rows[] = {
        "'01222333000181', '01012024', '5102', 'Venda', '000', 1000, 1000, 180, 0, 0, 0, 0, 1",
        "'01222333000181', '01012024', '5102', 'Venda', '020', 500, 300, 54, 0, 0, 0, 0, 2",
        "'01222333000181', '01012024', '5405', 'Venda ST', '060', 200, 0, 0, 0, 0, 0, 0, 3",
        "'01222333000181', '01022024', '1102', 'Compra', '000', 400, 400, 48, 0, 0, 0, 0, 4",
        "'01222333000181', '01022024', '5102', 'Venda', '000', 300.55, 300.55, 54.10, 10, 1.5, 0, 0, 5",
    };
    for (const char* r : rows) s.execute(std::string("insert into APUR values (") + r + ")");
  }

  std::filesystem::path models() const { return data.folder().file("Modelos"); }

  test::TestDataFolder data;
  test::RecordingExportLog log;
};

TEST_F(ModelReportTest, IcmsApportionmentOnOneAndOnFiveRecords) {
  struct Case {
    int records;
    int totalsRow;  // the model's totals row after the rows inserted
  };
  // The header is in row 3 and data starts in row 4. The model has two data rows with the totals
  // in row 6, so one record inserts nothing. Five records fill rows 4 to 8, which takes three
  // inserted rows and moves the totals to row 9.
  for (const Case c : {Case{1, 6}, Case{5, 9}}) {
    SCOPED_TRACE(c.records);
    const std::string sql = "select * from apur where n <= " + std::to_string(c.records) + " order by n";
    // Goes through the function name a catalogue entry would carry, so the dispatch is tested too;
    // the bad statement at the end calls the report function directly.
    const ReportResult result = ExecutaFuncaoConsulta(data.module(), "groupAPURACAOICMS_EFD", sql, log);
    ASSERT_TRUE(result.produced) << result.message;
    EXPECT_EQ(result.workbook, data.folder().exports() / "Apuração ICMS - EFD.xlsx");
    // The model is expected in the models folder after the run, although neither this test nor
    // SetUp writes it there.
    EXPECT_TRUE(std::filesystem::exists(models() / "Apuração ICMS - EFD.xlsx"));
    const auto cells = sheetCells(zipEntry(result.workbook, "xl/worksheets/sheet1.xml").value_or(""));
    EXPECT_EQ(cells.at("B3").value, "CNPJ");  // the model's header stays
    for (int i = 0; i < c.records; ++i) {
      const std::string r = std::to_string(4 + i);
      EXPECT_EQ(cells.at("B" + r).value, "01222333000181") << r;
      EXPECT_EQ(cells.at("B" + r).type, "inlineStr");  // leading zero kept
      EXPECT_TRUE(cells.at("G" + r).type.empty());     // a number
    }
    // The period comes from DT_INI, stored as 01012024 and shown as month and year.
    EXPECT_EQ(cells.at("C4").value, "01/2024");
    EXPECT_FALSE(cells.at("G4").style.empty());  // the model's formats carried to the data
    EXPECT_FALSE(cells.at("D4").style.empty());
    // J5 belongs to the second record: filled with 500 - 300 = 200 when there is one, empty
    // otherwise.
    EXPECT_EQ(cells.at("J5").value.empty(), c.records < 2);
    if (c.records >= 2) EXPECT_NEAR(num(cells, "J5"), 200, 1e-9);  // VL_OPR - VL_BC_ICMS
    // Row 5 stays the model's empty formatted row when there is one record.
    if (c.records == 1) EXPECT_TRUE(std::isnan(num(cells, "G5")));
    const std::string totals = std::to_string(c.totalsRow);
    EXPECT_EQ(cells.at("B" + totals).value, "TOTAL");
    const auto sheetXml = zipEntry(result.workbook, "xl/worksheets/sheet1.xml").value_or("");
    // The range never shrinks below the model's two rows: it ends at row 5 for one record and at 3
    // + 5 = 8 for five. The totals formula and the pivot source must both use it.
    const std::string lastData = std::to_string(c.records == 1 ? 5 : 3 + c.records);
    EXPECT_NE(sheetXml.find("SUM(G4:G" + lastData + ")"), std::string::npos);
    const auto sums = data.session().query("select sum(vl_opr), sum(vl_icms) from apur where n <= " +
                                           std::to_string(c.records));
    EXPECT_NEAR(num(cells, "G" + totals), std::stod(*sums.rows[0][0]), 1e-9);
    EXPECT_NEAR(num(cells, "I" + totals), std::stod(*sums.rows[0][1]), 1e-9);

    // TABLE1: re-computed, CFOP collapsed, its cache over the filled rows.
    const auto table = xmlOf(result.workbook, "xl/pivotTables/pivotTable1.xml").child("pivotTableDefinition");
    EXPECT_STREQ(table.attribute("name").value(), "TABLE1");
    EXPECT_STREQ(table.child("pivotFields").find_child_by_attribute("pivotField", "axis", "axisRow")
                     .child("items").child("item").attribute("sd").value(), "0");
    const auto cache = xmlOf(result.workbook, "xl/pivotCache/pivotCacheDefinition1.xml");
    // The source starts at row 3 because a pivot cache takes its field names from the header row.
    EXPECT_EQ(std::string(cache.child("pivotCacheDefinition").child("cacheSource").child("worksheetSource")
                              .attribute("ref").value()),
              "B3:N" + lastData);
    const auto pivot = sheetCells(zipEntry(result.workbook, "xl/worksheets/sheet2.xml").value_or(""));
    const auto byCfop = data.session().query("select cfop, sum(vl_opr) from apur where n <= " +
                                             std::to_string(c.records) + " group by cfop order by cfop");
    // The pivot body starts in row 2, one row per CFOP in sorted order. Five records give 1102
    // with 400, 5102 with 1800.55 and 5405 with 200, so the grand total lands in row 5 with
    // 2400.55.
    for (std::size_t i = 0; i < byCfop.rows.size(); ++i) {
      const std::string r = std::to_string(2 + i);
      EXPECT_EQ(pivot.at("A" + r).value, *byCfop.rows[i][0]);
      EXPECT_NEAR(num(pivot, "B" + r), std::stod(*byCfop.rows[i][1]), 1e-9);
    }
    const std::string grand = std::to_string(2 + byCfop.rows.size());
    EXPECT_EQ(pivot.at("A" + grand).value, "Total Geral");
    EXPECT_NEAR(num(pivot, "B" + grand), std::stod(*sums.rows[0][0]), 1e-9);
  }
  // A statement without the columns the model needs: a message, no file.
  std::filesystem::remove(data.folder().exports() / "Apuração ICMS - EFD.xlsx");
  // The workbook from the loop was removed just before, so a file found after this call could only
  // come from the failed report.
  const ReportResult bad = GeraApuracaoICMS_EFD(data.module(), "select cnpj from apur", log);
  EXPECT_FALSE(bad.produced);
  EXPECT_NE(bad.message.find("DT_INI"), std::string::npos) << bad.message;
  EXPECT_FALSE(std::filesystem::exists(data.folder().exports() / "Apuração ICMS - EFD.xlsx"));
}

// A model of three columns on "Dados" and two pivot tables on sheets of
// their own: only the one named with the product word is re-pointed.
ModelDescription twoPivotModel() {
  // Both tables share one layout and one source sheet and differ in name, sheet and the shown
  // flag, so any difference in the result comes from those.
  ModelDescription m;
  m.file = "Dois pivôs.xlsx";
  ModelSheet dados;
  dados.name = "Dados";
  dados.columns = {{"CFOP", false}, {"CST_ICMS", false}, {"VL_OPR", true}};
  m.sheets = {dados};
  PivotLayout kalvix;
  kalvix.name = "Resumo_Kalvix";
  kalvix.sheetName = "Resumo";
  kalvix.rows = {PivotAxisField{"CFOP"}};
  kalvix.data = {{"VL_OPR", "Valor", PivotFunction::Sum, "#,##0.00"}};
  PivotLayout other = kalvix;
  other.name = "Fixa";
  other.sheetName = "Fixa";
  // Leaves this table's sheet without computed cells, which later shows whether the report filled
  // it.
  other.shown = false;
  // The number beside each layout is the index of its source in the sheets list, here Dados.
  m.pivots = {{kalvix, 0}, {other, 0}};
  // Counts the pivot sheets after the data sheets: 0 is Dados and 1 is Resumo.
  m.shownSheet = 1;
  return m;
}

TEST_F(ModelReportTest, ModelGetsItsDataAndOnlyKalvixPivotsFollowIt) {
  writeModel(twoPivotModel(), models() / "Dois pivôs.xlsx");
  CatalogueEntry entry;
  entry.sql1 = "select cfop, cst_icms, vl_opr from apur order by n";
  entry.macro = "Formatar";
  ReportOptions options;
  // Five records at two per sheet split as 2, 2 and 1.
  options.sheetRowLimit = 3;  // header + 2 rows: Dados, Dados2, Dados3
  const ReportResult result =
      GeraPlanilhaModelo(data.module(), entry.sql1, "Dois pivos", "Dois pivôs.xlsx", "", false, &entry, log, options);
  ASSERT_TRUE(result.produced) << result.message;
  EXPECT_EQ(result.workbook, data.folder().exports() / "Dois pivôs.xlsx");
  EXPECT_FALSE(std::filesystem::exists(data.folder().exports() / "Dois pivos.xlsx"));  // the carrier is gone
  EXPECT_TRUE(std::filesystem::exists(data.folder().exports() / "Dois pivos"));        // the text export stays

  const auto workbook = xmlOf(result.workbook, "xl/workbook.xml");
  std::vector<std::string> names;
  for (auto s : workbook.child("workbook").child("sheets").children("sheet")) names.push_back(s.attribute("name").value());
  // The extra data sheets go directly after Dados, ahead of the pivot sheets.
  EXPECT_EQ(names, (std::vector<std::string>{"Dados", "Dados2", "Dados3", "Resumo", "Fixa"}));
  // The index counts from 0. Resumo was tab 1 in the model and is tab 3 now, so the active tab has
  // to move with the two inserted sheets.
  EXPECT_EQ(workbook.child("workbook").child("bookViews").child("workbookView").attribute("activeTab").as_int(), 3);

  const auto dados = sheetCells(zipEntry(result.workbook, "xl/worksheets/sheet1.xml").value_or(""));
  EXPECT_EQ(dados.at("A2").value, "5102");
  EXPECT_EQ(dados.at("A2").type, "inlineStr");
  // C3 is the second record's VL_OPR, the last row that fits on this sheet.
  EXPECT_NEAR(num(dados, "C3"), 500, 1e-9);

  std::map<std::string, std::string> refs;  // table -> source range
  // The lambda returns the list by value, so the package it opens on the result is closed again
  // before the ranges are compared.
  for (const auto& pivot : [&] {
         ModelPackage model(result.workbook);
         return modelPivots(model);
       }())
    refs[pivot.name] = pivot.sourceSheet + "!" + pivot.sourceRef;
  // The range covers only the first two records, yet the cells checked below must include all
  // five; the stored source and the computed totals deliberately differ once data spills onto
  // further sheets.
  EXPECT_EQ(refs["Resumo_Kalvix"], "Dados!A1:C3");  // the first data sheet
  EXPECT_EQ(refs["Fixa"], "Dados!A1:C2");           // as the model had it
  // The re-pointed table is computed from all the rows; the other one keeps
  // the cells the model had.
  const auto resumo = sheetCells(zipEntry(result.workbook, "xl/worksheets/sheet2.xml").value_or(""));
  // Resumo is still read from sheet2.xml although it is now the fourth tab: part numbers do not
  // follow tab order. For 5102 the sum is 1000 + 500 + 300.55 = 1800.55, taken from all three data
  // sheets.
  const auto byCfop = data.session().query("select cfop, sum(vl_opr) from apur group by cfop order by cfop");
  for (std::size_t i = 0; i < byCfop.rows.size(); ++i) {
    const std::string r = std::to_string(2 + i);
    EXPECT_EQ(resumo.at("A" + r).value, *byCfop.rows[i][0]);
    EXPECT_NEAR(num(resumo, "B" + r), std::stod(*byCfop.rows[i][1]), 1e-9);
  }
  const auto fixa = sheetCells(zipEntry(result.workbook, "xl/worksheets/sheet3.xml").value_or(""));
  // A2 would be the first pivot row, so its absence shows that this table was not computed.
  EXPECT_FALSE(fixa.count("A2"));
  bool logged = false, macroNoted = false;
  for (const auto& line : result.log) {
    logged = logged || line == "- - - - Tabela Dinâmica Resumo_Kalvix atualizada com sucesso! - - - -";
    macroNoted = macroNoted || line.find("Formatar") != std::string::npos;
  }
  EXPECT_TRUE(logged);
  // The macro named in the entry must at least be mentioned in the report's log.
  EXPECT_TRUE(macroNoted);
}

TEST_F(ModelReportTest, ExportDatasetMarkerTakesTheDatasetRouteInAnyCase) {
  writeModel(twoPivotModel(), models() / "Dois pivôs.xlsx");
  // The marker travels inside an SQL comment and is written in lower case here.
  const std::string sql = "select /*export dataset*/ cfop, cst_icms, vl_opr from apur order by n";
  const ReportResult result = GeraPlanilhaModelo(data.module(), sql, "marcado", "Dois pivôs.xlsx", "", false, nullptr, log);
  ASSERT_TRUE(result.produced) << result.message;
  // This opening line is the one the dataset route logs, so finding it proves the marker was
  // recognised.
  EXPECT_NE(std::find(log.lines.begin(), log.lines.end(), "- - - - Iniciando exportação para o txt - - - -"),
            log.lines.end());
  const auto dados = sheetCells(zipEntry(result.workbook, "xl/worksheets/sheet1.xml").value_or(""));
  // With no row limit set, all five records stay on Dados; row 6 is the header plus the fifth
  // record.
  EXPECT_EQ(dados.at("A6").value, "5102");
  EXPECT_NEAR(num(dados, "C6"), 300.55, 1e-9);
}

TEST_F(ModelReportTest, BrokenModelsFailClearlyAndLeaveNoFile) {
  std::filesystem::create_directories(models());
  // Plain text under an .xlsx name: the file exists but cannot be opened as a zip archive.
  std::ofstream(models() / "quebrado.xlsx") << "isto não é um xlsx";
  ModelDescription noDados = twoPivotModel();
  noDados.file = "sem dados.xlsx";
  // A valid workbook whose data sheet merely has another name, so only the lookup of "Dados" can
  // fail.
  noDados.sheets[0].name = "Planilha";
  for (auto& p : noDados.pivots) p.sourceSheet = 0;
  writeModel(noDados, models() / "sem dados.xlsx");
  struct Case {
    const char* model;
    const char* sql;
    const char* words;
  };
  // The first four cases fail because of the model: absent, unreadable, lacking its data sheet, or
  // named with a path that leads out of the folder. The last two use a good model with a statement
  // that fails or finds nothing.
  const std::vector<Case> cases = {
      {"nao existe.xlsx", "select * from apur", "Modelo não encontrado"},
      {"quebrado.xlsx", "select * from apur", "danificado"},
      {"sem dados.xlsx", "select * from apur", "não tem a planilha \"Dados\""},
      {"../fora.xlsx", "select * from apur", "Nome de modelo inválido"},
      {"Dois pivôs.xlsx", "select nada from apur", "Erro ao executar sql"},
      {"Dois pivôs.xlsx", "select * from apur where n < 0", "0 Registros encontrados!"},
  };
  writeModel(twoPivotModel(), models() / "Dois pivôs.xlsx");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    const ReportResult result = GeraPlanilhaModelo(data.module(), c.sql, "x", c.model, "", false, nullptr, log);
    EXPECT_FALSE(result.produced);
    EXPECT_NE(result.message.find(c.words), std::string::npos) << result.message;
    // Checked after every case, so a workbook left by one cannot hide behind a later one.
    EXPECT_FALSE(std::filesystem::exists(data.folder().exports() / c.model));
  }
  if (std::filesystem::exists(data.folder().exports()))
    for (const auto& entry : std::filesystem::directory_iterator(data.folder().exports())) {
      const std::string name = entry.path().filename().string();
      // The text export may remain, since it is a result in its own right; a carrier workbook or a
      // temporary file may not.
      EXPECT_TRUE(name == "x") << "left behind: " << name;  // only the text export
    }
}

}  // namespace
}  // namespace kalvix
