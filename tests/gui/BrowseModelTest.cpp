#include <QAbstractItemModelTester>
#include <QColor>

#include "core/browse/TableColumns.h"
#include "gui/browse/BrowseTableModel.h"
#include "tests/gui/BrowserSupport.h"

namespace kalvix::gui::test {
namespace {

int columnOf(const BrowseTableModel& model, const char* name) {
  const auto& columns = model.columns();
  return static_cast<int>(&findColumn(columns, name, model.table()) - columns.data());
}

bool settled(const BrowseTableModel& model) {
  return !model.loading() && model.tab().status().state != RowSourceState::Running;
}

// The model over a real imported table, checked by Qt's own tester through
// packets, filters (a hostile one among them), ordering and a reread.
TEST(BrowseModel, PacketsFiltersAndOrderingKeepTheModelConsistent) {
  kalvix::test::TestDataFolder data;
  importEfdSample(data);
  // Packets of one row: the two C170 items arrive in two fetches.
  BrowseTabOptions options;
  options.packetRows = 1;
  options.sliceRows = 1;
  {
    BrowseTableModel plain(data.session(), "EFD_C170", options);
    plain.open(false);
    ASSERT_TRUE(waitFor([&] { return !plain.loading(); }));
    EXPECT_EQ(plain.rowCount(), 1);
    ASSERT_TRUE(waitFor([&] { return plain.canFetchMore({}); }));
    plain.fetchMore({});
    ASSERT_TRUE(waitFor([&] { return plain.rowCount() == 2 && settled(plain); }));
    EXPECT_FALSE(plain.canFetchMore({}));
  }
  // The same under Qt's tester, which fetches on its own as rows arrive.
  BrowseTableModel model(data.session(), "EFD_C170", options);
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  model.open(false);
  ASSERT_TRUE(waitFor([&] { return model.rowCount() == 2 && settled(model); }));
  EXPECT_FALSE(model.canFetchMore({}));

  const int descr = columnOf(model, "DESCR_COMPL");
  const int item = columnOf(model, "VL_ITEM");
  EXPECT_EQ(model.index(1, descr).data().toString(),
            QString::fromUtf8("Segurança e sinalização - misc. MARCADOR ESF. 60ML AMARELO"));
  EXPECT_EQ(model.index(0, item).data().toString(), "78,00");
  EXPECT_EQ(model.headerData(descr, Qt::Horizontal).toString(), "DESCR_COMPL");

  FilterTable filters;
  const struct {
    const char* what;
    Filter filter;
    int rows;
    const char* title;  // of the filtered column
  } cases[] = {
      {"contains, any case", {"", "DESCR_COMPL", "amarelo", FilterKind::Contains}, 1, "DESCR_COMPL * amarelo"},
      {"a hostile value is text", {"", "DESCR_COMPL", "' OR 1=1 --", FilterKind::EqualTo}, 0,
       "DESCR_COMPL = ' OR 1=1 --"},
      {"wildcards are text", {"", "DESCR_COMPL", "%_", FilterKind::Contains}, 0, "DESCR_COMPL * %_"},
      {"equal to on a number, the wildcards still on", {"", "VL_ITEM", "78", FilterKind::EqualTo}, 0, "VL_ITEM = 78"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(model.applyFilter(filters, c.filter, true));
    ASSERT_TRUE(waitFor([&] { return settled(model); }));
    EXPECT_EQ(model.rowCount(), c.rows);
    const int column = columnOf(model, c.filter.field.c_str());
    EXPECT_EQ(model.headerData(column, Qt::Horizontal).toString(), QString::fromUtf8(c.title));
    EXPECT_EQ(model.headerData(column, Qt::Horizontal, Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
  }
  // The last two filters (the hostile one replaced by the wildcards) left
  // nothing; cleared, the rows come back and the titles lose their marks.
  EXPECT_TRUE(model.clearFilter(filters, "DESCR_COMPL", true));
  EXPECT_TRUE(model.clearFilter(filters, "VL_ITEM", true));
  ASSERT_TRUE(waitFor([&] { return settled(model); }));
  EXPECT_EQ(model.rowCount(), 2);
  EXPECT_EQ(model.headerData(item, Qt::Horizontal).toString(), "VL_ITEM");
  EXPECT_FALSE(model.headerData(item, Qt::Horizontal, Qt::ForegroundRole).isValid());

  // A value a number column cannot take is refused and changes nothing.
  EXPECT_THROW(model.applyFilter(filters, {"", "VL_ITEM", "abc", FilterKind::EqualTo}, true), KalvixError);
  EXPECT_EQ(model.rowCount(), 2);
  EXPECT_EQ(filters.used(), 0u);

  // Ordering by the description puts AMARELO before BRANCO.
  model.orderBy(descr);
  EXPECT_TRUE(model.index(0, descr).data().toString().endsWith("AMARELO"));
  EXPECT_EQ(model.rowCount(), 2);
}

}  // namespace
}  // namespace kalvix::gui::test
