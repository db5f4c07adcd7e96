// Every catalogue source file (catalogue/**/*.query) is read, its sample
// rows ([case]) are bulk-loaded into a fresh database, its parameters are
// filled with the sample values the way the parameter dialog fills them,
// and its main SQL must run and return the rows that [expect] announces.
// The validation SQL must warn on an empty database and be silent once the
// sample rows are loaded.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "core/common/Error.h"
#include "core/db/BulkLoader.h"
#include "tests/catalogue_sources/QuerySource.h"
#include "tests/support/TestDataFolder.h"

namespace kalvix {
namespace {

namespace fs = std::filesystem;
using test::QuerySource;
using test::TestDataFolder;

fs::path catalogueRoot() { return fs::path(KALVIX_SOURCE_DIR) / "catalogue"; }

const std::set<std::string> kGroups = {"@NFE", "@ECD", "@EFD",      "@EPC", "@ECF",
                                       "@CTE", "@SINTEGRA", "@EDFxEPCxNFE", "@DIAGNOSTICOS",
                                       "@IN86", "@SEF", "@DI", "@Outros"};

std::string testName(const fs::path& file) {
  std::string name = fs::relative(file, catalogueRoot()).replace_extension().string();
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

// Runs a statement and returns its rows, or fails the test with the engine's
// message and the statement.
std::optional<QueryResult> runQuery(Session& session, const std::string& sql, const char* what) {
  try {
    return session.query(sql);
  } catch (const std::exception& e) {
    ADD_FAILURE() << what << " rejeitada pelo banco: " << e.what() << "\n" << sql;
    return std::nullopt;
  }
}

class CatalogueSource : public ::testing::TestWithParam<fs::path> {};

TEST_P(CatalogueSource, RunsOnItsSampleRows) {
  const QuerySource q = test::readQuerySource(GetParam());
  for (const auto& error : q.errors) ADD_FAILURE() << error;

  EXPECT_TRUE(kGroups.count(q.metaValue("Layout"))) << "grupo " << q.metaValue("Layout");
  EXPECT_FALSE(q.metaValue("Consulta").empty());
  EXPECT_FALSE(q.metaValue("Descricao").empty());
  EXPECT_LE(q.metaValue("Consulta").size(), 255u);
  ASSERT_FALSE(q.sql1.empty());
  EXPECT_EQ(q.sqlVal.find("{|"), std::string::npos)
      << "a validação roda sem parâmetros: não pode ter marcadores";

  // Every marker has a sample value, and every sample value a marker.
  const auto markers = test::markerNames(q.sql1);
  for (const auto& name : markers) {
    const bool given = std::any_of(q.params.begin(), q.params.end(),
                                   [&](const auto& p) { return p.first == name; });
    EXPECT_TRUE(given) << "parâmetro sem valor de exemplo: " << name;
  }
  for (const auto& p : q.params)
    EXPECT_NE(std::find(markers.begin(), markers.end(), p.first), markers.end())
        << "valor de exemplo sem marcador: " << p.first;

  TestDataFolder data;
  Session& session = data.session();

  if (!q.sqlVal.empty()) {
    const auto empty = runQuery(session, q.sqlVal, "validação");
    if (empty) {
      EXPECT_GE(empty->rows.size(), 1u) << "a validação deve avisar com a base vazia";
    }
  }

  // Sample rows, one staging file per table in the order of first use.
  std::vector<std::string> tables;
  std::map<std::string, std::string> staging;
  for (const auto& line : q.caseLines) {
    if (!staging.count(line.table)) tables.push_back(line.table);
    staging[line.table] += line.values + "\r\n";
  }
  for (const auto& table : tables) {
    const auto file = data.writeFile("caso/" + table + ".txt", staging[table]);
    try {
      const LoadResult loaded = BulkLoader(session).loadFile(file, table);
      EXPECT_EQ(loaded.surplusLines, 0) << table << ": linha com campos demais";
    } catch (const std::exception& e) {
      FAIL() << "carga de " << table << ": " << e.what();
    }
  }

  // The export runs the filled statement in upper case, after a one-row probe.
  std::vector<std::string> paramErrors;
  const std::string sql = test::upperAscii(test::applyParameters(q.sql1, q.params, &paramErrors));
  for (const auto& error : paramErrors) ADD_FAILURE() << error;
  EXPECT_EQ(sql.find("{|"), std::string::npos) << "marcador não substituído";
  EXPECT_EQ(sql.rfind("SELECT", 0), 0u) << "a exportação espera um SELECT no início";
  runQuery(session, test::exportProbe(sql), "sonda da exportação");
  const auto result = runQuery(session, sql, "sql1");
  // Texts built in the SQL (lists of divergences, situations) must hold the
  // words alone: a CHAR branch of a CASE pads them with blanks.
  if (result) {
    for (const auto& row : result->rows)
      for (std::size_t c = 0; c < row.size(); ++c)
        if (row[c] && !row[c]->empty())
          EXPECT_TRUE(row[c]->front() != ' ' && row[c]->back() != ' ')
              << result->columns[c].name << " com brancos nas pontas: \"" << *row[c] << "\"";
  }
  if (result && !q.expectOp.empty()) {
    const auto n = static_cast<long>(result->rows.size());
    if (q.expectOp == "=") {
      EXPECT_EQ(n, q.expectRows) << sql;
    } else {
      EXPECT_GE(n, q.expectRows) << sql;
    }
  }

  if (!q.sql2.empty()) runQuery(session, test::applyParameters(q.sql2, q.params), "sql2");

  if (!q.sqlVal.empty()) {
    const auto loaded = runQuery(session, q.sqlVal, "validação");
    if (loaded) {
      EXPECT_EQ(loaded->rows.size(), 0u) << "a validação não deve avisar com os dados do caso";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Catalogo, CatalogueSource,
                         ::testing::ValuesIn(test::listQuerySources(catalogueRoot())),
                         [](const ::testing::TestParamInfo<fs::path>& info) {
                           return testName(info.param);
                         });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(CatalogueSource);

TEST(CatalogueSourceFiles, NamesAreUniqueWithinTheirGroup) {
  std::map<std::pair<std::string, std::string>, fs::path> seen;
  const auto files = test::listQuerySources(catalogueRoot());
  EXPECT_FALSE(files.empty());
  for (const auto& file : files) {
    const QuerySource q = test::readQuerySource(file);
    const auto key = std::make_pair(q.metaValue("Layout"), q.metaValue("Consulta"));
    const auto [it, inserted] = seen.emplace(key, file);
    EXPECT_TRUE(inserted) << file << " repete o nome de " << it->second;
  }
}

TEST(QuerySourceReader, ParameterValuesAreFilledAsTheDialogDoes) {
  const std::vector<std::pair<std::string, std::string>> params = {
      {"CFOP", "5102,5405"}, {"NOME", "d'avila"}};
  EXPECT_EQ(test::applyParameters("IN ('{|CFOP|}') AND X = '{|NOME|}' OR '{|CFOP|}'", params),
            "IN ('5102 ','5405') AND X = 'D''AVILA' OR '5102 ','5405'");
  std::vector<std::string> errors;
  EXPECT_EQ(test::applyParameters("A > {|TOL|} AND B = '{|TOL|}'", {{"TOL", "0,05"}}, &errors),
            "A > 0.05 AND B = '0 ','05'");
  EXPECT_TRUE(errors.empty());
  test::applyParameters("A > {|TOL|}", {{"TOL", "abc"}}, &errors);
  EXPECT_EQ(errors.size(), 1u);
  EXPECT_EQ(test::exportProbe("SELECT A FROM T"), "SELECT  FIRST 1 A FROM T");
  EXPECT_EQ(test::markerNames("{|A|} {|B|}{|A|} {||}"), (std::vector<std::string>{"A", "B"}));
}

}  // namespace
}  // namespace kalvix
