/*
 * Checks the main window's list of recent queries, where a double click runs a listed query again
 * on the worker, through its dialogs and into the export. The fixture fills a small table and
 * saves a catalogue, so that runs made directly through core and reruns started from the grid use
 * the same queries. Core runs fill the list; a test then double clicks a row and waits for
 * rerunFinished before it looks at the grid, the files and the messages. Any dialog has to be
 * scripted before that click.
 */
#include <QSignalSpy>
#include <QTest>

#include "core/app/RecentQueries.h"
#include "core/queries/CatalogueFile.h"
#include "core/queries/CatalogueScramble.h"
#include "core/queries/QueryRun.h"
#include "gui/log/LogWindows.h"
#include "gui/shell/RecentGrid.h"
#include "gui/shell/RecentRerun.h"
#include "tests/export/ExportTestSupport.h"
#include "tests/gui/ScriptedDialogs.h"
#include "tests/gui/ShellFixture.h"

namespace kalvix::gui::test {
namespace {

CatalogueEntry entry(const char* layout, const char* name, const char* sql1) {
  CatalogueEntry e;
  e.Layout = layout;
  e.Consulta = name;
  e.sql1 = sql1;
  return e;
}

// Adds the statement whose rows the validation dialog shows before the query itself may run.
CatalogueEntry validated(const char* layout, const char* name, const char* sql1, const char* sqlVal) {
  CatalogueEntry e = entry(layout, name, sql1);
  e.sqlVal = sqlVal;
  return e;
}

class RecentGridTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    // Two rows with different numbers and issuers, so an export shows by its numbers which rows
    // were selected.
    data.session().execute("create table NOTAS (NUMERO integer, EMITENTE varchar(40))");
    data.session().execute("insert into NOTAS values (1, 'ALFA')");
    data.session().execute("insert into NOTAS values (2, 'BETA')");
    saveCatalogueFile(data.folder().file(DataFolder::kCatalogue), catalogue.entries(), catalogueKey(data.folder()));
  }

  // A run of the query window, as core records it.
  void runFromQueryWindow(const char* name) {
    QueryRunHooks hooks;
    // Reports success without writing anything, so a file found in Exports later can only come
    // from a rerun.
    hooks.exportResult = [](const std::string&, const std::string&) { return std::string(kExportOk); };
    ExecutaConsulta(data.module(), catalogue, "@EFD", name, hooks);
  }

  void doubleClick(RecentGrid* grid, int row) {
    const QRect cell = grid->visualRect(grid->model()->index(row, 0));
    // As a mouse delivers it: a click, then the double click and its release.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, cell.center());
  }

  // One entry for each path: a plain query, one with a marker to fill, one that finds no rows and
  // one with a validation.
  Catalogue catalogue{{entry("@EFD", "Notas emitidas", "SELECT NUMERO, EMITENTE FROM NOTAS"),
                       entry("@EFD", "Notas de um emitente", "SELECT NUMERO FROM NOTAS WHERE EMITENTE = '{|E|}'"),
                       entry("@EFD", "Sem linhas", "SELECT NUMERO FROM NOTAS WHERE 1 = 0"),
                       validated("@EFD", "Validada", "SELECT NUMERO FROM NOTAS", "SELECT EMITENTE FROM NOTAS")}};
};

