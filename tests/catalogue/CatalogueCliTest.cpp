/*
 * Runs the kalvix command line against a data folder of its own and checks the exit code, the
 * printed text and the error text of the catalogue and query commands. Tests go through run(),
 * which points the program at the fixture's folder, and build() fills the catalogue there from the
 * example sources. What one command leaves in that folder, such as the catalogue or the recent
 * list, is what the next one reads, so the order of the runs inside a test matters.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "cli/CliContext.h"
#include "core/app/RecentQueries.h"
#include "tests/support/CliRun.h"
#include "tests/support/TestDataFolder.h"

namespace kalvix {
namespace {

namespace fs = std::filesystem;

const fs::path kExamples = fs::path(KALVIX_SOURCE_DIR) / "catalogue" / "_examples";

using test::CliRun;

class CatalogueCliTest : public ::testing::Test {
 protected:
  // args is taken by value because the --data-dir pair is put in front of the command words before
  // the call.
  CliRun run(std::vector<std::string> args, const std::string& input = {}) {
    args.insert(args.begin(), {"--data-dir", data.dir().string()});
    return test::runKalvix(args, input);
  }
  // Has to return void, since ASSERT_EQ leaves the function it stands in with a plain return.
  void build() {
    const auto result = run({"catalogue", "build", "--source", kExamples.string()});
    ASSERT_EQ(result.code, 0) << result.err;
  }

  test::TestDataFolder data;
};

TEST_F(CatalogueCliTest, BuildListShow) {
  build();
  EXPECT_TRUE(fs::exists(data.folder().file(DataFolder::kCatalogue)));

  auto result = run({"catalogue", "list", "--group", "SPED Fiscal"});
  EXPECT_EQ(result.code, 0);
  // Compared whole: with --group the listing has indented names and no group header, while the
  // listing of all groups below does print one with the code.
  EXPECT_EQ(result.out,
            "  Exemplo - Arquivos importados da empresa\n"
            "  Exemplo - Documentos escriturados em duplicidade\n");

  result = run({"catalogue", "list"});
  EXPECT_NE(result.out.find("SPED Fiscal (@EFD)\n"), std::string::npos);

  result = run({"catalogue", "show", "Exemplo - Arquivos importados da empresa"});
  EXPECT_EQ(result.code, 0);
  EXPECT_NE(result.out.find("Layout: @EFD\n"), std::string::npos);
  EXPECT_NE(result.out.find("PermitirFiltro: 0\n"), std::string::npos);

  result = run({"catalogue", "show", "Nada"});
  EXPECT_EQ(result.code, 1);
  EXPECT_NE(result.err.find("Consulta não localizada!"), std::string::npos);

  result = run({"catalogue", "list", "--group", "Nada"});
  EXPECT_EQ(result.code, 1);
}

TEST_F(CatalogueCliTest, RunAsksForMissingParametersAndValidation) {
  build();
  // The null CHV_NFE is what the query's validation looks for; without this row there would be no
  // question to answer with "n".
  data.session().execute(
      "insert into EFD_C100 (LOTE_IMPORT, NUM_DOC, COD_MOD, CHV_NFE) values (1, '7', '55', null)");
  data.closeModule();

  // Validation finds the row without a key; answering "n" stops the run.
  auto result = run({"query", "run", "EFD", "Exemplo - Documentos escriturados em duplicidade"}, "n\n");
  EXPECT_EQ(result.code, 1);
  EXPECT_NE(result.out.find("OPS, algo à ser analisado antes de executar a Consulta"), std::string::npos);
  // Validation rows are printed as a header line and value lines, both separated by "|".
  EXPECT_NE(result.out.find("LOTE_IMPORT|NUM_DOC\n1|7\n"), std::string::npos) << result.out;

  // --yes goes on; MINIMO comes from --param, MODELOS is asked; the export
  // gets the filled SQL (its result depends on the export being present).
  result = run({"query", "run", "@EFD", "Exemplo - Documentos escriturados em duplicidade", "--yes",
                "--param", "MINIMO=0"},
               "55\n");
  // Questions go to stderr. MODELOS is asked and reads "55" from the input, while MINIMO already
  // has its value and must not be asked.
  EXPECT_NE(result.err.find("MODELOS"), std::string::npos) << result.err;
  EXPECT_EQ(result.err.find("MINIMO:"), std::string::npos) << result.err;

  result = run({"query", "recent"});
  // rfind with position 0 tests that the output starts with this text. The group is listed as EFD,
  // without the @ typed in the last run.
  EXPECT_EQ(result.out.rfind("Exemplo - Documentos escriturados em duplicidade|EFD|", 0), 0u) << result.out;

  // Unknown name: nothing logged.
  result = run({"query", "run", "EFD", "Nada"});
  EXPECT_EQ(result.code, 1);
  EXPECT_NE(result.err.find("Consulta não localizada!"), std::string::npos);
  EXPECT_EQ(run({"query", "recent"}).out.find("Nada"), std::string::npos);
}

TEST_F(CatalogueCliTest, CheckAndBadSources) {
  auto result = run({"catalogue", "check", "--source", kExamples.string()});
  EXPECT_EQ(result.code, 0) << result.out;
  EXPECT_NE(result.out.find("2 de 2 consulta(s) conferida(s)."), std::string::npos) << result.out;

  const auto bad = test::makeTempDir("kalvix-badsrc");
  // The temporary stream is destroyed at the end of this statement, so the file is written and
  // closed before the command reads it.
  std::ofstream(bad / "x.query") << "[meta]\nLayout=EFD\nConsulta=Q\n[sql1]\nSELECT 1\n";
  result = run({"catalogue", "build", "--source", bad.string()});
  EXPECT_EQ(result.code, 1);
  EXPECT_NE(result.err.find("x.query"), std::string::npos) << result.err;
  // A refused source must not leave a catalogue behind in the data folder.
  EXPECT_FALSE(fs::exists(data.folder().file(DataFolder::kCatalogue)));
  fs::remove_all(bad);
}

TEST_F(CatalogueCliTest, RerunOnlyNamesOfTheRecentList) {
  build();
  auto result = run({"query", "rerun", "Nada"});
  EXPECT_EQ(result.code, 1);
  EXPECT_NE(result.err.find("lista de recentes"), std::string::npos);

  // Stdin ends before the parameter is typed: the dialog counts as cancelled.
  run({"query", "run", "EFD", "Exemplo - Arquivos importados da empresa"});
  // Getting as far as the parameter message shows that the run above was logged although its
  // parameters were never filled; an unlogged name would fail with the "lista de recentes" message
  // instead.
  result = run({"query", "rerun", "Exemplo - Arquivos importados da empresa"});
  EXPECT_EQ(result.code, 1);
  EXPECT_NE(result.err.find("Parâmetros não preenchidos."), std::string::npos) << result.err;
}

}  // namespace
}  // namespace kalvix
