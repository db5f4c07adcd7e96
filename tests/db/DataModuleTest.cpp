/*
 * Exercises the data module and its transactions against a fresh test data folder in each test.
 * Results are checked where they end up: in the database, in the small text files of the data
 * folder, and in the list of messages shown to the user. That message list grows during a test, so
 * an empty list also proves that the earlier steps were silent.
 */
#include <gtest/gtest.h>

#include "core/common/Error.h"
#include "core/common/TextFile.h"
#include "core/app/RecentQueries.h"
#include "core/shell/Workspace.h"
#include "tests/support/TestDataFolder.h"

namespace kalvix {
namespace {
namespace fs = std::filesystem;
using test::TestDataFolder;

TEST(DataModule, ExecSqlOpensExecutesOrRunsNothing) {
  TestDataFolder data;
  DataModule& dm = data.module();
  QueryResult rows;
  // The mode letter is accepted in lower case too, and the accented text must survive the trip
  // through the database unchanged.
  EXPECT_TRUE(dm.ExecSQL("select 'ação' from rdb$database", "o", &rows));
  ASSERT_EQ(rows.rows.size(), 1u);
  EXPECT_EQ(rows.rows[0][0], "ação");
  EXPECT_TRUE(dm.ExecSQL("create table X1 (A integer)", "E"));
  EXPECT_TRUE(dm.ExecSQL("drop table X1", "X"));  // runs nothing
  // One check covers two calls: the column is found only if mode E created the table and mode X
  // left the drop unexecuted.
  EXPECT_EQ(data.session().columnNames("X1"), std::vector<std::string>{"A"});
  EXPECT_TRUE(data.messages().messages.empty());
}

TEST(DataModule, FailingStatementIsSavedAndShown) {
  TestDataFolder data;
  const std::string bad = "select nothing from NO_TABLE";
  EXPECT_FALSE(data.module().ExecSQL(bad, "O"));
  // The file must hold the failing statement and nothing else, so it can be read back as it was
  // sent.
  EXPECT_EQ(readLinesWin1252(data.folder().file(DataFolder::kSqlErro)), std::vector<std::string>{bad});
  ASSERT_EQ(data.messages().messages.size(), 1u);
  // rfind with start position 0 is a prefix test; the rest of the message is left open.
  EXPECT_EQ(data.messages().messages[0].rfind(" Erro ao executar sql = ", 0), 0u);
}

// Zero means an empty table and nothing else: a missing table throws. A name carrying a second
// statement is refused with an error as well.
TEST(DataModule, MaxCodigoIsZeroOnEmptyTableAndRefusesOddNames) {
  TestDataFolder data;
  DataModule& dm = data.module();
  EXPECT_EQ(dm.maxCode("LOTE_IMPORT", "EFD_0000"), 0);
  data.session().execute("insert into EFD_C100 (LOTE_IMPORT, COD_C100) values (3, 345)");
  EXPECT_EQ(dm.maxCode("COD_C100", "EFD_C100"), 345);
  EXPECT_THROW(dm.maxCode("LOTE_IMPORT", "EFD_0000; drop table EFD_0000"), KalvixError);
  EXPECT_THROW(dm.maxCode("X", "NO_TABLE"), KalvixError);
}

TEST(DataModule, InitialDirSaveAndLoad) {
  TestDataFolder data;
  DataModule& dm = data.module();
  const fs::path two = data.dir() / "um" / "dois";
  fs::create_directories(two);
  // A file path goes in, but its parent folder is what comes back from loading.
  dm.saveInitialDir(2, (two / "arquivo.txt").string());
  EXPECT_EQ(dm.loadInitialDir(2), two.string());
  const auto lines = readLinesWin1252(data.folder().file(DataFolder::kInitialDir));
  // One save is enough to have all seven lines in the file; the entry at index 1, not saved here,
  // holds the default folder.
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[1], defaultStartFolder().string());

  fs::remove_all(two);  // a folder that is gone falls back, file untouched
  EXPECT_EQ(dm.loadInitialDir(2), defaultStartFolder().string());
  EXPECT_EQ(readLinesWin1252(data.folder().file(DataFolder::kInitialDir)), lines);
  EXPECT_TRUE(data.messages().messages.empty());

  // A short file is deleted with the message.
  writeLinesWin1252(data.folder().file(DataFolder::kInitialDir), {"/tmp"});
  // Entry 5 lies beyond the single line just written, so the load falls back to the default
  // folder.
  EXPECT_EQ(dm.loadInitialDir(5), defaultStartFolder().string());
  EXPECT_FALSE(fs::exists(data.folder().file(DataFolder::kInitialDir)));
  EXPECT_EQ(data.messages().messages, std::vector<std::string>{"Erro na leitura do arquivo. Reinicie o Sistema"});
}

TEST(DataModule, RecentQueriesKeepFifteenUniqueNamesNewestFirst) {
  TestDataFolder data;
  DataModule& dm = data.module();
  std::vector<std::string> shown;
  // The listener gets the whole list, not a change to it, so shown can simply be replaced.
  dm.setRecentQueriesListener([&](const std::vector<std::string>& names) { shown = names; });
  // One name more than the list holds: after 16 calls, number 1 is gone and 2 is last.
  for (int i = 1; i <= 16; ++i) dm.ControleConsultas("EFD", "Consulta " + std::to_string(i));
  ASSERT_EQ(shown.size(), 15u);
  EXPECT_EQ(shown.front(), "Consulta 16");
  EXPECT_EQ(shown.back(), "Consulta 2");  // the oldest fell out

  // The name was first run under EFD and now under EPC, so names are unique across layouts.
  dm.ControleConsultas("EPC", "Consulta 5");  // run again: moves to the top, once
  EXPECT_EQ(shown.front(), "Consulta 5");
  EXPECT_EQ(std::count(shown.begin(), shown.end(), "Consulta 5"), 1);

  dm.ControleConsultas("", "");  // refresh only
  EXPECT_EQ(shown.size(), 15u);
  // Queries run under this layout stay out of the list.
  dm.ControleConsultas("CONSULTA_AV", "Avulsa");
  EXPECT_EQ(std::count(shown.begin(), shown.end(), "Avulsa"), 0);

  dm.ControleConsultas("EFD", std::string(130, 'x'));
  const auto stored = loadRecentQueries(data.folder().file(DataFolder::kTopConsultas));
  // A name of 130 characters is cut to 120. The newest entry is last in the file, the reverse of
  // the order given to the listener.
  EXPECT_EQ(stored.back().consulta.size(), 120u);
  EXPECT_EQ(stored.back().layout, "EFD");
}

TEST(DataModule, TransactionsAndCommitRetaining) {
  TestDataFolder data;
  Session& s = data.session();
  s.execute("create table TX (A integer)");
  {
    Transaction t(s);
    EXPECT_TRUE(t.active());
    s.execute(t, "insert into TX values (1)");
    // Makes row 1 permanent while the transaction stays open, so the rollback below undoes row 2
    // alone and the count is 1.
    t.commitRetaining();
    EXPECT_TRUE(t.active());
    s.execute(t, "insert into TX values (2)");
    t.rollback();
    EXPECT_FALSE(t.active());
    t.rollback();  // ended once; a second end does nothing
  }
  EXPECT_EQ(s.scalar("select count(*) from TX"), "1");
  {
    // Left open (an exception on the way): undone, never kept.
    Transaction t(s);
    // No end is called: leaving the block destroys the transaction, which must roll back row 3.
    s.execute(t, "insert into TX values (3)");
  }
  EXPECT_EQ(s.scalar("select count(*) from TX"), "1");
}

}  // namespace
}  // namespace kalvix
