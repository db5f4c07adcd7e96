/*
 * Runs a recent query again with the hooks that link it to the stop token, the log windows and the
 * dialogs, and stores the outcome in the shared result.
 */
#include "gui/shell/RecentRerun.h"

#include <stop_token>

#include "core/app/DataModule.h"
#include "core/queries/Catalogue.h"
#include "gui/log/LogExportObserver.h"
#include "gui/query/RunQuestions.h"

namespace kalvix::gui {

// routine: sgUltimasDblClick
void RerunJob::operator()(std::stop_token stop) const {
  // The hooks keep only this observer's address, so it must live until the rerun returns.
  LogExportObserver observer(logs);
  QueryRunHooks hooks;
  hooks.exportOptions = exportOptions;
  hooks.stop = stop;
  hooks.exportObserver = &observer;
  RunQuestions questions{dialogParent, ValidationExport{module.folder(), &logs, exportOptions.desktop, &messages},
                         &messages};
  questions.install(hooks);
  Catalogue catalogue;
  *result = rerunRecentQuery(module, catalogue, idSG, hooks);
}

}  // namespace kalvix::gui
