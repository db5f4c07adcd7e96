// The NF-e, CT-e and SINTEGRA import windows over real imports of the
// repository's fixtures: one table of the three kinds for what they share
// (an import to its end, the dialog and its remembered folder, close
// refused while busy, a stop half way), then what the XML windows add (the
// block-size rule, the duplicates button, the not-imported list, drops).

#include <QAction>
#include <QCheckBox>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QUrl>
#include <filesystem>
#include <fstream>

#include "bench/cte/CteSamples.h"
#include "core/app/DataModule.h"
#include "core/common/Error.h"
#include "core/common/StatusGrid.h"
#include "core/import/xml/common/BlockSize.h"
#include "gui/import/common/BusyAnimation.h"
#include "gui/import/common/StatusGridView.h"
#include "gui/import/common/WorkerGate.h"
#include "gui/import/sintegra/SintegraImportWindow.h"
#include "gui/import/xml/BlockSizeField.h"
#include "gui/import/xml/DocumentWindowOpeners.h"
#include "gui/import/xml/XmlImportWindow.h"
#include "gui/log/LogView.h"
#include "gui/maintenance/ClearingWindow.h"
#include "gui/shell/ShortcutBar.h"
#include "tests/gui/BrowserSupport.h"
#include "tests/gui/ImportSupport.h"
#include "tests/gui/ShellFixture.h"

namespace kalvix::gui::test {
namespace {

namespace fs = std::filesystem;

const fs::path kNfeFixtures = fs::path(KALVIX_SOURCE_DIR) / "tests" / "data" / "nfe";

// The NF-e fixtures without the one broken file: a folder that imports
// cleanly and still holds events, voided ranges and a file left out.
fs::path nfeFolder(const fs::path& root) {
  // Each root takes this folder once: copy_file without options throws when the target already
  // exists, so a second call with the same root would fail.
  const fs::path folder = root / "nfe";
  fs::create_directories(folder);
  for (const auto& entry : fs::directory_iterator(kNfeFixtures))
    if (entry.path().filename() != "lixo_binario.xml") fs::copy_file(entry.path(), folder / entry.path().filename());
  return folder;
}

fs::path cteFolder(const fs::path& root) {
  // With 30 documents and a cancellation for every tenth, 30 / 10 = 3 are cancelled. The expected
  // last row and the label of the CT-e window both carry that 3, so a change here has to reach
  // them too.
  samples::CteFolderOptions options;
  options.documents = 30;
  options.cancelEvery = 10;
  options.malformedEvery = 0;
  samples::writeCteFolder(root / "cte", options);
  return root / "cte";
}

fs::path sintegraFile(const fs::path& root) {
  const fs::path file = root / "sintegra" / "sintegra.txt";
  // An output stream does not create missing directories, so this has to come first.
  fs::create_directories(file.parent_path());
  // Binary mode keeps the line ends as generated on every platform. The stream is a temporary that
  // closes at the end of this statement, so the file is complete when its path is returned.
  std::ofstream(file, std::ios::binary) << samples::sintegraFile({});
  return file;
}

// The first row added or rewritten whose action contains `text` (the XML
// imports rewrite a block's row as the block moves on).
WorkerGate::Match rowSays(std::string text) {
  // The returned function owns its copy of the text, since it outlives this call and is used from
  // the import's events. Events other than the two row kinds leave the pointer null and never
  // match.
  return [text = std::move(text)](const ImportEvent& event) {
    const StatusRow* row = nullptr;
    if (const auto* added = std::get_if<event::RowAdded>(&event)) row = &added->row;
    if (const auto* changed = std::get_if<event::RowChanged>(&event)) row = &changed->row;
    return row && row->acao.find(text) != std::string::npos;
  };
}

enum class Kind { Nfe, Cte, Sintegra };

// What differs between the three imports; the tests that loop over it hold what they share. A new
// kind needs a row here and a branch in open() and answer().
struct KindCase {
  const char* name;
  Kind kind;
  // Builds the input under the given root and returns what the dialog has to answer: a folder for
  // the XML kinds, the file itself for SINTEGRA.
  fs::path (*input)(const fs::path& root);
  // The line under which the data module keeps this window's last folder; the first test writes
  // and reads it back.
  int initialDirLine;
  const char* caption;
  std::array<int, 4> widths;
  std::vector<std::string> tables;  // what the import writes
  const char* lastRow;              // the last row of a clean import
  // It has to turn up before the import is over, or there would be nothing left to stop.
  const char* stopAt;               // a row in the middle of the import
};

// The table lists do not overlap. The first test runs all three kinds on one database and compares
// whole tables with a single import's outcome, which works only if no other kind writes to them.
const KindCase kKinds[] = {
    {"NF-e", Kind::Nfe, nfeFolder, 5, "Importar NF-e / NFC-e", {22, 532, 79, 377},
     {"NFE_CABECALHO", "NFE_PRODUTOS"}, "2 Carta de Correção(Não Importado)", "Importando Itens da NFe 0"},
    {"CT-e", Kind::Cte, cteFolder, 4, "Importar CT-e", {22, 551, 82, 350}, {"CTE_CABECALHO", "CTE_CHAVES_NF"},
     "3 CTe canceladas", "Importando Itens da CTe 0"},
    {"SINTEGRA", Kind::Sintegra, sintegraFile, 0, "Importar Sintegra", {22, 559, 82, 343},
     {"SINTEGRA_10", "SINTEGRA_50", "SINTEGRA_54", "SINTEGRA_75"}, "Sintegra importado com sucesso",
     "Importando Sintegra"},
};

class DocumentWindows : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    // Each test gets its own directory, which TearDown removes once the test body and its local
    // windows are gone.
    inputs = kalvix::test::makeTempDir("kalvix-docwin");
  }
  void TearDown() override { fs::remove_all(inputs); }

