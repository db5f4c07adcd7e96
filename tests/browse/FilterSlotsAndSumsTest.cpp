/*
 * Checks how a browsed table is filtered and added up: the slots that hold the filters, exact
 * decimal sums, the sums shown for a tab, and the blocks found for a layout. The slot, number and
 * layout tests need no database, while the SumsTest fixture creates two small tables and opens
 * tabs on them. Order matters there: filters go into the FilterTable, the tab opens a statement
 * built from them, the rows are waited for, and only then are counts or sums read.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/browse/BrowseTab.h"
#include "core/browse/ExactSum.h"
#include "core/browse/FilteredSql.h"
#include "core/browse/Layouts.h"
#include "core/browse/Sums.h"
#include "core/browse/TableColumns.h"
#include "tests/support/TestDataFolder.h"

namespace kalvix {
namespace {

// A filter is identified by table and column together. set() returns its slot, counted from 1, or
// no value when every slot is taken.
TEST(FilterSlots, ReplaceOnTheSameColumnLowestFreeSlotAndNothingWhenFull) {
  FilterTable filters;
  EXPECT_EQ(filters.set({"T", "A", "1", FilterKind::EqualTo}), 1u);
  EXPECT_EQ(filters.set({"T", "B", "2", FilterKind::EqualTo}), 2u);
  EXPECT_EQ(filters.set({"U", "A", "3", FilterKind::EqualTo}), 3u);  // another table's column
  // The same column again: its slot, new value and kind.
  EXPECT_EQ(filters.set({"T", "A", "9", FilterKind::Contains}), 1u);
  EXPECT_EQ(filters.find("T", "A")->value, "9");
  // The title shows the kind of filter: a star for Contains, an equals sign for EqualTo, and the
  // bare name without a filter.
  EXPECT_EQ(markedTitle("A", filters.find("T", "A")), "A * 9");
  EXPECT_EQ(markedTitle("B", filters.find("T", "B")), "B = 2");
  EXPECT_EQ(markedTitle("C", filters.find("T", "C")), "C");
  // A freed slot is the lowest free one.
  EXPECT_TRUE(filters.clear("T", "B"));
  EXPECT_FALSE(filters.clear("T", "B"));
  EXPECT_EQ(filters.set({"T", "C", "4", FilterKind::EqualTo}), 2u);
  EXPECT_EQ(filters.set({"T", "D", "5", FilterKind::EqualTo}), 4u);

  // Four slots are taken here, so the loop adds F4 to F299 and fills all 300. used() is read once,
  // before the loop adds anything.
  for (std::size_t i = filters.used(); i < FilterTable::kSlots; ++i) {
    std::string field = "F";
    field += std::to_string(i);
    ASSERT_TRUE(filters.set({"V", field, "x", FilterKind::EqualTo}));
  }
  EXPECT_EQ(filters.used(), 300u);
  // Full: a new column is not stored; a filtered column can still change.
  EXPECT_EQ(filters.set({"T", "E", "6", FilterKind::EqualTo}), std::nullopt);
  EXPECT_EQ(filters.find("T", "E"), nullptr);
  EXPECT_EQ(filters.set({"T", "D", "7", FilterKind::EqualTo}), 4u);
  // A, C and D remain for table T: B was cleared and E was refused.
  EXPECT_EQ(filters.of("T").size(), 3u);
}

TEST(ExactSum, AddsFixedPointAndShowsTwoDecimals) {
  // A value is its units divided by ten to the power of its scale, so 1234567891 with scale 3 is
  // 1234567.891. The shown text is rounded to two decimals, while the exact text keeps every
  // digit.
  struct Case {
    std::vector<std::pair<std::int64_t, int>> values;  // units, scale
    const char* shown;
    const char* exact;
  };
  // In the mixed case 1 + 2.5 - 0.125 gives 3.375, shown as 3,38. A sum of -0.004 rounds to zero
  // and loses its minus sign. Twice INT64_MAX does not fit in 64 bits, so the running total has to
  // be wider than its inputs.
  const std::vector<Case> cases = {
      {{}, "0,00", "0"},
      {{{-7, 2}}, "-0,07", "-0.07"},
      {{{1234567891, 3}}, "1.234.567,89", "1234567.891"},
      {{{5, 3}}, "0,01", "0.005"},      // half away from zero
      {{{-5, 3}}, "-0,01", "-0.005"},
      {{{-4, 3}}, "0,00", "-0.004"},
      {{{1, 0}, {25, 1}, {-125, 3}}, "3,38", "3.375"},  // scales mixed
      {{{INT64_MAX, 2}, {INT64_MAX, 2}}, "184.467.440.737.095.516,14", "184467440737095516.14"},
      // Where a double loses the cents: 90,071,992,547,409.93 plus three cents.
      {{{9007199254740993, 2}, {1, 2}, {1, 2}, {1, 2}}, "90.071.992.547.409,96", "90071992547409.96"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    ExactSum sum;
    for (const auto& [units, scale] : c.values) sum.add(units, scale);
    EXPECT_EQ(sum.formatted(), c.shown);
    EXPECT_EQ(sum.exact(), c.exact);
  }
  ExactSum floats;
  // Ten times 0.1 added as plain doubles gives slightly less than 1. The exact result requires
  // each value to be taken as the decimal 0.1.
  for (int i = 0; i < 10; ++i) floats.addFloat(0.1);
  EXPECT_EQ(floats.exact(), "1");
}

class SumsTest : public ::testing::Test {
 protected:
  // Column N adds up to 90071992547409.93 + 3 * 0.01 = 90071992547409.96, and Q to 1.005 + 3 *
  // 0.001 = 1.008, shown as 1,01. Row 5 has NULL in both, which must add nothing. The tests pick
  // columns by position: 0 is ID, 1 is N, 2 is V, 3 is Q and 4 is D.
  void SetUp() override {
    Session& s = data.session();
    s.execute("create table SM (ID integer, N numeric(18,2), V varchar(10), Q numeric(18,3), D date)");
    s.execute("create table SM2 (ID integer, N numeric(18,2))");
    s.execute("insert into SM values (1, 90071992547409.93, 'A', 1.005, date '2024-01-01')");
    for (int id = 2; id <= 4; ++id)
      s.execute("insert into SM values (" + std::to_string(id) + ", 0.01, 'B', 0.001, null)");
    s.execute("insert into SM values (5, null, 'A', null, null)");
    s.execute("insert into SM2 values (1, 1.10)");
    columns = tableColumns(s, "SM");
  }

  test::TestDataFolder data;
  std::vector<ColumnInfo> columns;
};

TEST_F(SumsTest, DatabaseAndFetchedSumsAreExactWithTheTabsFilters) {
  struct Case {
    std::vector<Filter> filters;
    bool fetchAll;
    std::size_t packetRows;
    const char* n;
    const char* q;
  };
  // The filter "b" keeps rows 2 to 4: N gives 0.03 and Q gives 0.003, shown as 0,00. A packet of
  // 100000 takes in all five rows, so both fetch modes must agree. A packet of 2 covers rows 1 and
  // 2 only: 90071992547409.93 + 0.01 ends in 94 cents, and Q is 1.006.
  const std::vector<Case> cases = {
      {{}, true, 100000, "90.071.992.547.409,96", "1,01"},
      {{}, false, 100000, "90.071.992.547.409,96", "1,01"},
      {{{"SM", "V", "b", FilterKind::EqualTo}}, true, 100000, "0,03", "0,00"},
      {{{"SM", "V", "b", FilterKind::EqualTo}}, false, 100000, "0,03", "0,00"},
      {{{"SM", "V", "' OR 1=1 --", FilterKind::Contains}}, true, 100000, "0,00", "0,00"},
      {{{"SM", "ID", "5", FilterKind::EqualTo}}, true, 100000, "0,00", "0,00"},  // only NULLs
      // Without every row fetched, the sums cover the rows fetched: the first two.
      {{}, false, 2, "90.071.992.547.409,94", "1,01"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.filters.size() << " filtro(s), todos " << c.fetchAll << ", pacote "
                                    << c.packetRows);
    FilterTable filters;
    for (const auto& filter : c.filters) filters.set(filter);
    BrowseTab tab(data.session(), "SM", {.packetRows = c.packetRows, .fetchAll = c.fetchAll});
    // The sort makes the packet of two rows predictable: without it the database could deliver any
    // two.
    tab.openStatement(BuildFilteredSQL("SM", columns, filters) + " order by ID");
    // The sums can depend on what the tab has fetched, so the fetch must be finished before
    // CalcSums.
    tab.waitFetched({});
    SumList sums;
    EXPECT_TRUE(sums.add("SM", columns[1]));
    EXPECT_TRUE(sums.add("SM", columns[3]));
    EXPECT_FALSE(sums.add("SM", columns[1]));  // already summed: one row
    CalcSums(data.session(), tab, filters, sums);
    ASSERT_EQ(sums.rows().size(), 2u);
    EXPECT_EQ(sums.rows()[0].column, "N");
    EXPECT_EQ(sums.rows()[0].value, c.n);
    EXPECT_EQ(sums.rows()[1].value, c.q);
  }
}

TEST_F(SumsTest, OnlyNumberColumnsAreSummedAndAClosedTabLosesOnlyItsSums) {
  SumList sums;
  for (const std::size_t text : {2u, 4u}) {  // a text and a date column
    try {
      sums.add("SM", columns[text]);
      // Reached only when add() did not throw, so a column accepted by mistake is reported by
      // name.
      ADD_FAILURE() << columns[text].name;
    } catch (const KalvixError& e) {
      EXPECT_EQ(e.message(), kCannotSumMessage);
    }
  }
  // A refused column must not leave an empty row in the list.
  EXPECT_TRUE(sums.empty());
  const auto other = tableColumns(data.session(), "SM2");
  // SM2 is added first on purpose: the list is ordered by table, so its row still ends up last, at
  // index 2.
  sums.add("SM2", other[1]);
  sums.add("SM", columns[1]);
  sums.add("SM", columns[0]);
  // Kept in the order of the tables.
  EXPECT_EQ(sums.rows()[0].table, "SM");
  EXPECT_EQ(sums.rows()[2].table, "SM2");
  BrowseTab tab(data.session(), "SM2");
  tab.open();
  tab.waitFetched({});
  CalcSums(data.session(), tab, FilterTable{}, sums);
  EXPECT_EQ(sums.rows()[2].value, "1,10");
  sums.removeTable("SM");
  ASSERT_EQ(sums.rows().size(), 1u);
  EXPECT_EQ(sums.rows()[0].table, "SM2");
  EXPECT_TRUE(sums.remove("SM2", "N"));
  EXPECT_TRUE(sums.empty());
}

TEST_F(SumsTest, FiltersOutliveTheirTab) {
  FilterTable filters;
  filters.set({"SM", "V", "A", FilterKind::EqualTo});
  {
    BrowseTab tab(data.session(), "SM");
    tab.refresh(filters);
    tab.waitFetched({});
    // Rows 1 and 5 have 'A' in V.
    EXPECT_EQ(tab.fetchedRows(), 2);
  }
  // The tab closed; opened again it starts unfiltered, and its next
  // filter brings the stored one back with it.
  BrowseTab tab(data.session(), "SM");
  tab.open();
  tab.waitFetched({});
  EXPECT_EQ(tab.fetchedRows(), 5);
  filters.set({"SM", "ID", "5", FilterKind::EqualTo});
  tab.refresh(filters);
  tab.waitFetched({});
  // Row 5 meets both filters, V = 'A' and ID = 5.
  EXPECT_EQ(tab.fetchedRows(), 1);
}

TEST_F(SumsTest, AFilterCommandOnAFullTableChangesNothing) {
  FilterTable filters;
  BrowseTab tab(data.session(), "SM");
  tab.open();
  // The column is given in lower case, and the value matches rows 2 to 4.
  EXPECT_TRUE(applyFilter(tab, filters, {"", "v", "b", FilterKind::EqualTo}));
  tab.waitFetched({});
  EXPECT_EQ(tab.fetchedRows(), 3);
  // N is a number column, so "x" is refused. The refused filter must not stay stored, or the plain
  // statement expected at the end could not come back.
  EXPECT_THROW(applyFilter(tab, filters, {"", "N", "x", FilterKind::EqualTo}), KalvixError);
  // Takes the remaining slots under another table's name, so the table is full while SM itself has
  // only its filter on V.
  for (std::size_t i = filters.used(); i < FilterTable::kSlots; ++i) {
    std::string field = "F";
    field += std::to_string(i);
    filters.set({"OTHER", field, "x", FilterKind::EqualTo});
  }
  const std::string before = tab.sql();
  // A full table is reported by the return value, not by an exception, and the tab keeps its
  // statement.
  EXPECT_FALSE(applyFilter(tab, filters, {"", "ID", "2", FilterKind::EqualTo}));
  EXPECT_EQ(tab.sql(), before);
  EXPECT_EQ(filters.find("SM", "ID"), nullptr);
  EXPECT_TRUE(clearFilter(tab, filters, "V"));
  EXPECT_FALSE(clearFilter(tab, filters, "V"));
  // With V cleared, SM has no filter left. The many filters of the other table do not reach its
  // statement.
  EXPECT_EQ(tab.sql(), "select * from SM");
}

TEST(Layouts, CodesAndBlocksFromTheTableList) {
  // The lookup goes from the displayed layout name to its code; a code is not itself accepted as a
  // name.
  EXPECT_EQ(TipoLayout("SPED Fiscal"), "EFD");
  EXPECT_EQ(TipoLayout("DI - Declaração de Importação"), "DI");
  EXPECT_EQ(TipoLayout("EFD"), "");
  EXPECT_EQ(browseLayouts().size(), 10u);
  const std::vector<std::string> tables = {"CTE_CABECALHO", "EFD_0000", "EFD_C100", "EPC_C100", "NFE_CABECALHO",
                                           "NFE_PRODUTOS", "XNFE_LISTA"};
  std::vector<std::string> names, real;
  for (const auto& block : blockList(tables, "NFE")) {
    names.push_back(block.name);
    real.push_back(block.table);
  }
  // A name holding the code anywhere counts, and opens as itself.
  EXPECT_EQ(names, (std::vector<std::string>{"CABECALHO", "PRODUTOS", "LISTA"}));
  EXPECT_EQ(real.back(), "XNFE_LISTA");
  // EFD_0000 and EFD_C100 count; EPC_C100 shares a block name but does not hold the code.
  EXPECT_EQ(blockList(tables, "EFD").size(), 2u);
  EXPECT_TRUE(blockList(tables, "").empty());
}

}  // namespace
}  // namespace kalvix
