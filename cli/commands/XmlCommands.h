#pragma once
// The XML document commands: NF-e here (XmlImportCommands.cpp), CT-e in
// CteCommands.cpp. Each adds its sub-commands to the shared groups.

#include <CLI/CLI.hpp>

namespace kalvix::cli {

class CliContext;

void addCteCommands(CLI::App& importGroup, CLI::App& dedupeGroup, CliContext& context, int& exitCode);

}  // namespace kalvix::cli
