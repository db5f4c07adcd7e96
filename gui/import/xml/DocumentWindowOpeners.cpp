#include "gui/import/xml/DocumentWindowOpeners.h"

#include "gui/maintenance/ClearingWindow.h"
#include "gui/shell/MainWindow.h"

namespace kalvix::gui {

namespace {

template <class Window>
void openModal(MainWindow& owner, const ShellContext& context) {
  Window window(context, &owner);
  window.exec();
}

}  // namespace

void registerDocumentWindowOpeners(MainWindow& window, ShellContext context) {
  window.setWindowOpener("actClearTable", [&window, context] { openModal<ClearingWindow>(window, context); });
}

}  // namespace kalvix::gui
