// "Importar SPDEs": the month field, the scan of a folder tree on the
// worker with the counts per CNPJ, and "Continuar" running the
// EFD-Contribuições and EFD imports side by side to their end.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractItemModelTester>
#include <QTest>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/app/DataModule.h"
#include "core/common/StatusGrid.h"
#include "core/import/sped/folder/FolderScan.h"
#include "gui/import/folder/FolderBatchWindow.h"
#include "gui/import/sped/SpedImportOpeners.h"
#include "gui/import/sped/SpedImportWindow.h"
#include "tests/gui/BrowserSupport.h"
#include "tests/gui/ImportSupport.h"
#include "tests/gui/ShellFixture.h"

namespace kalvix::gui::test {
namespace {
namespace fs = std::filesystem;

std::string readAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeAll(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

std::vector<std::pair<std::string, int>> counts(const CnpjCountModel& model) {
  std::vector<std::pair<std::string, int>> rows;
  for (const auto& row : model.counts()) rows.emplace_back(row.CNPJ, row.QTD);
  return rows;
}

class FolderBatch : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    root = data.dir().parent_path() / "entrada";
    // The EFD sample twice (two levels down, and beside it); the
    // EFD-Contribuições sample moved to the EFD's month, without an
    // extension; a ".TXT" copy that the scan does not look at.
    const std::string efd = readAll(spedSample("efd_icms_ipi_exemplo.txt"));
    std::string epc = readAll(spedSample("efd_contribuicoes_exemplo.txt"));
    epc.replace(epc.find("|01042011|30042011|"), 19, "|01062008|30062008|");
    writeAll(root / "2008" / "06" / "efd.txt", efd);
    writeAll(root / "2008" / "efd-retificadora.txt", efd);
    writeAll(root / "contribuicoes", epc);
    writeAll(root / "copia.TXT", efd);
  }

  fs::path root;
  FakeDialogs answers;
};

TEST_F(FolderBatch, ScanCountsPerCnpjAndContinueImportsBothSideBySide) {
  auto main = openWindow();
  registerSpedImportOpeners(*main, ShellContext{data.module(), messages, desktop}, answers.dialogs());
  main->action("actImportEPC_EFD")->trigger();
  QPointer<FolderBatchWindow> window = main->findChild<FolderBatchWindow*>();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->windowTitle(), "Importar SPDEs");
  EXPECT_EQ(window->windowModality(), Qt::ApplicationModal);
  EXPECT_EQ(window->monthEdit()->text().toStdString(), formatMonthYear(currentMonth()));
  EXPECT_FALSE(window->continueButton()->isEnabled());
  QAbstractItemModelTester efdTester(const_cast<CnpjCountModel*>(&window->efdCounts()),
                                     QAbstractItemModelTester::FailureReportingMode::Fatal);
  QAbstractItemModelTester epcTester(const_cast<CnpjCountModel*>(&window->epcCounts()),
                                     QAbstractItemModelTester::FailureReportingMode::Fatal);

  // A month that is none: said, and nothing scanned.
  answers.folder = QString::fromStdString(root.string());
  window->monthEdit()->setText("13/2008");
  window->chooseFolder();
  EXPECT_FALSE(window->scanning());
  ASSERT_EQ(said.size(), 1);
  EXPECT_TRUE(window->efdCounts().counts().empty());

  window->monthEdit()->setText("06/2008");
  window->chooseFolder();
  EXPECT_EQ(answers.seen.back(), QString::fromUtf8("pasta|Selecione o diretório"));
  ASSERT_TRUE(waitFor([&] { return !window->scanning(); }));
  EXPECT_EQ(counts(window->efdCounts()), (std::vector<std::pair<std::string, int>>{{"00.258.807/0001-29", 2}}));
  EXPECT_EQ(counts(window->epcCounts()), (std::vector<std::pair<std::string, int>>{{"77.777.777/0001-91", 1}}));
  EXPECT_EQ(window->efdGrid()->model()->headerData(0, Qt::Horizontal).toString(), "CNPJs");
  EXPECT_EQ(window->efdGrid()->model()->headerData(1, Qt::Horizontal).toString(), "Qtd");
  EXPECT_EQ(window->filesEFD().size(), 2u);
  EXPECT_TRUE(window->continueButton()->isEnabled());
  EXPECT_EQ(data.module().loadInitialDir(kFolderInitialDir), root.string()) << "the folder is remembered";

