#include "gui/browse/BrowserOpeners.h"

#include <QScreen>

#include "gui/browse/BrowserWindow.h"
#include "gui/shell/Commands.h"
#include "gui/shell/MainWindow.h"

namespace kalvix::gui {

void registerBrowserOpeners(MainWindow& window, ShellContext context) {
  for (const Command& command : commands()) {
    if (command.kind != CommandKind::Browser) continue;
    const QString caption = QString::fromUtf8(command.target);
    const QString layout = QString::fromUtf8(command.browserLayout);
    window.setWindowOpener(command.name, [&window, context, caption, layout] {
      // Owned by the main window, freed when the user closes it.
      auto* browser = new BrowserWindow(context, &window);
      browser->setAttribute(Qt::WA_DeleteOnClose);
      browser->setWindowTitle(caption);
      browser->atualizaLayout(layout);
      // The screen's size first, for window managers that do not maximise.
      if (const QScreen* screen = window.screen()) browser->resize(screen->availableSize());
      browser->showMaximized();
    });
  }
}

}  // namespace kalvix::gui
