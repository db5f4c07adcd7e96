#pragma once
// The main window's "Consultar Dados" opens the query window, modal over
// it, freed when it closes.

#include "gui/shell/ShellContext.h"

namespace kalvix::gui {

class MainWindow;

void registerQueryOpeners(MainWindow& window, ShellContext context);

}  // namespace kalvix::gui
