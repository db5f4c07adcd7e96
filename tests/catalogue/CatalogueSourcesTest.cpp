// The catalogue of the repository: it builds, and every query runs against
// the real schema with its own test data.

#include <gtest/gtest.h>

#include "core/queries/Catalogue.h"
#include "core/queries/CatalogueBuild.h"
#include "tests/support/TestDataFolder.h"

namespace kalvix {
namespace {

namespace fs = std::filesystem;

// Points into the source tree, so the tests read the live query sources and not a copy.
const fs::path kSources = fs::path(KALVIX_SOURCE_DIR) / "catalogue";

TEST(CatalogueSources, BuildAndLoadBack) {
  const auto files = querySourceFiles(kSources);
  // Without sources there would be nothing to compare, so the test is reported as skipped rather
  // than passed.
  if (files.empty()) GTEST_SKIP() << "no query sources yet";
  const auto dir = test::makeTempDir("kalvix-sources");
  const auto report = buildCatalogue(kSources, dir / "consultas.cons", 12345);
  // Each source file must give exactly one entry, both in the report and after loading back with
  // the same key.
  EXPECT_EQ(report.entries, files.size());
  // Warnings are printed for the reader but do not fail the test.
  for (const auto& warning : report.warnings) std::cout << "[ aviso    ] " << warning << "\n";
  RecordingMessages messages;
  Catalogue catalogue;
  EXPECT_TRUE(catalogue.load(dir / "consultas.cons", 12345, messages));
  EXPECT_EQ(catalogue.entries().size(), files.size());
  fs::remove_all(dir);
}

TEST(CatalogueSources, EveryQueryRunsWithItsCase) {
  const auto files = querySourceFiles(kSources);
  if (files.empty()) GTEST_SKIP() << "no query sources yet";
  // One database serves all sources, so the checks run one after the other on the same module.
  test::TestDataFolder data;
  for (const auto& file : files) {
    const std::string name = file.lexically_relative(kSources).generic_string();
    SCOPED_TRACE(name);
    const QuerySource source = readQuerySource(file);
    const SourceCheck check = checkQuerySource(data.module(), source);
    // EXPECT lets the loop go on, so one run reports all the queries that fail.
    EXPECT_TRUE(check.passed) << name << ": " << check.message;
  }
}

}  // namespace
}  // namespace kalvix
