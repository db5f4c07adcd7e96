/*
 * Runs the maintenance and folder import commands in-process on a seeded data folder and checks
 * exit codes, output and the batches left. The commands open the data folder by themselves, so the
 * fixture closes its own module after seeding and after each read.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "cli/CliContext.h"
#include "core/maintenance/Clearing.h"
#include "tests/support/CliRun.h"
#include "tests/support/TestDataFolder.h"

namespace kalvix {
namespace {

using test::CliRun;

// The data folder option goes in front of the subcommand; args is a copy, so the caller's list
// stays unchanged.
CliRun kalvix(const std::string& dataDir, std::vector<std::string> args) {
  args.insert(args.begin(), {"--data-dir", dataDir});
  return test::runKalvix(args);
}

class MaintenanceCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // All three batches share date and CNPJ, and batch 2 alone has code 1, so a dedupe must keep
    // just that one.
    for (const auto& [batch, purpose] : {std::pair{1, "0"}, std::pair{2, "1"}, std::pair{3, "0"}}) {
      const std::string b = std::to_string(batch);
      data.session().execute(
          "insert into EFD_0000 (LOTE_IMPORT, DT_INI, CNPJ, COD_FIN) values (" + b +
          ", '01012024', '11222333000181', '" + purpose + "')");
      data.session().execute("insert into EFD_C170 (LOTE_IMPORT) values (" + b + ")");
      data.session().execute("insert into TB_LANC_A (LOTE_IMPORT) values (" + b + ")");
    }
    data.closeModule();
  }
  // Each number is followed by a space: three batches read "1 2 3 ", an empty table gives "".
  std::string batches(const std::string& table) {
    std::string list;
    for (const auto& row :
         data.session().query("select LOTE_IMPORT from " + table + " order by 1").rows)
      list += *row[0] + " ";
    data.closeModule();
    return list;
  }

  test::TestDataFolder data;
  // Must be declared after data, since members are initialised in order of declaration.
  std::string dir = data.dir().string();
};

TEST_F(MaintenanceCliTest, ClearAndDedupeExitCodes) {
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string efdLeft;  // batches left in EFD_C170 afterwards
  };
  // The order matters, as all cases work on the same rows: the refused and fruitless ones come
  // first and change nothing, the dedupe leaves batch 2, and the last one removes it. Code 2
  // stands for bad arguments, 1 for a batch that is not there. Batch 0 is refused here, although
  // clearLayout() takes it as the whole layout.
  const std::vector<Case> cases = {
      {{"clear", "efd", "--batch", "1 or 1=1"}, 2, "1 2 3 "},
      {{"clear", "efd", "--batch", "0"}, 2, "1 2 3 "},
      {{"clear", "nada"}, 2, "1 2 3 "},
      {{"clear"}, 2, "1 2 3 "},
      {{"clear", "epc", "--batch", "1"}, 1, "1 2 3 "},  // no such batch in that layout
      {{"clear", "efd", "--batch", "999"}, 1, "1 2 3 "},
      {{"dedupe", "efd"}, 0, "2 "},
      {{"clear", "EFD", "--batch", "2"}, 0, ""},
  };
  for (const auto& c : cases) {
    const CliRun run = kalvix(dir, c.args);
    EXPECT_EQ(run.code, c.code) << c.args[0] << " " << run.err;
    EXPECT_EQ(batches("EFD_C170"), c.efdLeft) << c.args[0];
  }
  // Neither a dedupe nor clearing a single batch touches the working tables.
  EXPECT_EQ(batches("TB_LANC_A"), "1 2 3 ");
}

TEST_F(MaintenanceCliTest, ClearLayoutEmptiesWorkingTablesToo) {
  // Without --batch the command empties the working tables along with the layout.
  const CliRun run = kalvix(dir, {"clear", "efd"});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, std::string(kClearingDone) + "\n");
  EXPECT_EQ(batches("EFD_C170"), "");
  EXPECT_EQ(batches("TB_LANC_A"), "");
}

TEST_F(MaintenanceCliTest, FolderImportWithNothingFoundFails) {
  const CliRun missing = kalvix(dir, {"import", "sped-folder", dir + "/nada", "--month", "01/2024"});
  EXPECT_EQ(missing.code, 1);
  const CliRun badMonth = kalvix(dir, {"import", "sped-folder", dir, "--month", "2024-01"});
  EXPECT_EQ(badMonth.code, 2);
  // The folder exists but holds no matching file: the counts are still printed, yet the command
  // fails.
  const CliRun empty = kalvix(dir, {"import", "sped-folder", dir, "--month", "01/2024"});
  EXPECT_EQ(empty.code, 1);
  EXPECT_NE(empty.out.find("Arquivos EFD encontrados"), std::string::npos) << empty.out;
}

}  // namespace
}  // namespace kalvix
