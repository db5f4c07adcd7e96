/*
 * Loads small bar-separated files into database tables and compares the stored rows, the counters
 * and the errors with what is expected. The format and bad-value rules are held in case tables
 * that share table T4 from the fixture; the index test builds its own indexed table. For a bad
 * value both sides are checked: the error must point at the exact place, and the table must hold
 * nothing from that file.
 */
#include <gtest/gtest.h>

#include "core/common/Error.h"
#include "core/db/BulkLoader.h"
#include "tests/support/TestDataFolder.h"

namespace kalvix {
namespace {

using test::TestDataFolder;

class BulkLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    data.session().execute(
        "create table T4 (A integer, B varchar(20), C numeric(18,2), D date)");
  }
  // Ordering by A makes row i line up with case i, because the format cases number their first
  // field upward from 1.
  QueryResult rows() { return data.session().query("select A, B, C, D from T4 order by A"); }

  TestDataFolder data;
};

struct FormatCase {
  const char* name;
  std::string line;
  // Columns A to D as the query returns them, with nullopt for NULL. Numbers come back at the
  // column's scale, so 0 in the file reads as 0.00.
  std::vector<std::optional<std::string>> expected;
};

// 1.005 must be rounded as a decimal, to 1.01; a binary double lies slightly below 1.005 and would
// give 1.00. The raw byte C3 in the file is a WIN1252 letter, which the query returns as the UTF-8
// pair C3 83.
TEST_F(BulkLoaderTest, StagingLineFormat) {
  const std::vector<FormatCase> cases = {
      {"trailing bar adds nothing", "1|x|12.50|31/12/2020|", {"1", "x", "12.50", "31/12/2020"}},
      {"short line pads with NULL", "2|y", {"2", "y", std::nullopt, std::nullopt}},
      {"blanks and quotes kept", "3|  \"A\" |0|", {"3", "  \"A\" ", "0.00", std::nullopt}},
      {"empty text is NULL", "4||-7.5|01/02/2003", {"4", std::nullopt, "-7.50", "01/02/2003"}},
      {"decimals rounded to scale", "5|r|1.005", {"5", "r", "1.01", std::nullopt}},
      {"surplus fields dropped", "6|s|1|02/03/2004|extra|more", {"6", "s", "1.00", "02/03/2004"}},
      {"WIN1252 bytes pass", "7|S\xC3O JO\xC3O|", {"7", "S\xC3\x83O JO\xC3\x83O", std::nullopt, std::nullopt}},
  };
  std::string file;
  for (const auto& c : cases) file += c.line + "\r\n";
  const auto path = data.writeFile("t4.txt", file);

  const LoadResult result = BulkLoader(data.session()).loadFile(path, "T4");
  EXPECT_EQ(result.rows, static_cast<std::int64_t>(cases.size()));
  // Counts lines, not fields: case 6 has two fields too many and adds one.
  EXPECT_EQ(result.surplusLines, 1);

  const auto loaded = rows();
  ASSERT_EQ(loaded.rows.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(loaded.rows[i], cases[i].expected) << cases[i].name;
}

// A missing file is not an error here: the load returns normally with zero rows.
TEST_F(BulkLoaderTest, MissingFileLoadsNothing) {
  EXPECT_EQ(BulkLoader(data.session()).loadFile(data.dir() / "none.txt", "T4").rows, 0);
}

struct BadValueCase {
  const char* name;
  std::string badLine;
  const char* column;
};

TEST_F(BulkLoaderTest, BadValueNamesFileLineAndColumnAndLeavesNothingOfTheFile) {
  const std::vector<BadValueCase> cases = {
      {"letter in integer", "9x|b|1|01/01/2001", "A"},
      {"letter in numeric", "10|b|1x|01/01/2001", "C"},
      {"impossible date", "11|b|1|31/02/2001", "D"},
      {"ISO date", "12|b|1|2001-01-01", "D"},
      {"text too long", "13|" + std::string(21, 'z') + "|1|", "B"},
  };
  int kept = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts from an empty table, so rows left by one case cannot fail the next.
    data.session().execute("delete from T4");
    const auto path = data.writeFile("bad.txt", "1|a|1|01/01/2001\r\n2|a|2|\r\n" + c.badLine +
                                                    "\r\n3|c|3|\r\n");
    try {
      BulkLoader(data.session()).loadFile(path, "T4");
      // ADD_FAILURE does not leave the test, so the row count below is still checked.
      ADD_FAILURE() << "no error";
    } catch (const KalvixError& e) {
      EXPECT_EQ(e.where().line, 3);
      EXPECT_EQ(e.where().column, c.column);
      EXPECT_EQ(e.where().file, path.string());
    }
    kept = static_cast<int>(rows().rows.size());
    EXPECT_EQ(kept, 0) << "a file loads whole or not at all";
  }
}

TEST_F(BulkLoaderTest, MissingTableGivesTheEngineMessage) {
  const auto path = data.writeFile("x.txt", "1|2\r\n");
  try {
    BulkLoader(data.session()).loadFile(path, "NO_SUCH_TABLE");
    FAIL() << "no error";
  } catch (const KalvixError& e) {
    EXPECT_NE(std::string(e.what()).find("NO_SUCH_TABLE"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace kalvix

namespace kalvix {
namespace {

// Big loads switch the plain indexes off and rebuild them: whatever the
// outcome, every index must be active again and the rows all there.
TEST(BulkLoaderIndexes, DeferredIndexesComeBackActiveAfterSuccessAndFailure) {
  test::TestDataFolder data;
  Session& s = data.session();
  s.execute("create table TI (A integer, B varchar(10))");
  s.execute("create index IX_TI_A on TI (A)");
  const auto activeIndexes = [&] {
    return s.scalar(
        "select count(*) from rdb$indices where rdb$relation_name = 'TI' "
        "and coalesce(rdb$index_inactive, 0) = 0");
  };
  std::string good, bad;
  for (int i = 0; i < 300; ++i) good += std::to_string(i) + "|x\r\n";
  bad = good + "oops|x\r\n";
  LoadOptions options;
  // With 300 and 301 lines, both files are well past this threshold.
  options.deferIndexesFromRows = 100;

  EXPECT_EQ(BulkLoader(s).loadFile(data.writeFile("good.txt", good), "TI", options).rows, 300);
  EXPECT_EQ(activeIndexes(), "1");
  EXPECT_THROW(BulkLoader(s).loadFile(data.writeFile("bad.txt", bad), "TI", options), KalvixError);
  EXPECT_EQ(activeIndexes(), "1");
  // The last good key must still be found after the failed load. The total of 300 then shows that
  // only the second file's rows were undone, not those of the first.
  EXPECT_EQ(s.scalar("select count(*) from TI where A = 299"), "1");
  EXPECT_EQ(s.scalar("select count(*) from TI"), "300");
}

}  // namespace
}  // namespace kalvix
