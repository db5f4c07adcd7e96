// kalvix export "SQL" FILE: a query's rows to the text file and workbook in
// the data folder's Exports, with the progress the log window would show.

#include <CLI/CLI.hpp>
#include <filesystem>
#include <iostream>
#include <vector>

#include "cli/CliContext.h"
#include "cli/Commands.h"
#include "cli/TerminalExportLog.h"
#include "core/common/Error.h"
#include "core/common/Stop.h"
#include "core/export/Export.h"

namespace kalvix::cli {
namespace {

// The export's files in Exports, refused (KalvixError) when FILE is a path
// rather than a name, or when a file would be replaced without --overwrite.
std::vector<std::filesystem::path> exportTargets(const DataFolder& folder, const std::string& file,
                                                 const ExportOptions& options, bool overwrite) {
  // A slash or backslash anywhere in FILE is refused before a path is built: "sub/a.TXT" throws,
  // "a.TXT" goes on.
  if (file.find('/') != std::string::npos || file.find('\\') != std::string::npos)
    throw KalvixError(ErrorKind::Input, "Informe somente o nome do arquivo, sem pasta: \"" + file + "\".", {},
                      "As exportações ficam sempre em " + folder.exports().string() + " (ex.: consulta.TXT).");
  const std::filesystem::path text = exportTextPath(folder, file);
  std::vector<std::filesystem::path> targets;
  // Just the files this run will write are checked. With --xlsx-only an existing text file of the
  // same name doesn't block the export, though the workbook's path is still derived from the text
  // path.
  if (options.writeText) targets.push_back(text);
  if (options.writeWorkbook) targets.push_back(exportWorkbookPath(text));
  if (!overwrite)
    for (const auto& target : targets)
      if (std::filesystem::exists(target))
        throw KalvixError(ErrorKind::Input, "O arquivo já existe: " + target.string() + ".", {},
                          "Escolha outro nome ou use --overwrite para substituí-lo.");
  return targets;
}

}  // namespace

// Declares the options and leaves the work to the callback, which CLI11 runs once the arguments
// are parsed. By then this function has returned, so the values the parser fills live in shared
// pointers that the callback copies. context and exitCode are held by reference and must outlive
// the parse.
void registerExportCommands(CLI::App& app, CliContext& context, int& exitCode) {
  auto* command = app.add_subcommand(
      "export", "Exporta o resultado de um SQL para texto (ø) e planilha .xlsx em Exports");
  auto sql = std::make_shared<std::string>();
  auto file = std::make_shared<std::string>();
  auto xlsxOnly = std::make_shared<bool>(false);
  auto textOnly = std::make_shared<bool>(false);
  auto open = std::make_shared<bool>(false);
  auto overwrite = std::make_shared<bool>(false);
  command->add_option("SQL", *sql, "O comando SELECT")->required();
  command->add_option("FILE", *file, "Nome do arquivo em Exports (ex.: consulta.TXT), sem pasta")->required();
  auto* xlsxFlag = command->add_flag("--xlsx-only", *xlsxOnly, "Somente a planilha .xlsx");
  auto* textFlag = command->add_flag("--text-only", *textOnly, "Somente o arquivo texto");
  // Both flags together would switch off both outputs, since each one disables the other's file
  // below.
  xlsxFlag->excludes(textFlag);
  command->add_flag("--open", *open, "Abre o resultado no programa da área de trabalho");
  command->add_flag("--overwrite", *overwrite, "Substitui os arquivos de mesmo nome em Exports");
  command->callback([&context, &exitCode, sql, file, xlsxOnly, textOnly, open, overwrite] {
    ExportOptions options;
    options.openExcel = *open;
    // The flags are turned round here: with neither given, both files are written.
    options.writeText = !*xlsxOnly;
    options.writeWorkbook = !*textOnly;
    options.stop = context.stop;
    TerminalExportLog log(context.err, *open, true);
    try {
      // Called for its refusals alone, ahead of Export_Excel, so that a bad name or an existing
      // file ends the command before the query is run.
      exportTargets(context.folder(), *file, options, *overwrite);
      const ExportResult result = Export_Excel(context.module(), *sql, *file, log, options);
      // Paths go to standard output and the counts to the error stream, so a script can read the
      // file names by themselves. A path left empty in the result prints no line.
      for (const auto* path : {&result.textFile, &result.workbookFile})
        if (!path->empty()) context.out << path->string() << "\n";
      context.err << result.RowCount << " registro(s) em " << result.seconds << " s";
      // A zero duration would divide by zero, so the rate is left out then; 5000 rows in 2 s print
      // 2500.
      if (result.seconds > 0)
        context.err << " (" << static_cast<long long>(static_cast<double>(result.RowCount) / result.seconds)
                    << " registros/s)";
      if (result.sheets > 1) context.err << ", " << result.sheets << " folhas";
      context.err << "\n";
      if (result.status != kExportOk) context.err << result.status << "\n";
      // A query without rows gets no such notice, even with --open.
      if (*open && !result.opened && result.RowCount > 0)
        context.err << "Sem área de trabalho (DISPLAY) ou em CI: o arquivo não foi aberto.\n";
    } catch (const KalvixError& e) {
      context.err << describe(e) << "\n";
      // A stop arrives as a KalvixError too, and isStop gives it its own exit code.
      exitCode = isStop(e) ? kStopped : kFailed;
    }
  });
}

}  // namespace kalvix::cli
