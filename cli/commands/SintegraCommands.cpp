#include "cli/CliContext.h"
#include "cli/Commands.h"

namespace kalvix::cli {

void registerSintegraCommands(CLI::App& app, CliContext& context, int& exitCode) {}

}  // namespace kalvix::cli
