/*
 * Drives the browser window over a database holding an imported EFD sample and checks what the
 * user sees: row counts, column titles, sums, workbooks and messages. The fixture builds each
 * window with a filter asker that hands back a member, so a test sets the answer first and then
 * triggers the title action. Rows and sums arrive through the event loop, so checks on them follow
 * a settle. One test keeps a statement running on the module's attachment while a window opens,
 * and another goes through the ribbon commands.
 */
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <atomic>
#include <chrono>
#include <regex>
#include <thread>

#include "core/browse/BrowseExport.h"
#include "core/browse/Sums.h"
#include "gui/browse/BrowseTableModel.h"
#include "gui/browse/BrowserOpeners.h"
#include "gui/browse/BrowserPage.h"
#include "gui/browse/BrowserWindow.h"
#include "gui/common/Placeholder.h"
#include "gui/log/LogWindows.h"
#include "tests/export/ExportTestSupport.h"
#include "tests/gui/BrowserSupport.h"
#include "tests/gui/ShellFixture.h"

namespace kalvix::gui::test {
namespace {

// Reads the names out of xl/workbook.xml in the order in which they stand there; the export test
// relies on that order to find a sheet's part. A workbook without that entry gives an empty list.
std::vector<std::string> sheetNames(const std::filesystem::path& workbook) {
  const std::string xml = kalvix::test::zipEntry(workbook, "xl/workbook.xml").value_or("");
  std::vector<std::string> names;
  const std::regex sheet("<sheet name=\"([^\"]*)\"");
  for (auto it = std::sregex_iterator(xml.begin(), xml.end(), sheet); it != std::sregex_iterator(); ++it)
    names.push_back((*it)[1]);
  return names;
}

// Gives the model's column index by exact name, or -1 when no column has it.
int columnNamed(BrowserPage& page, const char* name) {
  for (int c = 0; c < page.model().columnCount(); ++c)
    if (page.model().columns()[static_cast<std::size_t>(c)].name == name) return c;
  return -1;
}

// The text stands in for a column with no sum, so a missing sum shows up in a failed comparison as
// a readable value and cannot pass for "0,00".
QString sumOf(const BrowserWindow& window, const char* column) {
  for (const auto& row : window.sums().rows())
    if (row.column == column) return QString::fromStdString(row.value);
  return "(nenhuma)";
}

class BrowserRun : public ShellTest {
 protected:
  std::unique_ptr<BrowserWindow> openBrowser() {
    auto window = std::make_unique<BrowserWindow>(
        ShellContext{data.module(), messages, desktop, QLocale(QLocale::Portuguese, QLocale::Brazil)});
    // The lambda reads the member when the window asks, not when the window is built. Setting it
    // between two actions is therefore enough to change what the next dialog answers.
    window->setFilterAsker([this](const QString&, const QString&) { return answer; });
    window->atualizaLayout("EFD");
    window->show();
    return window;
  }
  // Waits for the current tab's rows and for any sums on the way.
  static bool settle(BrowserWindow& window) {
    // With no tab open the condition cannot hold, and the wait runs to its 30 second limit and
    // returns false. Call it only while a page is current.
    return waitFor([&] {
      BrowserPage* page = window.currentPage();
      return page && !page->model().loading() && !window.busy();
    });
  }