TEST_F(RecentGridTest, FilledByRunsAndRerunOnDoubleClick) {
  auto window = openWindow();
  RecentGrid* grid = window->recentGrid();
  // Row 0 is the title, so queries start at row 1; an unused row reads as empty text.
  EXPECT_EQ(grid->cellText(0), "Ultimas Consultas Utilizadas");
  EXPECT_EQ(grid->cellText(1), "");

  runFromQueryWindow("Notas emitidas");
  runFromQueryWindow("Sem linhas");
  // The latest run comes first, even though it found no rows.
  EXPECT_EQ(grid->cellText(1), "Sem linhas");
  EXPECT_EQ(grid->cellText(2), "Notas emitidas");

  // The title row reruns nothing.
  doubleClick(grid, 0);
  EXPECT_FALSE(window->jobs().busy());

  // Created before the double click, so the signal cannot be missed however soon it comes.
  QSignalSpy finished(window.get(), &MainWindow::rerunFinished);
  doubleClick(grid, 2);
  EXPECT_TRUE(window->jobs().busy()) << "the rerun runs on the worker";
  ASSERT_TRUE(finished.wait(60000));

  EXPECT_EQ(grid->cellText(1), "Notas emitidas") << "moved to the top";
  EXPECT_EQ(grid->cellText(2), "Sem linhas");
  EXPECT_EQ(window->idSG(), "Notas emitidas");
  // The selection follows the query from row 2, where it was clicked, to row 1.
  EXPECT_EQ(grid->currentRow(), 1);
  const auto exported = data.folder().file("Exports/Notas emitidas.TXT");
  EXPECT_TRUE(std::filesystem::exists(exported));
  ASSERT_EQ(desktop.opened.size(), 1u) << "the workbook is handed to the desktop";
  EXPECT_EQ(std::filesystem::path(desktop.opened[0]).extension(), ".xlsx");
  ASSERT_NE(window->logWindows()->last(), nullptr);
  const QStringList lines = window->logWindows()->last()->lines();
  // value(0) gives an empty string if the log has no lines, so the check fails instead of reading
  // past the end.
  EXPECT_EQ(lines.value(0), QString::fromUtf8("- - - - Iniciando exportação para o Microsoft Excel - - - -"));
  EXPECT_TRUE(lines.contains("2 Registros exportados"));
  EXPECT_FALSE(window->logWindows()->last()->isVisible()) << "closed once the spreadsheet took over";
}

// The rerun asks in the query window's dialogs: the values typed reach the
// export, not the stored text; a cancelled dialog runs nothing; the query
// moves to the top of the list in every case.
TEST_F(RecentGridTest, RerunAsksThroughTheDialogsAndAlwaysMovesUp) {
  // Leaves "Notas emitidas" in row 1, "Validada" in row 2 and "Notas de um emitente" in row 3.
  runFromQueryWindow("Notas de um emitente");
  runFromQueryWindow("Validada");
  runFromQueryWindow("Notas emitidas");
  auto window = openWindow();
  RecentGrid* grid = window->recentGrid();
  const auto exported = data.folder().file("Exports/Notas de um emitente.TXT");

  struct Case {
    const char* name;
    std::function<void(ScriptedDialogs&)> script;
    bool exports;
    std::vector<std::string> coreMessages;
  };
  const Case cases[] = {
      {"Notas de um emitente", [](ScriptedDialogs& d) { d.steps.push_back(parameters({}, Leave::Cancel)); }, false,
       {kMissingParametersMessage}},
      {"Notas de um emitente",
       [](ScriptedDialogs& d) { d.steps.push_back(parameters({{"E", "beta"}}, Leave::Continue)); }, true, {}},
      {"Validada", [](ScriptedDialogs& d) { d.steps.push_back(validation(false)); }, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes what an earlier case exported, so the existence check speaks for this case alone.
    std::filesystem::remove(exported);
    data.messages().messages.clear();
    ScriptedDialogs dialogs;
    c.script(dialogs);
    // Searched by name because each rerun reorders the list: the cases find their query in rows 3,
    // 1 and 3. The name must be listed, or the search has no end.
    int row = 1;
    while (grid->cellText(row) != c.name) ++row;
    QSignalSpy finished(window.get(), &MainWindow::rerunFinished);
    doubleClick(grid, row);
    ASSERT_TRUE(finished.wait(60000));
    EXPECT_TRUE(dialogs.steps.empty()) << "every dialog was shown";
    EXPECT_EQ(data.messages().messages, c.coreMessages);
    EXPECT_EQ(std::filesystem::exists(exported), c.exports);
    EXPECT_EQ(grid->cellText(1), c.name);
    if (c.exports) {
      // The value typed in lower case went out in upper case: BETA's row only.
      const std::string text = kalvix::test::readBytes(exported);
      // "beta" becomes BETA and selects number 2. The line breaks on both sides match a whole
      // line, so a 2 inside other text does not count.
      EXPECT_NE(text.find("\r\n2\r\n"), std::string::npos) << text;
      EXPECT_EQ(text.find("\r\n1\r\n"), std::string::npos) << text;
    }
  }
}

}  // namespace
}  // namespace kalvix::gui::test
