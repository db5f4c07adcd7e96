/*
 * Tests what happens when the program starts without its database, the updater taking its
 * replacement, and the translation of Qt's own texts. The first two tests work on a ShellTest data
 * folder and read the message boxes from said, which keeps growing until a test clears it. The
 * last compares qtTexts before, during and after a translator is installed. A translator acts on
 * the one application all tests share, so that test has to take it out again.
 */
#include <QAction>
#include <QCoreApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTranslator>
#include <fstream>
#include <sstream>

#include "core/app/DataModule.h"
#include "gui/shell/Startup.h"
#include "gui/shell/Updater.h"
#include "tests/gui/ShellFixture.h"

namespace kalvix::gui::test {
namespace {

TEST_F(ShellTest, StartupFailureIsShownAndTheDebugParameter) {
  std::filesystem::remove(data.folder().database());
  EXPECT_EQ(openDataModule(data.folder(), messages), nullptr);
  ASSERT_EQ(said.size(), 1);
  // The bar comes first because said holds "caption|text" and this box has no caption.
  EXPECT_TRUE(said[0].startsWith(QString("|") + kDatabaseMissingMessage)) << said[0].toStdString();

  const struct {
    const char* parameter;
    bool shows;
  } cases[] = {{"Debug", true}, {"debug", false}, {"DEBUG", false}, {"", false}, {"--data-dir", false}};
  for (const auto& c : cases) {
    // Drops the box of the round before, and in the first round the database message. The
    // parameter is matched with its case: "Debug" gives "|2.31", "debug" gives nothing.
    said.clear();
    showVersionWhenDebug(c.parameter, messages);
    EXPECT_EQ(said, c.shows ? QStringList{"|2.31"} : QStringList{}) << c.parameter;
  }
}

TEST_F(ShellTest, UpdaterTakesTheDownloadedReplacementAndStartsIt) {
  auto window = openWindow();
  window->action("actUpdate")->trigger();
  ASSERT_EQ(said.size(), 1);
  EXPECT_TRUE(said[0].contains(QString::fromUtf8("não foi encontrado"))) << said[0].toStdString();

  const auto marker = data.folder().file("atualizacao-iniciada");
  // A script stands in for the program, so that the marker file proves it was really started.
  const std::string script = "#!/bin/sh\ntouch '" + marker.string() + "'\n";
  data.writeFile("DB/Atualizacao.exe", "versão antiga");
  data.writeFile("DB/Atualizacao.tmp", script);
  said.clear();
  window->action("actUpdate")->trigger();
  EXPECT_TRUE(said.isEmpty()) << said.join("\n").toStdString();
  EXPECT_FALSE(std::filesystem::exists(data.folder().file(kUpdaterReplacement)));
  std::ifstream program(data.folder().file(kUpdaterProgram));
  std::stringstream text;
  text << program.rdbuf();
  EXPECT_EQ(text.str(), script) << "the replacement took the program's place";
  // The started program runs on its own and may write the marker after trigger() has returned,
  // hence the wait.
  QTRY_VERIFY_WITH_TIMEOUT(std::filesystem::exists(marker), 10000);
}

// What a person reads of Qt's own: a question's buttons, a text field's
// menu, the file dialog's labels.
QStringList qtTexts() {
  QStringList texts;
  QMessageBox box(QMessageBox::Question, "", "", QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
  for (QMessageBox::StandardButton button : {QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel})
    texts << box.button(button)->text();
  QLineEdit field;
  std::unique_ptr<QMenu> menu(field.createStandardContextMenu());
  // Only the copy entry starts with "&C" in both languages, "&Copy" and "&Copiar"; what follows
  // the tab is the shortcut and is cut off.
  for (QAction* action : menu->actions())
    if (action->text().startsWith("&C")) texts << action->text().section('\t', 0, 0);
  QFileDialog dialog;
  // The label looked up next exists only in Qt's own dialog; a native one would give a null
  // pointer here.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  texts << dialog.findChild<QLabel*>("lookInLabel")->text();
  return texts;
}

TEST(QtTranslation, PortugueseWhenFoundEnglishOtherwise) {
  // Made and removed at once, which leaves a path that surely does not exist.
  const std::filesystem::path empty = kalvix::test::makeTempDir("kalvix-no-qm");
  const QString none = QString::fromStdString((empty / "none").string());
  std::filesystem::remove_all(empty);
  const QStringList english = qtTexts();
  ASSERT_EQ(english, (QStringList{"&Yes", "&No", "Cancel", "&Copy", "Look in:"}));

  // No folder holds it: nothing installed, Qt keeps its English.
  EXPECT_EQ(installQtTranslation({none}), nullptr);
  EXPECT_EQ(qtTexts(), english);

  // A missing folder first is passed over.
  QTranslator* translator = installQtTranslation(QStringList{none} + qtTranslationFolders());
  if (!translator) GTEST_SKIP() << "Qt's translations are not installed (qt6-translations-l10n)";
  EXPECT_EQ(qtTexts(), QStringList({QString::fromUtf8("&Sim"), QString::fromUtf8("&Não"), "Cancelar", "&Copiar",
                                    "Procurar em:"}));
  QCoreApplication::removeTranslator(translator);
  delete translator;
  EXPECT_EQ(qtTexts(), english) << "the other tests see Qt's English";
}

}  // namespace
}  // namespace kalvix::gui::test
