#include "gui/shell/RecentRerun.h"

#include <stop_token>

#include "core/app/DataModule.h"
#include "core/queries/Catalogue.h"
#include "gui/common/Placeholder.h"
#include "gui/common/UiMessages.h"
#include "gui/log/LogExportObserver.h"

namespace kalvix::gui {

void RerunJob::operator()(std::stop_token stop) const {
  LogExportObserver observer(logs);
  QueryRunHooks hooks;
  hooks.exportOptions = exportOptions;
  hooks.stop = stop;
  hooks.exportObserver = &observer;
  // Questions cannot be asked from the worker; until their windows exist
  // the run stops where it would ask and tells why.
  hooks.confirmValidation = [this](const QueryResult&) {
    messages.showMessage(kPlaceholderMessage, kValidationWindowCaption);
    return false;
  };
  hooks.fillParameters = [this](ParametroConsulta&) {
    messages.showMessage(kPlaceholderMessage, kParameterWindowCaption);
    return ParameterDialogResult::Cancel;
  };
  Catalogue catalogue;
  *result = rerunRecentQuery(module, catalogue, idSG, hooks);
}

}  // namespace kalvix::gui
