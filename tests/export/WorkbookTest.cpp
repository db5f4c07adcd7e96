/*
 * Runs whole exports and checks the files they leave on disk. Export_Excel takes a statement and
 * reads the fixture's table, while Exporta_Dataset takes a result built in memory, which makes
 * very wide results easy to produce. Workbooks are read back part by part to check cell types, the
 * split over several sheets, the filter and the frozen header. The other tests cover failures that
 * must leave nothing behind and the rules for opening a finished workbook, with a recording
 * desktop in place of the real one.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/common/Error.h"
#include "core/export/Export.h"
#include "tests/export/ExportTestSupport.h"
#include "tests/support/TestDataFolder.h"

namespace kalvix {
namespace {

using test::RecordingDesktop;
using test::RecordingExportLog;
using test::sheetCells;
using test::TestDataFolder;
using test::zipEntry;

class WorkbookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& s = data.session();
    s.execute("create table EXP_W (I integer, C varchar(10), D date, S smallint, N numeric(18,2), "
              "TS timestamp)");
    // Ordered by I, the row with I = n lands on sheet line n + 1, below the header. Row 4, whose
    // text needs escaping in XML, is therefore read back at B5.
    s.execute("insert into EXP_W values (1, '007', date '2020-12-31', 5, 12.50, "
              "timestamp '2020-12-31 12:00:00')");
    s.execute("insert into EXP_W values (2, 'abc', date '1899-12-31', null, -0.07, null)");
    s.execute("insert into EXP_W values (3, null, null, 7, null, null)");
    s.execute("insert into EXP_W values (4, 'x<y&z', date '2000-01-01', 1, 1, null)");
    s.execute("insert into EXP_W values (5, '', date '2000-01-02', 2, 2, null)");
  }

  // Sheets are numbered from 1, as in the package. A missing sheet gives an empty string, not an
  // error.
  std::string sheet(const ExportResult& result, int number) {
    return zipEntry(result.workbookFile, "xl/worksheets/sheet" + std::to_string(number) + ".xml")
        .value_or("");
  }

  TestDataFolder data;
  RecordingExportLog log;
};

TEST_F(WorkbookTest, CellsAreTypedByTheColumnTypeArray) {
  ExportOptions options;
  options.writeText = false;
  const ExportResult result =
      Export_Excel(data.module(), "select * from exp_w order by i", "tipos.TXT", log, options);
  // The extension of the given name is replaced for the workbook, and with writeText off no text
  // file may appear under the original name.
  EXPECT_EQ(result.workbookFile, data.folder().exports() / "tipos.xlsx");
  EXPECT_TRUE(result.textFile.empty());
  EXPECT_FALSE(std::filesystem::exists(data.folder().exports() / "tipos.TXT"));
  const std::string xml = sheet(result, 1);
  ASSERT_FALSE(xml.empty());
  const auto cells = sheetCells(xml);

  struct Expect {
    const char* ref;
    const char* type;  // "" number, "inlineStr" text
    const char* value;
  };
  // Dates are stored as day numbers: 31/12/2020 is 44196, and noon adds half a day. Text is
  // compared as it stands in the XML, so the escapes are still visible.
  const std::vector<Expect> expected = {
      {"A1", "inlineStr", "I"},     {"F1", "inlineStr", "TS"},
      {"A2", "", "1"},              {"B2", "inlineStr", "007"},   // leading zeros kept
      {"C2", "", "44196"},          {"D2", "inlineStr", "5"},     // small integer stays text
      {"E2", "", "12.5"},           {"F2", "", "44196.5"},
      {"C3", "inlineStr", "31/12/1899"},                          // before serial dates
      {"E3", "", "-7.0000000000000007E-2"},
      {"B5", "inlineStr", "x&lt;y&amp;z"},
  };
  for (const auto& e : expected) {
    SCOPED_TRACE(e.ref);
    ASSERT_TRUE(cells.count(e.ref));
    EXPECT_EQ(cells.at(e.ref).type, e.type);
    // E3 is left out here and compared as a number below, since the digits written for -0.07 are
    // not what matters.
    if (std::string(e.ref) != "E3") EXPECT_EQ(cells.at(e.ref).value, e.value);
  }
  EXPECT_NEAR(std::stod(cells.at("E3").value), -0.07, 1e-12);
  EXPECT_FALSE(cells.count("B4"));  // NULL: no cell
  // Without a date style the cell would show the bare day number.
  EXPECT_FALSE(cells.at("C2").style.empty());  // date format applied
  EXPECT_NE(xml.find("state=\"frozen\""), std::string::npos);
  EXPECT_NE(xml.find("ySplit=\"1\""), std::string::npos);
  // Six columns, and the header plus five rows; the filter has to cover exactly the filled range.
  EXPECT_NE(xml.find("<autoFilter ref=\"A1:F6\""), std::string::npos);
  EXPECT_NE(xml.find("<col "), std::string::npos);  // widths fitted

  const auto workbookXml = zipEntry(result.workbookFile, "xl/workbook.xml").value_or("");
  EXPECT_NE(workbookXml.find("name=\"tipos\""), std::string::npos);
  // Excel keeps the range of a sheet's filter under this reserved name.
  EXPECT_NE(workbookXml.find("_xlnm._FilterDatabase"), std::string::npos);
}

TEST_F(WorkbookTest, RowsPastTheSheetLimitGoToFurtherSheets) {
  ExportOptions options;
  // The limit counts the header, so five rows at two per sheet need three sheets.
  options.sheetRowLimit = 3;  // header + 2 rows per sheet
  const ExportResult result =
      Export_Excel(data.module(), "select i, c from exp_w order by i", "Entradas/Saídas.TXT", log, options);
  EXPECT_EQ(result.RowCount, 5);
  EXPECT_EQ(result.sheets, 3u);
  // The slash would otherwise split the name into a folder and a file.
  EXPECT_EQ(result.workbookFile.filename(), "Entradas_Saídas.xlsx");
  const std::vector<std::vector<std::string>> firstColumn = {{"I", "1", "2"}, {"I", "3", "4"}, {"I", "5"}};
  for (int n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    const std::string xml = sheet(result, n);
    const auto cells = sheetCells(xml);
    const auto& expected = firstColumn[n - 1];
    for (std::size_t r = 0; r < expected.size(); ++r)
      EXPECT_EQ(cells.at("A" + std::to_string(r + 1)).value, expected[r]);
    // The line after the last expected one must be empty, so no row is repeated on two sheets.
    EXPECT_FALSE(cells.count("A" + std::to_string(expected.size() + 1)));
    EXPECT_NE(xml.find("<autoFilter ref=\"A1:B" + std::to_string(expected.size()) + "\""), std::string::npos);
    EXPECT_NE(xml.find("state=\"frozen\""), std::string::npos);
  }
  EXPECT_FALSE(zipEntry(result.workbookFile, "xl/worksheets/sheet4.xml"));
  const auto workbookXml = zipEntry(result.workbookFile, "xl/workbook.xml").value_or("");
  // Sheet names must be unique within a workbook, so a further sheet carries its number.
  EXPECT_NE(workbookXml.find("name=\"Entradas_Saídas (3)\""), std::string::npos);
}

TEST_F(WorkbookTest, UnwritablePlacesFailClearlyAndLeaveNothing) {
  const auto exports = data.folder().exports();
  // A folder holding the name blocks the file whatever rights the user has, so the failure does
  // not depend on permissions.
  std::filesystem::create_directories(exports / "pasta.TXT");
  std::filesystem::create_directories(exports / "planilha.xlsx");
  struct Case {
    const char* name;
    std::string file;
    const char* words;
  };
  const std::vector<Case> cases = {
      {"text name taken by a folder", "pasta.TXT", "Não foi possível criar o arquivo de exportação"},
      {"workbook name taken by a folder", "planilha.TXT", "Não foi possível criar a planilha"},
      {"folder that does not exist", "/nao/existe/x.TXT", "Não foi possível"},
      {"empty name", "", "Nome de arquivo de exportação inválido"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      Export_Excel(data.module(), "select * from exp_w", c.file, log, {});
      // Reached only if the export did not throw.
      ADD_FAILURE() << "no error";
    } catch (const KalvixError& e) {
      EXPECT_NE(e.message().find(c.words), std::string::npos) << e.message();
    }
  }
  // Only the two folders made above may remain. In the "planilha" case the name planilha.TXT is
  // free, so that text file must be gone too once the workbook has failed.
  for (const auto& entry : std::filesystem::directory_iterator(exports)) {
    const auto name = entry.path().filename().string();
    EXPECT_TRUE(name == "pasta.TXT" || name == "planilha.xlsx") << "left behind: " << name;
  }
}

QueryResult wideResult(std::size_t columns) {
  QueryResult result;
  for (std::size_t c = 0; c < columns; ++c) {
    ColumnInfo info;
    info.name = "C" + std::to_string(c + 1);
    info.kind = ColumnKind::Integer;
    info.length = 4;
    result.columns.push_back(info);
  }
  // Adds a single row with "1" in every column; values are held as optional text even for integer
  // columns.
  result.rows.emplace_back(columns, std::optional<std::string>("1"));
  return result;
}

TEST_F(WorkbookTest, WideResults) {
  // 120 columns: exported whole; the type array keeps its 100 entries.
  ExportResult result = Exporta_Dataset(data.folder(), wideResult(120), "largo.txt", "", log, {});
  EXPECT_EQ(result.tipo.size(), 100u);
  EXPECT_EQ(result.warnings.size(), 1u);
  auto cells = sheetCells(sheet(result, 1));
  // DP is 4 * 26 + 16 = 120. Its type must come from the column itself, as the array ends at 100.
  EXPECT_EQ(cells.at("DP2").type, "");  // column 120 typed as a number too
  EXPECT_EQ(cells.at("DP2").value, "1");

  // More than a sheet holds: refused before anything is written...
  try {
    // One column more than an xlsx sheet can hold.
    Exporta_Dataset(data.folder(), wideResult(16385), "enorme.txt", "", log, {});
    ADD_FAILURE() << "no error";
  } catch (const KalvixError& e) {
    EXPECT_EQ(e.kind(), ErrorKind::Input);
    EXPECT_NE(e.message().find("16384"), std::string::npos) << e.message();
  }
  // The width has to be checked before the text file is started, or a partial export would remain.
  EXPECT_FALSE(std::filesystem::exists(data.folder().exports() / "enorme.txt"));
  // ...but the text file alone can hold it.
  ExportOptions textOnly;
  textOnly.writeWorkbook = false;
  result = Exporta_Dataset(data.folder(), wideResult(16385), "enorme.txt", "", log, textOnly);
  EXPECT_TRUE(std::filesystem::exists(result.textFile));
}

TEST_F(WorkbookTest, OpensTheFinishedWorkbookOnlyWhenAskedAndThereAreRows) {
  RecordingDesktop desktop;
  ExportOptions options;
  options.desktop = &desktop;
  Export_Excel(data.module(), "select * from exp_w", "naoabre.TXT", log, options);
  EXPECT_TRUE(desktop.opened.empty());

  options.openExcel = true;
  // Opening is asked for, but the statement returns no rows.
  Export_Excel(data.module(), "select * from exp_w where i < 0", "vazio.TXT", log, options);
  EXPECT_TRUE(desktop.opened.empty());

  const ExportResult result = Export_Excel(data.module(), "select * from exp_w", "abre.TXT", log, options);
  EXPECT_TRUE(result.opened);
  // The list is never cleared between the three exports, so a single entry also proves that the
  // first two opened nothing.
  EXPECT_EQ(desktop.opened, (std::vector<std::filesystem::path>{result.workbookFile}));
  EXPECT_EQ(log.events.back(), "close");
}

TEST(DesktopTest, NeverOpensInCiOrWithoutDisplay) {
  const char* saved = std::getenv("CI");
  // Copied at once, because the pointer from getenv may no longer be valid after setenv or
  // unsetenv.
  const std::string restore = saved ? saved : "";
  setenv("CI", "true", 1);
  EXPECT_FALSE(Desktop::system().canOpenDocuments());
  EXPECT_FALSE(Desktop::system().openDocument("/nao/existe.xlsx"));
  // CI has to go first, otherwise it alone would explain the refusal and the missing display would
  // not be tested.
  unsetenv("CI");
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  EXPECT_FALSE(Desktop::system().canOpenDocuments());
  if (saved) setenv("CI", restore.c_str(), 1);
}

}  // namespace
}  // namespace kalvix
