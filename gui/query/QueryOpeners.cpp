/*
 * Registers an opener that builds a new query window on the stack at each call and destroys it
 * once runDialog returns.
 */
#include "gui/query/QueryOpeners.h"

#include "gui/query/DialogSeam.h"
#include "gui/query/QueryWindow.h"
#include "gui/shell/MainWindow.h"

namespace kalvix::gui {

// routine: actConsultarExecute
void registerQueryOpeners(MainWindow& window, ShellContext context) {
  window.setWindowOpener("actConsultar", [&window, context] {
    QueryWindow query(context, &window);
    runDialog(query);
  });
}

}  // namespace kalvix::gui
