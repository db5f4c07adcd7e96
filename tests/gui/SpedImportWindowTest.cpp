// The four SPED import windows, opened from the ribbon and importing the
// repository's samples for real: the import and its verdict, a busy window
// that will not close, a stop half way that leaves nothing of the stopped
// file, the stored-batch question before the file dialog, the removal of
// repeated imports, a drop of a folder, Esc.

#include <QLabel>
#include <QLineEdit>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QUrl>
#include <filesystem>
#include <fstream>

#include "core/app/DataModule.h"
#include "core/common/StatusGrid.h"
#include "core/maintenance/Clearing.h"
#include "gui/import/common/BusyAnimation.h"
#include "gui/import/common/StatusGridView.h"
#include "gui/import/common/WorkerGate.h"
#include "gui/import/sped/SpedImportOpeners.h"
#include "gui/import/sped/SpedImportWindow.h"
#include "tests/gui/BrowserSupport.h"
#include "tests/gui/ImportSupport.h"
#include "tests/gui/ShellFixture.h"

namespace kalvix::gui::test {
namespace {
namespace fs = std::filesystem;

struct SpedCase {
  const char* command;
  SpedLayout layout;
  const char* sample;
  const char* caption;
  const char* heading;
  const char* question;  // caption of the stored-batch question; nullptr: never asked
  const char* questionText;
  const char* finalRow;  // the last row of a clean import; nullptr: the last load
};

const SpedCase kCases[] = {
    {"actImportEFD", SpedLayout::Efd, "efd_icms_ipi_exemplo.txt", "Importar EFD",
     "Importação Arquivos digitais SPED Fiscal (EFD).", nullptr, nullptr, "EFD importado com sucesso"},
    {"actImportEPC", SpedLayout::Epc, "efd_contribuicoes_exemplo.txt", "Importar EFD-Contribuições",
     "Importação Arquivos digitais EFD-Contribuições.", "SPED E-Contribuições",
     "Foi detectado um E-Contribuições importado no sistema. Deseja limpar a base para continuar com a "
     "importação?",
     "EFD-Contribuições importado com sucesso"},
    {"actImportECD", SpedLayout::Ecd, "ecd_exemplo.txt", "Importar SPED Contábil",
     "Importação Arquivos digitais SPED Contábil (ECD).", "SPED Contábil",
     "Foi detectado um ECD importado no sistema. Deseja limpar a base para continuar com a importação?", nullptr},
    {"actimportECF", SpedLayout::Ecf, "ecf_exemplo.txt", "Importar SPED Contábil Fiscal",
     "Importação Arquivos digitais SPED Contábil Fiscal.", "SPED Contábil Fiscal",
     "Foi detectado um SPED Contábil Fiscal importado no sistema. Deseja limpar a base para continuar com a "
     "importação?",
     nullptr},
};

class SpedWindows : public ShellTest {
 protected:
  // The window the command opens (a closed one may still wait to be freed).
  SpedImportWindow* open(MainWindow& main, const char* command) {
    const auto before = main.findChildren<SpedImportWindow*>();
    main.action(command)->trigger();
    for (SpedImportWindow* window : main.findChildren<SpedImportWindow*>())
      if (!before.contains(window)) return window;
    return nullptr;
  }
  static bool ended(SpedImportWindow& window) { return waitFor([&] { return !window.busy(); }); }
  static const StatusRow& lastRow(SpedImportWindow& window) { return window.grid()->rows().rows().back(); }
  static long long openJournalEntries(Session& session) {
    return std::stoll(session.scalar("select count(*) from IMPORT_JOURNAL where STATE = 'O'").value_or("0"));
  }

