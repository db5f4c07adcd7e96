/*
 * Turns a folder of query sources into the scrambled catalogue file, and tries single sources
 * against a database. buildCatalogue reads and checks every source before it writes anything. The
 * two folder functions find where the sources are. checkQuerySource loads a source's case lines
 * into real tables, runs its SQL and judges the row count, using caseTables and emptyTables before
 * and after.
 */
#include "core/queries/CatalogueBuild.h"

#include <map>
#include <set>

#include "core/common/Error.h"
#include "core/common/Encoding.h"
#include "core/common/TextFile.h"
#include "core/db/BulkLoader.h"
#include "core/app/DataModule.h"
#include "core/db/SqlText.h"
#include "core/queries/CatalogueFile.h"
#include "core/queries/QueryParameters.h"
#include "core/queries/TextFold.h"
#include "core/shell/ShippedFiles.h"

namespace kalvix {

namespace fs = std::filesystem;

CatalogueBuildReport buildCatalogue(const fs::path& sourceDir, const fs::path& output,
                                    std::uint16_t key) {
  std::error_code ec;
  if (!fs::is_directory(sourceDir, ec))
    throw KalvixError(ErrorKind::Io, "Pasta de fontes do catálogo não encontrada: " + sourceDir.string());

  CatalogueBuildReport report;
  report.output = output;
  std::vector<CatalogueEntry> entries;
  // Remembers which file defined each (Layout, Consulta) pair, so that the error for a duplicate
  // can name both files. Catalogue::locate stops at the first match, so a second entry would be
  // unreachable.
  std::map<std::pair<std::string, std::string>, fs::path> seen;
  for (const auto& file : querySourceFiles(sourceDir)) {
    QuerySource source = readQuerySource(file);
    const auto pair = std::make_pair(source.entry.Layout, source.entry.Consulta);
    if (const auto it = seen.find(pair); it != seen.end())
      throw KalvixError(ErrorKind::Input,
                        "Consulta repetida no grupo " + pair.first + ": " + pair.second, {file.string()},
                        "Já definida em " + it->second.string() + "; uma das duas nunca seria encontrada.");
    seen.emplace(pair, file);
    const std::string relative = file.lexically_relative(sourceDir).generic_string();
    for (const auto& warning : source.warnings) report.warnings.push_back(relative + ": " + warning);
    // The entry is moved out last, after its pair has been copied for `seen`.
    entries.push_back(std::move(source.entry));
  }
  // A bare file name has an empty parent path, for which there is no folder to create.
  if (!output.parent_path().empty()) fs::create_directories(output.parent_path());
  saveCatalogueFile(output, entries, key);
  report.entries = entries.size();
  return report;
}

// From /a/b it tries /a/b/catalogue, /a/catalogue and /catalogue. A folder of that name without a
// README.md is passed over. The root is its own parent, which ends the walk.
std::optional<fs::path> findCatalogueSourceDir(const fs::path& start) {
  std::error_code ec;
  for (fs::path dir = fs::absolute(start, ec);; dir = dir.parent_path()) {
    const fs::path candidate = dir / "catalogue";
    if (fs::is_regular_file(candidate / "README.md", ec)) return candidate;
    if (dir == dir.parent_path() || dir.empty()) break;
  }
  return std::nullopt;
}

fs::path defaultCatalogueSourceDir(const fs::path& start) {
  if (auto found = findCatalogueSourceDir(start)) return *found;
  // The program's own sources: its build tree's, or the installed ones.
  if (auto shipped = shippedCatalogueSources()) return *shipped;
  // This last resort is not checked for existence; buildCatalogue reports it if it is no folder.
  return start / "catalogue";
}

namespace {

// Tables of the case lines, in order of first appearance, with their lines.
std::vector<std::pair<std::string, std::vector<std::string>>> caseTables(const QuerySource& source) {
  // Only the first bar separates the table from its data: "nota|1|x" adds the line "1|x" to table
  // NOTA. The linear search keeps the tables in order of appearance, which a map would lose, and
  // that is the order in which they are emptied and loaded.
  std::vector<std::pair<std::string, std::vector<std::string>>> tables;
  for (const auto& line : source.caseLines) {
    const auto bar = line.find('|');
    const std::string table = toUpperAscii(line.substr(0, bar));
    auto it = std::find_if(tables.begin(), tables.end(), [&](const auto& t) { return t.first == table; });
    if (it == tables.end()) it = tables.insert(tables.end(), {table, {}});
    it->second.push_back(line.substr(bar + 1));
  }
  return tables;
}

// Deletes every row of each table, not just the case lines, so a check must run on a database
// whose contents may be lost. A table name cannot be bound as a parameter, so it passes through
// checkedIdentifier before joining the SQL text.
void emptyTables(Session& session,
                 const std::vector<std::pair<std::string, std::vector<std::string>>>& tables) {
  for (const auto& [table, lines] : tables) session.execute("delete from " + checkedIdentifier(table));
}

}  // namespace

SourceCheck checkQuerySource(DataModule& module, const QuerySource& source) {
  SourceCheck check;
  Session& session = module.session();
  const auto tables = caseTables(source);
  const fs::path staging = module.folder().file("catalogue-case");
  try {
    emptyTables(session, tables);
    fs::create_directories(staging);
    for (const auto& [table, lines] : tables) {
      const fs::path file = staging / (table + ".txt");
      std::string bytes;
      // Lines are staged as Windows-1252 with CRLF endings, one file per table, for the BulkLoader
      // to read.
      for (const auto& line : lines) bytes += utf8ToWin1252(line) + "\r\n";
      writeFileAtomically(file, bytes);
      BulkLoader(session).loadFile(file, table);
    }
    // The rows of the validation query are ignored; only an error in it fails the check.
    if (!source.entry.sqlVal.empty()) session.query(source.entry.sqlVal);

    ParametroConsulta dialog;
    dialog.sql_consulta = source.entry.sql1;
    dialog.show();
    // Values are set after show() and before ApplyParameters(), and the SQL is read back only
    // after that. Upper-casing comes last, so it also changes the values already filled in.
    for (const auto& [name, value] : source.params) dialog.setValue(name, value);
    dialog.ApplyParameters();
    check.rows = session.query(upperText(dialog.sql_consulta)).rows.size();
    // Without an expectation the source passes as soon as its SQL runs, whatever the row count.
    if (source.expect && !source.expect->holds(check.rows)) {
      check.passed = false;
      check.message = "esperado " + source.expect->describe() + ", veio rows = " + std::to_string(check.rows);
    }
  } catch (const KalvixError& e) {
    check.passed = false;
    check.message = describe(e);
  }
  // Runs after a failed check too, so its rows do not stay behind for the next source. It has its
  // own try so that a cleanup error cannot replace the message already in `check`.
  try {
    emptyTables(session, tables);
  } catch (const KalvixError&) {
    // A table that does not exist already failed the check above.
  }
  std::error_code ec;
  fs::remove_all(staging, ec);
  return check;
}

}  // namespace kalvix
