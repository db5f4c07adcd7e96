// kalvix audit list | run: audit packs, every check of a pack for one case
// into one workbook.

#include <CLI/CLI.hpp>
#include <iostream>
#include <map>
#include <memory>

#include "cli/CliContext.h"
#include "cli/Commands.h"
#include "core/common/Error.h"
#include "core/queries/AuditPack.h"
#include "core/queries/CatalogueBuild.h"

namespace kalvix::cli {
namespace {

namespace fs = std::filesystem;

// Builds the audit sub-commands: one lists the packs read from a folder, the other runs one pack
// for a taxpayer and a span of months. A run parses the case, finds the pack, collects the
// parameter overrides and loads the catalogue, then hands all of it to runAuditPack, which reports
// through TerminalAuditLog. Progress and warnings go to the error stream, so standard output
// carries just the path of the finished workbook. Both commands take the packs from the "packs"
// folder under the catalogue sources, the default sources when no --source is given.
fs::path packFolder(const std::string& source) {
  const fs::path catalogue = source.empty() ? defaultCatalogueSourceDir(fs::current_path()) : fs::path(source);
  return catalogue / "packs";
}

// Progress on the terminal: one line per check.
class TerminalAuditLog : public AuditObserver {
 public:
  explicit TerminalAuditLog(std::ostream& out) : out_(out) {}
  // Flushed at once, so the name of the check stands on the screen while its query is still
  // running.
  void checkStarted(std::size_t index, std::size_t count, const AuditPackCheck& check) override {
    out_ << "[" << index << "/" << count << "] " << check.consulta << "\n" << std::flush;
  }
  void rowsFetched(std::size_t, std::int64_t rows) override {
    out_ << "      " << rows << " linha(s)...\n" << std::flush;
  }
  // Findings are printed only for a check that ran. The scope is added when it is wider or other
  // than the case, and a skipped check shows none because it read nothing.
  void checkFinished(std::size_t, std::size_t, const AuditCheckOutcome& outcome) override {
    out_ << "      " << auditStatusText(outcome.status);
    if (outcome.status == AuditStatus::Run) out_ << ": " << outcome.findings << " achado(s)";
    if (!outcome.message.empty()) out_ << ": " << outcome.message;
    if (outcome.status != AuditStatus::Skipped && outcome.scope != AuditCheckScope::Case)
      out_ << " [escopo: " << auditCheckScopeText(outcome.scope) << "]";
    out_ << "\n" << std::flush;
  }
  // The case's files first, and what lies outside the case, before any check runs.
  void scopeRead(const AuditScope& scope) override {
    // Batches 3 and 7 of EFD and batch 5 of ECD give "EFD lotes 3, 7; ECD lote 5"; a layout
    // without batches leaves no trace.
    std::string files;
    for (const char* layout : {"EFD", "EPC", "ECD", "ECF", "SINTEGRA"}) {
      const auto batches = scope.caseBatches(layout);
      if (batches.empty()) continue;
      files += std::string(files.empty() ? "" : "; ") + layout + (batches.size() == 1 ? " lote " : " lotes ");
      for (std::size_t i = 0; i < batches.size(); ++i) files += (i ? ", " : "") + std::to_string(batches[i]);
    }
    out_ << "Arquivos do caso: " << (files.empty() ? "nenhum arquivo SPED ou Sintegra" : files);
    if (scope.nfe.ofCase > 0) out_ << "; " << scope.nfe.ofCase << " NF-e";
    if (scope.cte.ofCase > 0) out_ << "; " << scope.cte.ofCase << " CT-e";
    out_ << "\n";
    const std::string outside = scope.outsideSentence();
    if (!outside.empty())
      out_ << "Atenção: " << outside
           << " As consultas leem só os arquivos SPED e Sintegra do caso; NF-e e CT-e são lidos da base toda "
              "(veja o escopo de cada consulta no Resumo).\n";
    out_ << std::flush;
  }