  ShellContext context() { return ShellContext{data.module(), messages, desktop}; }

  // NF-e and CT-e share one window class told apart by a parameter, while SINTEGRA has its own.
  // Tests work through the common base and cast where they need the XML parts.
  std::unique_ptr<ImportWindow> open(Kind kind) {
    std::unique_ptr<ImportWindow> window;
    if (kind == Kind::Sintegra)
      window = std::make_unique<SintegraImportWindow>(context(), answers.dialogs(), nullptr);
    else
      window = std::make_unique<XmlImportWindow>(kind == Kind::Nfe ? XmlDocumentKind::Nfe : XmlDocumentKind::Cte,
                                                 context(), answers.dialogs(), nullptr);
    window->show();
    return window;
  }
  // The dialog answers `input` (a folder, or the file of SINTEGRA).
  void answer(Kind kind, const fs::path& input) {
    // Fills one of the two answers and empties the other, because the object is kept between cases
    // and an old folder or file could linger.
    answers.folder = kind == Kind::Sintegra ? QString() : QString::fromStdString(input.string());
    answers.files = kind == Kind::Sintegra ? QStringList{QString::fromStdString(input.string())} : QStringList();
  }
  static bool importThrough(ImportWindow& window) {
    // Relies on the window being busy by the time click() returns. True means only that it is idle
    // again, which also holds after a cancelled dialog or a failed import, so the result has to be
    // read from lastOutcome().
    window.importButton()->click();
    return waitFor([&] { return !window.busy(); }, 120000);
  }
  std::map<std::string, long long> counts(const std::vector<std::string>& tables) {
    std::map<std::string, long long> rows;
    for (const auto& table : tables) rows[table] = rowsIn(data.session(), table);
    return rows;
  }
  // An empty grid gives an empty text, so the comparison fails instead of reading past the end.
  static QString lastRow(ImportWindow& window) {
    const auto& rows = window.grid()->rows().rows();
    return rows.empty() ? QString() : QString::fromStdString(rows.back().acao);
  }

  fs::path inputs;
  FakeDialogs answers;
};

