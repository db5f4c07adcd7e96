#include <gtest/gtest.h>

#include <sstream>

#include "cli/CliContext.h"
#include "core/db/FirebirdClient.h"
#include "tests/support/CliRun.h"
#include "tests/support/TestDataFolder.h"

namespace kalvix {
namespace {
namespace fs = std::filesystem;

using test::CliRun;

CliRun kalvix(const std::vector<std::string>& args) { return test::runKalvix(args); }

TEST(DbCommands, LoadSqlAndTablesOnADataFolder) {
  test::TestDataFolder data;
  const std::string dir = data.dir().string();
  data.closeModule();

  auto created = kalvix({"--data-dir", dir, "sql", "create table CLI_T (A integer, B varchar(10))"});
  ASSERT_EQ(created.code, 0) << created.err;
  const auto file = data.writeFile("rows.txt", "1|um|\r\n2|dois|\r\n3||\r\n");
  auto loaded = kalvix({"--data-dir", dir, "load", "cli_t", file.string()});
  ASSERT_EQ(loaded.code, 0) << loaded.err;
  EXPECT_EQ(loaded.out, "3\n");

  auto selected = kalvix({"--data-dir", dir, "sql", "select A, B from CLI_T order by A"});
  EXPECT_EQ(selected.out, "A|B\n1|um\n2|dois\n3|\n");

  auto tables = kalvix({"--data-dir", dir, "tables", "cli_"});
  EXPECT_EQ(tables.out, "CLI_T|2\n");
  auto efd = kalvix({"--data-dir", dir, "tables", "EFD_C1"});
  EXPECT_NE(efd.out.find("EFD_C100|"), std::string::npos);
}

TEST(DbCommands, BadInputGivesMessageAndNonZeroExit) {
  test::TestDataFolder data;
  const std::string dir = data.dir().string();
  data.closeModule();
  const auto bad = data.writeFile("bad.txt", "1\r\nx\r\n");
  kalvix({"--data-dir", dir, "sql", "create table CLI_N (A integer)"});

  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* errorText;
  };
  const std::vector<Case> cases = {
      {"letter in numeric column", {"load", "CLI_N", bad.string()}, "linha 2, coluna A"},
      {"missing table", {"load", "NO_TABLE", bad.string()}, "NO_TABLE"},
      {"missing file", {"load", "CLI_N", (data.dir() / "none.txt").string()}, "Arquivo não encontrado"},
      {"bad table name", {"load", "x;drop", bad.string()}, "inválido"},
      {"bad SQL", {"sql", "selec 1"}, "Token unknown"},
      {"no subcommand", {}, ""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--data-dir", dir};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const CliRun r = kalvix(args);
    EXPECT_NE(r.code, 0) << c.name;
    EXPECT_NE(r.err.find(c.errorText), std::string::npos) << c.name << ": " << r.err;
  }
  // The good first row of the failed file stays.
  EXPECT_EQ(kalvix({"--data-dir", dir, "sql", "select count(*) from CLI_N"}).out, "COUNT\n1\n");
}

TEST(DbCommands, InitRefusesToReplaceAnExistingDatabase) {
  test::TestDataFolder data;
  const std::string dir = data.dir().string();
  data.closeModule();
  const CliRun again = kalvix({"--data-dir", dir, "db", "init"});
  EXPECT_EQ(again.code, 1);
  EXPECT_NE(again.err.find("--force"), std::string::npos);
  EXPECT_TRUE(fs::exists(data.folder().database()));
}

TEST(DbCommands, StartUpMessagesForMissingClientAndUnopenableDatabase) {
  const fs::path empty = test::makeTempDir("kalvix-empty");
  const CliRun noClient = kalvix({"--data-dir", empty.string(), "tables"});
  EXPECT_EQ(noClient.code, 1);
  EXPECT_NE(noClient.err.find(kMissingClientMessage), std::string::npos) << noClient.err;

  test::TestDataFolder data;
  data.closeModule();
  fs::remove(data.folder().database());
  const CliRun noDatabase = kalvix({"--data-dir", data.dir().string(), "tables"});
  EXPECT_EQ(noDatabase.code, 1);
  EXPECT_NE(noDatabase.err.find(kDatabaseInUseMessage), std::string::npos) << noDatabase.err;
  fs::remove_all(empty);
}

}  // namespace
}  // namespace kalvix
