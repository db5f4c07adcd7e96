#pragma once
// The questions of a catalogue query's run (its validation rows, its
// parameters) asked from the worker that runs it: each hook opens its
// dialog on the UI thread, through runDialog, and waits for the answer. A
// stop while a question waits ends the run as stopped.

#include <QPointer>
#include <QWidget>

#include "core/queries/QueryRun.h"
#include "gui/query/ValidationDialog.h"

namespace kalvix::gui {

struct RunQuestions {
  QPointer<QWidget> parent;  // the dialogs' owner (the query window, the main window)
  ValidationExport exporting;
  UiMessages* messages = nullptr;

  // Sets hooks.confirmValidation and hooks.fillParameters; hooks.stop must
  // be set already.
  void install(QueryRunHooks& hooks) const;
};

}  // namespace kalvix::gui
