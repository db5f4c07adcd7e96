// Statements narrowed to a case's batches: the rewriting itself, and every
// query of the catalogue, which must read the same rows when every batch is
// the case's and still run when none is.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "core/db/BulkLoader.h"
#include "core/db/SqlText.h"
#include "core/queries/AuditPackSql.h"
#include "core/queries/QueryParameters.h"
#include "core/queries/QuerySource.h"
#include "tests/support/TestDataFolder.h"

namespace kalvix {
namespace {

namespace fs = std::filesystem;

// Checks restrictToBatches and batchCondition, first on written statements with their exact
// result, then on the catalogue's queries against a real database. A BatchFilter holds the tables
// that may be narrowed and, by table prefix, the batches of the case. This one knows EPC_C100 but
// has no entry for "EPC_", so that table has to stay whole. An entry with an empty list means
// something else: the case has no such batch, and its tables are narrowed to nothing, which the
// catalogue test relies on.
BatchFilter efdFilter(std::vector<std::int64_t> batches) {
  BatchFilter filter;
  filter.tables = {"EFD_0000", "EFD_C100", "EFD_C170", "EPC_C100"};
  filter.batches["EFD_"] = std::move(batches);
  return filter;
}

TEST(AuditPackSql, ReplacesTableReferencesAndLeavesTheRestAlone) {
  // The subquery for a case whose one batch is 3. Adding 0 leaves the value as it is but makes it
  // an expression, for which Firebird does not use a plain index on LOTE_IMPORT.
  const std::string only3 = "(SELECT * FROM EFD_C100 WHERE LOTE_IMPORT + 0 IN (3))";
  struct Case {
    const char* name;
    std::string sql, expected;
  };
  // An alias in the statement stays behind the subquery. Without one, the table's name is added in
  // upper case as the alias, since a column written EFD_C100.X would otherwise refer to nothing.
  // The FROM inside SUBSTRING(... FROM 5 FOR 4) opens no table list and must not be taken for one.
  const Case cases[] = {
      {"alias", "SELECT C.X FROM EFD_C100 C WHERE C.Y = 1", "SELECT C.X FROM " + only3 + " C WHERE C.Y = 1"},
      {"AS alias", "SELECT C.X FROM EFD_C100 AS C", "SELECT C.X FROM " + only3 + " AS C"},
      {"no alias keeps the name for qualifiers", "SELECT EFD_C100.X FROM EFD_C100 WHERE EFD_C100.Y = 1",
       "SELECT EFD_C100.X FROM " + only3 + " EFD_C100 WHERE EFD_C100.Y = 1"},
      {"no alias before a join", "select * from efd_c100 join EPC_C100 P on P.K = efd_c100.K",
       "select * from " + only3 + " EFD_C100 join EPC_C100 P on P.K = efd_c100.K"},
      {"comma list and subquery",
       "SELECT 1 FROM RDB$DATABASE, EFD_C100 C WHERE EXISTS (SELECT 1 FROM EFD_C100 WHERE K = C.K)",
       "SELECT 1 FROM RDB$DATABASE, " + only3 + " C WHERE EXISTS (SELECT 1 FROM " + only3 + " EFD_C100 WHERE K = C.K)"},
      {"literals, comments and quoted names untouched",
       "SELECT 'FROM EFD_C100 X' AS \"EFD_C100\" FROM T -- FROM EFD_C100\n/* JOIN EFD_C100 */",
       "SELECT 'FROM EFD_C100 X' AS \"EFD_C100\" FROM T -- FROM EFD_C100\n/* JOIN EFD_C100 */"},
      {"FROM of a function", "SELECT SUBSTRING(EFD_C100.DT FROM 5 FOR 4) FROM EFD_C100 GROUP BY 1",
       "SELECT SUBSTRING(EFD_C100.DT FROM 5 FOR 4) FROM " + only3 + " EFD_C100 GROUP BY 1"},
      {"a union's second list", "SELECT K FROM EFD_C100 UNION ALL SELECT K FROM EFD_C100 D",
       "SELECT K FROM " + only3 + " EFD_C100 UNION ALL SELECT K FROM " + only3 + " D"},
      {"other layouts and unknown tables stay", "SELECT * FROM EPC_C100 P, NFE_CABECALHO N",
       "SELECT * FROM EPC_C100 P, NFE_CABECALHO N"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RestrictedStatement r = restrictToBatches(c.sql, efdFilter({3}));
    EXPECT_EQ(r.sql, c.expected);
    // Also holds where nothing was replaced, as with names in literals and comments: finding no
    // table to narrow is not a doubt.
    EXPECT_FALSE(r.unsure);
  }
  // What a statement read decides its scope in the summary.
  const auto r = restrictToBatches("SELECT * FROM EFD_C100 C JOIN NFE_CABECALHO N ON N.K = C.K", efdFilter({3}));
  // `read` also names tables the filter does not know, while `restricted` names those that were
  // replaced.
  EXPECT_EQ(r.read, (std::set<std::string>{"EFD_C100", "NFE_CABECALHO"}));
  EXPECT_EQ(r.restricted, (std::set<std::string>{"EFD_C100"}));
  // Names the rewriting cannot place make the statement unsure, never wrong.
  EXPECT_TRUE(restrictToBatches("DELETE FROM EFD_C100", efdFilter({3})).unsure);
  // An unsure statement comes back as it was given, not half rewritten.
  EXPECT_EQ(restrictToBatches("DELETE FROM EFD_C100", efdFilter({3})).sql, "DELETE FROM EFD_C100");
}

TEST(AuditPackSql, BatchConditions) {
  // With no batch the condition must be false: IN () is not valid SQL, and leaving the condition
  // out would let in the rows of other cases.
  EXPECT_EQ(batchCondition({}), "1 = 0");
  // The numbers are sorted and the repeated 3 is dropped.
  EXPECT_EQ(batchCondition({7, 3, 3}), "LOTE_IMPORT + 0 IN (3, 7)");
  // The run 1 to 4 becomes a BETWEEN and the lone 9 stays in a list. The outer parentheses hold
  // the OR together when the condition is joined to others.
  EXPECT_EQ(batchCondition({1, 2, 3, 4, 9}), "(LOTE_IMPORT + 0 BETWEEN 1 AND 4 OR LOTE_IMPORT + 0 IN (9))");
  // Past the engine's limit of values in one IN list.
  std::vector<std::int64_t> many;
  // Even numbers have no neighbours, so no run shortens the condition and 2500 values remain to be
  // listed.
  for (std::int64_t b = 0; b < 2500; ++b) many.push_back(b * 2);
  const std::string condition = batchCondition(many);
  EXPECT_NE(condition.find(") OR LOTE_IMPORT + 0 IN ("), std::string::npos);
  // A list of n values has n - 1 commas, so 2497 commas for 2500 values mean three lists.
  EXPECT_EQ(std::count(condition.begin(), condition.end(), ','), 2500 - 3);
}

// Puts rows in a fixed order, as SQL promises none without ORDER BY and the narrowed statement may
// be read by another plan. Repeated rows stay, so a lost duplicate is still noticed.
std::vector<std::vector<std::optional<std::string>>> sorted(QueryResult result) {
  std::sort(result.rows.begin(), result.rows.end());
  return result.rows;
}

// Every query source of the catalogue on its own sample rows: narrowed to
// all the sample's batches it reads what it read before; narrowed to none
// it still runs, and a validation that reads register tables then warns as
// on an empty database.
TEST(AuditPackSql, EveryCatalogueQueryNarrowsSoundly) {
  test::TestDataFolder data;
  Session& session = data.session();
  BatchFilter none;
  auto cursor = session.openCursor(
      "SELECT TRIM(F.RDB$RELATION_NAME) FROM RDB$RELATION_FIELDS F WHERE F.RDB$FIELD_NAME = 'LOTE_IMPORT'");
  while (cursor->next()) none.tables.insert(cursor->text(0));
  // Lets go of the cursor before the loop loads, queries and deletes through the same session.
  cursor.reset();
  const std::vector<std::string> prefixes = {"EFD_", "EPC_", "ECD_", "ECF_", "SINTEGRA_"};
  for (const auto& prefix : prefixes) none.batches[prefix] = {};

  std::size_t checked = 0;
  for (const auto& file : querySourceFiles(fs::path(KALVIX_SOURCE_DIR) / "catalogue")) {
    const QuerySource source = readQuerySource(file);
    const CatalogueEntry& entry = source.entry;
    if (!entry.modelo.empty() || !entry.funcao.empty()) continue;
    SCOPED_TRACE(file.filename().string());
    ++checked;

    std::map<std::string, std::string> staging;
    BatchFilter all = none;
    // A case line is the table, a bar, then the values, the first being the batch: "EFD_C100|3|X"
    // adds "3|X" to the file of EFD_C100 and 3 to the batches of "EFD_". A batch is added once per
    // line, and batchCondition drops the repeats.
    for (const auto& line : source.caseLines) {
      const auto bar = line.find('|');
      const std::string table = line.substr(0, bar), values = line.substr(bar + 1);
      staging[table] += values + "\r\n";
      for (const auto& prefix : prefixes)
        if (table.rfind(prefix, 0) == 0) all.batches[prefix].push_back(std::stoll(values.substr(0, values.find('|'))));
    }
    for (const auto& [table, lines] : staging)
      BulkLoader(session).loadFile(data.writeFile("caso/" + table + ".txt", lines), table);

    ParametroConsulta dialog;
    dialog.sql_consulta = entry.sql1;
    // The order counts: the SQL is set before show(), the values after it, and sql_consulta is
    // read back once finish() has been called.
    dialog.show();
    for (const auto& [name, value] : source.params) dialog.setValue(name, value);
    dialog.finish(ParameterDialogResult::Continue);
    const std::string sql = toUpperAscii(dialog.sql_consulta);

    const RestrictedStatement toAll = restrictToBatches(sql, all);
    EXPECT_FALSE(toAll.unsure) << sql;
    // A table that has LOTE_IMPORT and one of the prefixes must be narrowed when it is read. Other
    // tables may stay whole.
    for (const auto& table : toAll.read)
      if (none.tables.count(table) && std::any_of(prefixes.begin(), prefixes.end(), [&](const std::string& p) {
            return table.rfind(p, 0) == 0;
          }))
        EXPECT_TRUE(toAll.restricted.count(table)) << table << " left whole";
    try {
      EXPECT_EQ(sorted(session.query(toAll.sql)), sorted(session.query(sql)));
      // Its rows do not matter here; the statement just has to run without an error.
      session.query(restrictToBatches(sql, none).sql);
      if (!entry.sqlVal.empty()) {
        // A validation warns by returning rows: none are expected with the whole sample in the
        // case.
        EXPECT_TRUE(session.query(restrictToBatches(entry.sqlVal, all).sql).rows.empty());
        const RestrictedStatement validation = restrictToBatches(entry.sqlVal, none);
        // A validation that reads no narrowed table gives the same answer for any case, so it is
        // not asked to warn.
        if (!validation.restricted.empty()) {
          EXPECT_FALSE(session.query(validation.sql).rows.empty()) << "the validation sees the case's data";
        }
      }
    } catch (const KalvixError& e) {
      // Caught inside the loop, so one failing query is reported with its SQL and the remaining
      // ones are still tried.
      ADD_FAILURE() << e.what() << "\n" << toAll.sql;
    }
    // Empties the tables for the next source, whose sample would otherwise be read together with
    // this one.
    for (const auto& [table, lines] : staging) session.execute("DELETE FROM " + table);
  }
  // Keeps the test from passing on a folder where few or no queries were found; the entries
  // skipped above do not count.
  EXPECT_GT(checked, 50u);
}

}  // namespace
}  // namespace kalvix
