/*
 * Kills an import part-way and checks that the next opening of the data folder removes what it
 * left behind. Both tests take the same path: a small import completes, a larger one is killed
 * when a chosen progress message appears, and expectOnlyBatch compares the tables with the first
 * batch's number. The module is closed before the first import and opens again with the first
 * data.session() after the kill, which is when the recovery runs.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "bench/nfe/NfeGenerator.h"
#include "bench/sped/generator/SpedGenerator.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TestDataFolder.h"

namespace kalvix {
namespace {

// Runs the program and kills it (SIGKILL) as soon as `killAt` appears on its
// standard output.
test::ChildRun runKalvix(const std::vector<std::string>& args, const std::string& killAt = {}) {
  // An empty killAt lets the program run to its end, which both first imports rely on.
  return test::runKalvixProcess(args, {.at = killAt, .signal = SIGKILL, .withErrors = false});
}

// A missing value becomes "<null>", which equals no count, so the comparison fails with readable
// text.
std::string scalar(Session& s, const std::string& sql) { return s.scalar(sql).value_or("<null>"); }

// After the killed import: only the batch that finished, every index
// active, the journal entry undone, and the user told so.
void expectOnlyBatch(test::TestDataFolder& data, const std::string& finished,
                     const std::vector<std::string>& tables) {
  Session& s = data.session();  // opening the data folder runs the recovery
  for (const auto& table : tables) {
    SCOPED_TRACE(table);
    EXPECT_EQ(scalar(s, "select count(*) from " + table + " where LOTE_IMPORT <> " + finished), "0");
    // Guards against a recovery that removes too much: an emptied table would pass the check
    // above.
    EXPECT_NE(scalar(s, "select count(*) from " + table + " where LOTE_IMPORT = " + finished), "0");
  }
  EXPECT_EQ(scalar(s, "select count(*) from rdb$indices where rdb$index_inactive = 1"), "0");
  EXPECT_EQ(scalar(s, "select count(*) from IMPORT_JOURNAL where STATE = 'O'"), "0");
  // Exactly one entry, the killed import's; the finished import must not be marked as undone too.
  EXPECT_EQ(scalar(s, "select count(*) from IMPORT_JOURNAL where STATE = 'U'"), "1");
  bool told = false;
  for (const auto& m : data.messages().messages) told |= m.find("Importação interrompida desfeita") != std::string::npos;
  EXPECT_TRUE(told);
}

TEST(KilledImport, EfdKilledWhileLoadingLeavesOnlyTheFinishedBatch) {
  test::TestDataFolder data;
  const std::string dir = data.dir().string();
  data.closeModule();
  spedgen::GeneratorOptions small;
  small.lines = 300;
  spedgen::generateFile(small, data.dir().parent_path() / "small.txt");
  spedgen::GeneratorOptions big;
  big.lines = 150000;
  big.month = 2;
  big.seed = 2;
  spedgen::generateFile(big, data.dir().parent_path() / "big.txt");

  const auto first = runKalvix({"--data-dir", dir, "import", "efd", (data.dir().parent_path() / "small.txt").string()});
  ASSERT_EQ(first.exitCode, 0) << first.out;
  // Killed once a table of the big file is in and the items are loading.
  const auto killed = runKalvix({"--data-dir", dir, "import", "efd", (data.dir().parent_path() / "big.txt").string()},
                                "EFD C100 Importado");
  ASSERT_TRUE(killed.signalled) << "the import ended before it could be killed:\n" << killed.out;

  // The batch number is fetched before the call, so this session() is the one that reopens the
  // folder and runs the recovery. min() picks the first import as long as batch numbers grow.
  expectOnlyBatch(data, scalar(data.session(), "select min(LOTE_IMPORT) from EFD_0000"),
                  {"EFD_0000", "EFD_C100", "EFD_C170"});
}

TEST(KilledImport, NfeKilledBetweenBlocksLeavesOnlyTheFinishedBatch) {
  test::TestDataFolder data;
  const std::string dir = data.dir().string();
  data.closeModule();
  const auto root = data.dir().parent_path();
  bench::NfeGeneratorOptions options;
  options.subfolders = 0;
  options.cancellationPercent = options.correctionPercent = options.voidedPercent = 0;
  options.malformedPercent = options.inLotsPercent = 0;
  options.averageItems = 3;
  options.documents = 30;
  bench::generateNfeFolder(root / "small", options);
  options.documents = 1500;
  options.seed = 7;
  bench::generateNfeFolder(root / "big", options);

  const auto first = runKalvix({"--data-dir", dir, "import", "nfe", (root / "small").string()});
  ASSERT_EQ(first.exitCode, 0) << first.out;
  // 1500 documents in blocks of 100 make 15 blocks, so the kill comes with most of them still
  // ahead. The blocks already reported as imported must disappear as well.
  const auto killed = runKalvix(
      {"--data-dir", dir, "import", "nfe", "--block-size", "100", (root / "big").string()}, "Bloco 2 importado");
  ASSERT_TRUE(killed.signalled) << "the import ended before it could be killed:\n" << killed.out;

  expectOnlyBatch(data, scalar(data.session(), "select min(LOTE_IMPORT) from NFE_CABECALHO"),
                  {"NFE_CABECALHO", "NFE_PRODUTOS"});
}

}  // namespace
}  // namespace kalvix
