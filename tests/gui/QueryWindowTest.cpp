// The query window over a real catalogue: the run through its validation
// and parameter dialogs into the workbook, the search box, a stop, and the
// main window's command that opens it.

#include <QAbstractItemModelTester>
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "core/app/RecentQueries.h"
#include "core/common/Encoding.h"
#include "core/db/BulkLoader.h"
#include "core/queries/CatalogueBuild.h"
#include "core/queries/CatalogueFile.h"
#include "core/queries/CatalogueScramble.h"
#include "core/queries/QuerySource.h"
#include "gui/audit/AuditResultModel.h"
#include "gui/common/AutoHeightGrid.h"
#include "gui/common/Text.h"
#include "gui/log/LogWindows.h"
#include "gui/query/QueryOpeners.h"
#include "gui/query/QueryWindow.h"
#include "gui/query/ResultTableModel.h"
#include "gui/query/SearchListModel.h"
#include "tests/export/ExportTestSupport.h"
#include "tests/gui/BrowserSupport.h"
#include "tests/gui/ScriptedDialogs.h"
#include "tests/gui/ShellFixture.h"

namespace kalvix::gui::test {
namespace {

namespace fs = std::filesystem;

// Taken from the source tree, so the tests that build the real catalogue read the query sources as
// they stand there, whatever the working directory.
const fs::path kSources = fs::path(KALVIX_SOURCE_DIR) / "catalogue";
// Compared letter for letter with the name in the catalogue and in the recent list, so a renamed
// query has to be renamed here too.
constexpr const char* kStockQuery = "Levantamento quantitativo de estoques por item (H010, C170, C425 e NF-e)";

// A test that searches or runs something first writes its own catalogue into the data folder,
// either the real one or a small one through saveCatalogueFile. Both use the key catalogueKey
// gives for that folder.
class QueryWindowTest : public ShellTest {
 protected:
  void buildRealCatalogue() {
    buildCatalogue(kSources, data.folder().file(DataFolder::kCatalogue), catalogueKey(data.folder()));
  }

  // Staging lines "TABLE|v1|..." into their tables.
  void load(const std::vector<std::string>& lines) {
    // Gathers the rows by table so that each table is loaded from a single file. Rows keep their
    // order within a table, but the tables load in name order, not in the order of the lines.
    std::map<std::string, std::string> byTable;
    for (const auto& line : lines) {
      // Only the first bar separates the table name: "EFD_C100|2|16|6" adds the row "2|16|6" to
      // EFD_C100. Every line needs that bar, since without one the whole text would serve as both
      // table and row.
      const auto bar = line.find('|');
      byTable[line.substr(0, bar)] += utf8ToWin1252(line.substr(bar + 1)) + "\r\n";
    }
    for (const auto& [table, bytes] : byTable)
      BulkLoader(data.session()).loadFile(data.writeFile(table + ".txt", bytes), table);
  }

  // The catalogue has to be written before this call. The window is shown because the tests ask
  // whether its panels are visible, which no child of a hidden window is.
  std::unique_ptr<QueryWindow> openQueryWindow() {
    auto window = std::make_unique<QueryWindow>(ShellContext{data.module(), messages, desktop});
    window->show();
    return window;
  }

