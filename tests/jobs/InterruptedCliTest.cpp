// Ctrl+C on a running `kalvix import`: the program stops the import, prints
// the stop as the last row, exits with 130, and the database keeps only the
// import that finished before.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bench/sped/generator/SpedGenerator.h"
#include "core/common/Error.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TestDataFolder.h"

namespace kalvix {
namespace {
namespace fs = std::filesystem;
using test::runKalvixProcess;

std::string scalar(Session& s, const std::string& sql) { return s.scalar(sql).value_or("<null>"); }

TEST(InterruptedCli, CtrlCStopsAnEfdImportWithExitCode130AndAConsistentDatabase) {
  test::TestDataFolder data;
  const std::string dir = data.dir().string();
  data.closeModule();
  const fs::path root = data.dir().parent_path();
  spedgen::GeneratorOptions small;
  small.lines = 300;
  spedgen::generateFile(small, root / "small.txt");
  spedgen::GeneratorOptions big;
  big.lines = 150000;
  big.month = 2;
  big.seed = 2;
  spedgen::generateFile(big, root / "big.txt");

  const auto first = runKalvixProcess({"--data-dir", dir, "import", "efd", (root / "small.txt").string()});
  ASSERT_EQ(first.exitCode, 0) << first.out;

  // Interrupted once a table of the big file is in and the others are loading.
  const auto stopped = runKalvixProcess({"--data-dir", dir, "import", "efd", (root / "big.txt").string()},
                                        {.at = "EFD C100 Importado"});
  ASSERT_TRUE(stopped.signalled) << "the import ended before it could be interrupted:\n" << stopped.out;
  EXPECT_TRUE(stopped.exited) << "ended by signal " << stopped.signal;
  EXPECT_EQ(stopped.exitCode, 130) << stopped.out;
  const auto lastRow = stopped.out.rfind("\n[");
  ASSERT_NE(lastRow, std::string::npos) << stopped.out;
  EXPECT_EQ(stopped.out.substr(lastRow + 1, stopped.out.find('\n', lastRow + 1) - lastRow - 1),
            std::string("[E] ") + kStoppedMessage + " | Interrompido")
      << stopped.out;
  EXPECT_EQ(stopped.out.find('\033'), std::string::npos) << "control codes on a pipe";

  // Nothing of the big file; the small one whole; no open batch; and
  // nothing was left for the recovery to undo.
  Session& s = data.session();
  const std::string kept = scalar(s, "select min(LOTE_IMPORT) from EFD_0000");
  for (const char* table : {"EFD_0000", "EFD_C100", "EFD_C170"}) {
    SCOPED_TRACE(table);
    EXPECT_EQ(scalar(s, std::string("select count(*) from ") + table + " where LOTE_IMPORT <> " + kept), "0");
    EXPECT_NE(scalar(s, std::string("select count(*) from ") + table + " where LOTE_IMPORT = " + kept), "0");
  }
  EXPECT_EQ(scalar(s, "select count(*) from IMPORT_JOURNAL where STATE = 'O'"), "0");
  for (const auto& m : data.messages().messages)
    EXPECT_EQ(m.find("Importação interrompida desfeita"), std::string::npos) << m;
  data.closeModule();

  const auto next = runKalvixProcess({"--data-dir", dir, "import", "efd", (root / "small.txt").string()});
  EXPECT_EQ(next.exitCode, 0) << next.out;
}

}  // namespace
}  // namespace kalvix
