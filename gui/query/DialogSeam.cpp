/*
 * Sends dialogs through one runner shared by the whole process, with QDialog::exec used while that
 * runner is empty.
 */
#include "gui/query/DialogSeam.h"

namespace kalvix::gui {

namespace {

DialogRunner& currentRunner() {
  static DialogRunner runner;
  return runner;
}

}  // namespace

int runDialog(QDialog& dialog) {
  if (const DialogRunner& runner = currentRunner()) return runner(dialog);
  return dialog.exec();
}

void setDialogRunner(DialogRunner runner) { currentRunner() = std::move(runner); }

}  // namespace kalvix::gui
