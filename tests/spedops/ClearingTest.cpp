/*
 * Fills sample tables with one row per batch, runs the clearing functions on a real test database
 * and counts what is left. The tests go from the mapping of list index to table prefix, through
 * table matching and deletion by batch or by whole layout, to full runs that also empty the
 * working tables. The last one holds a layout through an import journal and expects clearing to be
 * refused until the journal object is gone. Rows and messages pile up in the fixture within a
 * test, so the order of fills, clears and counts matters.
 */
#include <gtest/gtest.h>

#include "core/common/Error.h"
#include "core/db/SqlText.h"
#include "core/maintenance/Clearing.h"
#include "core/maintenance/ImportJournal.h"
#include "tests/support/TestDataFolder.h"

namespace kalvix {
namespace {

using test::TestDataFolder;

// One row per batch in a few tables of several layouts, plus the working
// tables; every table used here has LOTE_IMPORT as its first column.
const std::vector<std::string> kSampleTables = {
    "EFD_0000", "EFD_C100",   "EPC_0000",       "ECD_0000",        "ECF_0000",
    "NFE_CABECALHO",          "CTE_CABECALHO",  "SINTEGRA_50",     "TB_LANC_A",
    "TB_LANC_B",              "TB_MEM_CALC_PC",
};

class ClearingTest : public ::testing::Test {
 protected:
  // Adds to what the tables already hold; a second call with the same batches doubles the counts
  // unless the rows were deleted in between.
  void fill(const std::vector<int>& batches) {
    for (const auto& table : kSampleTables)
      for (int batch : batches)
        data.session().execute("insert into " + table + " (LOTE_IMPORT) values (" +
                               std::to_string(batch) + ")");
  }
  // Dereferencing the scalar relies on count(*) giving one row even for an empty table.
  std::int64_t count(const std::string& table, const std::string& where = {}) {
    return std::stoll(*data.session().scalar("select count(*) from " + table +
                                             (where.empty() ? "" : " where " + where)));
  }

