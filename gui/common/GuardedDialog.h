#pragma once
// A dialog that stays open while its work runs: the close box and Esc
// (reject) ask refuseWhileBusy first, which may also say why.

#include <QCloseEvent>
#include <QDialog>

namespace kalvix::gui {

class GuardedDialog : public QDialog {
 public:
  using QDialog::QDialog;

  void reject() override {
    if (refuseWhileBusy()) return;
    QDialog::reject();
  }

 protected:
  // True while the dialog must not close.
  virtual bool refuseWhileBusy() = 0;

  void closeEvent(QCloseEvent* event) override {
    if (refuseWhileBusy()) {
      event->ignore();
      return;
    }
    QDialog::closeEvent(event);
  }
};

}  // namespace kalvix::gui
