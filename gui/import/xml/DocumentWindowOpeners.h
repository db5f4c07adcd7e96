#pragma once
// The main window's commands for the NF-e, CT-e and SINTEGRA import windows
// and the clearing window: each opens its window modally, owned by the main
// window, and frees it when it closes.

#include "gui/import/common/ImportDialogs.h"
#include "gui/shell/ShellContext.h"

namespace kalvix::gui {

class MainWindow;

void registerDocumentWindowOpeners(MainWindow& window, ShellContext context,
                                   ImportDialogs dialogs = standardImportDialogs());

}  // namespace kalvix::gui
