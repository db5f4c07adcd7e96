#pragma once
// The main window's "Abertura dos Blocos" commands open a new browser each:
// not modal, maximised, with the command's caption and layout.

#include "gui/shell/ShellContext.h"

namespace kalvix::gui {

class MainWindow;

void registerBrowserOpeners(MainWindow& window, ShellContext context);

}  // namespace kalvix::gui