  // Needs the dialogs scripted beforehand, since they open while this runs. A run refused at once
  // leaves busy() false, so the wait ends immediately; false means the run outlasted the limit.
  bool runAndWait(QueryWindow& window) {
    window.executar();
    return waitFor([&] { return !window.busy(); }, 120000);
  }
};

// An auditor's run: group, query, the validation's warning exported and
// accepted, the two dates typed, the workbook read back.
TEST_F(QueryWindowTest, RunsARealQueryThroughValidationAndParametersIntoTheWorkbook) {
  buildRealCatalogue();
  // The query's own test data, plus an entry document without items, which
  // its validation warns about.
  std::vector<std::string> lines = readQuerySource(kSources / "efd/efd_levantamento_quantitativo_estoque.query").caseLines;
  // The single warning asserted further down comes from this row, so another document without
  // items would change that count.
  lines.push_back("EFD_C100|2|16|6|11222333000181|C100|0|1|F1|55|00|1|6||12012024|12012024|100|||||||||||||||||");
  load(lines);

  auto window = openQueryWindow();
  ASSERT_TRUE(window->chooseGroup(QString::fromUtf8("SPED Fiscal")));
  ASSERT_TRUE(window->chooseQuery(QString::fromUtf8(kStockQuery)));
  EXPECT_FALSE(window->description()->toPlainText().isEmpty());
  EXPECT_FALSE(window->videoPanel()->isVisible()) << "the entry has no video";
  EXPECT_TRUE(window->allowFilters()->isVisible());

  // Steps are queued in the order the run opens its dialogs, validation first and parameters
  // second. The list being empty at the end shows that both were opened.
  ScriptedDialogs dialogs;
  QStringList warnings;
  dialogs.steps.push_back(validation(true, [&](ValidationDialog& shown) {
    EXPECT_EQ(shown.windowTitle(), QString::fromUtf8("Validação antes de Excecutar a Consulta"));
    for (int r = 0; r < shown.model()->rowCount(); ++r) warnings << shown.model()->index(r, 0).data().toString();
    shown.exportButton()->click();
    // The export goes on after the click. Waiting here, before the dialog is answered, means
    // validacoes.txt is complete when the test reads it.
    EXPECT_TRUE(waitFor([&] { return !shown.exporting(); }));
  }));
  QStringList names;
  bool editorOnFirstValue = false;
  // Wraps the ready-made parameters step to look at the dialog before anything is typed. The cast
  // is unchecked and relies on this being the second dialog of the run.
  dialogs.steps.push_back([&](QDialog& dialog) {
    auto& shown = static_cast<ParameterDialog&>(dialog);
    shown.show();
    // The grid's open cell editor is a child of its viewport. findChild gives null when there is
    // none, so the pointer is tested before it is used.
    const auto* editor = shown.grid()->viewport()->findChild<QLineEdit*>();
    editorOnFirstValue = editor && editor->isVisible() && shown.grid()->currentRow() == 0 &&
                         shown.grid()->currentColumn() == 1;
    // parameters() builds a step, which is called at once on the same dialog. Its result becomes
    // this step's answer, and the names it was asked for land in `names`.
    return parameters({{"DT_INVENTARIO_INICIAL", "31/12/2023"}, {"DT_INVENTARIO_FINAL", "31/01/2024"}},
                      Leave::Continue, &names)(dialog);
  });

  window->executar();
  // executar() returns while the query is still running, so the state of the buttons during a run
  // can be checked before the wait.
  EXPECT_TRUE(window->busy()) << "the query runs on the worker";
  EXPECT_FALSE(window->runButton()->isEnabled());
  EXPECT_TRUE(window->stopButton()->isEnabled());
  ASSERT_TRUE(waitFor([&] { return !window->busy(); }, 120000));

  EXPECT_TRUE(dialogs.steps.empty());
  // An ASSERT, because the next check indexes the first warning and must not run on an empty list.
  ASSERT_EQ(warnings.size(), 1);
  EXPECT_TRUE(warnings[0].startsWith(QString::fromUtf8("Há documentos de entrada escriturados sem itens")));
  // Compares order as well as content: each marker is asked for once, the initial date before the
  // final one.
  EXPECT_EQ(names, (QStringList{"DT_INVENTARIO_INICIAL", "DT_INVENTARIO_FINAL"}));
  EXPECT_TRUE(editorOnFirstValue);

  // The validation's own export.
  const std::string validations = kalvix::test::readBytes(data.folder().file("Exports/validacoes.txt"));
  // The words searched for are plain ASCII, so the match does not depend on how the file encodes
  // accents.
  EXPECT_NE(validations.find("escriturados sem itens"), std::string::npos);

  ASSERT_NE(window->lastRun(), nullptr);
  const QueryRunResult& run = *window->lastRun();
  ASSERT_EQ(run.outcome, RunOutcome::Exported) << run.message;
  // "{|" opens a marker, as in {|N|}, so finding none means the values were put into the statement
  // that ran.
  EXPECT_EQ(run.sql.find("{|"), std::string::npos) << "every marker filled";
  ASSERT_TRUE(run.exported);
  EXPECT_EQ(run.exported->RowCount, 3);
  const fs::path workbook = run.exported->workbookFile;
  ASSERT_FALSE(desktop.opened.empty());
  EXPECT_EQ(desktop.opened.back(), workbook.string()) << "the workbook is handed to the desktop";

  // Header and three findings, items A, B and E of the case.
  const auto cells = kalvix::test::sheetCells(kalvix::test::zipEntry(workbook, "xl/worksheets/sheet1.xml").value_or(""));
  // A cell missing from the sheet reads as an empty string, which is also what ends the loop over
  // the items.
  auto at = [&](const std::string& ref) { return cells.count(ref) ? cells.at(ref).value : std::string{}; };
  EXPECT_EQ(at("A1"), "COD_ITEM");
  std::vector<std::string> items;
  // Row 1 is the header, so reading starts at A2 and stops at the first empty cell. Three findings
  // fill A2 to A4 and the loop ends at A5.
  for (int r = 2; !at("A" + std::to_string(r)).empty(); ++r) items.push_back(at("A" + std::to_string(r)));
  EXPECT_EQ(items.size(), 3u);

  // Logged as run, with the export's lines in the window's log.
  const auto recent = recentNames(loadRecentQueries(data.folder().file(DataFolder::kTopConsultas)));
  ASSERT_FALSE(recent.empty());
  // The newest run stands at the front of the list.
  EXPECT_EQ(recent.front(), kStockQuery);
  ASSERT_NE(window->logWindows()->last(), nullptr);
  EXPECT_TRUE(window->logWindows()->last()->lines().contains("3 Registros exportados"));
  EXPECT_TRUE(window->runButton()->isEnabled());
}

// The ways a run ends before its output: nothing chosen, parameters
// cancelled or left by the close box, a value a numeric marker refuses
// (the dialog stays open until it is corrected).
TEST_F(QueryWindowTest, EndingsBeforeTheOutput) {
  // Sets no validation statement, so the runs below script only the parameter dialog. The video
  // address is there for the panel and openVideo().
  auto entry = [](const char* name, const char* sql1) {
    CatalogueEntry e;
    e.Layout = "@EFD";
    e.Consulta = name;
    e.sql1 = sql1;
    e.Youtube = "https://video.example/explica";
    return e;
  };
  // RDB$DATABASE is a Firebird system table with a single row, so the query needs no staging data.
  // Its one marker, N, is what the parameter dialog asks for.
  saveCatalogueFile(data.folder().file(DataFolder::kCatalogue),
                    {entry("Acima de", "SELECT RDB$RELATION_ID AS ID FROM RDB$DATABASE WHERE RDB$RELATION_ID > {|N|}")},
                    catalogueKey(data.folder()));
  auto window = openQueryWindow();

  // With no query chosen the run ends inside this call, so the checks follow without a wait.
  window->executar();
  EXPECT_FALSE(window->busy());
  EXPECT_EQ(data.messages().messages, std::vector<std::string>{kSelectQueryMessage});
  EXPECT_TRUE(loadRecentQueries(data.folder().file(DataFolder::kTopConsultas)).empty()) << "nothing logged";

  // Entries whose layout is "@EFD" are listed under the group "SPED Fiscal".
  ASSERT_TRUE(window->chooseGroup(QString::fromUtf8("SPED Fiscal")));
  ASSERT_TRUE(window->chooseQuery("Acima de"));
  EXPECT_TRUE(window->videoPanel()->isVisible());
  window->openVideo();
  // Comparing the whole list also shows that the refused run before it opened nothing.
  EXPECT_EQ(desktop.opened, std::vector<std::string>{"https://video.example/explica"});

  struct Case {
    const char* name;
    // The steps are moved out when the case runs, so each case can be used once and the loop takes
    // it by non-const reference.
    std::vector<ScriptedDialogs::Step> steps;
    RunOutcome outcome;
  };
  std::vector<Case> cases;
  // A valid value is typed before leaving, so the outcome is due to the cancel and not to an empty
  // field.
  cases.push_back({"cancelled", {parameters({{"N", "1"}}, Leave::Cancel)}, RunOutcome::MissingParameters});
  // The markers stay, and the database refuses the text.
  cases.push_back({"close box", {parameters({{"N", "1"}}, Leave::CloseBox)}, RunOutcome::Failed});
  QString refusal;
  cases.push_back({"not a number, then corrected",
                   {[&](QDialog& dialog) {
                      auto& shown = static_cast<ParameterDialog&>(dialog);
                      shown.show();
                      // Emptied so that the text captured after the first click holds only what
                      // the refusal of "dez" said.
                      said.clear();
                      shown.setValue(0, "dez");
                      shown.continueButton()->click();
                      EXPECT_TRUE(shown.isVisible()) << "refused, still open";
                      refusal = said.join("\n");
                      shown.setValue(0, "-1");
                      shown.continueButton()->click();
                      // The second click, with -1 in the field, closes the dialog. Its own result
                      // is passed on, as if the user had answered it.
                      return shown.result();
                    }},
                   RunOutcome::Exported});
  // All cases run in the same window without choosing the query again, so a cancelled or failed
  // run must leave it ready for the next one.
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedDialogs dialogs;
    for (auto& step : c.steps) dialogs.steps.push_back(std::move(step));
    ASSERT_TRUE(runAndWait(*window));
    EXPECT_TRUE(dialogs.steps.empty());
    ASSERT_NE(window->lastRun(), nullptr);
    EXPECT_EQ(window->lastRun()->outcome, c.outcome) << window->lastRun()->message;
  }
  // Filled only inside the last case's step, hence checked after the loop. The message has to name
  // the parameter it refuses.
  EXPECT_TRUE(refusal.contains("N")) << refusal.toStdString();
}

// A long statement: the window keeps answering, "Parar" interrupts the
// engine, no file is left and the recent list is as it was.
TEST_F(QueryWindowTest, StopInterruptsALongQuery) {
  CatalogueEntry slow;
  slow.Layout = "@EFD";
  slow.Consulta = "Longa";
  // Seconds on the test database, and finite: a stop that went astray fails
  // the case instead of hanging it.
  slow.sql1 = "select count(*) as N from rdb$fields a, rdb$fields b";
  saveCatalogueFile(data.folder().file(DataFolder::kCatalogue), {slow}, catalogueKey(data.folder()));
  auto window = openQueryWindow();
  ASSERT_TRUE(window->chooseGroup(QString::fromUtf8("SPED Fiscal")));
  ASSERT_TRUE(window->chooseQuery("Longa"));
  window->executar();
  ASSERT_TRUE(window->busy());
  // Gives the worker time to get into the statement, so that the stop meets a running query.
  // Events are served meanwhile.
  QTest::qWait(300);
  // Closing is refused while it runs.
  EXPECT_FALSE(window->close());
  EXPECT_TRUE(window->isVisible());
  window->stopButton()->click();
  ASSERT_TRUE(waitFor([&] { return !window->busy(); }, 60000));
  ASSERT_NE(window->lastRun(), nullptr);
  EXPECT_EQ(window->lastRun()->outcome, RunOutcome::Stopped);
  EXPECT_EQ(window->statusLabel()->text(), QString::fromUtf8(kStoppedMessage));
  // An export is named after its query, so this is the file "Longa" would have produced.
  EXPECT_FALSE(fs::exists(data.folder().file("Exports/Longa.TXT")));
  EXPECT_TRUE(loadRecentQueries(data.folder().file(DataFolder::kTopConsultas)).empty());
  // The same call that was refused during the run succeeds once the window is idle.
  EXPECT_TRUE(window->close());
}

// Typing as the user does: accents and case aside, over names and
// descriptions of every group; a double click chooses the entry.
TEST_F(QueryWindowTest, SearchBoxFindsByNameOrDescriptionAndChooses) {
  buildRealCatalogue();
  auto window = openQueryWindow();
  QLineEdit* box = window->searchBox();
  // Reads the model anew at each call, so it gives the results for whatever the box holds at that
  // moment.
  auto names = [&] {
    QStringList found;
    for (const auto& record : window->searchModel()->records()) found << qs(record.consulta);
    return found;
  };
  const QString creditoUsoConsumo = QString::fromUtf8("Crédito de ICMS em material de uso e consumo");
  struct Case {
    const char* typed;
    const char* expected;  // a name among the results; nullptr: no result at all
  };
  for (const Case& c : {Case{"credito de icms em material", "Crédito de ICMS em material de uso e consumo"},
                        Case{"CRÉDITO DE ICMS EM MATERIAL", "Crédito de ICMS em material de uso e consumo"},
                        // Only in the description, written there with accents.
                        Case{"adia o direito ao credito", "Crédito de ICMS em material de uso e consumo"},
                        Case{"ADIA O DIREITO AO CRÉDITO", "Crédito de ICMS em material de uso e consumo"},
                        Case{"inventario", "Levantamento quantitativo de estoques por item (H010, C170, C425 e NF-e)"},
                        Case{"zzqq nada", nullptr}}) {
    SCOPED_TRACE(c.typed);
    // Typing appends to what is there, so without this each case would search for its text joined
    // to the previous one.
    box->clear();
    EXPECT_FALSE(window->searchGrid()->isVisible()) << "an empty box hides the list";
    // Sent as key events, so the text passes through the box's own input handling; the next check
    // expects it in capitals.
    QTest::keyClicks(box, QString::fromUtf8(c.typed));
    EXPECT_EQ(box->text(), QString::fromUtf8(c.typed).toUpper());
    EXPECT_TRUE(window->searchGrid()->isVisible());
    // A hit only has to be among the results, since other entries may match too. The case without
    // a name demands an empty list.
    if (c.expected)
      EXPECT_TRUE(names().contains(QString::fromUtf8(c.expected))) << names().join("\n").toStdString();
    else
      EXPECT_EQ(window->searchModel()->rowCount(), 0);
  }

  box->clear();
  QTest::keyClicks(box, QString::fromUtf8("material de uso"));
  // The entry is looked up because its position among the matches is not fixed. The index in
  // records() is used as the model row, so the two must keep the same order.
  const int row = static_cast<int>(names().indexOf(creditoUsoConsumo));
  ASSERT_GE(row, 0);
  // visualRect answers in viewport coordinates, which is why the mouse events go to the viewport
  // and not to the grid.
  const QRect cell = window->searchGrid()->visualRect(window->searchModel()->index(row, 1));
  // As a mouse delivers it: a click, then the double click and its release.
  QTest::mouseClick(window->searchGrid()->viewport(), Qt::LeftButton, {}, cell.center());
  QTest::mouseDClick(window->searchGrid()->viewport(), Qt::LeftButton, {}, cell.center());
  QTest::mouseRelease(window->searchGrid()->viewport(), Qt::LeftButton, {}, cell.center());
  // No group was chosen in this test, so the double click alone has to hide the list, set both the
  // group and the query, and fill the description.
  EXPECT_FALSE(window->searchGrid()->isVisible());
  EXPECT_EQ(window->groupList()->currentText(), QString::fromUtf8("SPED Fiscal"));
  EXPECT_EQ(window->queryList()->currentText(), creditoUsoConsumo);
  EXPECT_TRUE(window->description()->toPlainText().contains("Lei Complementar 87"));
}

// In Fatal mode the tester aborts at the first broken model rule. For the search and audit models
// it is attached while they are empty, so it also watches the rows being added and removed.
TEST_F(QueryWindowTest, ModelsPassTheModelTester) {
  QueryResult rows;
  rows.columns = {{"TEXTO", ColumnKind::Text}, {"VALOR", ColumnKind::Decimal, 2}};
  rows.rows = {{std::string("a"), std::string("1.50")}, {std::nullopt, std::nullopt}};
  ResultTableModel result(rows);
  QAbstractItemModelTester resultTester(&result, QAbstractItemModelTester::FailureReportingMode::Fatal);
  // The second row holds nulls, which are shown as empty text.
  EXPECT_EQ(result.index(1, 0).data().toString(), "");
  EXPECT_EQ(result.headerData(1, Qt::Horizontal).toString(), "VALOR");

  SearchListModel search;
  QAbstractItemModelTester searchTester(&search, QAbstractItemModelTester::FailureReportingMode::Fatal);
  search.setRecords({{"SPED Fiscal", "Uma", "Descrição", "", "Uma"}, {"", "Outra", "", "", "Outra"}});
  EXPECT_EQ(search.rowCount(), 2);
  search.setRecords({});
  EXPECT_EQ(search.rowCount(), 0);

  AuditResultModel audit;
  QAbstractItemModelTester auditTester(&audit, QAbstractItemModelTester::FailureReportingMode::Fatal);
  AuditCheckOutcome skipped;
  skipped.layout = "@EFD";
  skipped.consulta = "Uma";
  skipped.status = AuditStatus::Skipped;
  skipped.message = "Nenhum item C170 importado.";
  // The first argument is a number of its own, not the row: the checks given 1 and 2 are read back
  // from rows 0 and 1.
  audit.append(1, skipped);
  AuditCheckOutcome ran = skipped;
  ran.status = AuditStatus::Run;
  ran.findings = 4;
  ran.message.clear();
  audit.append(2, ran);
  EXPECT_EQ(audit.index(0, AuditResultModel::StatusColumn).data().toString(), "Ignorada");
  EXPECT_EQ(audit.index(0, AuditResultModel::GroupColumn).data().toString(), "SPED Fiscal");
  // A skipped check has no value here at all, rather than 0, so it cannot be read as a check that
  // ran and found nothing.
  EXPECT_FALSE(audit.index(0, AuditResultModel::FindingsColumn).data().isValid());
  EXPECT_EQ(audit.index(1, AuditResultModel::FindingsColumn).data().toLongLong(), 4);
  audit.clear();
  EXPECT_EQ(audit.rowCount(), 0);
}

// "Consultar Dados" opens the query window (no longer the placeholder).
TEST_F(QueryWindowTest, MainWindowCommandOpensTheQueryWindow) {
  auto main = openWindow();
  // Has to precede the trigger, as it registers the openers on this main window.
  registerQueryOpeners(*main, ShellContext{data.module(), messages, desktop});
  ScriptedDialogs dialogs;
  bool opened = false;
  dialogs.steps.push_back([&](QDialog& dialog) {
    // qobject_cast gives null for a dialog of another class, so the flag proves the type of the
    // window and not just its caption. Rejected then closes it without a run.
    opened = qobject_cast<QueryWindow*>(&dialog) != nullptr;
    return int(QDialog::Rejected);
  });
  main->action("actConsultar")->trigger();
  EXPECT_TRUE(opened);
  EXPECT_EQ(dialogs.opened, QStringList{QString::fromUtf8(kQueryWindowCaption)});
  EXPECT_TRUE(said.isEmpty()) << said.join("\n").toStdString();
}

}  // namespace
}  // namespace kalvix::gui::test
