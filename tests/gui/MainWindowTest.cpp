/*
 * Opens the main window over a temporary data folder and checks what the user sees and what is
 * kept on disk: import shortcuts, ribbon captions, key tips, theme, banner and the regional
 * settings check. Tests often close or drop a window and open another on the same folder, because
 * state has to pass from one to the next through the shortcuts file and the settings file.
 * Messages and opened documents are not shown but collected in the fixture's lists, which the
 * tests clear when they need a fresh count.
 */
#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QTest>
#include <QMenu>
#include <QRadioButton>
#include <QToolButton>

#include "core/shell/Workspace.h"
#include "gui/common/Placeholder.h"
#include "gui/common/Theme.h"
#include "gui/common/WebAddresses.h"
#include "gui/shell/Banner.h"
#include "gui/shell/RecentGrid.h"
#include "gui/shell/Ribbon.h"
#include "gui/shell/ShortcutBar.h"
#include "tests/gui/ShellFixture.h"

namespace kalvix::gui::test {
namespace {

using Names = std::vector<std::string>;

// Runs commands step by step and compares the toolbar after each one. The newest import goes to
// the left, a repeated one moves there, and the seventh pushes out the one used longest ago: after
// NFe to Sintegra, NFe is gone.
TEST_F(ShellTest, ShortcutsKeepTheSixLastImportsAndComeBackInOrder) {
  const struct {
    const char* what;
    Names trigger;           // commands run, in order
    Names savedFile;         // shortcut.conf written before a restart (empty: none)
    bool restart;            // close and open the window again
    Names expected;          // toolbar, left to right
  } steps[] = {
      {"seven import commands leave six shortcuts, the last used at the left",
       {"actImportNFe", "actImportCTe", "actImportEFD", "actImportECD", "actImportEPC", "actimportECF",
        "actImportSintegra"},
       {},
       false,
       {"actImportSintegra", "actimportECF", "actImportEPC", "actImportECD", "actImportEFD", "actImportCTe"}},
      {"running the fourth again moves it to the left without a seventh",
       {"actImportECD"},
       {},
       false,
       {"actImportECD", "actImportSintegra", "actimportECF", "actImportEPC", "actImportEFD", "actImportCTe"}},
      {"commands that are not imports add no shortcut",
       {"actConsultar", "actClearTable", "actConsEFD"},
       {},
       false,
       {"actImportECD", "actImportSintegra", "actimportECF", "actImportEPC", "actImportEFD", "actImportCTe"}},
      {"closing and opening again restores the same order",
       {},
       {},
       true,
       {"actImportECD", "actImportSintegra", "actimportECF", "actImportEPC", "actImportEFD", "actImportCTe"}},
      {"names that are no action are skipped, the others keep the file's order",
       {},
       {"actImportEPC_EFD", "sgUltimas", "actNoSuchThing", "actImportNFe"},
       true,
       {"actImportEPC_EFD", "actImportNFe"}},
      {"the drop-down list's item runs the command as its shortcut does",
       {"actImportCTeItem"},
       {},
       false,
       {"actImportCTe", "actImportEPC_EFD", "actImportNFe"}},
  };

  // One toolbar history runs through all steps, so each expected list starts from the one before
  // it and the steps cannot be reordered.
  auto window = openWindow();
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    if (step.restart) {
      // Closing writes the shortcuts file, so a step's own file can be put in place only after it
      // and before the next window reads it.
      window->close();
      if (step.savedFile.empty()) EXPECT_EQ(readShortcuts(data.folder()), step.expected) << "written on close";
      if (!step.savedFile.empty()) writeShortcuts(data.folder(), step.savedFile);
      window = openWindow();
    }
    for (const auto& name : step.trigger) {
      const QString qName = QString::fromStdString(name);
      QAction* command = window->action(qName);
      // The drop-down list has actions of its own, such as actImportCTeItem, which the window does
      // not find by name; they are looked up in the button's menu.
      if (!command) command = window->importButton()->menu()->findChild<QAction*>(qName);
      ASSERT_NE(command, nullptr) << name;
      command->trigger();
    }
    EXPECT_EQ(window->shortcutBar()->names(), step.expected);
  }

