/*
 * Ties four menu actions to lambdas, each building a new window per call and passing it to the
 * modal helper.
 */
#include "gui/import/xml/DocumentWindowOpeners.h"

#include "gui/common/ModalWindow.h"
#include "gui/import/sintegra/SintegraImportWindow.h"
#include "gui/import/xml/XmlImportWindow.h"
#include "gui/maintenance/ClearingWindow.h"
#include "gui/shell/MainWindow.h"

namespace kalvix::gui {

void registerDocumentWindowOpeners(MainWindow& window, ShellContext context, ImportDialogs dialogs) {
  // The lambdas run long after this function returns, so context and dialogs are captured by copy.
  // The main window is captured by reference and has to outlive its openers; it is also the parent
  // of each window built here.
  window.setWindowOpener("actImportNFe", [&window, context, dialogs] {
    showApplicationModal(new XmlImportWindow(XmlDocumentKind::Nfe, context, dialogs, &window));
  });
  window.setWindowOpener("actImportCTe", [&window, context, dialogs] {
    showApplicationModal(new XmlImportWindow(XmlDocumentKind::Cte, context, dialogs, &window));
  });
  window.setWindowOpener("actImportSintegra", [&window, context, dialogs] {
    showApplicationModal(new SintegraImportWindow(context, dialogs, &window));
  });
  window.setWindowOpener("actClearTable", [&window, context] { showApplicationModal(new ClearingWindow(context, &window)); });
}

}  // namespace kalvix::gui