  // A month without files: nothing to continue with, and it says so.
  window->monthEdit()->setText("07/2008");
  window->scan(QString::fromStdString(root.string()));
  ASSERT_TRUE(waitFor([&] { return !window->scanning(); }));
  EXPECT_FALSE(window->continueButton()->isEnabled());
  EXPECT_TRUE(window->efdCounts().counts().empty()) << "a new scan replaces the last one's lists";
  EXPECT_EQ(window->resultLabel()->text(), QString::fromUtf8("Nenhum arquivo EFD ou EFD-Contribuições de 07/2008 encontrado."));
  // A folder dropped onto the window is scanned as if chosen.
  window->monthEdit()->setText("06/2008");
  answers.seen.clear();
  drop(window, {QUrl::fromLocalFile(QString::fromStdString(root.string()))});
  ASSERT_TRUE(waitFor([&] { return window->continueButton()->isEnabled() && !window->scanning(); }));
  EXPECT_TRUE(answers.seen.isEmpty()) << "no folder dialog";
  EXPECT_EQ(window->filesEFD().size(), 2u);

  // "Continuar": two windows, not modal, EFD-Contribuições at the left
  // edge and EFD 700 pixels from it; the folder window goes.
  QPointer<SpedImportWindow> epc;
  QPointer<SpedImportWindow> efd;
  QObject::connect(window, &FolderBatchWindow::importWindowsOpened, [&](SpedImportWindow* a, SpedImportWindow* b) {
    epc = a;
    efd = b;
  });
  answers.seen.clear();
  window->continueButton()->click();
  ASSERT_TRUE(epc && efd);
  EXPECT_EQ(epc->layout(), SpedLayout::Epc);
  EXPECT_EQ(efd->layout(), SpedLayout::Efd);
  EXPECT_EQ(epc->windowModality(), Qt::NonModal);
  EXPECT_EQ(efd->windowModality(), Qt::NonModal);
  const QRect screen = epc->screen()->availableGeometry();
  EXPECT_EQ(epc->pos().x(), screen.left());
  EXPECT_EQ(efd->pos().x(), screen.left() + efdWindowLeft(screen.width(), efd->frameGeometry().width()));
  EXPECT_LE(efd->frameGeometry().right(), screen.right()) << "whole on the screen";
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(window) << "the folder window closed";
  EXPECT_TRUE(epc->busy() && efd->busy()) << "both are importing";

  ASSERT_TRUE(waitFor([&] { return !epc->busy() && !efd->busy(); }, 60000));
  EXPECT_TRUE(answers.seen.filter("arquivos").isEmpty()) << "the lists were handed over: no file dialog";
  ASSERT_TRUE(epc->lastOutcome() && efd->lastOutcome());
  EXPECT_TRUE(epc->lastOutcome()->succeeded());
  EXPECT_TRUE(efd->lastOutcome()->succeeded());
  EXPECT_EQ(epc->processingLabel()->text(), QString::fromUtf8(kVerdictSuccess));
  EXPECT_EQ(efd->filesLabel()->text(), "2 de 2 Arquivos");
  EXPECT_EQ(rowsIn(data.session(), "EFD_0000"), 2);
  EXPECT_EQ(rowsIn(data.session(), "EPC_0000"), 1);
  EXPECT_EQ(rowsOfTables(data.session(), *epc->lastOutcome()), rowsLoaded(*epc->lastOutcome()));
  // The same EFD twice is a repeated import, offered for removal.
  EXPECT_TRUE(efd->duplicatesButton()->isEnabled());
  epc->close();
  efd->close();
}

