#pragma once
// A double click on a recent query, as a job for the worker: core's rerun
// with the desktop's answers. Its validation rows and its parameters are
// asked in the query window's dialogs, opened over `dialogParent` on the
// UI thread while the worker waits; the export writes its progress into
// the log windows.

#include <QPointer>
#include <QWidget>
#include <memory>
#include <stop_token>
#include <string>

#include "core/export/Export.h"
#include "core/queries/QueryRun.h"

namespace kalvix {
class DataModule;
}

namespace kalvix::gui {

class LogWindows;
class UiMessages;

struct RerunJob {
  DataModule& module;
  LogWindows& logs;
  UiMessages& messages;
  ExportOptions exportOptions;
  std::string idSG;
  std::shared_ptr<RerunResult> result = std::make_shared<RerunResult>();
  // Owner of the dialogs; it must outlive the job (the main window stops
  // and joins its runner before it goes). nullptr: no questions are asked,
  // as if each dialog were closed by its close box.
  QPointer<QWidget> dialogParent;

  // Runs on the worker; a stop interrupts the statement the engine runs.
  void operator()(std::stop_token stop) const;
};

}  // namespace kalvix::gui
