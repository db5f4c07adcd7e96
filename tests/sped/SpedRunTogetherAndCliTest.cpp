// Two imports side by side on the one connection, and the command line.

#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "cli/CliContext.h"
#include "core/app/DataModule.h"
#include "tests/sped/SpedTestSupport.h"
#include "tests/support/CliRun.h"

namespace kalvix {
namespace {

using test::count;
using test::RecordingObserver;
using test::TestDataFolder;

// Each import has its own observer and outcome, so the threads share just the module and the
// options, which the test leaves unchanged while they run.
TEST(SpedRunTogether, EfdAndContributionsImportsShareTheConnection) {
  TestDataFolder data;
  DataModule& module = data.module();
  RecordingObserver efdSeen;
  RecordingObserver epcSeen;
  SpedImportOptions options;
  ImportOutcome efd;
  ImportOutcome epc;
  // The lambdas write to locals by reference, so both threads must be joined before those are read
  // or go out of scope.
  std::thread contributions([&] {
    epc = importSped(module, SpedLayout::Epc, {test::spedFixture("efd_contribuicoes_exemplo.txt")}, epcSeen,
                     options);
  });
  std::thread fiscal([&] {
    efd = importSped(module, SpedLayout::Efd, {test::spedFixture("efd_icms_ipi_exemplo.txt")}, efdSeen, options);
  });
  contributions.join();
  fiscal.join();

  EXPECT_TRUE(efd.succeeded()) << efd.verdict;
  EXPECT_TRUE(epc.succeeded()) << epc.verdict;
  // The row counts show that each import stored the detail rows of its own file, beyond reporting
  // success.
  EXPECT_EQ(count(data.session(), "EFD_E510"), 57);
  EXPECT_EQ(count(data.session(), "EPC_C601"), 716);
}

// Takes args by value because it puts the folder and the import word in front of them.
test::CliRun runCli(const TestDataFolder& data, std::vector<std::string> args) {
  args.insert(args.begin(), {"--data-dir", data.dir().string(), "import"});
  return test::runKalvix(args);
}

TEST(SpedCli, ImportPrintsRowsAndVerdictAndExitsByIt) {
  TestDataFolder data;
  const auto ok = runCli(data, {"efd", test::spedFixture("efd_icms_ipi_exemplo.txt").string()});
  EXPECT_EQ(ok.code, 0) << ok.err;
  EXPECT_NE(ok.out.find("[O] EFD C170 Importado. 2 Registro(s)"), std::string::npos);
  EXPECT_NE(ok.out.find("Concluído com sucesso."), std::string::npos);

  const auto missing = runCli(data, {"ecd", (data.dir() / "nao-existe.txt").string()});
  EXPECT_EQ(missing.code, 1);
  EXPECT_NE(missing.err.find("Arquivo não encontrado."), std::string::npos);

  // The three ecf runs depend on their order and on the shared folder. The first stores a batch,
  // --no then declines to clear it and exits with 1, and --yes clears it and imports again.
  const auto first = runCli(data, {"ecf", test::spedFixture("ecf_exemplo.txt").string()});
  EXPECT_EQ(first.code, 0) << first.err;
  const auto refused = runCli(data, {"ecf", "--no", test::spedFixture("ecf_exemplo.txt").string()});
  EXPECT_EQ(refused.code, 1);
  const auto cleared = runCli(data, {"ecf", "--yes", test::spedFixture("ecf_exemplo.txt").string()});
  EXPECT_EQ(cleared.code, 0) << cleared.err;
  EXPECT_NE(cleared.out.find("[O] Limpando base de dados."), std::string::npos);
}

}  // namespace
}  // namespace kalvix
