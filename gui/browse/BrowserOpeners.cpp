#include "gui/browse/BrowserOpeners.h"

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
      browser->showMaximized();
    });
  }
}

}  // namespace kalvix::gui