  // GoogleTest builds a new fixture for each test, so rows and created tables don't carry over to
  // the next one.
  TestDataFolder data;
};

TEST(ClearingLayouts, PrefixOfEachListEntry) {
  // Indexes 0, 8 and -1 name no layout and hand back the second argument. Some prefixes end in an
  // underscore and others don't, which decides what they match as substrings.
  const std::vector<std::pair<int, std::string>> cases = {
      {0, "kept"},     {1, "NFE_"}, {2, "ECD"},  {3, "EFD"},  {4, "EPC"},
      {5, "ECF"},      {6, "CTE_"}, {7, "SINTEGRA"}, {8, "kept"}, {-1, "kept"},
  };
  for (const auto& [index, prefix] : cases) EXPECT_EQ(retTptable(index, "kept"), prefix) << index;
  // Eight captions cover indexes 0 to 7, so 8 above is the first one past the end.
  ASSERT_EQ(clearingLayoutCaptions().size(), 8u);
  EXPECT_EQ(clearingLayoutCaptions()[4], "EFD-Contribuições");
}

TEST_F(ClearingTest, TablesMatchByCaseSensitiveSubstring) {
  // XEFDY has EFD in the middle, which a match on the start of the name would miss; NFE lacks the
  // underscore of "NFE_" and must stay out.
  data.session().execute("create table XEFDY (LOTE_IMPORT integer)");
  data.session().execute("create table NFE (LOTE_IMPORT integer)");
  const auto efd = layoutTables(data.module(), "EFD");
  EXPECT_NE(std::find(efd.begin(), efd.end(), "XEFDY"), efd.end());
  EXPECT_NE(std::find(efd.begin(), efd.end(), "EFD_C100"), efd.end());
  EXPECT_EQ(std::find(efd.begin(), efd.end(), "EPC_0000"), efd.end());
  const auto nfe = layoutTables(data.module(), "NFE_");
  EXPECT_EQ(std::find(nfe.begin(), nfe.end(), "NFE"), nfe.end());
  EXPECT_NE(std::find(nfe.begin(), nfe.end(), "NFE_PRODUTOS"), nfe.end());
  EXPECT_TRUE(layoutTables(data.module(), "efd").empty());
  // Every name contains the empty string, so an empty prefix is refused instead of matching all
  // tables.
  EXPECT_THROW(layoutTables(data.module(), ""), KalvixError);
}

TEST_F(ClearingTest, ByBatchLeavesOtherBatchesAndLayouts) {
  fill({1, 2, 3});
  // With false as third argument no message is sent; the call with true below sends exactly one.
  clearLayout(data.module(), "EFD_", false, "1");
  EXPECT_EQ(count("EFD_0000"), 2);
  EXPECT_EQ(count("EFD_C100", "LOTE_IMPORT = 1"), 0);
  EXPECT_EQ(count("EFD_C100"), 2);
  EXPECT_EQ(count("EPC_0000"), 3);
  EXPECT_TRUE(data.messages().messages.empty());

  // A leading plus sign is accepted: "+2" deletes batch 2 and leaves batches 1 and 3.
  clearLayout(data.module(), "ECD_", true, "+2");
  EXPECT_EQ(count("ECD_0000"), 2);
  EXPECT_EQ(count("ECD_0000", "LOTE_IMPORT = 2"), 0);
  EXPECT_EQ(data.messages().messages, std::vector<std::string>{kClearingDone});
}

TEST_F(ClearingTest, WholeLayoutWithBatchZero) {
  fill({1, 2});
  // Without a batch argument the whole layout goes, just as with "0" on the next line.
  clearLayout(data.module(), "EPC_");
  clearLayout(data.module(), "SINTEGRA", false, "0");
  EXPECT_EQ(count("EPC_0000"), 0);
  EXPECT_EQ(count("SINTEGRA_50"), 0);
  EXPECT_EQ(count("EFD_0000"), 2);
}

TEST_F(ClearingTest, BatchThatIsNotAWholeNumberIsRefusedBeforeAnyDelete) {
  // Batch 1 exists so that reading only the leading 1 of "1.5" would delete a row and show in the
  // counts.
  fill({1});
  for (const char* bad : {"1 or 1=1", "1.5", "", "abc", "1;delete from EPC_0000",
                          "99999999999999999999999"}) {
    EXPECT_THROW(clearLayout(data.module(), "EFD_", false, bad), KalvixError) << bad;
  }
  EXPECT_EQ(count("EFD_0000"), 1);
  EXPECT_EQ(count("EPC_0000"), 1);
}

struct RunCase {
  const char* name;
  bool clearAll;
  int index;
  std::vector<std::string> emptied;  // besides the working tables
};

TEST_F(ClearingTest, ClearingRunEmptiesWorkingTablesAndTheChosenLayouts) {
  // Index 0 counts only when all layouts are not asked for: alone it chooses none, and just the
  // working tables are emptied.
  const std::vector<RunCase> cases = {
      {"all layouts", true, 0,
       {"EFD_0000", "EFD_C100", "EPC_0000", "ECD_0000", "ECF_0000", "NFE_CABECALHO",
        "CTE_CABECALHO", "SINTEGRA_50"}},
      {"Sintegra only", false, 7, {"SINTEGRA_50"}},
      {"placeholder", false, 0, {}},
      {"EFD", false, 3, {"EFD_0000", "EFD_C100"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one database, so leftovers from the case before would push the expected
    // count above 2.
    for (const auto& table : kSampleTables) data.session().execute("delete from " + table);
    fill({1, 2});
    RecordingMessages messages;
    runClearing(data.module(), c.clearAll, c.index, messages);
    EXPECT_EQ(messages.messages, std::vector<std::string>{kClearingDone});
    for (const auto& table : kSampleTables) {
      const bool working = std::find(workingTables().begin(), workingTables().end(), table) !=
                           workingTables().end();
      const bool chosen = std::find(c.emptied.begin(), c.emptied.end(), table) != c.emptied.end();
      EXPECT_EQ(count(table), working || chosen ? 0 : 2) << table;
    }
  }
}

// An import of a layout running on the database (here its journal holding
// the layout, as an import does from its start to its end) is storing rows a
// deletion would take from under it: every way of clearing that layout is
// refused with nothing deleted, the other layouts clear, and once the
// import ends the layout clears too.
TEST_F(ClearingTest, ALayoutAnImportHoldsIsNotClearedUntilTheImportEnds) {
  // The journal is given "ECD_" while the list index yields "ECD", so the hold has to be
  // recognised under both spellings.
  const std::vector<std::pair<int, std::string>> cases = {
      {1, "NFE_"}, {2, "ECD_"}, {3, "EFD_"}, {4, "EPC_"}, {5, "ECF_"}, {6, "CTE_"}, {7, "SINTEGRA"}};
  // Indexed by list position; slot 0 is blank because that entry has no layout.
  const std::vector<std::string> headers = {"", "NFE_CABECALHO", "ECD_0000", "EFD_0000", "EPC_0000",
                                            "ECF_0000", "CTE_CABECALHO", "SINTEGRA_50"};
  for (const auto& [index, journalLayout] : cases) {
    SCOPED_TRACE(journalLayout);
    fill({1, 2});
    const std::string prefix = retTptable(index);
    const std::string header = headers[static_cast<std::size_t>(index)];
    {
      ImportJournal running(data.module(), journalLayout);
      running.holdLayout();
      for (const std::string& batch : {"0", "2"}) {
        try {
          clearLayout(data.module(), prefix, false, batch);
          ADD_FAILURE() << "cleared while an import ran";
        } catch (const KalvixError& e) {
          EXPECT_NE(e.message().find("está em andamento neste banco de dados: nada foi apagado"), std::string::npos)
              << e.message();
        }
      }
      // Refused before anything of the run is deleted, the working tables
      // and the layouts before it included.
      EXPECT_THROW(runClearing(data.module(), true, 0, data.module().messages()), KalvixError);
      EXPECT_THROW(runClearing(data.module(), false, index, data.module().messages()), KalvixError);
      // Must come before the other layout is cleared below, while every table still has both rows.
      for (const auto& table : kSampleTables) EXPECT_EQ(count(table), 2) << table;
      // Another layout is no import's: it clears.
      const int other = index == 3 ? 4 : 3;
      clearLayout(data.module(), retTptable(other), false, "0");
      EXPECT_EQ(count(headers[static_cast<std::size_t>(other)]), 0);
    }
    // The journal's scope has ended, so batch 2 can go and batch 1 remains.
    clearLayout(data.module(), prefix, false, "2");
    EXPECT_EQ(count(header), 1);
    // Also empties the sample tables for the next pass, whose fill then gives two rows each again.
    runClearing(data.module(), true, 0, data.module().messages());
    EXPECT_EQ(count(header), 0);
  }
}

}  // namespace
}  // namespace kalvix
