// kalvix catalogue build | list | show | check, kalvix query run | rerun |
// recent: the query catalogue and its runs from the terminal.

#include <CLI/CLI.hpp>
#include <iostream>
#include <map>
#include <memory>

#include "cli/CliContext.h"
#include "cli/Commands.h"
#include "cli/TerminalExportLog.h"
#include "core/common/Error.h"
#include "core/app/RecentQueries.h"
#include "core/queries/Catalogue.h"
#include "core/queries/CatalogueBuild.h"
#include "core/queries/CatalogueGroups.h"
#include "core/queries/CatalogueScramble.h"
#include "core/queries/QueryRun.h"

namespace kalvix::cli {
namespace {

namespace fs = std::filesystem;

// Reads the catalogue of the current data folder afresh on each call. It needs the folder and the
// message sink, not context.module(), so the callers can list, show or look up queries before they
// ask for the module.
Catalogue loadedCatalogue(CliContext& context) {
  Catalogue catalogue;
  catalogue.load(context.folder(), context.messages());
  return catalogue;
}

// Exact, case-sensitive match against the codes in catalogueGroups(). addList uses it to find the
// entries that its walk over the known groups cannot reach.
bool isKnownGroup(const std::string& code) {
  for (const auto& g : catalogueGroups())
    if (code == g.code) return true;
  return false;
}

// Turns what the user typed, a group name or a code, into the code the catalogue is searched with.
// groupCodeFor answers an unknown group with an empty string, which becomes an Input error here.
// Callers therefore never go on with an empty code, which addShow would take as "no filter".
std::string requireGroup(const std::string& text) {
  const std::string code = groupCodeFor(text);
  if (code.empty())
    throw KalvixError(ErrorKind::Input, "Grupo de consultas desconhecido: " + text, {},
                      "Use o nome do grupo (\"SPED Fiscal\") ou o código (@EFD ou EFD).");
  return code;
}

// The option strings live in shared_ptrs because CLI11 keeps references to them and fills them
// while parsing, after this function has returned. The callback's copies of the pointers keep them
// alive until then. The other commands here hold their options the same way.
void addBuild(CLI::App& catalogue, CliContext& context, int& exitCode) {
  auto* build = catalogue.add_subcommand("build", "Gera o catálogo (consultas.cons) a partir das fontes");
  auto source = std::make_shared<std::string>();
  auto out = std::make_shared<std::string>();
  build->add_option("--source", *source, "Pasta das fontes .query (padrão: ./catalogue do repositório)");
  build->add_option("--out", *out, "Arquivo gerado (padrão: consultas.cons da pasta de dados)");
  build->callback([&context, source, out] {
    const DataFolder folder = context.folder();
    // The two defaults start from different places: the sources are looked up from the current
    // directory, the output goes into the data folder. The key passed below comes from the data
    // folder even when --out points elsewhere.
    const fs::path sourceDir = source->empty() ? defaultCatalogueSourceDir(fs::current_path()) : fs::path(*source);
    const fs::path output = out->empty() ? folder.file(DataFolder::kCatalogue) : fs::path(*out);
    const auto report = buildCatalogue(sourceDir, output, catalogueKey(folder));
    for (const auto& warning : report.warnings) context.err << "Aviso: " << warning << "\n";
    context.out << "Catálogo gravado: " << report.output.string() << " (" << report.entries
                << " consulta(s))\n";
  });
}

// Starts at index 1 because element 0 of the list AtualizaConsultaDir returns is not printed as a
// query. With three elements, the second and third are shown; an empty list prints nothing.
void printNames(std::ostream& out, const std::vector<std::string>& names) {
  for (std::size_t i = 1; i < names.size(); ++i) out << "  " << names[i] << "\n";
}

// With --group it prints the bare names of that group and stops. Without it, the known groups come
// first under their headings, then the entries whose code belongs to no known group.
void addList(CLI::App& catalogue, CliContext& context, int& exitCode) {
  auto* list = catalogue.add_subcommand("list", "Lista as consultas do catálogo por grupo");
  auto group = std::make_shared<std::string>();
  list->add_option("--group", *group, "Somente este grupo (nome ou código)");
  list->callback([&context, group] {
    const Catalogue loaded = loadedCatalogue(context);
    if (!group->empty()) {
      printNames(context.out, loaded.AtualizaConsultaDir(requireGroup(*group)));
      return;
    }
    for (const auto& g : catalogueGroups()) {
      const auto names = loaded.AtualizaConsultaDir(g.code);
      // A list of one element holds nothing printNames would show, so the heading is left out too.
      if (names.size() <= 1) continue;
      context.out << g.displayName << " (" << g.code << ")\n";
      printNames(context.out, names);
    }
    // Gathers the entries the loop above could not show. An entry whose Layout matches no group
    // code is printed under "(sem grupo)" and that code; the map puts those codes in alphabetical
    // order.
    std::map<std::string, std::vector<std::string>> others;
    for (const auto& entry : loaded.entries())
      if (!isKnownGroup(entry.Layout)) others[entry.Layout].push_back(entry.Consulta);
    for (const auto& [code, names] : others) {
      context.out << "(sem grupo) " << code << "\n";
      for (const auto& name : names) context.out << "  " << name << "\n";
    }
  });
}

// Prints the fields of each entry with the given name. The same name may occur in several groups,
// so the loop does not stop at the first match; --group narrows it to one.
void addShow(CLI::App& catalogue, CliContext& context, int& exitCode) {
  auto* show = catalogue.add_subcommand("show", "Mostra os campos de uma consulta");
  auto name = std::make_shared<std::string>();
  auto group = std::make_shared<std::string>();
  show->add_option("NAME", *name, "Nome da consulta")->required();
  show->add_option("--group", *group, "Grupo da consulta (nome ou código)");
  show->callback([&context, &exitCode, name, group] {
    const Catalogue loaded = loadedCatalogue(context);
    const std::string code = group->empty() ? std::string{} : requireGroup(*group);
    bool found = false;
    for (const auto& entry : loaded.entries()) {
      // An empty code means no --group was given, and then the name alone decides.
      if (entry.Consulta != *name || (!code.empty() && entry.Layout != code)) continue;
      // Puts a blank line between two matches, but none before the first.
      if (found) context.out << "\n";
      found = true;
      // catalogueFields() drives the output: each item gives a label and a pointer to the entry
      // member to print. A field of width 0 starts its value on the line below the label; the
      // others stay on the same line.
      for (const auto& field : catalogueFields())
        context.out << field.name << (field.width == 0 ? ":\n" : ": ") << entry.*field.member << "\n";
    }
    if (!found) {
      context.err << kQueryNotFoundMessage << "\n";
      exitCode = kFailed;
    }
  });
}

// Runs the sources one by one and ends with a tally. A single failed source makes the exit code
// kFailed; with none, exitCode is left as it was.
void addCheck(CLI::App& catalogue, CliContext& context, int& exitCode) {
  auto* check = catalogue.add_subcommand(
      "check", "Executa cada fonte .query no banco (com os dados de [case]) e confere [expect]");
  auto source = std::make_shared<std::string>();
  check->add_option("--source", *source, "Pasta das fontes .query (padrão: ./catalogue do repositório)");
  check->callback([&context, &exitCode, source] {
    const fs::path sourceDir = source->empty() ? defaultCatalogueSourceDir(fs::current_path()) : fs::path(*source);
    std::size_t failed = 0, total = 0;
    for (const auto& file : querySourceFiles(sourceDir)) {
      ++total;
      const std::string relative = file.lexically_relative(sourceDir).generic_string();
      // The try covers one file, so a source that raises a KalvixError counts as failed and the
      // loop goes on to the next. Other exception types leave the callback.
      try {
        const QuerySource parsed = readQuerySource(file);
        const SourceCheck result = checkQuerySource(context.module(), parsed);
        if (result.passed) {
          context.out << "OK     " << relative << " (" << result.rows << " linha(s))\n";
          continue;
        }
        context.out << "FALHA  " << relative << ": " << result.message << "\n";
      } catch (const KalvixError& e) {
        context.out << "FALHA  " << relative << ": " << describe(e) << "\n";
      }
      // Reached by a failed check and by a caught error alike, since a pass jumps over it with
      // continue. Each file adds at most one here and exactly one to total, so the unsigned total
      // - failed below cannot wrap.
      ++failed;
    }
    context.out << total - failed << " de " << total << " consulta(s) conferida(s).\n";
    if (failed > 0) exitCode = kFailed;
  });
}

// Options shared by run and rerun. terminalHooks keeps a reference to it, so it must outlive the
// run.
struct RunSettings {
  std::vector<std::string> params;  // NAME=VALUE
  bool yes = false;
  bool open = false;
};

void addRunOptions(CLI::App& command, RunSettings& settings) {
  command.add_option("--param", settings.params, "Valor de um parâmetro: NOME=VALOR (repetível)");
  command.add_flag("--yes", settings.yes, "Continua sem perguntar quando a validação encontra linhas");
  command.add_flag("--open", settings.open, "Abre a planilha exportada no programa do sistema");
}

// Returns false only when nothing more can be read; an empty line is a valid answer and returns
// true. The trailing '\r' is removed so that "s\r" from CRLF input still equals "s".
bool readLine(std::istream& in, std::string& line) {
  if (!std::getline(in, line)) return false;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

// Writes a header line and then the rows, with cells joined by "|". A null cell prints as empty
// text, so it looks the same as an empty string.
void printRows(std::ostream& out, const QueryResult& rows) {
  for (std::size_t i = 0; i < rows.columns.size(); ++i) out << (i ? "|" : "") << rows.columns[i].name;
  out << "\n";
  for (const auto& row : rows.rows) {
    for (std::size_t i = 0; i < row.size(); ++i) out << (i ? "|" : "") << row[i].value_or("");
    out << "\n";
  }
}

// The dialogs of a run, answered on the terminal.
QueryRunHooks terminalHooks(CliContext& context, const RunSettings& settings, ExportObserver& log) {
  QueryRunHooks hooks;
  hooks.confirmValidation = [&context, &settings](const QueryResult& rows) {
    context.out << kValidationCaption << "\n" << kValidationHeadline << "\n";
    printRows(context.out, rows);
    // Checked after the rows are printed, so --yes skips the question but still shows what the
    // validation found.
    if (settings.yes) return true;
    context.err << "Continuar? [s/N] " << std::flush;
    std::string answer;
    // End of input counts as a refusal, so an unattended run without --yes stops here instead of
    // going on.
    if (!readLine(context.in, answer)) return false;
    return answer == "s" || answer == "S" || answer == "sim" || answer == "SIM";
  };
  hooks.fillParameters = [&context, &settings](ParametroConsulta& dialog) {
    std::map<std::string, std::string> given;
    for (const auto& pair : settings.params) {
      // Splits at the first '=', so "A=b=c" gives A the value "b=c" and "A=" gives it an empty
      // value. When a name is repeated, the last value wins.
      const auto eq = pair.find('=');
      if (eq == std::string::npos)
        throw KalvixError(ErrorKind::Input, "Parâmetro sem valor: " + pair, {}, "Use --param NOME=VALOR.");
      given[pair.substr(0, eq)] = pair.substr(eq + 1);
    }
    // The given values go in before the questions, and a name the query does not have is only a
    // warning. The loop below then asks for the rows not named on the command line.
    for (const auto& [name, value] : given)
      if (!dialog.setValue(name, value))
        context.err << "Aviso: a consulta não tem o parâmetro " << name << "\n";
    for (auto& row : dialog.rows()) {
      if (given.count(row.name)) continue;
      context.err << kParameterDialogCaption << " " << row.name << ": " << std::flush;
      // The answer replaces the row's value, even when it is an empty line. End of input cancels
      // the dialog.
      if (!readLine(context.in, row.value)) return ParameterDialogResult::Cancel;
    }
    return ParameterDialogResult::Continue;
  };
  hooks.exportOptions.openExcel = settings.open;
  hooks.exportObserver = &log;
  hooks.stop = context.stop;
  return hooks;
}

// Maps the outcome of a run to an exit code and prints the paths of the files produced, one per
// line, on the normal output.
int exitFor(CliContext& context, const QueryRunResult& result) {
  switch (result.outcome) {
    case RunOutcome::Exported:
      if (result.exported) {
        if (!result.exported->textFile.empty()) context.out << result.exported->textFile.string() << "\n";
        if (!result.exported->workbookFile.empty())
          context.out << result.exported->workbookFile.string() << "\n";
      }
      return kOk;
    case RunOutcome::ExportMessage:
      return kOk;
    case RunOutcome::ModelReport:
    case RunOutcome::FunctionReport:
      if (result.report && result.report->produced) {
        context.out << result.report->workbook.string() << "\n";
        return kOk;
      }
      // No report was produced: without a message that is a normal end, with one it is a failure.
      return result.message.empty() ? kOk : kFailed;
    case RunOutcome::NotChosen:
      return kUsage;
    case RunOutcome::Stopped:
      context.err << kStoppedMessage << "\n";
      return kStopped;
    default:
      return kFailed;
  }
}

// Checks the group, then the name, and only then asks for the module and runs. An unknown group
// throws before the catalogue is loaded.
void addRun(CLI::App& query, CliContext& context, int& exitCode) {
  auto* run = query.add_subcommand("run", "Executa uma consulta do catálogo e exporta o resultado");
  auto group = std::make_shared<std::string>();
  auto name = std::make_shared<std::string>();
  auto settings = std::make_shared<RunSettings>();
  run->add_option("GROUP", *group, "Grupo (nome como \"SPED Fiscal\" ou código como @EFD)")->required();
  run->add_option("NAME", *name, "Nome da consulta")->required();
  addRunOptions(*run, *settings);
  run->callback([&context, &exitCode, group, name, settings] {
    const std::string code = requireGroup(*group);
    Catalogue catalogue = loadedCatalogue(context);
    if (!catalogue.locate(code, *name)) {
      // Nothing to run: the terminal does not log a name the catalogue lacks.
      context.err << kQueryNotFoundMessage << "\n";
      exitCode = kFailed;
      return;
    }
    TerminalExportLog log(context.err, settings->open);
    QueryRunHooks hooks = terminalHooks(context, *settings, log);
    exitCode = exitFor(context, ExecutaConsulta(context.module(), catalogue, code, *name, hooks));
  });
}

// Accepts only names in the recent list, compared exactly, and needs no group from the user. The
// catalogue is handed over without being loaded here.
void addRerun(CLI::App& query, CliContext& context, int& exitCode) {
  auto* rerun = query.add_subcommand("rerun", "Executa de novo uma consulta da lista de recentes");
  auto name = std::make_shared<std::string>();
  auto settings = std::make_shared<RunSettings>();
  rerun->add_option("NAME", *name, "Nome da consulta, como a lista de recentes o mostra")->required();
  addRunOptions(*rerun, *settings);
  rerun->callback([&context, &exitCode, name, settings] {
    DataModule& module = context.module();
    bool listed = false;
    for (const auto& entry : loadRecentQueries(module.folder().file(DataFolder::kTopConsultas)))
      listed = listed || entry.consulta == *name;
    if (!listed) {
      context.err << "Consulta fora da lista de recentes: " << *name << "\n";
      exitCode = kFailed;
      return;
    }
    TerminalExportLog log(context.err, settings->open);
    QueryRunHooks hooks = terminalHooks(context, *settings, log);
    Catalogue catalogue;
    exitCode = exitFor(context, rerunRecentQuery(module, catalogue, *name, hooks).run);
  });
}

void addRecent(CLI::App& query, CliContext& context, int& exitCode) {
  auto* recent = query.add_subcommand("recent", "Lista as consultas executadas recentemente");
  recent->callback([&context] {
    const auto file = context.folder().file(DataFolder::kTopConsultas);
    const auto entries = loadRecentQueries(file);
    // Walks the list backwards, so the last entry loaded is printed first.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
      context.out << it->consulta << "|" << it->layout << "|" << it->datetime << "\n";
  });
}

}  // namespace

// The callbacks keep references to context and exitCode and run while CLI11 parses, so both must
// outlive the parse. Each of the two groups demands exactly one subcommand.
void registerCatalogueCommands(CLI::App& app, CliContext& context, int& exitCode) {
  auto* catalogue = app.add_subcommand("catalogue", "Catálogo de consultas de auditoria");
  catalogue->require_subcommand(1);
  addBuild(*catalogue, context, exitCode);
  addList(*catalogue, context, exitCode);
  addShow(*catalogue, context, exitCode);
  addCheck(*catalogue, context, exitCode);

  auto* query = app.add_subcommand("query", "Execução das consultas do catálogo");
  query->require_subcommand(1);
  addRun(*query, context, exitCode);
  addRerun(*query, context, exitCode);
  addRecent(*query, context, exitCode);
}

}  // namespace kalvix::cli
