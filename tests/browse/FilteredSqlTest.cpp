#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/browse/BrowseTab.h"
#include "core/browse/FilteredSql.h"
#include "core/browse/TableColumns.h"
#include "tests/support/TestDataFolder.h"

namespace kalvix {
namespace {

// Rows whose text holds what hostile filter values hold, so that a value
// that filters as text finds exactly its row and one that leaked into the
// statement finds more (or fails).
class FilteredSqlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Session& s = data.session();
    s.execute("create table BR (ID integer, N numeric(18,2), V varchar(40), D date, S smallint, B bigint)");
    const std::vector<std::string> rows = {
        "1, 12.50, 'PARAFUSO', date '2024-01-31', 5, 10",
        "2, -0.07, 'Ação Çedilha', date '2024-02-01', 7, 20",
        "3, 0, 'D''ÁGUA', null, null, 30",
        "4, 100, 'x'' OR 1=1 --', null, 1, 40",
        "5, 1, '50% OFF', null, 2, 50",
        "6, 2, 'A_B', null, 3, 60",
        "7, 3, 'AXB', null, 4, 70",
        "8, 4, 'a;drop table BR', null, 5, 80",
        "9, 5, 'C:\\PASTA', null, 6, 90",
        "10, 6, null, null, null, null",
        "11, 7, 'parafuso longo', null, 8, 120",
    };
    for (const auto& row : rows) s.execute("insert into BR values (" + row + ")");
    columns = tableColumns(s, "BR");
  }

  std::vector<int> ids(const std::string& sql) {
    std::vector<int> found;
    auto cursor = data.session().openCursor(sql + " order by ID");
    while (cursor->next()) found.push_back(static_cast<int>(cursor->integer(0)));
    return found;
  }

  test::TestDataFolder data;
  std::vector<ColumnInfo> columns;
};

TEST_F(FilteredSqlTest, StatementTextFollowsTheGridOrder) {
  FilterTable filters;
  EXPECT_EQ(BuildFilteredSQL("BR", columns, filters), "select * from BR");
  // Stored in another order than the grid's: the conditions come in the
  // grid's order, the first after WHERE, the next after AND.
  filters.set({"BR", "V", "d'á", FilterKind::Contains});
  filters.set({"BR", "N", "12,50", FilterKind::EqualTo});
  filters.set({"OTHER", "ID", "1", FilterKind::EqualTo});
  EXPECT_EQ(BuildFilteredSQL("BR", columns, filters),
            "select * from BR where N in (12.5) and upper(V) like '%D''Á%'");
  filters.set({"BR", "V", "50%", FilterKind::Contains});
  filters.set({"BR", "D", "2024-01-31", FilterKind::EqualTo});
  EXPECT_EQ(BuildFilteredSQL("BR", columns, filters),
            "select * from BR where N in (12.5) and upper(V) like '%50\\%%' escape '\\' and "
            "upper(D) in ('2024-01-31')");
}