// 700 pixels from the left edge, unless the window would then pass the
// screen's right edge.
TEST(EfdWindowPlace, BesideTheOtherOrAsFarAsTheScreenAllows) {
  struct Case {
    int screen, window, left;
  };
  for (const Case& c : {Case{1366, 660, 700}, Case{1920, 660, 700}, Case{1280, 660, 620}, Case{600, 660, 0}})
    EXPECT_EQ(efdWindowLeft(c.screen, c.window), c.left) << c.screen;
}

// A scan that reaches a named pipe waits in it until someone writes: the
// test holds it there as a slow network share would, and lets it go by
// writing one line (a line that is no SPED header).
class HeldScan {
 public:
  explicit HeldScan(const fs::path& pipe) : pipe_(pipe) {
    fs::create_directories(pipe.parent_path());
    EXPECT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  }
  // Lets a scan waiting in the pipe go on; does nothing when none waits.
  void release() {
    const int fd = ::open(pipe_.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd < 0) return;
    const char line[] = "texto\n";
    EXPECT_GT(::write(fd, line, sizeof line - 1), 0);
    ::close(fd);
  }

 private:
  fs::path pipe_;
};

// "Cancelar" and Esc stop a scan in progress and keep the window; the close
// box stops it and closes the window once it has ended. A stopped scan
// offers nothing to import.
TEST_F(FolderBatch, StopEndsTheScanAndKeepsNothing) {
  HeldScan held(root / "2008" / "00-lento.txt");  // first entry of its folder
  struct Case {
    const char* name;
    std::function<void(FolderBatchWindow&)> stop;
    bool windowStays;
  };
  const std::vector<Case> cases = {
      {"Cancelar", [](FolderBatchWindow& w) { w.cancelButton()->click(); }, true},
      {"Esc", [](FolderBatchWindow& w) { QTest::keyClick(w.monthEdit(), Qt::Key_Escape); }, true},
      {"close box", [](FolderBatchWindow& w) { w.close(); }, false},
  };
  for (const auto& c : cases) {
    auto main = openWindow();
    QPointer<FolderBatchWindow> window = new FolderBatchWindow(ShellContext{data.module(), messages, desktop},
                                                               answers.dialogs(), main.get());
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    window->monthEdit()->setText("06/2008");
    said.clear();
    window->scan(QString::fromStdString(root.string()));
    ASSERT_TRUE(window->scanning()) << c.name;
    c.stop(*window);
    ASSERT_TRUE(window) << c.name;
    EXPECT_EQ(window->resultLabel()->text(), QString::fromUtf8(kScanStoppingLabel)) << c.name;
    ASSERT_TRUE(waitFor([&] {
      held.release();
      return !window || !window->scanning();
    })) << c.name;
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(said.isEmpty()) << c.name << ": a stop is no failure";
    if (!c.windowStays) {
      EXPECT_FALSE(window) << c.name;
      continue;
    }
    ASSERT_TRUE(window) << c.name;
    EXPECT_TRUE(window->isVisible()) << c.name;
    EXPECT_EQ(window->resultLabel()->text(), QString::fromUtf8(kScanStoppedLabel)) << c.name;
    EXPECT_TRUE(window->filesEFD().empty() && window->filesEPC().empty()) << c.name;
    EXPECT_TRUE(window->efdCounts().counts().empty()) << c.name;
    EXPECT_FALSE(window->continueButton()->isEnabled()) << c.name;
    EXPECT_TRUE(window->folderButton()->isEnabled() && window->cancelButton()->isEnabled()) << c.name;
    // Idle, "Cancelar" closes it.
    window->cancelButton()->click();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(window) << c.name;
  }
}

}  // namespace
}  // namespace kalvix::gui::test
