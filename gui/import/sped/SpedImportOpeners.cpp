/*
 * Ties each SPED import command to a function that builds a new window, as a child of the main
 * one, whenever it is called. Context and dialogs are copied into the openers; the main window is
 * held by reference.
 */
#include "gui/import/sped/SpedImportOpeners.h"

#include "gui/common/ModalWindow.h"
#include "gui/import/folder/FolderBatchWindow.h"
#include "gui/import/sped/SpedImportWindow.h"
#include "gui/shell/MainWindow.h"

namespace kalvix::gui {

void registerSpedImportOpeners(MainWindow& window, ShellContext context, ImportDialogs dialogs) {
  const struct {
    const char* command;
    SpedLayout layout;
  } windows[] = {
      {"actImportEFD", SpedLayout::Efd},
      {"actImportEPC", SpedLayout::Epc},
      {"actImportECD", SpedLayout::Ecd},
      {"actimportECF", SpedLayout::Ecf},
  };
  for (const auto& entry : windows) {
    // Copied because the table ends with this function, while the opener runs later.
    const SpedLayout layout = entry.layout;
    window.setWindowOpener(entry.command, [&window, context, dialogs, layout] {
      showApplicationModal(new SpedImportWindow(layout, context, dialogs, &window));
    });
  }
  window.setWindowOpener("actImportEPC_EFD", [&window, context, dialogs] {
    showApplicationModal(new FolderBatchWindow(context, dialogs, &window));
  });
}

}  // namespace kalvix::gui
