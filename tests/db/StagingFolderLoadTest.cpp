#include <gtest/gtest.h>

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
  bool success = true;
  EXPECT_EQ(grid.verdict(success), "Concluído, mas com erros.");
  EXPECT_FALSE(success);
}

}  // namespace
}  // namespace kalvix
