#pragma once
// Building "consultas.cons" from the query sources of the repository, and
// checking the sources against a real database.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/queries/QuerySource.h"
#include "core/shell/DataFolder.h"

namespace kalvix {

class DataModule;

struct CatalogueBuildReport {
  std::filesystem::path output;
  std::size_t entries = 0;
  std::vector<std::string> warnings;  // "<file>: <what>"
};

// Reads every source under `sourceDir` (folders beginning with "_" left
// out), refuses two entries with the same (Layout, Consulta), and writes the
// scrambled catalogue to `output`. Throws KalvixError naming the file and
// line of the first bad source; nothing is written then.
CatalogueBuildReport buildCatalogue(const std::filesystem::path& sourceDir,
                                    const std::filesystem::path& output, std::uint16_t key);

// The first "catalogue" folder holding a README.md found from `start`
// upwards.
std::optional<std::filesystem::path> findCatalogueSourceDir(const std::filesystem::path& start);

// The folder of the sources when none is given: found from `start`, else
// the program's own (ShippedFiles.h: beside the program, its checkout, or
// the installed ones), else `start`/catalogue.
std::filesystem::path defaultCatalogueSourceDir(const std::filesystem::path& start);

struct SourceCheck {
  std::size_t rows = 0;     // rows sql1 returned
  bool passed = true;       // the [expect] line holds (true without one)
  std::string message;      // what went wrong, empty when passed
};

// Runs one source against the database of the module: empties the tables
// of its [case] lines and loads them, runs sqlVal, fills sql1 with the
// [params] values (missing ones empty), runs it upper-cased as the export
// does, compares with [expect], and empties the case tables again.
// Database errors come back in `message`.
SourceCheck checkQuerySource(DataModule& module, const QuerySource& source);

}  // namespace kalvix