 private:
  std::ostream& out_;
};

void addList(CLI::App& audit, CliContext& context, int& exitCode) {
  auto* list = audit.add_subcommand("list", "Lista os pacotes de auditoria");
  // Shared with the callback, which CLI11 runs while parsing, after addList has returned; the
  // option writes into the same string.
  auto source = std::make_shared<std::string>();
  list->add_option("--source", *source, "Pasta das fontes do catálogo (padrão: ./catalogue do repositório)");
  list->callback([&context, source] {
    for (const auto& pack : readAuditPacks(packFolder(*source)))
      context.out << pack.name << " (" << pack.file.stem().string() << ", " << pack.checks.size()
                  << " consulta(s))\n";
  });
}

struct RunSettings {
  std::string pack, cnpj, from, to, source;
  std::vector<std::string> params;
};

void addRun(CLI::App& audit, CliContext& context, int& exitCode) {
  auto* run = audit.add_subcommand("run", "Executa um pacote de auditoria e grava uma planilha para o caso");
  auto s = std::make_shared<RunSettings>();
  run->add_option("PACK", s->pack, "Nome do pacote (ou o nome do arquivo sem .pack)")->required();
  run->add_option("--cnpj", s->cnpj, "CNPJ do contribuinte")->required();
  run->add_option("--from", s->from, "Mês inicial (MM/AAAA)")->required();
  run->add_option("--to", s->to, "Mês final (MM/AAAA)")->required();
  run->add_option("--param", s->params, "Valor de um parâmetro para todas as consultas: NOME=VALOR (repetível)");
  run->add_option("--source", s->source, "Pasta das fontes do catálogo (padrão: ./catalogue do repositório)");
  run->callback([&context, &exitCode, s] {
    // The case is parsed before the pack is looked up, so bad case data is reported ahead of an
    // unknown pack.
    const AuditCase auditCase = auditCaseFrom(s->cnpj, s->from, s->to);
    const auto pack = findAuditPack(packFolder(s->source), s->pack);
    if (!pack) {
      context.err << "Pacote de auditoria não encontrado: " << s->pack
                  << " (veja 'kalvix audit list').\n";
      exitCode = kFailed;
      return;
    }
    AuditRunOptions options;
    options.stop = context.stop;
    for (const auto& pair : s->params) {
      // Splits at the first '=', so "A=B=C" gives A the value "B=C" and "A=" gives it an empty
      // one. "A" and "=5" are refused, and a name given twice keeps its last value.
      const auto eq = pair.find('=');
      if (eq == std::string::npos || eq == 0)
        throw KalvixError(ErrorKind::Input, "Parâmetro sem valor: " + pair, {}, "Use --param NOME=VALOR.");
      options.overrides[pair.substr(0, eq)] = pair.substr(eq + 1);
    }
    Catalogue catalogue;
    catalogue.load(context.folder(), context.messages());
    // Problems of the pack are warnings here; the run goes on with them.
    for (const auto& problem : auditPackProblems(*pack, catalogue)) context.err << "Aviso: " << problem << "\n";
    TerminalAuditLog log(context.err);
    const AuditPackResult result = runAuditPack(context.module(), catalogue, *pack, auditCase, log, options);
    if (result.stopped) {
      // No workbook: a case workbook stands for the whole pack.
      context.err << kStoppedMessage << "\n";
      exitCode = kStopped;
      return;
    }
    std::size_t failed = 0;
    // The comparison adds 1 for a failed check and 0 for another.
    for (const auto& check : result.checks) failed += check.status == AuditStatus::Failed;
    context.out << result.workbook.string() << "\n";
    if (!result.textFolder.empty()) context.err << "Arquivos texto das consultas: " << result.textFolder.string() << "\n";
    // The workbook is made, but a failed check must not pass for a clean run.
    if (failed > 0) {
      context.err << failed << " consulta(s) falharam; veja a planilha Resumo.\n";
      exitCode = kFailed;
    }
  });
}

}  // namespace

void registerAuditCommands(CLI::App& app, CliContext& context, int& exitCode) {
  auto* audit = app.add_subcommand("audit", "Pacotes de auditoria: todas as consultas de um caso em uma planilha");
  // Plain "kalvix audit" is refused by the parser, since list or run must follow.
  audit->require_subcommand(1);
  addList(*audit, context, exitCode);
  addRun(*audit, context, exitCode);
}

}  // namespace kalvix::cli