  FakeDialogs answers;
};

TEST_F(SpedWindows, ImportStopAndImportAgain) {
  for (const SpedCase& c : kCases) {
    SCOPED_TRACE(c.command);
    // A data folder of its own for each window.
    kalvix::test::TestDataFolder folder;
    Session& session = folder.session();
    answers = FakeDialogs();
    said.clear();
    const ShellContext context{folder.module(), messages, desktop, QLocale(QLocale::Portuguese, QLocale::Brazil)};
    auto main = std::make_unique<MainWindow>(context);
    main->show();
    registerSpedImportOpeners(*main, context, answers.dialogs());
    const SpedWindowKind& kind = spedWindowKind(c.layout);
    const QString sample = QString::fromStdString(spedSample(c.sample).string());

    // Opened from the ribbon, modal, with its texts.
    QPointer<SpedImportWindow> window = open(*main, c.command);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), QString::fromUtf8(c.caption));
    EXPECT_EQ(window->headingLabel()->text(), QString::fromUtf8(c.heading));
    EXPECT_EQ(window->noteLabel()->text(), QString::fromUtf8(kObsNote));
    EXPECT_EQ(window->exitButton()->text(), " Sair ");
    EXPECT_EQ(window->windowModality(), Qt::ApplicationModal);
    EXPECT_FALSE(window->blocksLabel()->isVisible());

    // 1. An import of the sample: the verdict, the last row, the rows in
    // the database, the folder remembered.
    answers.files = {sample};
    window->importButton()->click();
    ASSERT_TRUE(ended(*window));
    EXPECT_EQ(answers.seen, QStringList{"arquivos|" + QString::fromUtf8(kind.dialogTitle)});
    EXPECT_EQ(answers.several, kind.severalFiles);
    EXPECT_EQ(window->processingLabel()->text(), QString::fromUtf8(kVerdictSuccess));
    ASSERT_TRUE(window->lastOutcome() && window->lastOutcome()->succeeded());
    EXPECT_TRUE(lastRow(*window).mensagem.empty());
    if (c.finalRow) {
      EXPECT_EQ(lastRow(*window).acao, c.finalRow);
      EXPECT_EQ(lastRow(*window).status, "Finalizado");
    } else {
      EXPECT_NE(lastRow(*window).acao.find(" Importado. "), std::string::npos);
    }
    const ImportOutcome first = *window->lastOutcome();
    EXPECT_GT(first.totalRows(), 0);
    EXPECT_EQ(rowsOfTables(session, first), rowsLoaded(first));
    EXPECT_EQ(folder.module().loadInitialDir(kind.initialDir), spedSample(c.sample).parent_path().string());
    EXPECT_FALSE(window->animation()->running());
    EXPECT_FALSE(window->rateLabel()->isVisible());

    // 2. Held half way: closing is refused, Esc asks to stop (No goes
    // on), the stop button stops; nothing of the stopped file stays. A
    // layout that asks clears its stored data first (answered Yes), so
    // what stays is nothing at all.
    {
      WorkerGate gate(atRow(" Importado. ", 2));
      window->setWorkerTap(gate.tap());
      answers.seen.clear();
      answers.confirmStop = false;
      window->importButton()->click();
      ASSERT_TRUE(waitFor([&] { return gate.reached(); }));
      EXPECT_TRUE(window->busy());
      EXPECT_FALSE(window->importButton()->isEnabled());
      EXPECT_TRUE(window->stopButton()->isEnabled());
      EXPECT_TRUE(window->animation()->running());
      window->close();
      QApplication::processEvents();
      ASSERT_TRUE(window);
      EXPECT_TRUE(window->isVisible()) << "a busy window refuses to close";
      // Esc reaches the window whatever control has the focus.
      QTest::keyClick(window->grid(), Qt::Key_Escape);
      EXPECT_TRUE(window->importing()) << "Esc asked, the user said No";
      answers.confirmStop = true;
      window->stopButton()->click();
      gate.release();
      ASSERT_TRUE(ended(*window));
      window->setWorkerTap({});
    }
    QStringList expectSeen;
    const QString question = c.question ? "pergunta|" + QString::fromUtf8(c.question) + "|" +
                                              QString::fromUtf8(c.questionText)
                                        : QString();
    if (c.question) expectSeen << question;
    expectSeen << "arquivos|" + QString::fromUtf8(kind.dialogTitle) << "interromper" << "interromper";
    EXPECT_EQ(answers.seen, expectSeen);
    ASSERT_TRUE(window->lastOutcome());
    EXPECT_TRUE(window->lastOutcome()->stopped());
    EXPECT_EQ(lastRow(*window).acao, kStoppedMessage);
    EXPECT_EQ(window->processingLabel()->text(), QString::fromUtf8(kStoppedMessage));
    EXPECT_TRUE(window->importButton()->isEnabled());
    EXPECT_FALSE(window->stopButton()->isEnabled());
    std::map<std::string, long long> afterStop = rowsLoaded(first);
    if (c.question)
      for (auto& [table, rows] : afterStop) rows = 0;
    EXPECT_EQ(rowsOfTables(session, first), afterStop);
    EXPECT_EQ(openJournalEntries(session), 0);

