#pragma once
// Enter or Return on a push button that has the focus clicks it, in the
// windows that are plain widgets rather than dialogs (a dialog's buttons
// do it themselves): an import window opens with "Importar" focused, so
// Enter starts what the window is for.

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>

namespace kalvix::gui {

// True when the key was an Enter that clicked a button.
inline bool clickFocusedButton(const QKeyEvent* event) {
  if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) return false;
  auto* button = qobject_cast<QPushButton*>(QApplication::focusWidget());
  if (!button || !button->isEnabled() || !button->isVisible()) return false;
  button->click();
  return true;
}

}  // namespace kalvix::gui
