#include "gui/shell/Startup.h"

#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <QStringList>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "core/app/DataModule.h"
#include "core/common/Error.h"
#include "core/shell/DataFolder.h"
#include "core/shell/Desktop.h"
#include "gui/browse/BrowserOpeners.h"
#include "gui/common/Resources.h"
#include "gui/common/Text.h"
#include "gui/common/UiMessages.h"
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

DataFolder dataFolder(const Arguments& args) {
  if (!args.dataDir.isEmpty())
    return DataFolder(std::filesystem::absolute(utf8(args.dataDir)).lexically_normal());
  return DataFolder(DataFolder::resolve(std::filesystem::current_path()));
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

int runDesktop(int argc, char** argv) {
  QApplication app(argc, argv);
  loadResources();
  QApplication::setApplicationName(QString::fromUtf8(kApplicationTitle));
  QApplication::setDesktopFileName("kalvix-desktop");
  QApplication::setWindowIcon(QIcon(":/icons/kalvix.png"));
  try {
    const Arguments args = parse(QApplication::arguments());
    UiMessages messages;
    std::unique_ptr<DataModule> module;
    try {
      module = DataModule::open(dataFolder(args), messages);
    } catch (const KalvixError& e) {
      // No client library, a database missing or in use: nothing can run.
      fatal(qs(describe(e)));
      return 1;
    }
    std::atexit(endAbruptExit);
    if (args.debug == QString::fromUtf8("Debug")) messages.show(QString::fromUtf8(kVersionMessage));

    MainWindow window(ShellContext{*module, messages, Desktop::system()});
    registerBrowserOpeners(window, ShellContext{*module, messages, Desktop::system()});
    int code = 0;
    if (!args.screenshotDir.isEmpty()) {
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
