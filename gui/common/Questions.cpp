#include "gui/common/Questions.h"

#include <QMessageBox>
#include <QPushButton>

namespace kalvix::gui {

bool askYesNo(QWidget* parent, const QString& text, const QString& caption) {
  QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No, parent);
  // Worded here as well, so the buttons read right without Qt's own
  // translation installed.
  box.button(QMessageBox::Yes)->setText(QString::fromUtf8("Sim"));
  box.button(QMessageBox::No)->setText(QString::fromUtf8("Não"));
  box.setDefaultButton(QMessageBox::No);
  box.setEscapeButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

}  // namespace kalvix::gui
