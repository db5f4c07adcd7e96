#pragma once
// The windows the ribbon opens over the whole program (the imports, the
// clearing): modal for every other window, freed when they close, and only
// shown, never exec()'d, so nothing waits in a nested event loop.

#include <QWidget>

namespace kalvix::gui {

inline void showApplicationModal(QWidget* window) {
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->setWindowModality(Qt::ApplicationModal);
  window->show();
}

}  // namespace kalvix::gui
