#include "gui/query/RunQuestions.h"

#include <QApplication>
#include <QCursor>
#include <memory>
#include <vector>

#include "core/common/Stop.h"
#include "gui/query/AskOnUi.h"
#include "gui/query/DialogSeam.h"
#include "gui/query/ParameterDialog.h"

namespace kalvix::gui {

namespace {

// A run shows the busy cursor; its dialogs wait for the user, so they get
// the normal one while they are open.
class NormalCursor {
 public:
  NormalCursor() {
    while (QApplication::overrideCursor()) {
      saved_.push_back(*QApplication::overrideCursor());
      QApplication::restoreOverrideCursor();
    }
  }
  ~NormalCursor() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) QApplication::setOverrideCursor(*it);
  }

 private:
  std::vector<QCursor> saved_;
};

struct ParameterAnswer {
  ParameterDialogResult how = ParameterDialogResult::Close;
  std::vector<ParameterRow> rows;
};

}  // namespace

void RunQuestions::install(QueryRunHooks& hooks) const {
  const std::stop_token stop = hooks.stop;
  QWidget* owner = parent.data();
  if (!owner) return;
  // The dialogs get copies: a stopped run must not leave a dialog reading
  // the worker's memory.
  hooks.confirmValidation = [questions = *this, owner, stop](const QueryResult& rows) {
    auto shown = std::make_shared<QueryResult>(rows);
    return askOnUi<bool>(owner, stop, [questions, shown] {
      const NormalCursor normal;
      ValidationDialog dialog(*shown, questions.exporting, questions.parent.data());
      return runDialog(dialog) == QDialog::Accepted;
    });
  };
  hooks.fillParameters = [questions = *this, owner, stop](ParametroConsulta& scanned) {
    if (scanned.rows().empty()) return ParameterDialogResult::Continue;
    const ParametroConsulta copy = scanned;
    const ParameterAnswer answer = askOnUi<ParameterAnswer>(owner, stop, [questions, copy] {
      const NormalCursor normal;
      UiMessages* messages = questions.messages;
      ParameterDialog dialog(copy, *messages, questions.parent.data());
      runDialog(dialog);
      return ParameterAnswer{dialog.how(), dialog.rows()};
    });
    throwIfStopped(stop);
    scanned.rows() = answer.rows;
    return answer.how;
  };
}

}  // namespace kalvix::gui