TEST_F(FilteredSqlTest, ValuesFilterAsTextAndFindExactlyTheirRows) {
  struct Case {
    const char* column;
    FilterKind kind;
    std::string value;
    std::vector<int> expected;
  };
  const auto C = FilterKind::Contains;
  const auto I = FilterKind::EqualTo;
  const std::vector<Case> cases = {
      {"V", C, "parafuso", {1, 11}},          // upper-cased on both sides
      {"V", I, "parafuso", {1}},
      {"V", C, "ção çe", {2}},                // accented letters upper-cased as the engine does
      {"V", C, "d'água", {3}},                // an apostrophe finds its row
      {"V", I, "x' OR 1=1 --", {4}},          // the classic: only the row that holds it
      {"V", C, "' OR 1=1 --", {4}},
      {"V", I, "' OR '1'='1", {}},
      {"V", C, "%", {5}},                     // wildcards are characters
      {"V", C, "_", {6}},
      {"V", C, "A_B", {6}},
      {"V", C, ";", {8}},
      {"V", C, "; drop table BR; --", {}},
      {"V", C, "\\", {9}},
      {"V", C, "C:\\PASTA", {9}},
      {"V", C, std::string(5000, 'A'), {}},  // longer than the column: no row, no failure
      {"V", C, std::string(40000, '\''), {}},
      {"V", C, "中文", {}},                    // not in the database's character set
      {"V", C, "PARAFUSO\xff", {}},          // not UTF-8
      {"V", I, "PARAFUSO\nA_B", {1, 6}},     // one item per line
      {"V", I, "PARAFUSO\r\n", {1}},
      {"N", I, "12,50", {1}},                 // decimal comma or point, as a number
      {"N", I, "12.5", {1}},
      {"N", I, "-0,07", {2}},
      {"N", I, " 100 ", {4}},
      {"N", I, "99999999999999999999999", {}},  // more digits than any column holds
      {"N", C, "12.5", {1}},                  // contains over the number's own text ("12.50")
      {"N", C, "-0.0", {2}},
      {"ID", C, "1", {1, 10, 11}},
      {"B", I, "120", {11}},
      {"S", I, "5", {1, 8}},
      {"D", I, "2024-01-31", {1}},
      {"D", C, "-02-", {2}},
  };
  const int before = std::stoi(*data.session().scalar("select count(*) from BR"));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.column) + (c.kind == C ? " contém " : " igual ") + c.value.substr(0, 40));
    FilterTable filters;
    filters.set({"BR", c.column, c.value, c.kind});
    const std::string sql = BuildFilteredSQL("BR", columns, filters);
    EXPECT_EQ(ids(sql), c.expected) << sql.substr(0, 200);
  }
  // Nothing changed.
  EXPECT_EQ(std::stoi(*data.session().scalar("select count(*) from BR")), before);
  EXPECT_EQ(*data.session().scalar("select V from BR where ID = 8"), "a;drop table BR");
}

TEST_F(FilteredSqlTest, TwoFiltersCombineWithAnd) {
  FilterTable filters;
  filters.set({"BR", "V", "PARAFUSO", FilterKind::Contains});
  filters.set({"BR", "B", "120", FilterKind::EqualTo});
  EXPECT_EQ(ids(BuildFilteredSQL("BR", columns, filters)), std::vector<int>{11});
  // Filtering a filtered column again replaces its filter.
  filters.set({"BR", "B", "10", FilterKind::EqualTo});
  EXPECT_EQ(ids(BuildFilteredSQL("BR", columns, filters)), std::vector<int>{1});
  filters.clear("BR", "B");
  EXPECT_EQ(ids(BuildFilteredSQL("BR", columns, filters)), (std::vector<int>{1, 11}));
}

TEST_F(FilteredSqlTest, NumberColumnRefusesATextValue) {
  for (const char* value : {"abc", "1,2.3", "12,5\nx", "1e5", ""}) {
    SCOPED_TRACE(value);
    const Filter filter{"BR", "N", value, FilterKind::EqualTo};
    if (std::string(value).empty()) {
      EXPECT_NO_THROW(checkFilter(columns[1], filter));  // no line: no row
      continue;
    }
    try {
      checkFilter(columns[1], filter);
      ADD_FAILURE() << "accepted";
    } catch (const KalvixError& e) {
      EXPECT_EQ(e.kind(), ErrorKind::Input);
      EXPECT_NE(e.message().find("não é um número"), std::string::npos) << e.message();
    }
  }
  // Contains filters always apply.
  EXPECT_NO_THROW(checkFilter(columns[1], {"BR", "N", "abc", FilterKind::Contains}));
}

