#pragma once
// How the desktop runs its question dialogs (validation, parameters, the
// audit case): modally by default. Tests put a runner of their own here
// that fills and answers the dialog without a modal loop.

#include <QDialog>
#include <functional>

namespace kalvix::gui {

// Shows the dialog and returns its result (QDialog::Accepted or Rejected).
using DialogRunner = std::function<int(QDialog&)>;

// Runs `dialog` through the runner set last (QDialog::exec when none).
int runDialog(QDialog& dialog);
// Replaces the runner; an empty one restores QDialog::exec.
void setDialogRunner(DialogRunner runner);

}  // namespace kalvix::gui