  // Empty stands for a dialog closed without a value.
  std::optional<FilterAnswer> answer;
};

// One run as an auditor works: open a block, filter (a hostile value among
// the filters), sum, clear, and export every block into one workbook.
TEST_F(BrowserRun, FiltersSumsAndExportsAllBlocks) {
  importEfdSample(data);
  auto window = openBrowser();
  EXPECT_EQ(window->layoutList()->currentText(), "SPED Fiscal");
  EXPECT_EQ(window->blockList()->currentIndex(), 0);
  // findText gives -1 for a missing text, so at least 1 means that the block is listed and is not
  // the entry at index 0.
  EXPECT_GE(window->blockList()->findText("C170"), 1);

  window->openBlock("C170");
  ASSERT_TRUE(settle(*window));
  BrowserPage* page = window->currentPage();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(window->tabs()->tabText(0), "EFD_C170");
  EXPECT_EQ(window->rowCountLabel()->text(), "2 Registros.");
  // Opening the block again only shows its tab.
  window->openBlock("C170");
  EXPECT_EQ(window->tabs()->count(), 1);

  const int descr = columnNamed(*page, "DESCR_COMPL");
  const int code = columnNamed(*page, "COD_ITEM");
  const int amount = columnNamed(*page, "VL_ITEM");

  // The title actions work on the column recorded last, so each one needs its recordColumn call
  // first.
  window->recordColumn(amount);
  window->titleAction("Somar Campos")->trigger();
  ASSERT_TRUE(settle(*window));
  EXPECT_TRUE(window->sumPanel()->isVisible());
  // The two items are worth 78,00 each: 78,00 + 78,00 = 156,00.
  EXPECT_EQ(sumOf(*window, "VL_ITEM"), "156,00");

  // The steps run in order on one window and build on each other. "amarelo" leaves one row worth
  // 78,00; the second filter matches nothing, so the sum falls to 0,00 and the label loses its
  // number; replacing that filter brings the row back; the last step must leave label, title and
  // sum as they were.
  const struct {
    const char* what;
    int column;
    std::optional<FilterAnswer> answer;
    const char* label;
    const char* title;
    const char* sum;
  } filters[] = {
      {"contains", descr, FilterAnswer{"amarelo", FilterKind::Contains}, "1 Registros.", "DESCR_COMPL * amarelo",
       "78,00"},
      {"a hostile value filters as text", code, FilterAnswer{"x'; delete from EFD_C170; --", FilterKind::EqualTo},
       " Registros.", "COD_ITEM = x'; delete from EFD_C170; --", "0,00"},
      {"the same column again replaces its filter", code, FilterAnswer{"ad42900001", FilterKind::EqualTo},
       "1 Registros.", "COD_ITEM = ad42900001", "78,00"},
      {"a dialog closed without a value changes nothing", code, std::nullopt, "1 Registros.",
       "COD_ITEM = ad42900001", "78,00"},
  };
  for (const auto& step : filters) {
    SCOPED_TRACE(step.what);
    answer = step.answer;
    window->recordColumn(step.column);
    window->titleAction("Filtrar")->trigger();
    ASSERT_TRUE(settle(*window));
    EXPECT_EQ(window->rowCountLabel()->text(), QString::fromUtf8(step.label));
    EXPECT_EQ(page->model().headerData(step.column, Qt::Horizontal).toString(), QString::fromUtf8(step.title));
    // The sum was asked for once, before the loop. Its new value here shows that filtering works
    // out the existing sums again.
    EXPECT_EQ(sumOf(*window, "VL_ITEM"), step.sum);
  }

  // Sums over the fetched rows when not every row is fetched.
  window->showAllOption()->setChecked(false);
  window->recordColumn(descr);
  window->titleAction("Limpar Filtro")->trigger();
  ASSERT_TRUE(settle(*window));
  EXPECT_EQ(window->rowCountLabel()->text(), "2 Registros.");
  EXPECT_EQ(page->model().headerData(descr, Qt::Horizontal).toString(), "DESCR_COMPL");
  EXPECT_EQ(sumOf(*window, "VL_ITEM"), "156,00");

  // A text column cannot be summed.
  said.clear();
  window->recordColumn(descr);
  window->titleAction("Somar Campos")->trigger();
  EXPECT_EQ(said, QStringList{QString("|") + kCannotSumMessage});
  // The refused request adds no row: the one left is the sum of VL_ITEM.
  EXPECT_EQ(window->sums().rows().size(), 1u);

  // Every block with rows into one workbook; the stored filters apply.
  answer = FilterAnswer{"branco", FilterKind::Contains};
  window->recordColumn(descr);
  window->titleAction("Filtrar")->trigger();
  ASSERT_TRUE(settle(*window));
  EXPECT_EQ(window->rowCountLabel()->text(), "1 Registros.");
  said.clear();
  window->exportAllOption()->setChecked(true);
  window->exportExcel();
  // Being idle is not enough to end this wait; the closing message checked next must have arrived
  // too. Writing every block gets 120 seconds instead of the default 30.
  ASSERT_TRUE(waitFor([&] { return !window->busy() && !said.isEmpty(); }, 120000));
  EXPECT_EQ(said, QStringList{QString("|") + kAllBlocksDoneMessage});
  const std::filesystem::path workbook = data.folder().exports() / "EFD.xlsx";
  ASSERT_TRUE(std::filesystem::exists(workbook));
  // Comparing the whole list also shows that nothing else was opened and that the workbook was
  // opened once.
  EXPECT_EQ(desktop.opened, std::vector<std::string>{workbook.string()});
  const auto names = sheetNames(workbook);
  for (const char* block : {"0000", "C100", "C170"})
    EXPECT_NE(std::find(names.begin(), names.end(), block), names.end()) << block;
  EXPECT_EQ(std::find(names.begin(), names.end(), "C500"), names.end()) << "an empty block gets no sheet";
  // Turns the place in the list into the number of the sheet's part, which counts from 1. With the
  // names 0000, C100, C170 the index is 2 and the part is sheet3.xml.
  const auto c170 = std::find(names.begin(), names.end(), "C170") - names.begin() + 1;
  const auto cells = kalvix::test::sheetCells(
      *kalvix::test::zipEntry(workbook, "xl/worksheets/sheet" + std::to_string(c170) + ".xml"));
  // The exported row stands in row 2. If the filter on "branco" were ignored, the second item
  // would fill A3.
  EXPECT_EQ(cells.count("A2"), 1u);
  EXPECT_EQ(cells.count("A3"), 0u) << "the filters left one row";

  // The tab alone, with its filters, opened for the user with its log.
  said.clear();
  window->exportAllOption()->setChecked(false);
  bool exported = false;
  // Connected before the export starts, so the signal cannot be missed. A successful export of one
  // tab says nothing, which leaves no message to wait for.
  QObject::connect(window.get(), &BrowserWindow::exportFinished, [&exported] { exported = true; });
  window->exportExcel();
  ASSERT_TRUE(waitFor([&] { return exported; }, 120000));
  EXPECT_TRUE(said.isEmpty()) << said.join("\n").toStdString();
  EXPECT_EQ(window->lastWorkbook().toStdString(), (data.folder().exports() / "EFD_C170.xlsx").string());
  EXPECT_EQ(desktop.opened.size(), 2u);
  ASSERT_NE(window->logWindows()->last(), nullptr);

  // Closing the tab takes its sums with it.
  window->closePage();
  EXPECT_EQ(window->tabs()->count(), 0);
  EXPECT_TRUE(window->sums().empty());
  EXPECT_FALSE(window->sumPanel()->isVisible());
  // The table was only read.
  EXPECT_EQ(data.session().scalar("select count(*) from EFD_C170"), "2");
}

// The window's own reads (the tables of a layout, the columns of a tab)
// go to the browsing attachment: a statement that works for minutes on the
// module's own attachment never holds the window.
TEST_F(BrowserRun, ListsAndOpensTablesWhileTheModulesOwnAttachmentIsBusy) {
  using namespace std::chrono_literals;
  importEfdSample(data);
  Session& own = data.module().session();
  // Written by the busy thread and read by the test thread, hence atomic.
  std::atomic<bool> ended{false};
  std::thread busy([&] {
    try {
      // A cross join without conditions grows with the cube of the table: 1000 rows would make
      // 1000 x 1000 x 1000 = 1,000,000,000 combinations to count. That keeps the attachment
      // occupied until it is interrupted.
      own.scalar("select count(*) from rdb$fields a, rdb$fields b, rdb$fields c");
    } catch (const KalvixError&) {
      // interrupted below
    }
    ended = true;
  });
  // Whatever happens, the statement ends: a window that waits for it then
  // fails the test instead of hanging it.
  std::jthread watchdog([&](std::stop_token stop) {
    // 200 waits of 100 ms are about 20 seconds, less than the 30 seconds settle allows. A window
    // blocked by the statement is thus freed before settle gives up.
    for (int i = 0; i < 200 && !stop.stop_requested(); ++i) std::this_thread::sleep_for(100ms);
    if (!stop.stop_requested()) own.interrupt();
  });
  auto monitor = own.openAnother({.readOnly = true});
  ASSERT_TRUE(waitFor([&] {
    // State 1 marks an active statement in Firebird's monitoring tables, and the second condition
    // leaves out this query itself. Without this wait the window could open before the statement
    // had started, and the test would prove nothing.
    return monitor->scalar("select count(*) from mon$statements where mon$state = 1 and "
                           "mon$attachment_id <> current_connection") != "0";
  }));

  auto window = openBrowser();
  window->openBlock("C170");
  // Kept in a variable and asserted only after the join. An ASSERT returns from the test at once,
  // and destroying a std::thread that is still joinable ends the whole process.
  const bool opened = settle(*window);
  // Must be read before the interrupt below, which ends the statement in any case.
  EXPECT_FALSE(ended) << "the window waited for the statement on the module's attachment";
  watchdog.request_stop();
  own.interrupt();
  busy.join();
  ASSERT_TRUE(opened);
  EXPECT_EQ(window->tabs()->tabText(0), "EFD_C170");
  EXPECT_EQ(window->rowCountLabel()->text(), "2 Registros.");
}

TEST_F(BrowserRun, RibbonCommandsOpenOneBrowserEach) {
  auto main = openWindow();
  registerBrowserOpeners(*main, ShellContext{data.module(), messages, desktop});
  main->action("actConsEFD")->trigger();
  main->action("actConsSintegra")->trigger();
  QApplication::processEvents();
  const auto browsers = main->findChildren<BrowserWindow*>();
  // An ASSERT, because the checks below index into the list.
  ASSERT_EQ(browsers.size(), 2);
  EXPECT_EQ(browsers[0]->windowTitle(), QString::fromUtf8("Consulta SPED Físcal"));
  EXPECT_EQ(browsers[0]->layoutConsulta(), "EFD");
  EXPECT_EQ(browsers[1]->layoutConsulta(), "SINTEGRA");
  EXPECT_TRUE(browsers[0]->isWindow());
  EXPECT_TRUE(browsers[0]->windowState() & Qt::WindowMaximized);
  EXPECT_FALSE(browsers[0]->isModal());
  EXPECT_TRUE(said.filter(kPlaceholderMessage).isEmpty());
  browsers[0]->close();
  // close() only schedules the deletion. Qt does not carry out a deferred delete in a plain
  // processEvents call at this level, so the event is sent by its type. After this line
  // browsers[0] points to a destroyed window.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(main->findChildren<BrowserWindow*>().size(), 1);
}

}  // namespace
}  // namespace kalvix::gui::test
