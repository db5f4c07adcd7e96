#pragma once
// The main window's SPED import commands open their windows: the four
// layouts and the folder batch, modal (without a nested event loop), freed
// when they close.

#include "gui/import/common/ImportDialogs.h"
#include "gui/shell/ShellContext.h"

namespace kalvix::gui {

class MainWindow;

void registerSpedImportOpeners(MainWindow& window, ShellContext context,
                               ImportDialogs dialogs = standardImportDialogs());

}  // namespace kalvix::gui
