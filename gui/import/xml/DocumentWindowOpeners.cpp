#include "gui/import/xml/DocumentWindowOpeners.h"

#include "gui/import/common/ImportDialogs.h"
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

void registerDocumentWindowOpeners(MainWindow& window, ShellContext context) {
  window.setWindowOpener("actImportNFe", [&window, context] {
    showModal(new XmlImportWindow(XmlDocumentKind::Nfe, context, standardImportDialogs(), &window));
  });
  window.setWindowOpener("actImportCTe", [&window, context] {
    showModal(new XmlImportWindow(XmlDocumentKind::Cte, context, standardImportDialogs(), &window));
  });
  window.setWindowOpener("actImportSintegra", [&window, context] {
    showModal(new SintegraImportWindow(context, standardImportDialogs(), &window));
  });
  window.setWindowOpener("actClearTable", [&window, context] { showModal(new ClearingWindow(context, &window)); });
}

}  // namespace kalvix::gui