  // Each shortcut shows its action's own caption, without key tips.
  auto* epcEfd = qobject_cast<QToolButton*>(window->shortcutBar()->widgetForAction(window->action("actImportEPC_EFD")));
  ASSERT_NE(epcEfd, nullptr);
  EXPECT_EQ(epcEfd->text(), QString::fromUtf8("Importar SPED Fiscal e E-Contribuições"));
  // actImportEPC was not on the toolbar any more, so this run puts it back, at the left.
  window->action("actImportEPC")->trigger();
  auto* epc = qobject_cast<QToolButton*>(window->shortcutBar()->widgetForAction(window->action("actImportEPC")));
  EXPECT_EQ(epc->text(), QString::fromUtf8("Importar SPED E- Contribuições"));
  // Windows of later versions say so.
  EXPECT_TRUE(said.contains(QString::fromUtf8("Importar SPED Fiscal (EFD)|") + kPlaceholderMessage));
  EXPECT_TRUE(said.contains(QString::fromUtf8("Consulta SPED Físcal|") + kPlaceholderMessage));

  window->close();
  // A session in which no command runs must write back the same order it read.
  window = openWindow();
  window->close();
  EXPECT_EQ(readShortcuts(data.folder()).front(), "actImportEPC");
}

TEST_F(ShellTest, EmptyToolbarWritesAnEmptyFile) {
  auto window = openWindow();
  window->close();
  // Checked apart from the content, so that a missing file cannot pass for an empty one.
  ASSERT_TRUE(std::filesystem::exists(data.folder().file(DataFolder::kShortcuts)));
  EXPECT_TRUE(readShortcuts(data.folder()).empty());
}

TEST_F(ShellTest, RibbonCaptionsAndDropDown) {
  auto window = openWindow();
  Ribbon* ribbon = window->ribbon();
  ASSERT_EQ(ribbon->tabCount(), 2);
  EXPECT_EQ(ribbon->tabCaption(0), "Menus - Kalvix");
  EXPECT_EQ(ribbon->tabCaption(1), "Layout(s) e Tabelas");
  EXPECT_EQ(ribbon->currentTab(), 0);
  EXPECT_EQ(ribbon->groupCaptions(0),
            QStringList({"Dados", "Consultas", "Abertura dos Blocos", "Blocos", QString::fromUtf8("Configurações")}));
  EXPECT_EQ(ribbon->groupCaptions(1), QStringList({"Layouts(s)"}));

  // The captions use non-breaking spaces, which look like plain ones when a comparison fails.
  const QString nbsp(QChar(0x00A0));
  EXPECT_EQ(window->importButton()->text(), nbsp.repeated(6) + "&Importar" + nbsp + "Dados" + nbsp.repeated(8));
  QStringList list;
  // Separators have no caption, so a dash marks their place in the list.
  for (QAction* item : window->importButton()->menu()->actions()) list << (item->isSeparator() ? "-" : item->text());
  EXPECT_EQ(list, QStringList({"&Importar NF-e ou NFC-e", "Import&ar CT-e", "I&mportar SPED Fiscal (EFD)",
                               QString::fromUtf8("Im&portar SPED Contábil (ECD)"),
                               QString::fromUtf8("Imp&ortar SPED E-Contribuições"),
                               QString::fromUtf8("Impor&tar SPED Contábil Fiscal (ECF)"), "Importar &Sintegra", "-",
                               QString::fromUtf8("Impo&rtar SPED Fiscal e E-Contribuições")}));
  QStringList menus;
  for (QToolButton* button : ribbon->buttons(0)) menus << button->text();
  EXPECT_TRUE(menus.contains("&Consultar" + nbsp + "Dados"));
  EXPECT_TRUE(menus.contains("N&F-e" + nbsp + "/" + nbsp + "NFC-e"));
  EXPECT_TRUE(menus.contains("&Limpar" + nbsp + "Dados"));
  EXPECT_TRUE(menus.contains("&Atualizar" + nbsp + "Sistema"));
  QStringList layouts;
  for (QToolButton* button : ribbon->buttons(1)) layouts << button->text();
  // The ampersands mark the mnemonic letters, so the comparison covers these as well as the words.
  EXPECT_EQ(layouts, QStringList({"&NF-e", QString::fromUtf8("&Contábil"), "&Fiscal",
                                  QString::fromUtf8("&E-Contribuições"), QString::fromUtf8("C&ontábil") + nbsp + "Fiscal",
                                  "Sin&tegra"}));
}

// Sends key events to the window and follows the tips through their labels: Alt pressed and
// released by itself shows them, a letter runs its command and removes them, and Alt used with
// another key shows none.
TEST_F(ShellTest, KeyTipsShowOnAltAloneAndRunTheirCommand) {
  auto window = openWindow();
  QApplication::setActiveWindow(window.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  auto key = [&](QEvent::Type type, int code, Qt::KeyboardModifiers modifiers, const QString& text = {}) {
    // sendEvent() delivers before it returns, so the result can be checked without waiting.
    QKeyEvent event(type, code, modifiers, text);
    QApplication::sendEvent(window.get(), &event);
  };
  key(QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier);
  // Alt is already up when its release is reported, hence no modifier.
  key(QEvent::KeyRelease, Qt::Key_Alt, Qt::NoModifier);
  QStringList tips;
  for (QLabel* tip : window->ribbon()->findChildren<QLabel*>("KeyTip")) tips << tip->text();
  EXPECT_EQ(tips, QStringList({"I", "C", "F", "I", "E", "O", "T", "C", "S", "L", "A"}));

  key(QEvent::KeyPress, Qt::Key_L, Qt::NoModifier, "l");
  EXPECT_TRUE(window->ribbon()->findChildren<QLabel*>("KeyTip").isEmpty());
  EXPECT_TRUE(said.contains(QString("Limpar Dados|") + kPlaceholderMessage));

  // Alt with another key is a shortcut, not the key tips.
  key(QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier);
  // The X between press and release is what keeps the tips away this time.
  key(QEvent::KeyPress, Qt::Key_X, Qt::AltModifier, "x");
  key(QEvent::KeyRelease, Qt::Key_Alt, Qt::NoModifier);
  EXPECT_TRUE(window->ribbon()->findChildren<QLabel*>("KeyTip").isEmpty());
}

// Switches the theme in one window and looks for it in the next, checking at each turn the option,
// the stored name, the application style, the ribbon style and who draws the grid.
TEST_F(ShellTest, ThemeRoundTripThroughConfDb) {
  const auto confDb = data.folder().file(DataFolder::kConfDb);
  IniFile settings;
  // An unrelated setting stored first, to show that saving the theme keeps the rest of the file.
  settings.set(kWebSection, "PaginaInicial", "http://exemplo.test/kalvix");
  settings.save(confDb);
  {
    auto window = openWindow();
    // No theme is stored yet, so classic is the default.
    EXPECT_TRUE(window->classicOption()->isChecked());
    EXPECT_TRUE(window->recentGrid()->ownerDrawn());
    window->darkOption()->click();
    // Read while the window is still open: the choice is saved by the click, not on closing.
    EXPECT_EQ(readVisualLayout(data.folder()), "Dark");
    EXPECT_EQ(currentStyleName(), "KEG");
    EXPECT_EQ(window->ribbon()->ribbonStyle(), "Ribbon - Obsidian");
    EXPECT_FALSE(window->recentGrid()->ownerDrawn()) << "the dark theme draws the grid itself";
  }
  {
    auto window = openWindow();
    EXPECT_TRUE(window->darkOption()->isChecked()) << "read back at creation";
    EXPECT_EQ(currentStyleName(), "KEG");
    EXPECT_FALSE(window->recentGrid()->ownerDrawn());
    window->classicOption()->click();
    EXPECT_EQ(readVisualLayout(data.folder()), "Classic");
    EXPECT_EQ(currentStyleName(), "Windows");
    EXPECT_EQ(window->ribbon()->ribbonStyle(), "Ribbon - Silver");
    EXPECT_TRUE(window->recentGrid()->ownerDrawn());
  }
  // The third window confirms that going back to classic was stored too.
  auto window = openWindow();
  EXPECT_TRUE(window->classicOption()->isChecked());
  EXPECT_EQ(IniFile::load(confDb).get(kWebSection, "PaginaInicial", ""), "http://exemplo.test/kalvix")
      << "the theme leaves the other settings alone";
  EXPECT_EQ(window->webAddresses().url(WebPage::Home), "http://exemplo.test/kalvix");
}

TEST_F(ShellTest, BannerRotatesThroughAllPicturesAndOpensTheirPages) {
  IniFile settings;
  // Four addresses serve five pictures: the third picture opens Banner1 again, as the expected
  // list below shows.
  for (const char* key : {"Banner1", "Banner2", "Banner3", "Banner4"})
    settings.set(kWebSection, key, std::string("http://exemplo.test/") + key);
  {
    // Without confDB.ini the banner starts at its first picture.
    auto window = openWindow();
    EXPECT_EQ(window->banner()->position(), 0);
    // The interval is in milliseconds, so a picture stays for 30 seconds.
    EXPECT_EQ(window->banner()->timer().interval(), 30000);
  }
  settings.save(data.folder().file(DataFolder::kConfDb));
  auto window = openWindow();
  Banner* banner = window->banner();
  EXPECT_LT(banner->position(), 4) << "the last picture is only reached by the rotation";
  // The starting picture is not fixed once the settings exist, so the sequence is set to a known
  // one.
  banner->setPosition(0);
  std::vector<int> seen;
  // Six turns go through positions 0 to 4 and back to 0, which covers the wrap.
  for (int turn = 0; turn < 6; ++turn) {
    seen.push_back(banner->position());
    // The click comes before the advance, so the addresses opened line up with the positions seen.
    emit banner->clicked(banner->position());
    banner->advance();
  }
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4, 0}));
  EXPECT_EQ(desktop.opened,
            (std::vector<std::string>{"http://exemplo.test/Banner1", "http://exemplo.test/Banner2",
                                      "http://exemplo.test/Banner1", "http://exemplo.test/Banner3",
                                      "http://exemplo.test/Banner4", "http://exemplo.test/Banner1"}));
}

