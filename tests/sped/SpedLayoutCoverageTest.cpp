// Files of every layout import without a layout warning: the public
// samples and a generated file of each layout. A warning means a register
// line carried more fields than its table has columns, so values were lost.

#include <gtest/gtest.h>

#include "bench/sped/generator/SpedGenerator.h"
#include "core/db/DataModule.h"
#include "tests/sped/SpedTestSupport.h"

namespace kalvix {
namespace {

using test::RecordingObserver;
using test::TestDataFolder;

struct CoverageCase {
  SpedLayout layout;
  spedgen::Layout generated;
  const char* sample;
};

std::string warnings(const SpedImportResult& result) {
  std::string text;
  for (const auto& w : result.layoutWarnings) text += w + "\n";
  return text;
}

TEST(SpedLayoutCoverage, SamplesAndGeneratedFilesFitTheirTables) {
  const std::vector<CoverageCase> cases = {
      {SpedLayout::Efd, spedgen::Layout::Efd, "efd_icms_ipi_exemplo.txt"},
      {SpedLayout::Epc, spedgen::Layout::Epc, "efd_contribuicoes_exemplo.txt"},
      {SpedLayout::Ecd, spedgen::Layout::Ecd, "ecd_exemplo.txt"},
      {SpedLayout::Ecf, spedgen::Layout::Ecf, "ecf_exemplo.txt"},
  };
  SpedImportOptions options;
  options.loadWaitInterval = std::chrono::milliseconds(1);
  for (const auto& c : cases) {
    SCOPED_TRACE(spedgen::layoutName(c.generated));
    TestDataFolder data;
    spedgen::GeneratorOptions generate;
    generate.layout = c.generated;
    generate.lines = 3000;
    generate.cnpj = "11222333000181";
    const auto file = data.dir() / "gerado.txt";
    spedgen::generateFile(generate, file);
    for (const auto& input : {file, test::spedFixture(c.sample)}) {
      SCOPED_TRACE(input.filename().string());
      RecordingObserver seen(true);
      const auto result = importSped(data.module(), c.layout, {input}, seen, options);
      EXPECT_TRUE(result.success) << result.verdict << "\n" << warnings(result);
      EXPECT_TRUE(result.layoutWarnings.empty()) << warnings(result);
    }
  }
}

}  // namespace
}  // namespace kalvix
