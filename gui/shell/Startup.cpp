#include "gui/shell/Startup.h"

#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <QStringList>
#include <filesystem>
#include <memory>

#include "core/app/DataModule.h"
#include "core/common/Error.h"
#include "core/shell/DataFolder.h"
#include "core/shell/Desktop.h"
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
    if (args.debug == QString::fromUtf8("Debug")) messages.show(QString::fromUtf8(kVersionMessage));

    MainWindow window(ShellContext{*module, messages, Desktop::system()});
    if (!args.screenshotDir.isEmpty()) return takeScreenshots(window, messages, args.screenshotDir);
    window.show();
    return QApplication::exec();
  } catch (const std::exception& e) {
    fatal(QString::fromUtf8(e.what()));
    return 1;
  }
}

}  // namespace kalvix::gui
