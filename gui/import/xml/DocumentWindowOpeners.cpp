#include "gui/import/xml/DocumentWindowOpeners.h"

#include "gui/import/sintegra/SintegraImportWindow.h"
#include "gui/import/xml/XmlImportWindow.h"
#include "gui/maintenance/ClearingWindow.h"
#include "gui/shell/MainWindow.h"

namespace kalvix::gui {

namespace {

// Modal over the whole program, freed when it closes; shown, never
// exec()'d, so nothing waits in a nested event loop.
void showModal(QWidget* window) {
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->setWindowModality(Qt::ApplicationModal);
  window->show();
}

}  // namespace

void registerDocumentWindowOpeners(MainWindow& window, ShellContext context, ImportDialogs dialogs) {
  window.setWindowOpener("actImportNFe", [&window, context, dialogs] {
    showModal(new XmlImportWindow(XmlDocumentKind::Nfe, context, dialogs, &window));
  });
  window.setWindowOpener("actImportCTe", [&window, context, dialogs] {
    showModal(new XmlImportWindow(XmlDocumentKind::Cte, context, dialogs, &window));
  });
  window.setWindowOpener("actImportSintegra", [&window, context, dialogs] {
    showModal(new SintegraImportWindow(context, dialogs, &window));
  });
  window.setWindowOpener("actClearTable", [&window, context] { showModal(new ClearingWindow(context, &window)); });
}

}  // namespace kalvix::gui