TEST_F(FilteredSqlTest, DistinctValuesAreSortedTextWithTheEmptyValue) {
  Session& s = data.session();
  s.execute("create table BRL (T varchar(300), K integer)");
  s.execute("insert into BRL values ('" + std::string(300, 'Z') + "', 10)");
  s.execute("insert into BRL values ('" + std::string(300, 'Z') + "', 9)");
  s.execute("insert into BRL values ('B', null)");
  s.execute("insert into BRL values (null, 9)");
  const auto brl = tableColumns(s, "BRL");
  auto values = [&](const ColumnInfo& column) {
    std::vector<std::string> found;
    auto cursor = s.openCursor(distinctValuesSql("BRL", column));
    EXPECT_EQ(cursor->columns()[0].name, "GRUPO");
    while (cursor->next()) found.push_back(cursor->isNull(0) ? "<null>" : cursor->text(0));
    return found;
  };
  // Long values are cut to what the list shows instead of failing.
  EXPECT_EQ(values(brl[0]), (std::vector<std::string>{"<null>", "B", std::string(254, 'Z')}));
  // Numbers sorted by their text.
  EXPECT_EQ(values(brl[1]), (std::vector<std::string>{"<null>", "10", "9"}));
  EXPECT_EQ(distinctValuesSql("BR", columns[2]),
            "select cast(V as varchar(254)) as Grupo from BR group by V order by 1");
}

TEST_F(FilteredSqlTest, TabReadsTheFilteredRowsAndCountsThem) {
  FilterTable filters;
  filters.set({"BR", "V", "' OR 1=1 --", FilterKind::Contains});
  BrowseTab tab(data.session(), "BR", {.packetRows = 2});
  tab.open();
  tab.waitFetched({});
  EXPECT_EQ(tab.fetchedRows(), 11);
  EXPECT_EQ(tab.sql(), "select * from BR");
  tab.refresh(filters);
  tab.waitFetched({});
  ASSERT_EQ(tab.fetchedRows(), 1);
  std::stop_source stop;
  stop.request_stop();
  try {
    tab.waitFetched(stop.get_token());
    ADD_FAILURE() << "not stopped";
  } catch (const KalvixError& e) {
    EXPECT_EQ(e.kind(), ErrorKind::Stopped);
  }
  EXPECT_THROW(distinctValues(data.session(), "BR", columns[2], stop.get_token()), KalvixError);
  EXPECT_EQ(tab.display(0, 2), "x' OR 1=1 --");
  EXPECT_EQ(tab.waitRowCount({}), 1);
  EXPECT_TRUE(tab.allFetched());
}

TEST_F(FilteredSqlTest, PacketsComeAsTheGridAsksAndOrderingStaysOnTheFetchedRows) {
  BrowseTab tab(data.session(), "BR", {.packetRows = 4, .fetchAll = false});
  tab.openStatement("select * from BR order by ID");
  tab.waitFetched({});
  EXPECT_EQ(tab.fetchedRows(), 4);
  EXPECT_TRUE(tab.canFetchMore());
  EXPECT_EQ(tab.waitRowCount({}), 11);
  tab.fetchMore();
  tab.waitFetched({});
  EXPECT_EQ(tab.fetchedRows(), 8);
  // Ordered by V over the eight fetched rows only; NULL would come first.
  tab.orderBy(2);
  std::vector<std::string> shown;
  for (std::int64_t r = 0; r < tab.fetchedRows(); ++r) shown.push_back(tab.display(r, 2));
  EXPECT_EQ(shown, (std::vector<std::string>{"50% OFF", "AXB", "A_B", "Ação Çedilha", "D'ÁGUA", "PARAFUSO",
                                             "a;drop table BR", "x' OR 1=1 --"}));
  tab.fetchMore();
  tab.waitFetched({});
  EXPECT_EQ(tab.fetchedRows(), 11);
  EXPECT_FALSE(tab.canFetchMore());
  // A refresh gives the database's order again.
  tab.openStatement("select * from BR order by ID");
  tab.waitFetched({});
  EXPECT_FALSE(tab.ordered());
  EXPECT_EQ(tab.display(0, 0), "1");
}

}  // namespace
}  // namespace kalvix
