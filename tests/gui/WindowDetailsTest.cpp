// What a person meets first in a window: where the focus is and what Enter
// does, options that can be seen in the dark theme, windows no larger than
// the screen.

#include <QCheckBox>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTest>
#include <filesystem>

#include "core/queries/Catalogue.h"
#include "gui/audit/AuditPackDialog.h"
#include "gui/common/Theme.h"
#include "gui/import/folder/FolderBatchWindow.h"
#include "gui/import/sped/SpedImportWindow.h"
#include "tests/gui/BrowserSupport.h"
#include "tests/gui/ImportSupport.h"
#include "tests/gui/ShellFixture.h"

namespace kalvix::gui::test {
namespace {
namespace fs = std::filesystem;

// The answers belong to the fixture and the windows to each test body, so the windows are gone
// before the answers they use.
class WindowDetails : public ShellTest {
 protected:
  ShellContext context() { return ShellContext{data.module(), messages, desktop}; }
  FakeDialogs answers;
};

TEST_F(WindowDetails, ImportWindowOpensWithImportarFocusedForEnter) {
  SpedImportWindow window(SpedLayout::Efd, context(), answers.dialogs(), nullptr);
  window.show();
  // Qt reports a focus widget only for the active window, so it is made active before the focus is
  // read.
  QApplication::setActiveWindow(&window);
  EXPECT_EQ(QApplication::focusWidget(), window.importButton());
  QTest::keyClick(&window, Qt::Key_Return);
  EXPECT_EQ(answers.seen, QStringList{"arquivos|Selecione os arquivos EFD"}) << "Enter chose the files";
  EXPECT_FALSE(window.busy()) << "the dialog was cancelled";
}

TEST_F(WindowDetails, FolderBatchTakesTheMonthTypedAndEnterGoesOn) {
  // Beside the data folder, not in it, so the scan meets just the one file copied here.
  const fs::path root = data.dir().parent_path() / "entrada";
  fs::create_directories(root);
  fs::copy_file(spedSample("efd_icms_ipi_exemplo.txt"), root / "efd.txt");
  answers.folder = QString::fromStdString(root.string());

  FolderBatchWindow window(context(), answers.dialogs(), nullptr);
  window.show();
  QApplication::setActiveWindow(&window);
  ASSERT_EQ(QApplication::focusWidget(), window.monthEdit());
  // The month shown is replaced by the one typed, then Enter opens the
  // folder dialog.
  QTest::keyClicks(window.monthEdit(), "062008");
  // The slash is not typed: 062008 reads 06/2008, the period of the sample.
  EXPECT_EQ(window.monthEdit()->text(), "06/2008");
  QTest::keyClick(window.monthEdit(), Qt::Key_Return);
  EXPECT_EQ(answers.seen, QStringList{QString::fromUtf8("pasta|Selecione o diretório")});
  // The scan goes on after the key press returns; its files are read once it has ended.
  ASSERT_TRUE(waitFor([&] { return !window.scanning(); }));
  EXPECT_EQ(window.filesEFD().size(), 1u);
  EXPECT_EQ(QApplication::focusWidget(), window.continueButton()) << "Enter goes on to the imports";
  fs::remove_all(root);
}

// The lightest pixel of an unchecked, captionless option drawn on the
// window's background.
int lightestOf(QWidget& option) {
  // The option is never shown or laid out, so it needs a size of its own before it is drawn.
  option.resize(option.sizeHint());
  QImage picture(option.size(), QImage::Format_ARGB32);
  // A new QImage holds undefined pixels, which could pass for a light outline.
  picture.fill(option.palette().color(QPalette::Window));
  option.render(&picture);
  // Where the background shows through, the result cannot fall below its lightness, so an outline
  // darker than the window returns just the window's value and fails the caller's check.
  int lightest = 0;
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x) lightest = std::max(lightest, picture.pixelColor(x, y).lightness());
  return lightest;
}

TEST(DarkTheme, UncheckedOptionsStandOutFromTheWindow) {
  applyTheme(Theme::Dark);
  QRadioButton radio;
  QCheckBox check;
  const int window = QApplication::palette().color(QPalette::Window).lightness();
  // Lightness runs from 0 to 255: on a window of 45, some pixel has to be above 85.
  EXPECT_GT(lightestOf(radio), window + 40) << "the radio button's circle";
  EXPECT_GT(lightestOf(check), window + 40) << "the check box's square";
  // The theme holds for the whole application, so later tests need it set back. The checks above
  // are EXPECT, which lets a failing run still get here.
  applyTheme(Theme::Classic);
}

TEST_F(WindowDetails, LargeWindowsFitTheScreen) {
  AuditPackDialog dialog(context(), Catalogue(), fs::path(KALVIX_SOURCE_DIR) / "catalogue" / "packs");
  const QRect screen = dialog.screen()->availableGeometry();
  // On a screen at least 1040 wide and 760 high the dialog would fit anyway and the checks below
  // would prove nothing; being too small one way is enough.
  ASSERT_TRUE(screen.width() < 1040 || screen.height() < 720 + 40) << "a screen smaller than the dialog's design";
  EXPECT_LT(dialog.width(), screen.width()) << "with room for the borders";
  EXPECT_LT(dialog.height(), screen.height()) << "with room for the title bar";
}

}  // namespace
}  // namespace kalvix::gui::test
