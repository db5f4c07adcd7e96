// kalvix import cte | dedupe cte: CT-e XML documents.

#include <CLI/CLI.hpp>
#include <chrono>
#include <filesystem>
#include <memory>

#include "cli/CliContext.h"
#include "cli/TerminalObserver.h"
#include "cli/XmlImportObserver.h"
#include "cli/commands/XmlCommands.h"
#include "core/common/ImportWorker.h"
#include "core/import/xml/common/BlockSize.h"
#include "core/import/xml/cte/CteDatabase.h"
#include "core/import/xml/cte/CteImport.h"

namespace kalvix::cli {
namespace {
namespace fs = std::filesystem;


// Adds the CT-e commands to the import and dedupe groups that the caller has already created. The
// import runs on an ImportWorker while the callback waits, with events passing through
// XmlImportObserver to the terminal, and its outcome is turned into a summary and an exit code.
// The removal of duplicates runs directly in its callback, and only when a count has found some.
void addCteImport(CLI::App& importGroup, CliContext& context, int& exitCode) {
  auto* cmd = importGroup.add_subcommand("cte", "Importa CT-e (arquivos XML) de uma pasta");
  auto dir = std::make_shared<std::string>();
  auto options = std::make_shared<CteImportOptions>();
  cmd->add_option("DIR", *dir, "Pasta com os arquivos XML (as subpastas não são pesquisadas)")
      ->required()
      ->check(CLI::ExistingDirectory);
  cmd->add_option("--block-size", options->blockSize,
                  "Quantidade de CT-e(s) por bloco (mínimo 100)")
      ->capture_default_str();
  cmd->add_flag("--notices", options->showNotices, "Exibe mensagens de CT-e canceladas e CC-e");
  cmd->callback([&context, &exitCode, dir, options] {
    // The block size is checked before the module is asked for, so a wrong value ends as a usage
    // error with no import begun.
    if (const std::string problem = xml::blockSizeProblem(options->blockSize); !problem.empty()) {
      context.err << problem << "\n";
      exitCode = kUsage;
      return;
    }
    DataModule& module = context.module();
    TerminalObserver terminal(context.out, context.err, context.in);
    XmlImportObserver observer(terminal, "Para excluir as CT-e duplicadas: 'kalvix dedupe cte'.");
    ImportOutcome result;
    const auto started = std::chrono::steady_clock::now();
    // The job writes to result and uses observer through references to this callback's locals, so
    // they must outlive the worker. result may be read only after join.
    ImportWorker worker(
        [&](std::stop_token stop) { result = importCte(module, fs::path(*dir), observer, *options, stop); },
        context.stop);
    worker.start();
    worker.join();
    // An exception on the worker's thread does not cross to this one by itself; it is thrown again
    // here for the caller to handle.
    if (worker.error()) std::rethrow_exception(worker.error());
    // A stopped import prints no summary and has its own exit code, distinct from a failure.
    if (result.stopped()) {
      exitCode = kStopped;
      return;
    }
    // The floor of 1e-9 keeps the files-per-second division below from dividing by zero when the
    // clock shows no elapsed time.
    const double seconds = std::max(
        1e-9, std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    if (result.status == OutcomeStatus::Failed) {
      context.err << (result.error ? describe(*result.error) : result.verdict) << "\n";
    } else {
      context.out << result.files << " arquivo(s) lido(s) em " << result.blocks << " bloco(s) de "
                  << result.blockSize << "; " << result.rowsOf("CTE_CABECALHO") << " CT-e e "
                  << result.rowsOf("CTE_CHAVES_NF")
                  << " chave(s) de NF gravadas (lote " << result.batch << ") em " << seconds
                  << " s (" << static_cast<long long>(result.files / seconds) << " arquivos/s).\n";
      if (result.cancellations > 0) context.out << result.cancellations << " CT-e(s) Cancelados\n";
      if (result.notImported > 0)
        context.out << result.notImported
                    << " arquivo(s) não importado(s): veja 'kalvix show-not-imported cte'.\n";
    }
    exitCode = result.succeeded() ? kOk : kFailed;
  });
}

void addCteDedupe(CLI::App& dedupeGroup, CliContext& context, int& exitCode) {
  auto* cmd = dedupeGroup.add_subcommand(
      "cte", "Exclui as CT-e importadas mais de uma vez (mantém a primeira)");
  cmd->callback([&context, &exitCode] {
    DataModule& module = context.module();
    // The count comes back as text ready to print; an empty text means there is nothing to delete,
    // and the command ends without touching the exit code.
    const std::string found = CountDuplicates(module);
    if (found.empty()) {
      context.out << "Nenhuma CT-e duplicada.\n";
      return;
    }
    context.out << found << "\n";
    // Deletion follows the count without a question, so calling the command is itself the consent.
    const CteDuplicateRemoval removal = deleteDuplicateCtes(module);
    if (!removal.ok) {
      context.err << removal.error << "\n";
      exitCode = kFailed;
      return;
    }
    context.out << "CT-e(s) deletadas com sucesso. (" << removal.removed << " CT-e em "
                << removal.passes << " passagem(ns))\n";
  });
}

}  // namespace

void addCteCommands(CLI::App& importGroup, CLI::App& dedupeGroup, CliContext& context,
                    int& exitCode) {
  addCteImport(importGroup, context, exitCode);
  addCteDedupe(dedupeGroup, context, exitCode);
}

}  // namespace kalvix::cli
