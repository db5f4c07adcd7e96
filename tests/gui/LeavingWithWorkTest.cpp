// Closing the main window while windows of the program still run jobs: it
// names them and asks; No keeps everything running, Yes stops them, keeps
// drawing while they end and then closes, with nothing of the stopped
// imports left in the database.

#include <QPointer>
#include <QStatusBar>

#include "core/app/DataModule.h"
#include "core/import/ImportBorrow.h"
#include "gui/import/common/WorkerGate.h"
#include "gui/import/sped/SpedImportWindow.h"
#include "tests/gui/BrowserSupport.h"
#include "tests/gui/ImportSupport.h"
#include "tests/gui/ShellFixture.h"

namespace kalvix::gui::test {
namespace {

class Leaving : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    main = openWindow();
    main->setQuestion([this](QWidget*, const QString& text, const QString& caption) {
      asked << caption + "|" + text;
      return answer;
    });
  }

  // An import window as the folder batch opens it: not modal, owned by the
  // main window, importing `sample`, held by `gate` half way.
  QPointer<SpedImportWindow> startImport(SpedLayout layout, const char* sample, WorkerGate& gate) {
    auto* window = new SpedImportWindow(layout, ShellContext{data.module(), messages, desktop}, answers.dialogs(),
                                        main.get());
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWorkerTap(gate.tap());
    window->show();
    window->importar({QString::fromStdString(spedSample(sample).string())});
    return window;
  }

  long long openJournalEntries() {
    return std::stoll(data.session().scalar("select count(*) from IMPORT_JOURNAL where STATE = 'O'").value_or("0"));
  }

  std::unique_ptr<MainWindow> main;
  FakeDialogs answers;
  QStringList asked;  // "caption|text" of every question
  bool answer = false;
};

TEST_F(Leaving, IdleWindowClosesWithoutAQuestion) {
  EXPECT_TRUE(main->runningJobs().isEmpty());
  main->close();
  EXPECT_FALSE(main->isVisible());
  EXPECT_TRUE(asked.isEmpty());
}

TEST_F(Leaving, ImportsSideBySideAreStoppedOnlyWhenTheUserSaysYes) {
  WorkerGate epcGate(atRow(" Importado. "));
  WorkerGate efdGate(atRow(" Importado. "));
  QPointer<SpedImportWindow> epc = startImport(SpedLayout::Epc, "efd_contribuicoes_exemplo.txt", epcGate);
  QPointer<SpedImportWindow> efd = startImport(SpedLayout::Efd, "efd_icms_ipi_exemplo.txt", efdGate);
  ASSERT_TRUE(waitFor([&] { return epcGate.reached() && efdGate.reached(); }));

  // No: the question names both imports, and everything goes on.
  main->close();
  ASSERT_EQ(asked.size(), 1);
  // In the order they took the database.
  const QString epcName = QString::fromUtf8(kEpcImportHolder);
  const QString efdName = QString::fromUtf8(kEfdImportHolder);
  const QString question = "Tela Principal|" + QString::fromUtf8(kLeaveQuestion);
  EXPECT_TRUE(asked[0] == question.arg(epcName + "\n" + efdName) || asked[0] == question.arg(efdName + "\n" + epcName))
      << asked[0].toStdString();
  EXPECT_TRUE(main->isVisible());
  EXPECT_FALSE(main->leaving());
  EXPECT_TRUE(epc->importing() && efd->importing());
  EXPECT_TRUE(main->centralWidget()->isEnabled());

  // Yes: both are told to stop and the window returns at once, still
  // shown, while their workers are held; a second close asks nothing.
  answer = true;
  main->close();
  EXPECT_EQ(asked.size(), 2);
  EXPECT_TRUE(main->isVisible()) << "it waits for the jobs without blocking";
  EXPECT_TRUE(main->leaving());
  EXPECT_FALSE(main->centralWidget()->isEnabled()) << "nothing new starts meanwhile";
  EXPECT_TRUE(main->statusBar()->currentMessage().contains(QString::fromUtf8(kEfdImportHolder)));
  main->close();
  EXPECT_EQ(asked.size(), 2);

  epcGate.release();
  efdGate.release();
  ASSERT_TRUE(waitFor([&] { return !main->isVisible(); }));
  ASSERT_TRUE(epc && efd);
  ASSERT_TRUE(epc->lastOutcome() && efd->lastOutcome());
  EXPECT_TRUE(epc->lastOutcome()->stopped());
  EXPECT_TRUE(efd->lastOutcome()->stopped());
  EXPECT_TRUE(main->runningJobs().isEmpty());
  EXPECT_TRUE(data.module().holders().empty());
  // Nothing half stored, and no box left for a user who has gone.
  EXPECT_EQ(rowsIn(data.session(), "EFD_0000"), 0);
  EXPECT_EQ(rowsIn(data.session(), "EPC_0000"), 0);
  EXPECT_EQ(openJournalEntries(), 0);
  EXPECT_TRUE(said.isEmpty()) << said.join("; ").toStdString();
}

}  // namespace
}  // namespace kalvix::gui::test
