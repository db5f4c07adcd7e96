// kalvix import sped-folder DIR: the EFD and EFD-Contribuições files of one
// month found in a folder tree, imported side by side.
// kalvix clear LAYOUT [--batch N] | clear --all: removal of imported data.
// kalvix dedupe efd | epc: removal of repeated imports.

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <iomanip>
#include <memory>
#include <optional>

#include "cli/CliContext.h"
#include "cli/Commands.h"
#include "cli/TerminalObserver.h"
#include "core/common/Error.h"
#include "core/common/Stop.h"
#include "core/db/SqlText.h"
#include "core/import/sped/folder/FolderImport.h"
#include "core/import/sped/folder/FolderScan.h"
#include "core/maintenance/Clearing.h"

namespace kalvix::cli {
namespace {

// Messages of the maintenance operations are their result: standard output.
class OutputMessages : public MessageSink {
 public:
  explicit OutputMessages(std::ostream& out) : out_(out) {}
  // The caption is dropped; only the text is printed.
  void showMessage(const std::string& text, const std::string&) override { out_ << text << "\n"; }

 private:
  std::ostream& out_;
};

// Names of the clearing list's layouts on the command line, by list index.
struct LayoutName {
  const char* name;
  ClearingLayout layout;
};

// The names are matched in lower case, so an entry added here must be written that way or
// layoutByName will not find it.
constexpr LayoutName kLayoutNames[] = {
    {"nfe", ClearingLayout::Nfe}, {"ecd", ClearingLayout::Ecd}, {"efd", ClearingLayout::Efd},
    {"epc", ClearingLayout::Epc}, {"ecf", ClearingLayout::Ecf}, {"cte", ClearingLayout::Cte},
    {"sintegra", ClearingLayout::Sintegra},
};

// Takes its own copy to lower it in place, so "EFD" and "efd" both give Efd; an unknown name gives
// no value. The unsigned char parameter matters because tolower is undefined for negative values,
// which accented bytes can be.
std::optional<ClearingLayout> layoutByName(std::string name) {
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const auto& entry : kLayoutNames)
    if (name == entry.name) return entry.layout;
  return std::nullopt;
}

// The width is set again for each cell because a stream forgets it after one output. "CNPJs" gets
// 17 blanks and a 14-character CNPJ gets 8, so the counts line up.
void printCounts(std::ostream& out, const char* title, const std::vector<CnpjCount>& counts) {
  constexpr int kCnpjWidth = 22;
  out << title << "\n" << std::left << std::setw(kCnpjWidth) << "CNPJs" << "Qtd\n";
  for (const CnpjCount& row : counts)
    out << std::left << std::setw(kCnpjWidth) << row.CNPJ << row.QTD << "\n";
  if (counts.empty()) out << "(nenhum)\n";
}

// No value means that the observer must ask the user. The parser refuses --yes together with --no,
// so the order of the tests decides nothing.
std::optional<bool> presetAnswer(bool yes, bool no) {
  if (yes) return true;
  if (no) return false;
  return std::nullopt;
}

// Scans the folder, prints what was found per CNPJ, settles the one question and then runs both
// imports together. The callback turns each way of ending, including a KalvixError from any step,
// into an exit code.
void addSpedFolder(CLI::App& app, CliContext& context, int& exitCode) {
  CLI::App* group = commandGroup(app, "import", "Importa arquivos");
  auto* command = group->add_subcommand(
      "sped-folder",
      "Importa os arquivos EFD e EFD-Contribuições de um mês encontrados em uma pasta e subpastas");
  struct Settings {
    std::string dir;
    std::string month;
    bool yes = false;
    bool no = false;
    bool listOnly = false;
  };
  // The options write into this object while parsing and the callback reads it later, when
  // addSpedFolder has long returned; the shared pointer keeps it alive for both.
  auto settings = std::make_shared<Settings>();
  command->add_option("DIR", settings->dir, "Pasta a ser pesquisada (subpastas incluídas)")
      ->required();
  command->add_option("--month", settings->month, "Mês/Ano dos arquivos, MM/AAAA (padrão: o mês atual)");
  auto* yesFlag = command->add_flag("--yes", settings->yes,
                                    "Responde Sim às perguntas (limpar a base já importada)");
  auto* noFlag = command->add_flag("--no", settings->no, "Responde Não às perguntas");
  yesFlag->excludes(noFlag);
  command->add_flag("--list", settings->listOnly, "Só lista os arquivos encontrados, sem importar");

  command->callback([&context, &exitCode, settings] {
    try {
      // Read inside the try, so a KalvixError of kind Input raised for the month ends as a usage
      // error.
      const MonthYear month =
          settings->month.empty() ? currentMonth() : parseMonthYear(settings->month);
      if (!std::filesystem::is_directory(settings->dir)) {
        context.err << "Pasta não encontrada: " << settings->dir << "\n";
        exitCode = kFailed;
        return;
      }
      // The scan gets the stop token too, so Ctrl+C can reach the command before an import has
      // begun.
      SpedFolderScan scan(month, context.stop);
      scan.ListaArquivos(settings->dir, "*.*", true);
      printCounts(context.out, "Arquivos EFD encontrados", scan.cdsEFD());
      printCounts(context.out, "Arquivos E-Contribuições encontrados", scan.cdsEPC());
      if (scan.filesEFD().empty() && scan.filesEPC().empty()) {
        context.err << "Nenhum arquivo EFD ou EFD-Contribuições de " << formatMonthYear(month)
                    << " encontrado.\n";
        exitCode = kFailed;
        return;
      }
      // Listing ends here, before the module is asked for, so it neither asks a question nor
      // imports anything.
      if (settings->listOnly) {
        for (const auto& file : scan.filesEFD()) context.out << "EFD " << file.string() << "\n";
        for (const auto& file : scan.filesEPC()) context.out << "EPC " << file.string() << "\n";
        return;
      }

      const std::optional<bool> answer = presetAnswer(settings->yes, settings->no);
      // Each import has its own observer, because the rows and the progress line are state of one
      // import; the prefixes tell their lines apart in the shared output.
      TerminalObserver efd(context.out, context.err, context.in, answer, "[EFD] ");
      TerminalObserver epc(context.out, context.err, context.in, answer, "[EPC] ");
      FolderImportOptions options;
      // The stored-batch question of EFD-Contribuições comes before the imports start.
      if (!scan.filesEPC().empty())
        if (const auto question = storedBatchQuestion(context.module(), SpedLayout::Epc))
          options.clearStoredEpc = epc.ask(question->text);
      // The batch reports to both observers while it runs. They are declared before it, so they
      // are destroyed after it.
      FolderBatchImport batch(context.module(), scan.filesEFD(), scan.filesEPC(), efd, epc, options,
                              context.stop);
      batch.start();
      batch.wait();
      // Both imports are looked at, so an error in one does not hide an error in the other.
      for (const auto& error : {batch.epcError(), batch.efdError()}) {
        // An import without an error has a null pointer here, which must not be rethrown.
        if (!error) continue;
        try {
          std::rethrow_exception(error);
        } catch (const KalvixError& e) {
          context.err << describe(e) << "\n";
        } catch (const std::exception& e) {
          context.err << "Erro: " << e.what() << "\n";
        }
      }
      // Success is tested first, so a stop that came too late to matter still counts as done. A
      // stop is then told apart from a failure.
      exitCode = batch.succeeded() ? kOk : batch.stopped() ? kStopped : kFailed;
    } catch (const KalvixError& e) {
      context.err << describe(e) << "\n";
      // The kind Input is tested before the stop, and whatever is neither counts as a failure.
      exitCode = e.kind() == ErrorKind::Input ? kUsage : isStop(e) ? kStopped : kFailed;
    }
  });
}

// Three ways lead to a removal: everything with --all, one whole layout, or one batch of a layout.
// None of them asks for confirmation.
void addClear(CLI::App& app, CliContext& context, int& exitCode) {
  auto* command = app.add_subcommand(
      "clear", "Apaga os dados importados de um layout (ou de um lote dele) ou de todos os layouts");
  struct Settings {
    std::string layout;
    std::string batch;
    bool all = false;
  };
  auto settings = std::make_shared<Settings>();
  auto* layoutOption = command->add_option(
      "LAYOUT", settings->layout, "Layout: nfe, ecd, efd, epc, ecf, cte ou sintegra");
  auto* batchOption =
      command->add_option("--batch", settings->batch, "Apaga só o lote (LOTE_IMPORT) informado");
  auto* allFlag = command->add_flag("--all", settings->all, "Limpa todos os layouts");
  // --all stands alone, and --batch has no meaning without a layout, since a batch is looked up in
  // that layout's table. The parser enforces both rules before the callback runs.
  allFlag->excludes(layoutOption);
  allFlag->excludes(batchOption);
  batchOption->needs(layoutOption);

  command->callback([&context, &exitCode, settings] {
    OutputMessages messages(context.out);
    try {
      if (settings->all) {
        // With the first argument true the whole list is cleared, and the 0 is only a filler for
        // the index.
        runClearing(context.module(), true, 0, messages);
        return;
      }
      // LAYOUT cannot be marked as required, because --all is valid without it; the case of
      // neither is caught here.
      if (settings->layout.empty()) {
        context.err << "Informe o layout a limpar ou --all.\n";
        exitCode = kUsage;
        return;
      }
      const std::optional<ClearingLayout> layout = layoutByName(settings->layout);
      if (!layout) {
        context.err << "Layout desconhecido: " << settings->layout
                    << " (use nfe, ecd, efd, epc, ecf, cte ou sintegra)\n";
        exitCode = kUsage;
        return;
      }
      // The numeric value of the layout is its index in the clearing list, so the two orders must
      // stay the same.
      const int index = static_cast<int>(*layout);
      if (settings->batch.empty()) {
        runClearing(context.module(), false, index, messages);
        return;
      }
      // Batch 0 would mean the whole layout: that is the command without --batch.
      const bool positive = isNumber(settings->batch) &&
                            settings->batch.find_first_of(".-") == std::string::npos &&
                            settings->batch.find_first_not_of("+0") != std::string::npos;
      // "12" and "007" pass. "0" and "+0" fail because nothing is left besides zeros and the sign,
      // and "-3" and "1.5" fail on their characters.
      if (!positive) {
        context.err << "Lote inválido: " << settings->batch
                    << " (informe um número inteiro maior que zero)\n";
        exitCode = kUsage;
        return;
      }
      // Without this check a mistyped batch would delete nothing and still be reported as cleared.
      // The same index picks the table for the check and for the removal.
      if (!batchExists(context.module(), retTptable(index), std::stoll(settings->batch))) {
        context.err << "O lote " << settings->batch << " não existe em " << settings->layout
                    << ": nada foi apagado.\n";
        exitCode = kFailed;
        return;
      }
      clearLayout(context.module(), retTptable(index), false, settings->batch);
      messages.showMessage(kClearingDone, {});
    } catch (const KalvixError& e) {
      context.err << describe(e) << "\n";
      exitCode = e.kind() == ErrorKind::Input ? kUsage : kFailed;
    }
  });
}

// Both kinds go through limparLote and differ only in table prefix, header table and the field
// that ranks repeated files. One callback body serves both, steered by a flag.
void addDedupe(CLI::App& app, CliContext& context, int& exitCode) {
  CLI::App* group = commandGroup(app, "dedupe", "Remove importações duplicadas");
  struct Kind {
    const char* name;
    const char* description;
    bool efd;
  };
  static constexpr Kind kKinds[] = {
      {"efd", "Mantém, por período e CNPJ, só a última EFD ICMS/IPI (pela finalidade, COD_FIN)",
       true},
      {"epc", "Mantém, por período e CNPJ, só a última EFD-Contribuições (pelo TIPO_ESCRIT)", false},
  };
  for (const Kind& kind : kKinds) {
    auto* command = group->add_subcommand(kind.name, kind.description);
    // Copied into the callback, which runs after this loop has ended.
    const bool efd = kind.efd;
    command->callback([&context, &exitCode, efd] {
      OutputMessages messages(context.out);
      try {
        DataModule& module = context.module();
        const DuplicateRemoval removal =
            efd ? limparLote(module, "EFD_", "EFD_0000", "COD_FIN", messages)
                : limparLote(module, "EPC_", "EPC_0000", "TIPO_ESCRIT", messages);
        // The summary goes to the error stream, while the messages of the removal itself go to
        // standard output through OutputMessages.
        context.err << removal.pairs << " período(s)/CNPJ importado(s) mais de uma vez";
        if (!removal.removed.empty()) {
          context.err << "; lote(s) removido(s):";
          for (std::int64_t batch : removal.removed) context.err << " " << batch;
        }
        context.err << "\n";
      } catch (const KalvixError& e) {
        context.err << describe(e) << "\n";
        exitCode = kFailed;
      }
    });
  }
}

}  // namespace

// "import" and "dedupe" are groups shared with other registrations through commandGroup, so the
// first one to ask for a group sets its description. "clear" belongs to the app directly.
void registerSpedMaintenanceCommands(CLI::App& app, CliContext& context, int& exitCode) {
  addSpedFolder(app, context, exitCode);
  addClear(app, context, exitCode);
  addDedupe(app, context, exitCode);
}

}  // namespace kalvix::cli
