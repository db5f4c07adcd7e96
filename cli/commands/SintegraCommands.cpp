// kalvix import sintegra: one SINTEGRA file into the SINTEGRA_ tables.

#include <CLI/CLI.hpp>
#include <chrono>
#include <filesystem>
#include <memory>

#include "cli/CliContext.h"
#include "cli/Commands.h"
#include "cli/TerminalObserver.h"
#include "core/common/ImportWorker.h"
#include "core/import/sintegra/SintegraImport.h"

namespace kalvix::cli {

// Runs the import on an ImportWorker while the calling thread waits in join(), then turns the
// outcome into a summary line and an exit code.
void registerSintegraCommands(CLI::App& app, CliContext& context, int& exitCode) {
  CLI::App* importGroup = commandGroup(app, "import", "Importa arquivos");
  auto* cmd =
      importGroup->add_subcommand("sintegra", "Importa um arquivo Sintegra (Convênio 57/95)");
  auto file = std::make_shared<std::string>();
  cmd->add_option("FILE", *file, "Arquivo Sintegra")->required()->check(CLI::ExistingFile);
  cmd->callback([&context, &exitCode, file] {
    DataModule& module = context.module();
    TerminalObserver observer(context.out, context.err, context.in);
    ImportOutcome result;
    const auto started = std::chrono::steady_clock::now();
    // The worker writes result through a reference, so result must be declared before it and read
    // after join().
    ImportWorker worker(
        [&](std::stop_token stop) {
          result = importSintegra(module, std::filesystem::path(*file), observer, stop);
        },
        context.stop);
    worker.start();
    worker.join();
    // An exception can't cross threads by itself: the worker keeps it and it is thrown again here,
    // before result is read, since a failed import would not have assigned it.
    if (worker.error()) std::rethrow_exception(worker.error());
    // A stopped import ends here without the summary line.
    if (result.stopped()) {
      exitCode = kStopped;
      return;
    }
    // The floor of 1e-9 keeps the rate below from dividing by zero.
    const double seconds = std::max(
        1e-9, std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    if (result.status != OutcomeStatus::Failed)
      context.out << result.totalRows() << " registro(s) gravados (lote " << result.batch << ") em "
                  << seconds << " s (" << static_cast<long long>(result.totalRows() / seconds)
                  << " registros/s).\n";
    exitCode = result.succeeded() ? kOk : kFailed;
  });
}

}  // namespace kalvix::cli
