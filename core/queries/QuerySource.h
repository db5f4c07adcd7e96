#pragma once
// The source of one catalogue query: a UTF-8 text file "<slug>.query" with
// the sections [meta], [sql1], [sql2], [sqlVal], [params], [case] and
// [expect], in this order, each header alone on a line (catalogue/README.md
// describes the format).

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/queries/CatalogueEntry.h"

namespace kalvix {

struct RowExpectation {
  enum class Kind { AtLeast, Exactly } kind = Kind::AtLeast;
  std::size_t rows = 1;
  bool holds(std::size_t count) const {
    return kind == Kind::AtLeast ? count >= rows : count == rows;
  }
  std::string describe() const;  // "rows >= 1", "rows = 3"
};

struct QuerySource {
  std::filesystem::path file;
  CatalogueEntry entry;
  std::vector<std::pair<std::string, std::string>> params;  // sample values, tests only
  std::vector<std::string> caseLines;                       // "TABLE|v1|v2|..."
  std::optional<RowExpectation> expect;
  std::vector<std::string> warnings;  // things the build reports but accepts
};

// Parses the text of a source file. Throws KalvixError(Input) naming the
// file and line for anything it cannot take.
QuerySource parseQuerySource(const std::string& text, const std::filesystem::path& file);
QuerySource readQuerySource(const std::filesystem::path& file);

// Every "*.query" under `folder`, sorted by their path relative to it.
// Folders whose name begins with "_" are left out unless `withPrivate`.
std::vector<std::filesystem::path> querySourceFiles(const std::filesystem::path& folder,
                                                    bool withPrivate = false);

}  // namespace kalvix
