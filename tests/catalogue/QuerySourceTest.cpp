/*
 * Tests the way from a .query text to a usable catalogue: parsing the sections, building the
 * scrambled catalogue file from a folder tree, and checking a source against a database. The
 * parser tests work on strings and separate doubtful content, which yields warnings, from broken
 * content, which throws with file and line. The build tests write small source trees into a
 * temporary folder and load the result back. The last test runs the example sources with their
 * sample rows, then spoils one to see the failure reported.
 */
#include <gtest/gtest.h>

#include "core/common/Error.h"
#include "core/common/TextFile.h"
#include "core/queries/Catalogue.h"
#include "core/queries/CatalogueBuild.h"
#include "core/queries/CatalogueScramble.h"
#include "tests/support/TestDataFolder.h"

namespace kalvix {
namespace {

namespace fs = std::filesystem;

const fs::path kExamples = fs::path(KALVIX_SOURCE_DIR) / "catalogue" / "_examples";

// Starts with a UTF-8 byte order mark and uses CRLF, padded values and stray blank lines, which
// the parser has to absorb. The last hex escape ends at [ because that is no hex digit; a
// character from 0 to 9 or A to F there would be read into it.
constexpr const char* kFull =
    "\xEF\xBB\xBF[meta]\r\n"
    "Layout = @EFD\r\n"
    "Consulta =  Créditos sem documento  \r\n"
    "Descricao = Primeira parte\r\n"
    "  e continuação.\r\n"
    "modelo = m.xlsx\r\n"
    "funcao = groupTABELACST\r\n"
    "macro = M1\r\n"
    "PermitirFiltro = S\r\n"
    "Youtube = https://example.com/v\r\n"
    "[sql1]\r\n"
    "\r\n"
    "SELECT A\r\n"
    "  FROM T\r\n"
    " WHERE B = '{|B|}'\r\n"
    "\r\n"
    "[sql2]\r\n"
    "SELECT 2 FROM RDB$DATABASE\r\n"
    "[sqlVal]\r\n"
    "SELECT 3 FROM RDB$DATABASE\r\n"
    "[params]\r\n"
    "B = x = y\r\n"
    "[case]\r\n"
    "T|1|a\r\n"
    "\r\n"
    "T|2|b\r\n"
    "[expect]\r\n"
    "rows >= 2\r\n";

TEST(QuerySourceTest, EverySection) {
  const QuerySource source = parseQuerySource(kFull, "x.query");
  const CatalogueEntry& e = source.entry;
  EXPECT_EQ(e.Layout, "@EFD");
  EXPECT_EQ(e.Consulta, "Créditos sem documento");
  // A line that begins with blanks continues the value above it and is joined with a single space.
  EXPECT_EQ(e.Descricao, "Primeira parte e continuação.");
  EXPECT_EQ(e.modelo, "m.xlsx");
  EXPECT_EQ(e.funcao, "groupTABELACST");
  EXPECT_EQ(e.macro, "M1");
  EXPECT_EQ(e.PermitirFiltro, "1");
  EXPECT_EQ(e.Youtube, "https://example.com/v");
  // CRLF becomes LF and the blank lines around the statement go, while the indentation inside it
  // stays.
  EXPECT_EQ(e.sql1, "SELECT A\n  FROM T\n WHERE B = '{|B|}'");
  EXPECT_EQ(e.sql2, "SELECT 2 FROM RDB$DATABASE");
  EXPECT_EQ(e.sqlVal, "SELECT 3 FROM RDB$DATABASE");
  // The split is at the first =, so "B = x = y" gives the name B and the value "x = y".
  EXPECT_EQ(source.params, (std::vector<std::pair<std::string, std::string>>{{"B", "x = y"}}));
  EXPECT_EQ(source.caseLines, (std::vector<std::string>{"T|1|a", "T|2|b"}));
  ASSERT_TRUE(source.expect);
  EXPECT_TRUE(source.expect->holds(2));
  EXPECT_FALSE(source.expect->holds(1));
  EXPECT_TRUE(source.warnings.empty());
}

TEST(QuerySourceTest, OptionalSectionsAndFlags) {
  // S and N are stored as 1 and 0, while an empty flag and the digit 3 pass through unchanged.
  const struct {
    const char* flag;
    const char* stored;
  } flags[] = {{"S", "1"}, {"N", "0"}, {"", ""}, {"3", "3"}};
  for (const auto& f : flags) {
    const auto source = parseQuerySource(
        std::string("[meta]\nLayout = @NFE\nConsulta = Q\nPermitirFiltro = ") + f.flag + "\n[sql1]\nSELECT 1\n",
        "q.query");
    EXPECT_EQ(source.entry.PermitirFiltro, f.stored);
    EXPECT_EQ(source.entry.sqlVal, "");
    EXPECT_FALSE(source.expect);
  }
  const auto exact = parseQuerySource("[meta]\nLayout=@NFE\nConsulta=Q\n[sql1]\nSELECT 1\n[expect]\nrows = 0\n", "q");
  ASSERT_TRUE(exact.expect);
  EXPECT_TRUE(exact.expect->holds(0));
  EXPECT_FALSE(exact.expect->holds(1));
}

TEST(QuerySourceTest, WarningsDoNotStopTheBuild) {
  // This text parses, so the call returns with warnings instead of throwing. The count below is
  // exact: a warning rule added or dropped that touches this text changes it.
  const auto source = parseQuerySource(
      "[meta]\nLayout = @XYZ\nConsulta = " + std::string(130, 'n') +
          "\nfuncao = groupNADA\n[sql1]\nSELECT '{|A|}'\n[params]\nZ = 1\n",
      "w.query");
  EXPECT_EQ(source.warnings.size(), 4u);
}

TEST(QuerySourceTest, BadSourcesNameFileAndLine) {
  const struct {
    const char* name;
    std::string text;
    int line;
  } cases[] = {
      {"text before meta", "oops\n[meta]\nLayout=@EFD\nConsulta=Q\n[sql1]\nSELECT 1\n", 1},
      {"sql1 first", "[sql1]\nSELECT 1\n", 1},
      {"sections out of order", "[meta]\nLayout=@EFD\nConsulta=Q\n[sqlVal]\nX\n[sql1]\nSELECT 1\n", 6},
      {"section repeated", "[meta]\nLayout=@EFD\nConsulta=Q\n[sql1]\nA\n[sql1]\nB\n", 6},
      {"unknown key", "[meta]\nLayout=@EFD\nConsulta=Q\nNome=x\n[sql1]\nSELECT 1\n", 4},
      {"repeated key", "[meta]\nLayout=@EFD\nLayout=@NFE\nConsulta=Q\n[sql1]\nSELECT 1\n", 3},
      {"line without =", "[meta]\nLayout=@EFD\nConsulta\n[sql1]\nSELECT 1\n", 3},
      {"continuation first", "[meta]\n  solta\nLayout=@EFD\n[sql1]\nSELECT 1\n", 2},
      {"layout without @", "[meta]\nLayout=EFD\nConsulta=Q\n[sql1]\nSELECT 1\n", 1},
      {"no name", "[meta]\nLayout=@EFD\n[sql1]\nSELECT 1\n", 1},
      {"no sql", "[meta]\nLayout=@EFD\nConsulta=Q\n", 1},
      {"bad flag", "[meta]\nLayout=@EFD\nConsulta=Q\nPermitirFiltro=Sim\n[sql1]\nSELECT 1\n", 1},
      {"too wide", "[meta]\nLayout=@EFD\nConsulta=Q\nmodelo=" + std::string(61, 'm') + "\n[sql1]\nS\n", 1},
      {"bad param line", "[meta]\nLayout=@EFD\nConsulta=Q\n[sql1]\nS\n[params]\nA\n", 7},
      {"bad case line", "[meta]\nLayout=@EFD\nConsulta=Q\n[sql1]\nS\n[case]\nnot a line\n", 7},
      {"bad expect", "[meta]\nLayout=@EFD\nConsulta=Q\n[sql1]\nS\n[expect]\nrows > 1\n", 7},
      {"two expect lines", "[meta]\nLayout=@EFD\nConsulta=Q\n[sql1]\nS\n[expect]\nrows = 1\nrows = 2\n", 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      parseQuerySource(c.text, "bad.query");
      // Reached when nothing was thrown. The failure is non-fatal, so the remaining cases still
      // run.
      ADD_FAILURE() << "accepted";
    } catch (const KalvixError& e) {
      EXPECT_EQ(e.where().file, "bad.query");
      EXPECT_EQ(e.where().line, c.line) << e.message();
    }
  }
}

class CatalogueBuildTest : public ::testing::Test {
 protected:
  void TearDown() override { fs::remove_all(dir); }
  void write(const std::string& relative, const std::string& text) {
    fs::create_directories((dir / "src" / relative).parent_path());
    writeFileAtomically(dir / "src" / relative, text);
  }
  fs::path dir = test::makeTempDir("kalvix-build");
  RecordingMessages messages;
};

TEST_F(CatalogueBuildTest, BuildsInPathOrderLeavingPrivateFoldersOut) {
  write("nfe/b.query", "[meta]\nLayout=@NFE\nConsulta=B\n[sql1]\nSELECT 2\n");
  write("efd/a.query", "[meta]\nLayout=@EFD\nConsulta=A\n[sql1]\nSELECT 1\n[case]\nT|1\n");
  write("efd/notes.txt", "not a query");
  write("_examples/x.query", "[meta]\nLayout=@EFD\nConsulta=X\n[sql1]\nSELECT 3\n");
  write(".hidden/y.query", "[meta]\nLayout=@EFD\nConsulta=Y\n[sql1]\nSELECT 4\n");
  // nfe was written first, yet A comes before B because entries follow the path order. The .txt
  // file and the folders starting with _ or . are left out, so 2 of the 5 files count. The out
  // folder does not exist yet; the build has to create it.
  const auto report = buildCatalogue(dir / "src", dir / "out" / "consultas.cons", 777);
  EXPECT_EQ(report.entries, 2u);

  Catalogue catalogue;
  ASSERT_TRUE(catalogue.load(dir / "out" / "consultas.cons", 777, messages));
  ASSERT_EQ(catalogue.entries().size(), 2u);
  EXPECT_EQ(catalogue.entries()[0].Consulta, "A");
  EXPECT_EQ(catalogue.entries()[1].Consulta, "B");
  EXPECT_EQ(catalogue.entries()[0].sql1, "SELECT 1");
}

// Layout and Consulta together must be unique. The first two files share both and make the build
// throw, while the third shares just the name. No output file may remain after the refusal, and a
// missing source folder throws too.
TEST_F(CatalogueBuildTest, RefusesAPairTwiceAndWritesNothing) {
  write("a/one.query", "[meta]\nLayout=@EFD\nConsulta=Same\n[sql1]\nSELECT 1\n");
  write("b/two.query", "[meta]\nLayout=@EFD\nConsulta=Same\n[sql1]\nSELECT 2\n");
  write("c/three.query", "[meta]\nLayout=@NFE\nConsulta=Same\n[sql1]\nSELECT 3\n");
  EXPECT_THROW(buildCatalogue(dir / "src", dir / "consultas.cons", 1), KalvixError);
  EXPECT_FALSE(fs::exists(dir / "consultas.cons"));
  EXPECT_THROW(buildCatalogue(dir / "none", dir / "consultas.cons", 1), KalvixError);
}

TEST_F(CatalogueBuildTest, DefaultSourceFolderIsFoundUpwards) {
  write("README.md", "x");
  // write() has created src, which becomes the catalogue folder here. The search then starts two
  // levels below its parent and has to climb to find it.
  fs::rename(dir / "src", dir / "catalogue");
  fs::create_directories(dir / "deep" / "er");
  EXPECT_EQ(defaultCatalogueSourceDir(dir / "deep" / "er"), dir / "catalogue");
}

TEST(CatalogueExamplesTest, RunAgainstARealDatabase) {
  test::TestDataFolder data;
  const auto files = querySourceFiles(kExamples, true);
  ASSERT_FALSE(files.empty());
  for (const auto& file : files) {
    SCOPED_TRACE(file.string());
    const QuerySource source = readQuerySource(file);
    const SourceCheck check = checkQuerySource(data.module(), source);
    EXPECT_TRUE(check.passed) << check.message;
    ASSERT_TRUE(source.expect);
    // Stricter than holds(): even for a >= expectation, an example must return exactly the stated
    // number of rows.
    EXPECT_EQ(check.rows, source.expect->rows);
  }
  // The check empties what it loaded.
  EXPECT_EQ(data.session().scalar("select count(*) from EFD_C100"), "0");

  // An expectation that fails, and SQL the database refuses, are reported.
  QuerySource wrong = readQuerySource(files.front());
  wrong.expect = RowExpectation{RowExpectation::Kind::Exactly, 5};
  auto check = checkQuerySource(data.module(), wrong);
  EXPECT_FALSE(check.passed);
  EXPECT_NE(check.message.find("rows = 5"), std::string::npos);
  // The failing expectation stays in place, but the message must now carry the database error.
  wrong.entry.sql1 = "SELECT NOPE FROM EFD_C100";
  check = checkQuerySource(data.module(), wrong);
  EXPECT_FALSE(check.passed);
  EXPECT_NE(check.message.find("NOPE"), std::string::npos) << check.message;
}

}  // namespace
}  // namespace kalvix