    // 3. The same import again works. EFD gets the sample twice: the
    // repeated import is found and removed with the button.
    answers.seen.clear();
    window->importButton()->click();
    ASSERT_TRUE(ended(*window));
    ASSERT_TRUE(window->lastOutcome() && window->lastOutcome()->succeeded());
    if (c.layout == SpedLayout::Efd) {
      QPushButton* dup = window->duplicatesButton();
      EXPECT_TRUE(dup->isEnabled());
      EXPECT_FALSE(dup->isFlat());
      EXPECT_EQ(dup->text(), QString::fromUtf8("Excluir EFD(s) duplicados"));
      EXPECT_EQ(lastRow(*window).kind, StatusKind::Duplicates);
      EXPECT_EQ(lastRow(*window).acao, "Arquvios EFD duplicados foram econtrados");
      std::map<std::string, long long> twice = rowsLoaded(first);
      for (auto& [table, rows] : twice) rows *= 2;
      EXPECT_EQ(rowsOfTables(session, first), twice);
      dup->click();
      ASSERT_TRUE(ended(*window));
      EXPECT_TRUE(said.contains(QString::fromUtf8("Importar EFD|") + kDuplicatesRemoved));
      EXPECT_FALSE(dup->isEnabled());
    }
    EXPECT_EQ(rowsOfTables(session, first), rowsLoaded(first));

    // 4. With a batch stored the question comes before the dialog: No
    // starts nothing (no row, no dialog); Yes and a cancelled dialog clear
    // nothing; Yes and a file import it in place of the stored one.
    if (c.question) {
      answers.seen.clear();
      answers.answerYes = false;
      window->importButton()->click();
      ASSERT_TRUE(ended(*window));
      EXPECT_EQ(answers.seen, QStringList{question});
      EXPECT_EQ(window->grid()->rows().rowCount(), 0);
      EXPECT_TRUE(window->importButton()->isEnabled());

      answers.seen.clear();
      answers.answerYes = true;
      answers.files.clear();
      window->importButton()->click();
      ASSERT_TRUE(ended(*window));
      EXPECT_EQ(answers.seen, (QStringList{question, "arquivos|" + QString::fromUtf8(kind.dialogTitle)}));
      EXPECT_EQ(rowsOfTables(session, first), rowsLoaded(first)) << "a cancelled dialog clears nothing";

      answers.files = {sample};
      window->importButton()->click();
      ASSERT_TRUE(ended(*window));
      EXPECT_TRUE(window->lastOutcome() && window->lastOutcome()->succeeded());
      EXPECT_EQ(window->grid()->rows().rows().front().acao, "Base limpada com sucesso!");
      EXPECT_EQ(rowsOfTables(session, first), rowsLoaded(first));
    }

    // Idle, Esc closes the window.
    QTest::keyClick(window->importButton(), Qt::Key_Escape);
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(window) << "closed and freed";
    main->close();
  }
}

