// kalvix import efd | epc | ecd | ecf FILE...: the SPED imports, with the
// terminal as their window.

#include <CLI/CLI.hpp>
#include <filesystem>
#include <memory>
#include <optional>

#include "cli/CliContext.h"
#include "cli/Commands.h"
#include "cli/TerminalObserver.h"
#include "core/common/ImportWorker.h"
#include "core/import/sped/SpedImport.h"

namespace kalvix::cli {
namespace {

struct SpedCommand {
  const char* name;
  SpedLayout layout;
  const char* description;
};

// Adding a row adds a sub-command: registerSpedImportCommands passes each one to addSpedImport.
constexpr SpedCommand kCommands[] = {
    {"efd", SpedLayout::Efd, "Importa arquivos do SPED Fiscal (EFD ICMS/IPI)"},
    {"epc", SpedLayout::Epc, "Importa arquivos da EFD-Contribuições"},
    {"ecd", SpedLayout::Ecd, "Importa arquivos do SPED Contábil (ECD)"},
    {"ecf", SpedLayout::Ecf, "Importa arquivos do SPED Contábil Fiscal (ECF)"},
};

// Builds one layout's sub-command. Its callback settles the stored-batch question on the calling
// thread, then runs the import on a worker and maps the outcome to the exit code.
void addSpedImport(CLI::App& group, const SpedCommand& spec, CliContext& context, int& exitCode) {
  auto* command = group.add_subcommand(spec.name, spec.description);
  auto files = std::make_shared<std::vector<std::string>>();
  auto yes = std::make_shared<bool>(false);
  auto no = std::make_shared<bool>(false);
  command->add_option("FILE", *files, "Arquivos a importar, na ordem dada")->required();
  auto* yesFlag =
      command->add_flag("--yes", *yes, "Responde Sim às perguntas (limpar a base já importada)");
  auto* noFlag = command->add_flag("--no", *no, "Responde Não às perguntas");
  yesFlag->excludes(noFlag);

  // Copied out so that the callback holds the value and not a reference to spec.
  const SpedLayout layout = spec.layout;
  command->callback([&context, &exitCode, files, yes, no, layout] {
    // Stays empty when neither flag is given, which the observer can tell from a preset Yes or No.
    // The two flags exclude each other, so the order of the tests doesn't matter.
    std::optional<bool> answer;
    if (*yes) answer = true;
    if (*no) answer = false;
    std::vector<std::filesystem::path> paths(files->begin(), files->end());
    DataModule& module = context.module();
    TerminalObserver observer(context.out, context.err, context.in, answer);
    SpedImportOptions options;
    // The stored-batch question comes before the import starts.
    if (const auto question = storedBatchQuestion(module, layout)) {
      // A No ends the command as failed before the worker exists, so nothing is imported; a Yes
      // asks importSped to clear the stored batch.
      if (!observer.ask(question->text)) {
        exitCode = kFailed;
        return;
      }
      options.clearStoredBatch = true;
    }
    ImportOutcome result;
    ImportWorker worker(
        [&](std::stop_token stop) { result = importSped(module, layout, paths, observer, options, stop); },
        context.stop);
    worker.start();
    worker.join();
    // Rethrown before result is used: when the import threw, result still holds its defaults.
    if (worker.error()) std::rethrow_exception(worker.error());
    // Registers without a table are listed for ECD and ECF; for EFD and EPC the list is passed
    // over in silence.
    for (const auto& code : result.missingRegisters)
      if (layout == SpedLayout::Ecd || layout == SpedLayout::Ecf)
        context.out << "Registro sem tabela: " << code << "\n";
    // Success is tested first, then a stop; whatever remains counts as a failure.
    exitCode = result.succeeded() ? kOk : result.stopped() ? kStopped : kFailed;
  });
}

}  // namespace

void registerSpedImportCommands(CLI::App& app, CliContext& context, int& exitCode) {
  CLI::App* group = commandGroup(app, "import", "Importa arquivos");
  for (const auto& spec : kCommands) addSpedImport(*group, spec, context, exitCode);
}

}  // namespace kalvix::cli
