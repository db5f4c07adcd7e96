// kalvix export "SQL" FILE: a query's rows to the text file and workbook in
// the data folder's Exports, with the progress the log window would show.

#include <CLI/CLI.hpp>
#include <iostream>

#include "cli/CliContext.h"
#include "cli/Commands.h"
#include "core/common/Error.h"
#include "core/export/Export.h"

namespace kalvix::cli {
namespace {

// The terminal as the log window of an export.
class TerminalExportLog : public ExportObserver {
 public:
  explicit TerminalExportLog(std::ostream& err) : err_(err) {}
  void logLine(const std::string& line) override { err_ << line << "\n"; }
  void progress(std::int64_t rows, double seconds) override {
    if (seconds > 0)
      err_ << "  " << static_cast<long long>(static_cast<double>(rows) / seconds) << " registros/s\n";
  }

 private:
  std::ostream& err_;
};

}  // namespace

void registerExportCommands(CLI::App& app, CliContext& context, int& exitCode) {
  auto* command = app.add_subcommand(
      "export", "Exporta o resultado de um SQL para texto (ø) e planilha .xlsx em Exports");
  auto sql = std::make_shared<std::string>();
  auto file = std::make_shared<std::string>();
  auto xlsxOnly = std::make_shared<bool>(false);
  auto textOnly = std::make_shared<bool>(false);
  auto open = std::make_shared<bool>(false);
  command->add_option("SQL", *sql, "O comando SELECT")->required();
  command->add_option("FILE", *file, "Nome do arquivo em Exports (ex.: consulta.TXT)")->required();
  auto* xlsxFlag = command->add_flag("--xlsx-only", *xlsxOnly, "Somente a planilha .xlsx");
  auto* textFlag = command->add_flag("--text-only", *textOnly, "Somente o arquivo texto");
  xlsxFlag->excludes(textFlag);
  command->add_flag("--open", *open, "Abre o resultado no programa da área de trabalho");
  command->callback([&context, &exitCode, sql, file, xlsxOnly, textOnly, open] {
    ExportOptions options;
    options.openExcel = *open;
    options.writeText = !*xlsxOnly;
    options.writeWorkbook = !*textOnly;
    TerminalExportLog log(context.err);
    try {
      const ExportResult result = Export_Excel(context.module(), *sql, *file, log, options);
      for (const auto* path : {&result.textFile, &result.workbookFile})
        if (!path->empty()) context.out << path->string() << "\n";
      context.err << result.RowCount << " registro(s) em " << result.seconds << " s";
      if (result.seconds > 0)
        context.err << " (" << static_cast<long long>(static_cast<double>(result.RowCount) / result.seconds)
                    << " registros/s)";
      if (result.sheets > 1) context.err << ", " << result.sheets << " folhas";
      context.err << "\n";
      if (result.status != kExportOk) context.err << result.status << "\n";
      if (*open && !result.opened && result.RowCount > 0)
        context.err << "Sem área de trabalho (DISPLAY) ou em CI: o arquivo não foi aberto.\n";
    } catch (const KalvixError& e) {
      context.err << describe(e) << "\n";
      exitCode = kFailed;
    }
  });
}

}  // namespace kalvix::cli