// A register the database has no table for is named in red under the
// grid: EFD says so while it runs, ECD only in its outcome.
TEST_F(SpedWindows, RegistersWithoutATableShowInRed) {
  auto main = openWindow();
  registerSpedImportOpeners(*main, ShellContext{data.module(), messages, desktop}, answers.dialogs());
  for (const auto& [command, sample] : {std::pair{"actImportEFD", "efd_icms_ipi_exemplo.txt"},
                                        std::pair{"actImportECD", "ecd_exemplo.txt"}}) {
    SCOPED_TRACE(command);
    std::ifstream in(spedSample(sample), std::ios::binary);
    std::string first;
    std::getline(in, first);
    const std::string rest((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const fs::path file = data.dir().parent_path() / (std::string("x-") + sample);
    std::ofstream(file, std::ios::binary) << first << "\n|X123|abc|\r\n" << rest;
    answers.files = {QString::fromStdString(file.string())};
    QPointer<SpedImportWindow> window = open(*main, command);
    ASSERT_NE(window, nullptr);
    window->importButton()->click();
    ASSERT_TRUE(ended(*window));
    EXPECT_TRUE(window->blocksLabel()->isVisible());
    EXPECT_TRUE(window->blocksLabel()->text().startsWith(QString::fromUtf8(kMissingBlocksPrefix)));
    EXPECT_TRUE(window->blocksLabel()->text().contains("X123")) << window->blocksLabel()->text().toStdString();
    const QColor red = window->blocksLabel()->palette().color(QPalette::WindowText);
    EXPECT_GT(red.red(), 150);
    EXPECT_LT(red.green(), red.red() / 2 + 70);
    window->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

// A folder dropped onto the EFD window imports its ".txt" files, as the
// dialog would; a window of one file refuses two.
TEST_F(SpedWindows, DroppedFilesAndFoldersStartTheImport) {
  const fs::path folder = data.dir().parent_path() / "solto";
  fs::create_directories(folder);
  fs::copy_file(spedSample("efd_icms_ipi_exemplo.txt"), folder / "junho.TXT");
  std::ofstream(folder / "leia-me.md") << "notas";
  auto main = openWindow();
  registerSpedImportOpeners(*main, ShellContext{data.module(), messages, desktop}, answers.dialogs());

  QPointer<SpedImportWindow> efd = open(*main, "actImportEFD");
  ASSERT_NE(efd, nullptr);
  drop(efd, {QUrl::fromLocalFile(QString::fromStdString(folder.string()))});
  ASSERT_TRUE(waitFor([&] { return efd->lastOutcome().has_value() && !efd->busy(); }));
  EXPECT_TRUE(answers.seen.isEmpty()) << "no dialog";
  ASSERT_TRUE(efd->lastOutcome()->succeeded()) << said.join("\n").toStdString();
  EXPECT_EQ(efd->grid()->rows().rows().front().acao, "Arquivo " + (folder / "junho.TXT").string() + " carregado.");
  EXPECT_EQ(efd->filesLabel()->text(), "1 de 1 Arquivos");
  EXPECT_EQ(efd->periodEdit()->text(), "06/2008");
  efd->close();

  QPointer<SpedImportWindow> epc = open(*main, "actImportEPC");
  ASSERT_NE(epc, nullptr);
  const QString sample = QString::fromStdString(spedSample("efd_contribuicoes_exemplo.txt").string());
  drop(epc, {QUrl::fromLocalFile(sample), QUrl::fromLocalFile(sample + ".2")});
  QApplication::processEvents();
  EXPECT_FALSE(epc->busy());
  EXPECT_EQ(said, QStringList{QString::fromUtf8("Importar EFD-Contribuições|") + kOneFileAtATime});
  EXPECT_EQ(epc->grid()->rows().rowCount(), 0);
  epc->close();
}

}  // namespace
}  // namespace kalvix::gui::test