TEST_F(DocumentWindows, EachImportsItsFixtureToTheEnd) {
  for (const KindCase& c : kKinds) {
    SCOPED_TRACE(c.name);
    // Fresh answers hold neither folder nor file, which acts as a cancelled dialog for the first
    // import below.
    answers = FakeDialogs();
    const fs::path input = c.input(inputs);
    // What the window should remember is always a folder: for the file sintegra/sintegra.txt it is
    // the sintegra directory, for the XML kinds the chosen folder itself.
    const fs::path folder = c.kind == Kind::Sintegra ? input.parent_path() : input;
    // Stored with a slash at the end, while the dialog is expected to start at the same path
    // without it.
    data.module().saveInitialDir(c.initialDirLine, inputs.string() + "/");
    auto window = open(c.kind);
    EXPECT_EQ(window->windowTitle(), QString::fromUtf8(c.caption));
    for (int column = 0; column < 3; ++column)
      EXPECT_EQ(window->grid()->columnWidth(column), c.widths[static_cast<std::size_t>(column)]) << column;
    EXPECT_TRUE(window->importButton()->isEnabled());
    EXPECT_FALSE(window->stopButton()->isEnabled());

    // A cancelled dialog: idle again, nothing imported.
    answers.seen.clear();
    ASSERT_TRUE(importThrough(*window));
    ASSERT_EQ(answers.seen.size(), 1);
    // section with a start of 1 takes all that follows the first bar in the recorded entry, here
    // the dialog's title.
    EXPECT_EQ(answers.seen[0].section('|', 1), QString::fromUtf8("Selecione o Arquivo"));
    EXPECT_EQ(answers.startDir.toStdString(), inputs.string()) << "the dialog starts at the remembered folder";
    EXPECT_FALSE(answers.several);
    EXPECT_TRUE(window->importButton()->isEnabled());
    EXPECT_TRUE(window->processingLabel()->text().isEmpty());
    // A cancelled dialog must not leave an outcome behind, or the check after the real import
    // could pass on an old one.
    EXPECT_FALSE(window->lastOutcome());

    answer(c.kind, input);
    ASSERT_TRUE(importThrough(*window));
    // Has to be an ASSERT, because the next line dereferences the optional.
    ASSERT_TRUE(window->lastOutcome());
    const ImportOutcome& outcome = *window->lastOutcome();
    EXPECT_TRUE(outcome.succeeded()) << outcome.verdict;
    EXPECT_EQ(window->processingLabel()->text(), QString::fromUtf8(kVerdictSuccess));
    EXPECT_EQ(lastRow(*window), QString::fromUtf8(c.lastRow));
    EXPECT_FALSE(window->animation()->running());
    EXPECT_TRUE(window->importButton()->isEnabled());
    for (const auto& table : c.tables) {
      EXPECT_GT(rowsIn(data.session(), table), 0) << table;
      // Compares the rows really stored with those the import reports. This holds because the
      // tables were empty before and each kind is imported once in this test.
      EXPECT_EQ(rowsIn(data.session(), table), outcome.rowsOf(table)) << table;
    }
    // The folder is remembered for the next dialog.
    EXPECT_EQ(data.module().loadInitialDir(c.initialDirLine), folder.string());

    // The cast gives null for SINTEGRA, which has no such label or buttons, and the block is
    // skipped.
    if (auto* xml = dynamic_cast<XmlImportWindow*>(window.get())) {
      EXPECT_TRUE(xml->cancelledLabel()->isVisible());
      EXPECT_EQ(xml->cancelledLabel()->text(),
                QString::fromUtf8(c.kind == Kind::Nfe ? "3 Notas Canceladas" : "3 CT-e(s) Cancelados"));
      EXPECT_FALSE(xml->duplicatesButton()->isVisible());
      // The NF-e fixtures leave files out (an event of another kind, the
      // cancellations); every CT-e sample is stored.
      EXPECT_EQ(xml->notImportedButton()->isVisible(), c.kind == Kind::Nfe);
      if (c.kind == Kind::Nfe) {
        xml->notImportedButton()->click();
        ASSERT_NE(xml->notImportedView(), nullptr);
        EXPECT_EQ(xml->notImportedView()->windowTitle(), "Arquivos não importados");
        // The list has to hold as many lines as the outcome counts, so a file that is left out is
        // also named to the user.
        EXPECT_EQ(xml->notImportedView()->lines().size(), outcome.notImported);
        EXPECT_TRUE(xml->notImportedView()->lines().filter("evento_confirmacao.xml").size() == 1);
        xml->notImportedView()->close();
      }
    }
    // The messages are not cleared anywhere in this loop, so this covers the earlier kinds as
    // well.
    EXPECT_TRUE(said.isEmpty()) << said.join("\n").toStdString();
    window->close();
    EXPECT_FALSE(window->isVisible());
  }
}

