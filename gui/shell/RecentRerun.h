#pragma once
// A double click on a recent query, as a job for the worker: core's rerun
// with the desktop's answers. The validation and parameter windows are not
// part of this version: a query that needs one says so and runs nothing.
// The export writes its progress into the log windows.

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

inline constexpr const char* kValidationWindowCaption = "Validação antes de Excecutar a Consulta";
inline constexpr const char* kParameterWindowCaption = "Parâmetros da Consulta.";

struct RerunJob {
  DataModule& module;
  LogWindows& logs;
  UiMessages& messages;
  ExportOptions exportOptions;
  std::string idSG;
  std::shared_ptr<RerunResult> result = std::make_shared<RerunResult>();

  // Runs on the worker; a stop interrupts the statement the engine runs.
  void operator()(std::stop_token stop) const;
};

}  // namespace kalvix::gui
