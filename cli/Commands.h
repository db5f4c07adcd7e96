#pragma once
// Registration of the sub-commands. Each group lives in commands/ and adds
// its sub-commands to the app; a callback sets `exitCode`.

#include <CLI/CLI.hpp>
#include <string>

namespace kalvix::cli {

class CliContext;

// A sub-command shared by several groups ("import", "dedupe"): created by
// the first group that asks for it.
inline CLI::App* commandGroup(CLI::App& app, const std::string& name, const std::string& description) {
  for (CLI::App* existing : app.get_subcommands([](CLI::App*) { return true; }))
    if (existing->get_name() == name) return existing;
  CLI::App* group = app.add_subcommand(name, description);
  group->require_subcommand(1);
  return group;
}

void registerDbCommands(CLI::App& app, CliContext& context, int& exitCode);
void registerSpedImportCommands(CLI::App& app, CliContext& context, int& exitCode);
void registerSpedMaintenanceCommands(CLI::App& app, CliContext& context, int& exitCode);
void registerXmlImportCommands(CLI::App& app, CliContext& context, int& exitCode);
void registerSintegraCommands(CLI::App& app, CliContext& context, int& exitCode);
void registerCatalogueCommands(CLI::App& app, CliContext& context, int& exitCode);
void registerExportCommands(CLI::App& app, CliContext& context, int& exitCode);
void registerAuditCommands(CLI::App& app, CliContext& context, int& exitCode);
void registerBrowseCommands(CLI::App& app, CliContext& context, int& exitCode);

inline void registerCommands(CLI::App& app, CliContext& context, int& exitCode) {
  registerDbCommands(app, context, exitCode);
  registerSpedImportCommands(app, context, exitCode);
  registerSpedMaintenanceCommands(app, context, exitCode);
  registerXmlImportCommands(app, context, exitCode);
  registerSintegraCommands(app, context, exitCode);
  registerCatalogueCommands(app, context, exitCode);
  registerExportCommands(app, context, exitCode);
  registerAuditCommands(app, context, exitCode);
  registerBrowseCommands(app, context, exitCode);
}

}  // namespace kalvix::cli