// Busy, the window refuses to close; Esc asks to stop and the stop leaves
// the database as the earlier import left it; the next import works.
TEST_F(DocumentWindows, StoppedHalfWayKeepsWhatWasCommittedAndTheNextImportWorks) {
  for (const KindCase& c : kKinds) {
    SCOPED_TRACE(c.name);
    kalvix::test::TestDataFolder folder;  // a database of its own per kind
    // The case name gives each kind an input directory of its own under the shared root.
    const fs::path input = c.input(inputs / c.name);
    answers = FakeDialogs();
    answer(c.kind, input);
    std::unique_ptr<ImportWindow> window;
    {
      ShellContext own{folder.module(), messages, desktop};
      if (c.kind == Kind::Sintegra)
        window = std::make_unique<SintegraImportWindow>(own, answers.dialogs(), nullptr);
      else
        window = std::make_unique<XmlImportWindow>(c.kind == Kind::Nfe ? XmlDocumentKind::Nfe : XmlDocumentKind::Cte,
                                                   own, answers.dialogs(), nullptr);
    }
    window->show();
    ASSERT_TRUE(importThrough(*window));
    ASSERT_TRUE(window->lastOutcome()->succeeded());
    // The row counts after one full import are the measure for the rest: unchanged after the stop,
    // doubled after the next full import. A table with 30 rows here must still have 30 and then
    // 60.
    std::map<std::string, long long> committed;
    for (const auto& table : c.tables) committed[table] = rowsIn(folder.session(), table);

    // Holds the import's worker at the first matching row until it is released. It is installed
    // after the first import, so only the second one is held, and the checks in between do not
    // depend on how fast the import runs.
    WorkerGate gate(rowSays(c.stopAt));
    window->setWorkerTap(gate.tap());
    window->importButton()->click();
    ASSERT_TRUE(waitFor([&] { return gate.reached(); }));
    EXPECT_TRUE(window->busy());
    // close() returns false when the window turns the request down.
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
    // Emptied so that the question raised by Esc is the only entry compared below.
    answers.seen.clear();
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &esc);
    EXPECT_EQ(answers.seen, QStringList{"interromper"});
    EXPECT_TRUE(window->isVisible()) << "Esc stops a running import instead of closing the window";
    // Released only after Esc has asked for the stop, so the worker finds the request as soon as
    // it goes on. Released earlier, the import could reach its end first.
    gate.release();
    ASSERT_TRUE(waitFor([&] { return !window->busy(); }, 120000));
    // The next import passes the same row and must not be held again; besides, the gate lives only
    // for this pass of the loop.
    window->setWorkerTap({});

    ASSERT_TRUE(window->lastOutcome());
    EXPECT_EQ(window->lastOutcome()->status, OutcomeStatus::Stopped) << window->lastOutcome()->verdict;
    EXPECT_EQ(lastRow(*window), QString::fromUtf8(kStoppedMessage));
    EXPECT_EQ(window->processingLabel()->text(), QString::fromUtf8(kStoppedMessage));
    // The first import's rows are all there and the interrupted one has added none, although it
    // had already begun.
    for (const auto& table : c.tables) EXPECT_EQ(rowsIn(folder.session(), table), committed[table]) << table;

    ASSERT_TRUE(importThrough(*window));
    EXPECT_TRUE(window->lastOutcome()->succeeded()) << window->lastOutcome()->verdict;
    for (const auto& table : c.tables) EXPECT_EQ(rowsIn(folder.session(), table), 2 * committed[table]) << table;

    // Idle, Esc closes it, also from the block-size field.
    QWidget* focused = window.get();
    // For the XML windows the key goes to the text field, which must not keep it to itself.
    // SINTEGRA has no such field and gets the key directly.
    if (auto* xml = dynamic_cast<XmlImportWindow*>(window.get())) focused = xml->blockSizeField();
    QApplication::sendEvent(focused, &esc);
    EXPECT_FALSE(window->isVisible());
    // The gate is declared after the window and would be destroyed before it at the end of the
    // pass. The reset makes the window go first, ahead of the gate and of the database folder.
    window.reset();
  }
}

