#include "cli/CliContext.h"
#include "cli/Commands.h"

namespace kalvix::cli {

void registerSpedImportCommands(CLI::App& app, CliContext& context, int& exitCode) {}

}  // namespace kalvix::cli
