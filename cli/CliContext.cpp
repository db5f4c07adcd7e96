/*
 * Carries one command line from its arguments to an exit code. run builds a context, lets the
 * commands register their options and callbacks, and parses; the chosen callback does its work
 * inside that parse, so its exceptions surface there too. Callbacks reach the data folder and the
 * data module through the context, which opens the module at the first request and keeps it for
 * later ones.
 */
#include "cli/CliContext.h"

#include <CLI/CLI.hpp>
#include <iostream>

#include "cli/Commands.h"
#include "core/common/Error.h"
#include "core/shell/Installation.h"
#include "core/shell/ShippedCatalogue.h"
#include "core/shell/ShippedFiles.h"

namespace kalvix::cli {

void TerminalMessages::showMessage(const std::string& text, const std::string& caption) {
  if (!caption.empty()) err_ << caption << ": ";
  err_ << text << "\n";
}

CliContext::CliContext(std::ostream& out_, std::ostream& err_, std::istream& in_)
    : out(out_), err(err_), in(in_), messages_(err_) {}

DataFolder CliContext::folder() const {
  // lexically_normal tidies the text of the path without looking at the disk, so "x/../DB" becomes
  // "DB" under the current directory even if x does not exist.
  if (!dataDir.empty()) return DataFolder(std::filesystem::absolute(dataDir).lexically_normal());
  return DataFolder(DataFolder::resolve(std::filesystem::current_path()));
}

DataModule& CliContext::module() {
  if (!module_) {
    refreshEngineRoot(folder());
    module_ = DataModule::open(folder(), messages_);
  }
  return *module_;
}

void CliContext::updateCatalogue() {
  const DataFolder data = folder();
  std::error_code ec;
  if (!std::filesystem::exists(data.file(kCatalogueRecord), ec)) return;  // not installed by us
  const CatalogueUpdate update = updateShippedCatalogue(data, shippedCatalogueSources());
  if (!update.message.empty()) messages_.showMessage(update.message, "");
}

int run(int argc, const char* const* argv, std::ostream& out, std::ostream& err, std::istream& in,
        std::stop_token stop) {
  CliContext context(out, err, in);
  context.stop = stop;
  CLI::App app{"Kalvix: importação e auditoria de arquivos fiscais", "kalvix"};
  app.require_subcommand(1);
  app.add_option("--data-dir", context.dataDir,
                 "Pasta de dados (padrão: a pasta DB da pasta atual)");
  int exitCode = kOk;
  // Callbacks keep references to context and exitCode, so both must outlive the parse below.
  registerCommands(app, context, exitCode);
  // Before any command reads the catalogue.
  app.parse_complete_callback([&context] { context.updateCatalogue(); });
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // A request for help also arrives as a ParseError. app.exit prints the fitting text and
    // returns 0 for help, which becomes kOk; a real usage error becomes kUsage, whatever number
    // the library gave it.
    return app.exit(e, out, err) == 0 ? kOk : kUsage;
  } catch (const KalvixError& e) {
    err << e.what() << "\n";
    return e.kind() == ErrorKind::Stopped ? kStopped : kFailed;
  } catch (const std::exception& e) {
    err << "Erro: " << e.what() << "\n";
    return kFailed;
  }
  return exitCode;
}

}  // namespace kalvix::cli
