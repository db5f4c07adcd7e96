// Files of every layout import without a layout warning: the public
// samples and a generated file of each layout. A warning means a register
// line carried more fields than its table has columns, so values were lost.

#include <gtest/gtest.h>

#include "bench/sped/generator/SpedGenerator.h"
#include "core/app/DataModule.h"
#include "tests/sped/SpedTestSupport.h"

namespace kalvix {
namespace {

using test::RecordingObserver;
using test::TestDataFolder;

struct CoverageCase {
  SpedLayout layout;
  spedgen::Layout generated;
  const char* sample;
  // A value of the generated file that lands in its column only when the
  // line has the field order of its layout version.
  const char* probe;
  const char* probed;
};

std::string warnings(const ImportOutcome& result) {
  std::string text;
  for (const auto& w : result.warnings) text += w + "\n";
  return text;
}

TEST(SpedLayoutCoverage, SamplesAndGeneratedFilesFitTheirTables) {
  const std::vector<CoverageCase> cases = {
      {SpedLayout::Efd, spedgen::Layout::Efd, "efd_icms_ipi_exemplo.txt", "select first 1 COD_MOD from EFD_C100", "55"},
      {SpedLayout::Epc, spedgen::Layout::Epc, "efd_contribuicoes_exemplo.txt", "select CNPJ from EPC_0000",
       "11222333000181"},
      {SpedLayout::Ecd, spedgen::Layout::Ecd, "ecd_exemplo.txt", "select COD_VER_LC from ECD_I010", "9.00"},
      {SpedLayout::Ecf, spedgen::Layout::Ecf, "ecf_exemplo.txt", "select FORMA_APUR from ECF_0010", "T"},
  };
  SpedImportOptions options;
  options.clearStoredBatch = true;  // the second import of a layout clears the first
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
      RecordingObserver seen;
      const auto result = importSped(data.module(), c.layout, {input}, seen, options);
      EXPECT_TRUE(result.succeeded()) << result.verdict << "\n" << warnings(result);
      EXPECT_TRUE(result.warnings.empty()) << warnings(result);
      if (input == file) EXPECT_EQ(data.session().scalar(c.probe).value_or("<null>"), c.probed);
    }
  }
}

}  // namespace
}  // namespace kalvix
