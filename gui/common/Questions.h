#pragma once
// The program's Yes/No question: "Sim" and "Não", No the default (Enter on
// a question never does the irreversible thing by accident).

#include <QString>
#include <memory>

class QMessageBox;
class QWidget;

namespace kalvix::gui {

// True for "Sim".
bool askYesNo(QWidget* parent, const QString& text, const QString& caption);
// The box askYesNo shows, not yet shown (screenshots).
std::unique_ptr<QMessageBox> yesNoBox(QWidget* parent, const QString& text, const QString& caption);

}  // namespace kalvix::gui
