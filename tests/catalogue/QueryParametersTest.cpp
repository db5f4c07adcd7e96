/*
 * Checks how {|NAME|} markers in a query's SQL are found, filled with typed values, or refused.
 * The order of calls is fixed: sql_consulta is set, show() scans it into rows, setValue() fills
 * the rows, and ApplyParameters() or finish() then rewrites sql_consulta in place. The first tests
 * compare the resulting text; the later ones run it on a real database to see that a value arrives
 * as data and does not become part of the statement.
 */
#include <gtest/gtest.h>

#include "core/common/Error.h"
#include "core/queries/QueryParameters.h"
#include "core/queries/TextFold.h"
#include "tests/support/TestDataFolder.h"

namespace kalvix {
namespace {

std::vector<std::string> scan(const std::string& sql) {
  ParametroConsulta dialog;
  dialog.sql_consulta = sql;
  dialog.show();
  std::vector<std::string> names;
  for (const auto& row : dialog.rows()) names.push_back(row.name);
  return names;
}

TEST(ScanParametersTest, ListsDistinctNamesInOrder) {
  // A name runs from an open pair to the next close pair and is taken as it stands, blanks and
  // case included. So "{|{|A|}" lists "{|A", and a close pair ahead of the first open pair is
  // passed over. Repeated and empty names are not listed.
  const struct {
    const char* name;
    std::string sql;
    std::vector<std::string> listed;
  } cases[] = {
      {"no marker", "SELECT 1 FROM RDB$DATABASE", {}},
      {"same marker three times", "'{|A|}' '{|A|}' '{|A|}'", {"A"}},
      {"side by side", "{|A|}{|B|}", {"A", "B"}},
      {"close pair before the first open pair", "x |} y {|A|} {|B|}", {"A", "B"}},
      {"empty name", "'{||}' '{|A|}'", {"A"}},
      {"blanks are part of the name", "{| A |} {|A|}", {" A ", "A"}},
      {"case matters", "{|a|} {|A|}", {"a", "A"}},
      {"open pair without a close pair", "{|A|} {|B", {"A"}},
      {"nested open pairs", "{|{|A|}", {"{|A"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(scan(c.sql), c.listed);
  }
}

TEST(ScanParametersTest, ShowStartsAfresh) {
  ParametroConsulta dialog;
  dialog.sql_consulta = "{|A|}";
  dialog.show();
  // The second show() must rebuild the rows; adding to the old ones would list A twice.
  dialog.show();
  EXPECT_EQ(dialog.rows().size(), 1u);
  // AddParameter answers false for a name already listed and for an empty one.
  EXPECT_FALSE(dialog.AddParameter("A"));
  EXPECT_FALSE(dialog.AddParameter(""));
  EXPECT_TRUE(dialog.AddParameter("B"));
}

std::string apply(const std::string& sql, const std::vector<std::pair<std::string, std::string>>& values) {
  ParametroConsulta dialog;
  dialog.sql_consulta = sql;
  dialog.show();
  for (const auto& [name, value] : values) EXPECT_TRUE(dialog.setValue(name, value)) << name;
  dialog.ApplyParameters();
  return dialog.sql_consulta;
}

TEST(ApplyParametersTest, Rules) {
  // Inside apostrophes the value is upper-cased, its apostrophes are doubled, and a comma closes
  // the literal and opens the next: 5102,6102 gives '5102 ','6102'. Outside apostrophes the value
  // is trimmed and put in as a number, so "0,01" becomes 0.01. Filling is a single pass: when A's
  // value is "{|B|}" that text stays, even though B has a value of its own.
  const struct {
    const char* name;
    std::string sql;
    std::vector<std::pair<std::string, std::string>> values;
    std::string expected;
  } cases[] = {
      {"upper case, every occurrence", "A='{|X|}' OR B='{|X|}' OR C='{|X|}'", {{"X", "abc"}},
       "A='ABC' OR B='ABC' OR C='ABC'"},
      {"accented letters too", "'{|X|}'", {{"X", "ação"}}, "'AÇÃO'"},
      {"apostrophe doubled", "'{|X|}'", {{"X", "d'água"}}, "'D''ÁGUA'"},
      {"commas make a list", "IN ('{|X|}')", {{"X", "5102,6102"}}, "IN ('5102 ','6102')"},
      {"empty value", "'{|X|}'", {{"X", ""}}, "''"},
      {"empty marker stays", "'{||}' '{|X|}'", {{"X", "1"}}, "'{||}' '1'"},
      {"two names", "'{|A|}' '{|B|}'", {{"A", "a"}, {"B", "b"}}, "'A' 'B'"},
      {"a value that looks like a marker is not filled again", "'{|A|}' '{|B|}'",
       {{"A", "{|B|}"}, {"B", "b"}}, "'{|B|}' 'B'"},
      {"number outside apostrophes", "VL > {|TOL|}", {{"TOL", " 10 "}}, "VL > 10"},
      {"decimal comma outside apostrophes", "VL > {|TOL|}", {{"TOL", "0,01"}}, "VL > 0.01"},
      {"negative number", "VL > {|TOL|}", {{"TOL", "-3.5"}}, "VL > -3.5"},
      {"blanks around list commas dropped", "IN ('{|X|}')", {{"X", "5102, 5405 ,6102"}},
       "IN ('5102 ','5405 ','6102')"},
      {"inside a literal after a doubled apostrophe", "'it''s {|X|}'", {{"X", "x"}}, "'it''s X'"},
      {"after an empty literal", "'' || '{|X|}'", {{"X", "x"}}, "'' || 'X'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(apply(c.sql, c.values), c.expected);
  }
}

TEST(ApplyParametersTest, OutsideApostrophesOnlyNumbersPass) {
  const struct {
    const char* name;
    std::string sql;
    std::string value;
  } cases[] = {
      {"code", "WHERE X = {|N|}", "1 OR 1=1"},
      {"empty", "WHERE X > {|N|}", "  "},
      {"code with a quote", "WHERE X = {|N|}", "1'"},
      {"two decimal commas", "WHERE X = {|N|}", "1,2,3"},
      {"line comment", "WHERE X = 1 -- {|N|}", "x\nOR 1=1"},
      {"block comment", "/* {|N|} */ SELECT 1", "*/ DROP"},
      {"quoted name", "SELECT \"{|N|}\" FROM T", "A\" FROM T; --"},
      {"alternative quoting", "SELECT q'[{|N|}]' FROM T", "]' OR 1=1 --"},
      {"apostrophe closed before the marker", "WHERE X = 'A' || {|N|}", "abc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ParametroConsulta dialog;
    dialog.sql_consulta = c.sql;
    dialog.show();
    if (dialog.rows().empty()) continue;  // alternative quoting hides the marker itself
    dialog.setValue("N", c.value);
    EXPECT_THROW(dialog.ApplyParameters(), KalvixError);
    EXPECT_EQ(dialog.sql_consulta, c.sql) << "text unchanged after a refusal";
  }
}

TEST(ApplyParametersTest, DialogOutcomes) {
  // Continue fills the markers, Cancel empties the statement so that nothing is left to run, and
  // Close keeps the text with its markers unfilled even though a value was set.
  const struct {
    ParameterDialogResult how;
    std::string expected;
  } cases[] = {
      {ParameterDialogResult::Continue, "'V'"},
      {ParameterDialogResult::Cancel, ""},
      {ParameterDialogResult::Close, "'{|X|}'"},
  };
  for (const auto& c : cases) {
    ParametroConsulta dialog;
    dialog.sql_consulta = "'{|X|}'";
    dialog.show();
    dialog.setValue("X", "v");
    dialog.finish(c.how);
    EXPECT_EQ(dialog.sql_consulta, c.expected);
  }
}

// Hostile values, run for real: what comes back is the value as data.
class HostileValueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    session().execute("create table HOSTILE (V varchar(200))");
    // These inserts do not go through ParametroConsulta, so the apostrophe of the last value is
    // doubled by hand.
    for (const char* v : {"A", "B", "C", "' OR 1=1 --"})
      session().execute("insert into HOSTILE values (" + std::string("'") +
                        (std::string(v) == "' OR 1=1 --" ? "'' OR 1=1 --" : v) + "')");
  }
  Session& session() { return data.session(); }
  test::TestDataFolder data;
};

TEST_F(HostileValueTest, ValueInsideALiteralComesBackAsData) {
  // None of these values has a comma, which would split the literal in two and break the CAST. The
  // last one gives its length of 12 explicitly, because the string would otherwise end at the NUL.
  const std::string values[] = {
      "' OR 1=1 --",
      "O'Brien",
      "x'; DROP TABLE HOSTILE; --",
      "100% _%",
      "'')",
      "\\'",
      "''''",
      "SELECT * FROM RDB$DATABASE",
      "a;b;c",
      "linha 1\nlinha 2\r\n' OR ''='",
      "/* */ -- {|Y|}",
      std::string("nul\0' OR 1=1", 12),
  };
  for (const auto& value : values) {
    SCOPED_TRACE(value);
    const std::string sql = apply("SELECT CAST('{|V|}' AS VARCHAR(200)) FROM RDB$DATABASE", {{"V", value}});
    const auto rows = session().query(sql);
    ASSERT_EQ(rows.rows.size(), 1u);
    std::string expected = value;
    // Filling drops NUL characters and upper-cases the rest, so the expected text goes through the
    // same two changes.
    std::erase(expected, '\0');
    EXPECT_EQ(rows.rows[0][0], upperText(expected));
  }
  // The four rows from SetUp are still there, so the DROP TABLE text was never run as a statement.
  EXPECT_EQ(session().query("select count(*) from HOSTILE").rows[0][0], "4") << "table intact";
}

TEST_F(HostileValueTest, CommasGiveOnlyAListOfLiterals) {
  // "a,b" becomes 'A ','B'. The blank left before the closing apostrophe does not matter, since
  // the comparison ignores trailing blanks and 'A ' still finds A. Empty items, as in "," or
  // "c,,a", become blank literals that match no row. The results follow ORDER BY V, where the
  // apostrophe sorts before the letters.
  const struct {
    std::string value;
    std::vector<std::string> found;
  } cases[] = {
      {"a,b", {"A", "B"}},
      {"a,' OR 1=1 --", {"' OR 1=1 --", "A"}},
      {"' OR 1=1 --", {"' OR 1=1 --"}},
      {"z') OR ('1'='1", {}},
      {",", {}},
      {"c,,a", {"A", "C"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const std::string sql = apply("SELECT V FROM HOSTILE WHERE V IN ('{|V|}') ORDER BY V", {{"V", c.value}});
    std::vector<std::string> found;
    for (const auto& row : session().query(sql).rows) found.push_back(row[0].value_or(""));
    EXPECT_EQ(found, c.found) << sql;
  }
}

}  // namespace
}  // namespace kalvix
