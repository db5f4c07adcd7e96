#include "gui/common/Questions.h"

#include <QMessageBox>
#include <QPushButton>

namespace kalvix::gui {

std::unique_ptr<QMessageBox> yesNoBox(QWidget* parent, const QString& text, const QString& caption) {
  auto box = std::make_unique<QMessageBox>(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No,
                                           parent);
  // Worded here as well, with their keys (Alt+S, Alt+N), so the buttons
  // read right also without Qt's own translation.
  box->button(QMessageBox::Yes)->setText(QString::fromUtf8("&Sim"));
  box->button(QMessageBox::No)->setText(QString::fromUtf8("&Não"));
  box->setDefaultButton(QMessageBox::No);
  box->setEscapeButton(QMessageBox::No);
  return box;
}

bool askYesNo(QWidget* parent, const QString& text, const QString& caption) {
  return yesNoBox(parent, text, caption)->exec() == QMessageBox::Yes;
}

}  // namespace kalvix::gui
