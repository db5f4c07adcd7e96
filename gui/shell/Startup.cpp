#include "gui/shell/Startup.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QStringList>
#include <QTranslator>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "core/app/DataModule.h"
#include "core/common/Error.h"
#include "core/shell/DataFolder.h"
#include "core/shell/Desktop.h"
#include "core/shell/Installation.h"
#include "gui/browse/BrowserOpeners.h"
#include "gui/import/xml/DocumentWindowOpeners.h"
#include "gui/common/Resources.h"
#include "gui/query/QueryOpeners.h"
#include "gui/common/Text.h"
#include "gui/common/UiMessages.h"
#include "gui/import/sped/SpedImportOpeners.h"
#include "gui/shell/MainWindow.h"
#include "gui/shell/Screenshots.h"

namespace kalvix::gui {

namespace {

struct Arguments {
  QString debug;  // the first parameter, as given
  QString dataDir;
  QString screenshotDir;
};

Arguments parse(const QStringList& args) {
  Arguments parsed;
  if (args.size() > 1) parsed.debug = args.at(1);
  for (qsizetype i = 1; i + 1 < args.size(); ++i) {
    if (args.at(i) == "--data-dir") parsed.dataDir = args.at(i + 1);
    if (args.at(i) == "--screenshot") parsed.screenshotDir = args.at(i + 1);
  }
  return parsed;
}

// The folder given with --data-dir, else the one chosen in the settings,
// else the user's own under the data directory: a program started from the
// menu has no meaningful current folder.
DataFolder dataFolder(const Arguments& args) {
  if (!args.dataDir.isEmpty())
    return DataFolder(std::filesystem::absolute(utf8(args.dataDir)).lexically_normal());
  return DataFolder(DataFolder::forDesktop());
}

// The user's default folder is made whole on first start (database,
// catalogue, models); an existing folder gets what is missing and a newer
// catalogue. A chosen folder that is not there is left alone, so a drive
// that is not mounted never gets a new, empty data folder.
void prepareDataFolder(const DataFolder& folder, bool givenByUser, UiMessages& messages) {
  const bool isDefault = !givenByUser && folder.dirSYS() == DataFolder::userDefault();
  if (!isDefault && !std::filesystem::exists(folder.database())) return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  ReadyReport ready;
  try {
    ready = ensureDataFolderReady(folder);
  } catch (const KalvixError& e) {
    QApplication::restoreOverrideCursor();
    messages.show(qs(describe(e)));
    return;
  }
  QApplication::restoreOverrideCursor();
  for (const std::string& note : ready.notes) messages.show(qs(note));
}

// Qt ends the process with exit() when the display goes away (an X server
// that dies, a session that ends). exit() would then run the database
// engine's own shutdown under threads still in use, which can spin forever
// while holding the engine's machine-wide start-up lock, and every other
// program of the machine that opens a database waits on it. Registered
// after the engine is loaded, this runs first and ends the process at once
// unless the program is leaving through its normal path.
bool leavingNormally = false;
void endAbruptExit() {
  if (!leavingNormally) std::_Exit(1);
}

void fatal(const QString& text) { QMessageBox::critical(nullptr, QString::fromUtf8(kApplicationTitle), text); }

}  // namespace

std::unique_ptr<DataModule> openDataModule(const DataFolder& folder, UiMessages& messages) {
  try {
    return DataModule::open(folder, messages);
  } catch (const KalvixError& e) {
    // No client library, a database missing or in use: nothing can run.
    messages.show(qs(describe(e)));
    return nullptr;
  }
}

QTranslator* installQtTranslation(const QStringList& folders) {
  const QLocale brazil(QLocale::Portuguese, QLocale::Brazil);
  for (const QString& folder : folders) {
    auto translator = std::make_unique<QTranslator>(QCoreApplication::instance());
    if (!translator->load(brazil, QStringLiteral("qtbase"), QStringLiteral("_"), folder)) continue;
    if (!QCoreApplication::installTranslator(translator.get())) continue;
    return translator.release();
  }
  return nullptr;
}

QStringList qtTranslationFolders() {
  return {QLibraryInfo::path(QLibraryInfo::TranslationsPath),
          QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("translations"))};
}

void showVersionWhenDebug(const QString& firstParameter, UiMessages& messages) {
  if (firstParameter == QStringLiteral("Debug")) messages.show(QString::fromUtf8(kVersionMessage));
}

int runDesktop(int argc, char** argv) {
  QApplication app(argc, argv);
  loadResources();
  QApplication::setApplicationName(QString::fromUtf8(kApplicationTitle));
  QApplication::setDesktopFileName("kalvix-desktop");
  QApplication::setWindowIcon(QIcon(":/icons/kalvix.png"));
  installQtTranslation(qtTranslationFolders());
  try {
    const Arguments args = parse(QApplication::arguments());
    UiMessages messages;
    // Failures before the main window are shown in error boxes.
    messages.setPresenter([](const QString& text, const QString&) { fatal(text); });
    const DataFolder folder = dataFolder(args);
    prepareDataFolder(folder, !args.dataDir.isEmpty(), messages);
    std::unique_ptr<DataModule> module = openDataModule(folder, messages);
    if (!module) return 1;
    messages.setPresenter({});
    std::atexit(endAbruptExit);
    showVersionWhenDebug(args.debug, messages);

    const bool screenshots = !args.screenshotDir.isEmpty();
    const ShellContext context{*module, messages, screenshots ? screenshotDesktop() : Desktop::system()};
    MainWindow window(context);
    registerDocumentWindowOpeners(window, context);
    registerBrowserOpeners(window, context);
    registerQueryOpeners(window, context);
    registerSpedImportOpeners(window, context);
    int code = 0;
    if (screenshots) {
      code = takeScreenshots(window, messages, args.screenshotDir);
    } else {
      window.show();
      code = QApplication::exec();
    }
    leavingNormally = true;
    return code;
  } catch (const std::exception& e) {
    leavingNormally = true;  // the data module is closed by now
    fatal(QString::fromUtf8(e.what()));
    return 1;
  }
}

}  // namespace kalvix::gui
