/*
 * Loads folders of staging files into tables named after the files and checks three things
 * together: the counts returned, the lines added to the status grid and the files left on disk. A
 * file that fails does not end the load, while a stop request does, by an exception. The second
 * test uses one session and grid for a stopped load and then a complete one.
 */
#include <gtest/gtest.h>

#include "core/common/Error.h"
#include "core/common/StatusGrid.h"
#include "core/db/StagingFolderLoad.h"
#include "tests/support/TestDataFolder.h"

namespace kalvix {
namespace {
namespace fs = std::filesystem;

TEST(StagingFolderLoad, EachFileReportedAndOnlyLoadedFilesDeleted) {
  test::TestDataFolder data;
  Session& s = data.session();
  s.execute("create table ST_A (LOTE_IMPORT integer, V varchar(5))");
  s.execute("create table ST_B (LOTE_IMPORT integer, N numeric(9,2))");
  s.execute("create table ST_C (LOTE_IMPORT integer)");
  const fs::path folder = data.folder().file("EFD");
  data.writeFile("DB/EFD/ST_A.efd", "1|a|\r\n1|b|\r\n");
  data.writeFile("DB/EFD/ST_B.efd", "1|1.5|\r\n1|x|\r\n");  // fails on line 2
  // A file without rows counts as empty rather than failed, and it stays on disk as a failed one
  // does.
  data.writeFile("DB/EFD/ST_C.efd", "\r\n");                  // no rows
  data.writeFile("DB/EFD/other.txt", "ignored");

  DiscardingSink observer;
  StatusGrid grid(observer);
  const auto outcome = loadStagingFolder(s, folder, ".efd", grid);

  EXPECT_EQ(outcome.files, 3);
  EXPECT_EQ(outcome.failed, 1);
  EXPECT_EQ(outcome.empty, 1);
  EXPECT_EQ(outcome.rows, 2);  // the failed file's first row is kept but not counted
  const auto rows = grid.rows();
  // Three files give four grid lines, because the empty ST_C adds two: a failure line with no
  // message, then an import line with 0 records.
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].acao, "ST A Importado. 2 Registro(s) ");
  EXPECT_EQ(rows[0].status, "Sucesso");
  EXPECT_EQ(rows[1].letter(), "E");
  EXPECT_EQ(rows[1].acao, "Falha ao importar ST B.");
  EXPECT_NE(rows[1].mensagem.find("linha 2"), std::string::npos) << rows[1].mensagem;
  EXPECT_EQ(rows[2].acao, "Falha ao importar ST C.");
  EXPECT_TRUE(rows[2].mensagem.empty());
  EXPECT_EQ(rows[3].acao, "ST C Importado. 0 Registro(s) ");

  EXPECT_FALSE(fs::exists(folder / "ST_A.efd"));
  EXPECT_TRUE(fs::exists(folder / "ST_B.efd"));
  EXPECT_TRUE(fs::exists(folder / "ST_C.efd"));
  // The verdict call writes its result into this flag, so it starts true to show the change to
  // false.
  bool success = true;
  EXPECT_EQ(grid.verdict(success), "Concluído, mas com erros.");
  EXPECT_FALSE(success);
}

// A stop before or between files ends the folder load with the stop, the
// rows of loaded files counted; an index a stopped big load left off is
// rebuilt by the next load of its table, however small.
TEST(StagingFolderLoad, StopEndsTheLoadAndIndexesLeftOffAreRebuiltNextTime) {
  test::TestDataFolder data;
  Session& s = data.session();
  s.execute("create table ST_A (LOTE_IMPORT integer, V varchar(5))");
  s.execute("create index ST_A_V on ST_A (V)");
  // Puts the index in the state an interrupted load would leave, without needing a big file.
  s.execute("alter index ST_A_V inactive");
  const fs::path folder = data.folder().file("EFD");
  data.writeFile("DB/EFD/ST_A.efd", "1|a|\r\n");

  DiscardingSink sink;
  StatusGrid grid(sink);
  std::stop_source stop;
  // The request precedes the call, so not even the first file may be loaded.
  stop.request_stop();
  LoadOptions stopped;
  stopped.stop = stop.get_token();
  try {
    loadStagingFolder(s, folder, ".efd", grid, stopped);
    ADD_FAILURE() << "the stop did not end the load";
  } catch (const KalvixError& e) {
    EXPECT_EQ(e.kind(), ErrorKind::Stopped);
  }
  EXPECT_TRUE(grid.rows().empty());
  EXPECT_EQ(s.scalar("select count(*) from ST_A"), "0");

  const auto outcome = loadStagingFolder(s, folder, ".efd", grid);
  EXPECT_EQ(outcome.rows, 1);
  ASSERT_EQ(outcome.tables.size(), 1u);
  EXPECT_EQ(outcome.tables[0].table, "ST_A");
  // Firebird stores 0 here for an active index. One loaded row was enough to bring it back.
  EXPECT_EQ(s.scalar("select rdb$index_inactive from rdb$indices where rdb$index_name = 'ST_A_V'"), "0");
}

}  // namespace
}  // namespace kalvix