// Opens the window under several locales and checks the message about regional settings and the
// guide that goes with it, first without the documents in the data folder and then with them.
TEST_F(ShellTest, RegionCheckAndMissingDocuments) {
  // A point as decimal separator: the message, then the guide.
  auto window = openWindow(QLocale(QLocale::English, QLocale::UnitedStates));
  ASSERT_FALSE(said.isEmpty());
  EXPECT_TRUE(said.first().contains("Identificamos que o Formato de Data"));
  EXPECT_TRUE(said.last().contains("region.pdf")) << "no guide in the test folder: said so, nothing else";
  EXPECT_TRUE(desktop.opened.empty());
  window->close();

  std::filesystem::create_directories(data.folder().file("Layouts"));
  data.writeFile("DB/Layouts/region.pdf", "%PDF-1.4\n");
  data.writeFile("DB/Layouts/Sintegra.pdf", "%PDF-1.4\n");
  said.clear();
  window = openWindow(QLocale(QLocale::English, QLocale::UnitedStates));
  // The settings message is the only one left, since the guide is now found and opened.
  EXPECT_EQ(said.size(), 1);
  ASSERT_EQ(desktop.opened.size(), 1u);
  EXPECT_EQ(std::filesystem::path(desktop.opened[0]).filename(), "region.pdf");
  // The other layout documents are opened from the same folder by their own commands.
  window->action("actSintegra")->trigger();
  EXPECT_EQ(std::filesystem::path(desktop.opened.back()).filename(), "Sintegra.pdf");

  said.clear();
  window = openWindow();
  EXPECT_TRUE(said.isEmpty()) << "decimal comma and dd/MM/yyyy: no message";

  // A decimal comma with another date order still asks for the settings.
  window = openWindow(QLocale(QLocale::German, QLocale::Germany));
  // The list was still empty after the window before, so this one message comes from the German
  // locale, whose date uses points.
  EXPECT_EQ(said.size(), 1);
}

}  // namespace
}  // namespace kalvix::gui::test
