// kalvix import nfe | dedupe nfe | show-not-imported: NF-e XML documents.
// CT-e commands live in CteCommands.cpp.

#include <CLI/CLI.hpp>
#include <filesystem>
#include <memory>

#include "cli/CliContext.h"
#include "cli/Commands.h"
#include "cli/TerminalObserver.h"
#include "cli/XmlImportObserver.h"
#include "cli/commands/XmlCommands.h"
#include "core/common/ImportWorker.h"
#include "core/common/TextFile.h"
#include "core/import/xml/common/BlockSize.h"
#include "core/import/xml/cte/CteImport.h"
#include "core/import/xml/nfe/NfeFiles.h"
#include "core/import/xml/nfe/NfeFinalSteps.h"
#include "core/import/xml/nfe/NfeImport.h"

namespace kalvix::cli {
namespace {
namespace fs = std::filesystem;


// Prints the totals and rates, then a line for each further count above zero, some with the
// command to run next. 300 files in 2 s give 150 files/s; a total time of zero is replaced by 1e-9
// to avoid dividing by it.
void printSummary(CliContext& context, const ImportOutcome& r) {
  std::ostream& out = context.out;
  const double seconds = r.times.total > 0 ? r.times.total : 1e-9;
  const std::int64_t headers = r.rowsOf("NFE_CABECALHO");
  out << r.files << " arquivo(s) lido(s) em " << r.blocks << " bloco(s) de " << r.blockSize << "; "
      << headers << " NF-e e " << r.rowsOf("NFE_PRODUTOS") << " item(ns) gravados (lote " << r.batch << ") em "
      << seconds << " s (" << static_cast<long long>(r.files / seconds) << " arquivos/s, "
      << static_cast<long long>(headers / seconds) << " NF-e/s).\n";
  if (r.cancellations > 0) out << r.cancellations << " Notas Canceladas\n";
  if (r.notImported > 0)
    out << r.notImported << " arquivo(s) não importado(s): veja 'kalvix show-not-imported nfe'.\n";
  if (r.duplicates > 0) out << "Para excluir as NF-e duplicadas: 'kalvix dedupe nfe'.\n";
}

// Checks the block size, runs importNfe on a worker and waits for it, then prints the summary
// unless the import was stopped.
void addNfeImport(CLI::App& importGroup, CliContext& context, int& exitCode) {
  auto* cmd = importGroup.add_subcommand("nfe", "Importa NF-e / NFC-e (arquivos XML) de uma pasta");
  auto dir = std::make_shared<std::string>();
  // The parser writes the block size and the notices flag straight into these options.
  // capture_default_str puts the default found here in the help text.
  auto options = std::make_shared<nfe::NfeImportOptions>();
  auto noSubfolders = std::make_shared<bool>(false);
  cmd->add_option("DIR", *dir, "Pasta com os arquivos XML")->required()->check(CLI::ExistingDirectory);
  cmd->add_option("--block-size", options->blockSize, "Quantidade de notas por bloco (mínimo 100)")
      ->capture_default_str();
  cmd->add_flag("--no-subfolders", *noSubfolders, "Não pesquisa as subpastas");
  cmd->add_flag("--notices", options->showNotices,
                "Exibe mensagens de NF-e canceladas, CC-e, MDF-e, CT-e e inutilizações");
  cmd->callback([&context, &exitCode, dir, options, noSubfolders] {
    // Checked before context.module() is called, so a bad size ends as a usage error without
    // asking for the database.
    if (const std::string problem = xml::blockSizeProblem(options->blockSize); !problem.empty()) {
      context.err << problem << "\n";
      exitCode = kUsage;
      return;
    }
    // The flag is negative and the option positive, hence the separate bool and the inversion.
    options->includeSubfolders = !*noSubfolders;
    DataModule& module = context.module();
    TerminalObserver terminal(context.out, context.err, context.in);
    // Wraps the terminal observer, which is declared first so that it is destroyed last.
    XmlImportObserver observer(terminal, "Para excluir as NF-e duplicadas: 'kalvix dedupe nfe'.");
    ImportOutcome result;
    ImportWorker worker(
        [&](std::stop_token stop) { result = nfe::importNfe(module, fs::path(*dir), observer, *options, stop); },
        context.stop);
    // result belongs to the worker until join() returns; reading it earlier would race with the
    // import.
    worker.start();
    worker.join();
    // Comes before the tests on result, which keeps its default values when the import threw.
    if (worker.error()) std::rethrow_exception(worker.error());
    // Neither totals nor hints are printed for a stopped import.
    if (result.stopped()) {
      exitCode = kStopped;
      return;
    }
    printSummary(context, result);
    exitCode = result.succeeded() ? kOk : kFailed;
  });
}

// Counts first and shows what was found, then deletes without asking. With no duplicates it
// returns before the deletion and leaves exitCode alone.
void addNfeDedupe(CLI::App& dedupeGroup, CliContext& context, int& exitCode) {
  auto* cmd = dedupeGroup.add_subcommand("nfe", "Exclui as NF-e importadas mais de uma vez (mantém a primeira)");
  cmd->callback([&context, &exitCode] {
    DataModule& module = context.module();
    std::int64_t keys = 0;
    const std::string found = nfe::CountDuplicates(module, &keys);
    if (found.empty()) {
      context.out << "Nenhuma NF-e duplicada.\n";
      return;
    }
    context.out << found << "\n";
    const nfe::DuplicateDeletion deletion = nfe::deleteDuplicateNfe(module);
    // This failure is returned in the result and not thrown, so it has to be tested before the
    // success line.
    if (!deletion.ok) {
      context.err << deletion.error << "\n";
      exitCode = kFailed;
      return;
    }
    context.out << nfe::kDuplicatesDeleted << " (" << deletion.documents << " NF-e em " << deletion.passes
                << " passagem(ns))\n";
  });
}

// Reads back the list kept by the last import. IsMember limits LAYOUT to the two names, so
// whatever isn't "cte" means NF-e, the default when the argument is left out.
void addShowNotImported(CLI::App& app, CliContext& context, int& exitCode) {
  auto* cmd = app.add_subcommand("show-not-imported",
                                 "Lista os arquivos não importados na última importação de NF-e ou de CT-e");
  auto layout = std::make_shared<std::string>("nfe");
  cmd->add_option("LAYOUT", *layout, "nfe (padrão) ou cte")->check(CLI::IsMember({"nfe", "cte"}));
  cmd->callback([&context, layout] {
    const fs::path file =
        *layout == "cte" ? cteNotImportedFile(context.folder()) : nfe::notImportedFile(context.folder());
    // A missing file means there is nothing to list, which is not an error.
    if (!fs::exists(file)) {
      context.out << "Nenhum arquivo não importado na última importação.\n";
      return;
    }
    // The list is read as Windows-1252, so plain line reading could garble accented file names.
    for (const auto& line : readLinesWin1252(file)) context.out << line << "\n";
  });
}

// The first two go under their groups, while show-not-imported is a command of the application
// itself, as it serves both layouts.
void addNfeCommands(CLI::App& app, CLI::App& importGroup, CLI::App& dedupeGroup, CliContext& context,
                    int& exitCode) {
  addNfeImport(importGroup, context, exitCode);
  addNfeDedupe(dedupeGroup, context, exitCode);
  addShowNotImported(app, context, exitCode);
}

}  // namespace

// Gets the two groups once and hands them to both the NF-e and the CT-e commands, so that these
// sit side by side under import and dedupe.
void registerXmlImportCommands(CLI::App& app, CliContext& context, int& exitCode) {
  CLI::App* importGroup = commandGroup(app, "import", "Importa arquivos");
  CLI::App* dedupeGroup = commandGroup(app, "dedupe", "Remove importações repetidas");
  addNfeCommands(app, *importGroup, *dedupeGroup, context, exitCode);
  // CT-e commands are added by addCteCommands (CteCommands.cpp).
  addCteCommands(*importGroup, *dedupeGroup, context, exitCode);
}

}  // namespace kalvix::cli