TEST_F(DocumentWindows, BlockSizeTakesDigitsOnlyAndNeverLessThan100) {
  XmlImportWindow window(XmlDocumentKind::Cte, context(), answers.dialogs(), nullptr);
  window.show();
  BlockSizeField* field = window.blockSizeField();
  EXPECT_EQ(field->text(), "10000");
  // For "5a0" the letter is dropped while typing, which leaves "50", below the limit, so it
  // becomes "100" with a message. 100 itself is accepted, and an empty field stays empty without a
  // message.
  const struct {
    const char* typed;
    const char* after;  // the text once the field is left
    bool told;          // "Valor não pode ser menor que 100."
  } cases[] = {
      {"50", "100", true}, {"5a0", "100", true}, {"99", "100", true},
      {"100", "100", false}, {"2500", "2500", false}, {"", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    said.clear();
    field->setFocus();
    field->clear();
    // Real key events are used because setText would put the letter in without passing through the
    // handling of typed keys.
    QTest::keyClicks(field, c.typed);
    // Letters are not typed at all.
    EXPECT_EQ(field->text().contains('a'), false);
    field->clearFocus();
    // Sent by hand as well, since a window that is not active may never have had the focus to
    // lose. If both events arrive, the second one finds "100" already in place and the message
    // still comes once.
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(field, &out);
    EXPECT_EQ(field->text(), c.after);
    EXPECT_EQ(said, c.told ? QStringList{QString("Importar CT-e|") + xml::kBlockSizeTooSmall} : QStringList());
  }

  // The button pressed without leaving the field: the rule first, then the
  // dialog, and the import gets 100 files per block.
  said.clear();
  answers.seen.clear();
  field->setText("7");
  answer(Kind::Cte, cteFolder(inputs));
  ASSERT_TRUE(importThrough(window));
  EXPECT_EQ(said, QStringList{QString("Importar CT-e|") + xml::kBlockSizeTooSmall});
  EXPECT_EQ(answers.seen.size(), 1);
  // The corrected value is what the field shows and also what the import used, as the outcome's
  // block size confirms.
  EXPECT_EQ(field->text(), "100");
  ASSERT_TRUE(window.lastOutcome());
  EXPECT_EQ(window.lastOutcome()->blockSize, 100);
}

// The same folder twice: the "D" row and the button, which removes the
// later copies and says so.
TEST_F(DocumentWindows, DuplicatesButtonRemovesTheLaterCopies) {
  // The header table holds one row per document, and the key column is the one whose repeated
  // values make a duplicate. The found text begins with a space because the test puts the number
  // in front of it.
  const struct {
    const char* name;
    XmlDocumentKind kind;
    fs::path (*input)(const fs::path&);
    const char* header;
    const char* key;
    const char* button;
    const char* found;
    const char* deleted;
  } cases[] = {
      {"NF-e", XmlDocumentKind::Nfe, nfeFolder, "NFE_CABECALHO", "CHNFE", "Excluir NF-e(s) duplicadas.",
       " Notas duplicadas encontradas.", "Sucesso|NF-e(s) deletadas com sucesso."},
      {"CT-e", XmlDocumentKind::Cte, cteFolder, "CTE_CABECALHO", "CH_CTE", "Excluir CT-e(s) duplicadas.",
       " CT-e duplicadas encontradas.", "Sucesso|CT-e(s) deletadas com sucesso."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = c.input(inputs);
    answers.folder = QString::fromStdString(folder.string());
    XmlImportWindow window(c.kind, context(), answers.dialogs(), nullptr);
    window.show();
    ASSERT_TRUE(importThrough(window));
    // Taken from the first import instead of being written as a constant, so the test does not
    // depend on how many documents the folder holds.
    const long long once = rowsIn(data.session(), c.header);
    ASSERT_GT(once, 0);
    // One import has no repeated keys, so the button appears only after the second.
    EXPECT_FALSE(window.duplicatesButton()->isVisible());
    ASSERT_TRUE(importThrough(window));
    EXPECT_TRUE(window.lastOutcome()->succeeded()) << window.lastOutcome()->verdict;
    EXPECT_EQ(rowsIn(data.session(), c.header), 2 * once);
    ASSERT_TRUE(window.duplicatesButton()->isVisible());
    EXPECT_EQ(window.duplicatesButton()->text(), QString::fromUtf8(c.button));
    // Looks through the whole grid, since the row need not be the last. The number is that of the
    // keys and not of the surplus rows in general: 30 documents imported twice must say 30.
    bool row = false;
    for (const auto& r : window.grid()->rows().rows())
      row = row || (r.kind == StatusKind::Duplicates && r.acao == std::to_string(once) + c.found);
    EXPECT_TRUE(row) << "a D row with the number of repeated keys";

    said.clear();
    window.duplicatesButton()->click();
    // Checked straight after the click: if the deletion were not yet marked as running, the wait
    // below would end at once and the counts would be read too early.
    EXPECT_TRUE(window.busy());
    ASSERT_TRUE(waitFor([&] { return !window.busy(); }));
    EXPECT_EQ(said, QStringList{QString::fromUtf8(c.deleted)});
    EXPECT_EQ(rowsIn(data.session(), c.header), once);
    // A subselect takes the place of the table name, so this counts the keys that still occur more
    // than once. Together with the total above it shows that one copy of each key is left, and not
    // just the right number of rows.
    EXPECT_EQ(rowsIn(data.session(), std::string("(select ") + c.key + " from " + c.header + " group by " + c.key +
                                         " having count(*) > 1)"),
              0);
    EXPECT_FALSE(window.duplicatesButton()->isVisible());
  }
}

// A dropped folder (NF-e, CT-e) or file (SINTEGRA) is imported as if chosen
// in the dialog; the wrong thing dropped says what to drop.
TEST_F(DocumentWindows, DroppedInputIsImportedWithoutTheDialog) {
  const fs::path nfe = nfeFolder(inputs);
  const fs::path sintegra = sintegraFile(inputs);
  // Each kind gets the wrong thing first and the right one second: a file for the folder import, a
  // folder for the file import. A null message means that the window must say nothing.
  const struct {
    Kind kind;
    QString dropped;
    bool imports;
    const char* told;
  } cases[] = {
      {Kind::Nfe, QString::fromStdString((nfe / "nfce.xml").string()), false, kDropFolderMessage},
      {Kind::Nfe, QString::fromStdString(nfe.string()), true, nullptr},
      {Kind::Sintegra, QString::fromStdString(sintegra.parent_path().string()), false, kDropFileMessage},
      {Kind::Sintegra, QString::fromStdString(sintegra.string()), true, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dropped.toStdString());
    auto window = open(c.kind);
    said.clear();
    answers.seen.clear();
    drop(window.get(), {QUrl::fromLocalFile(c.dropped)});
    // waitFor tests its condition before it handles any event, so a window that starts its work
    // from a posted event would still look idle. This gives such events their turn first.
    QApplication::processEvents();
    ASSERT_TRUE(waitFor([&] { return !window->busy(); }, 120000));
    EXPECT_TRUE(answers.seen.isEmpty()) << "no dialog";
    // Only a started import leaves an outcome, which tells a refused drop from an accepted one.
    // Each case has a new window, so no earlier outcome can interfere.
    EXPECT_EQ(window->lastOutcome().has_value(), c.imports);
    if (c.imports) EXPECT_TRUE(window->lastOutcome()->succeeded()) << window->lastOutcome()->verdict;
    if (c.told)
      EXPECT_EQ(said, QStringList{window->windowTitle() + "|" + QString::fromUtf8(c.told)});
    else
      EXPECT_TRUE(said.isEmpty()) << said.join("\n").toStdString();
  }
}

// The ribbon's commands open these windows modal, freed when they close;
// one of them imports from there.
TEST_F(DocumentWindows, RibbonCommandsOpenTheirWindows) {
  auto main = openWindow();
  // Connects the commands to their windows and has to come before the first trigger.
  registerDocumentWindowOpeners(*main, context(), answers.dialogs());
  const struct {
    const char* action;
    const char* objectName;
    const char* caption;
    bool shortcut;
  } cases[] = {
      {"actImportNFe", "TfrmImportNFe", "Importar NF-e / NFC-e", true},
      {"actImportCTe", "TfrmImportCTe", "Importar CT-e", true},
      {"actImportSintegra", "TfrmImportSintegra", "Importar Sintegra", true},
      {"actClearTable", "TfrmDeleteLayout", "Limpar Dados", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action);
    // Returns while the window is still open although it is modal, so the test can go on and
    // inspect it.
    main->action(c.action)->trigger();
    // The search by object name also shows that the new window is a child of the main window.
    QWidget* opened = main->findChild<QWidget*>(c.objectName);
    ASSERT_NE(opened, nullptr);
    EXPECT_TRUE(opened->isVisible());
    EXPECT_TRUE(opened->isWindow());
    EXPECT_EQ(opened->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(opened->windowTitle(), QString::fromUtf8(c.caption));
    const auto names = main->shortcutBar()->names();
    // The three imports appear in the shortcut bar once they are used, but the clearing command
    // must not.
    EXPECT_EQ(std::find(names.begin(), names.end(), c.action) != names.end(), c.shortcut);
    // Only SINTEGRA passes this cast, so one of the four windows goes through an import while the
    // others are just opened and closed.
    if (auto* sintegra = qobject_cast<SintegraImportWindow*>(opened)) {
      answer(Kind::Sintegra, sintegraFile(inputs));
      ASSERT_TRUE(importThrough(*sintegra));
      EXPECT_TRUE(sintegra->lastOutcome()->succeeded()) << sintegra->lastOutcome()->verdict;
    }
    opened->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Searched again by name, because the earlier pointer is no longer valid after the deferred
    // delete has been carried out.
    EXPECT_EQ(main->findChild<QWidget*>(c.objectName), nullptr) << "freed when it closes";
  }
  EXPECT_TRUE(said.isEmpty()) << said.join("\n").toStdString();
}

}  // namespace
}  // namespace kalvix::gui::test
