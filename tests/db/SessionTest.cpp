/*
 * Checks how a session hands query results back: each value's kind and text form, and the typed
 * readers beside them. The second test sends every statement through run, which returns a null
 * cursor for a statement without rows and throws for one the engine rejects. Each test creates its
 * tables in a data folder of its own.
 */
#include <gtest/gtest.h>

#include "core/common/Error.h"
#include "tests/support/TestDataFolder.h"

namespace kalvix {
namespace {

TEST(Session, ValuesComeBackAsTextWithTheirKinds) {
  test::TestDataFolder data;
  Session& s = data.session();
  s.execute(
      "create table TYPES (I integer, BI bigint, N numeric(18,2), S numeric(9,4), D date, "
      "TS timestamp, V varchar(10), C char(4), DP double precision, B blob sub_type text)");
  // The values sit at awkward edges: 9007199254740993 is 2^53 + 1, which a double cannot hold,
  // -0.05 has its sign only before a zero, and 'ab' is blank-padded by char(4) yet expected back
  // as "ab".
  s.execute(
      "insert into TYPES values (-5, 9007199254740993, -0.05, 12.3456, '2024-02-29', "
      "'2024-02-29 23:59:58', 'Ação', 'ab', 0.5, 'texto longo')");
  auto cursor = s.openCursor("select * from TYPES");
  ASSERT_TRUE(cursor->next());
  const std::vector<std::pair<ColumnKind, std::string>> expected = {
      {ColumnKind::Integer, "-5"},          {ColumnKind::Integer, "9007199254740993"},
      {ColumnKind::Decimal, "-0.05"},       {ColumnKind::Decimal, "12.3456"},
      {ColumnKind::Date, "29/02/2024"},     {ColumnKind::Timestamp, "29/02/2024 23:59:58"},
      {ColumnKind::Text, "Ação"},           {ColumnKind::Text, "ab"},
      {ColumnKind::Float, "0.5"},           {ColumnKind::Blob, "texto longo"},
  };
  ASSERT_EQ(cursor->columns().size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(cursor->columns()[i].kind, expected[i].first) << i;
    EXPECT_EQ(cursor->text(i), expected[i].second) << i;
  }
  EXPECT_DOUBLE_EQ(cursor->number(2), -0.05);
  EXPECT_EQ(cursor->date(4).year, 2024);
  EXPECT_FALSE(cursor->next());
}

TEST(Session, RunTellsQueriesFromStatementsAndReportsEngineErrors) {
  test::TestDataFolder data;
  Session& s = data.session();
  EXPECT_EQ(s.run("create table R1 (A integer)"), nullptr);
  EXPECT_EQ(s.run("insert into R1 values (1)"), nullptr);
  auto cursor = s.run("select A from R1");
  ASSERT_NE(cursor, nullptr);
  ASSERT_TRUE(cursor->next());
  EXPECT_EQ(cursor->text(0), "1");
  cursor.reset();
  try {
    s.run("select nada from R1");
    FAIL();
  } catch (const KalvixError& e) {
    EXPECT_EQ(e.kind(), ErrorKind::Database);
    // Firebird folds unquoted names to upper case, so its message says NADA.
    EXPECT_NE(std::string(e.what()).find("NADA"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace kalvix
