#pragma once
// Answers the dialogs a window opens, one step per dialog in order, with
// no modal loop: each step gets the real dialog, fills and answers it as a
// user would, and returns its result.

#include <gtest/gtest.h>

#include <QDialog>
#include <QPushButton>
#include <QStringList>
#include <QTableWidget>
#include <deque>
#include <functional>
#include <map>

#include "gui/query/DialogSeam.h"
#include "gui/query/ParameterDialog.h"
#include "gui/query/ValidationDialog.h"

namespace kalvix::gui::test {

class ScriptedDialogs {
 public:
  using Step = std::function<int(QDialog&)>;

  ScriptedDialogs() {
    setDialogRunner([this](QDialog& dialog) {
      opened << dialog.windowTitle();
      if (steps.empty()) {
        ADD_FAILURE() << "unexpected dialog: " << dialog.windowTitle().toStdString();
        return int(QDialog::Rejected);
      }
      Step step = std::move(steps.front());
      steps.pop_front();
      return step(dialog);
    });
  }
  ~ScriptedDialogs() { setDialogRunner({}); }

  std::deque<Step> steps;
  QStringList opened;  // captions of the dialogs run, in order
};

// The validation dialog, left by one of its buttons.
inline ScriptedDialogs::Step validation(bool continuar, std::function<void(ValidationDialog&)> look = {}) {
  return [continuar, look](QDialog& dialog) {
    auto* shown = qobject_cast<ValidationDialog*>(&dialog);
    if (!shown) {
      ADD_FAILURE() << "not the validation dialog";
      return int(QDialog::Rejected);
    }
    shown->show();
    if (look) look(*shown);
    (continuar ? shown->continueButton() : shown->cancelButton())->click();
    return shown->result();
  };
}

enum class Leave { Continue, Cancel, CloseBox };

// The parameter dialog: the values typed by name, then left as told.
inline ScriptedDialogs::Step parameters(std::map<QString, QString> values, Leave leave,
                                        QStringList* names = nullptr) {
  return [values, leave, names](QDialog& dialog) {
    auto* shown = qobject_cast<ParameterDialog*>(&dialog);
    if (!shown) {
      ADD_FAILURE() << "not the parameter dialog";
      return int(QDialog::Rejected);
    }
    shown->show();
    for (int r = 0; r < shown->grid()->rowCount(); ++r) {
      const QString name = shown->grid()->item(r, 0)->text();
      if (names) *names << name;
      if (const auto it = values.find(name); it != values.end()) shown->setValue(r, it->second);
    }
    if (leave == Leave::Continue) shown->continueButton()->click();
    if (leave == Leave::Cancel) shown->cancelButton()->click();
    if (leave == Leave::CloseBox) shown->close();
    return shown->result();
  };
}

}  // namespace kalvix::gui::test
