/*
 * Drives the program's command line against temporary data folders and checks exit codes, output
 * and messages. Most commands run inside the test's own process, while a second helper starts the
 * real binary where the database must be seen from outside. A test folder can itself hold the
 * database open, so tests release it with closeModule before running commands, except where the
 * holder is what is being tested. Later commands also serve as probes, showing what an earlier one
 * left in the database.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "cli/CliContext.h"
#include "core/db/FirebirdClient.h"
#include "core/shell/DatabaseHold.h"
#include "tests/support/CliRun.h"
#include "tests/support/TestDataFolder.h"

namespace kalvix {
namespace {
namespace fs = std::filesystem;

using test::CliRun;

// Runs inside the test's process, so a session the test still holds counts as a job of the same
// process, not as a foreign lock. Output and errors are kept apart.
CliRun kalvix(const std::vector<std::string>& args) { return test::runKalvix(args); }

TEST(DbCommands, LoadSqlAndTablesOnADataFolder) {
  test::TestDataFolder data;
  const std::string dir = data.dir().string();
  // Releases the database but not the folder, which still receives files and commands afterwards.
  data.closeModule();

  auto created = kalvix({"--data-dir", dir, "sql", "create table CLI_T (A integer, B varchar(10))"});
  ASSERT_EQ(created.code, 0) << created.err;
  // The last row has an empty second field, which must load and come back as nothing after the
  // bar. The load command then names the table in lower case and must still find CLI_T.
  const auto file = data.writeFile("rows.txt", "1|um|\r\n2|dois|\r\n3||\r\n");
  auto loaded = kalvix({"--data-dir", dir, "load", "cli_t", file.string()});
  ASSERT_EQ(loaded.code, 0) << loaded.err;
  EXPECT_EQ(loaded.out, "3\n");

  auto selected = kalvix({"--data-dir", dir, "sql", "select A, B from CLI_T order by A"});
  EXPECT_EQ(selected.out, "A|B\n1|um\n2|dois\n3|\n");

  // The number is the count of columns, not of rows: CLI_T has two columns and three rows. The
  // typed prefix is in lower case.
  auto tables = kalvix({"--data-dir", dir, "tables", "cli_"});
  EXPECT_EQ(tables.out, "CLI_T|2\n");
  auto efd = kalvix({"--data-dir", dir, "tables", "EFD_C1"});
  // Looks for one line rather than the whole output, since other tables may share the prefix.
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
  // The existing bad.txt is used for the missing table and the bad name, so those failures cannot
  // come from a missing file. The last case has an empty text, which is found in any output, so
  // only its exit code is really checked.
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
  // A failed file leaves nothing, not even its good first row.
  EXPECT_EQ(kalvix({"--data-dir", dir, "sql", "select count(*) from CLI_N"}).out, "COUNT\n0\n");
}

TEST(DbCommands, InitRefusesToReplaceAnExistingDatabase) {
  test::TestDataFolder data;
  const std::string dir = data.dir().string();
  data.closeModule();
  // The database is closed by now, so the refusal comes from its existence and not from somebody
  // holding it. The message must name the option that allows replacement.
  const CliRun again = kalvix({"--data-dir", dir, "db", "init"});
  EXPECT_EQ(again.code, 1);
  EXPECT_NE(again.err.find("--force"), std::string::npos);
  EXPECT_TRUE(fs::exists(data.folder().database()));
}

// Runs the program in a process of its own (the test's process may hold
// the database); returns its exit code and standard error.
CliRun kalvixProcess(const std::vector<std::string>& args) {
  std::string command = std::string("'") + KALVIX_BINARY + "'";
  // Apostrophes keep blanks and semicolons away from the shell. An argument must not contain an
  // apostrophe itself, as that would end the quoting.
  for (const auto& a : args) command += " '" + a + "'";
  // Standard error joins standard output in the pipe, so err receives both and out stays empty.
  command += " 2>&1";
  CliRun run{0, {}, {}};
  FILE* pipe = popen(command.c_str(), "r");
  char buffer[4096];
  while (std::size_t got = fread(buffer, 1, sizeof buffer, pipe)) run.err.append(buffer, got);
  // pclose returns a wait status, not the exit code, so it has to be unpacked. A process ended by
  // a signal has no exit code and is reported as -1, which matches none of the expected values.
  const int status = pclose(pipe);
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// Each reason a database does not open has its own message.
TEST(DbCommands, StartUpMessagesSayWhyTheDatabaseDoesNotOpen) {
  const fs::path empty = test::makeTempDir("kalvix-empty");
  // This folder has neither client library nor database, and the message about the client must
  // win.
  const CliRun noClient = kalvix({"--data-dir", empty.string(), "tables"});
  EXPECT_EQ(noClient.code, 1);
  EXPECT_NE(noClient.err.find(kMissingClientMessage), std::string::npos) << noClient.err;
  fs::remove_all(empty);

  {
    SCOPED_TRACE("missing");
    test::TestDataFolder data;
    data.closeModule();
    // Only the database file goes. The rest of the folder stays, so the run gets past the client
    // check and reaches the message about the database.
    fs::remove(data.folder().database());
    const CliRun r = kalvix({"--data-dir", data.dir().string(), "tables"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find(kDatabaseMissingMessage), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("db init"), std::string::npos) << r.err;
  }
  {
    SCOPED_TRACE("in use by another process");
    test::TestDataFolder data;
    data.session();  // this process holds the database
    // Needs a separate process: a run in this one would meet the open session as a job of its own
    // and not as the engine's lock.
    const CliRun r = kalvixProcess({"--data-dir", data.dir().string(), "tables"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find(kDatabaseInUseMessage), std::string::npos) << r.err;
  }
  {
    SCOPED_TRACE("read-only");
    test::TestDataFolder data;
    data.closeModule();
    // Root writes through any permission: only a read-only mount refuses it.
    if (getuid() == 0) {
      // Binds the folder onto itself and then remounts that binding read-only, so that only this
      // folder is affected. Where mounting is not permitted the test is skipped at this point,
      // after the earlier blocks have run.
      const std::string mount = "mount --bind '" + data.dir().string() + "' '" + data.dir().string() +
                                "' && mount -o remount,bind,ro '" + data.dir().string() + "'";
      if (std::system(mount.c_str()) != 0) GTEST_SKIP() << "cannot mount read-only here";
    } else {
      // Replaces the whole permission set, which removes the owner's right to write.
      fs::permissions(data.folder().database(), fs::perms::owner_read | fs::perms::group_read);
    }
    const CliRun r = kalvix({"--data-dir", data.dir().string(), "tables"});
    // Unmounted before the checks, so that a failed one cannot leave the mount in place.
    if (getuid() == 0) std::system(("umount '" + data.dir().string() + "'").c_str());
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find(kDatabaseReadOnlyMessage), std::string::npos) << r.err;
  }
}

// --force rebuilds the database only while nobody uses it: a job of this
// process or another process holding it gets a refusal and keeps every
// row; a file that is not a database at all is replaced.
TEST(DbCommands, InitForceReplacesTheDatabaseOnlyWhenNobodyHoldsIt) {
  // ThisProcess and AnotherProcess are prepared alike, with the test's session left open. They
  // differ only in where the command runs.
  enum class Holder { Nobody, ThisProcess, AnotherProcess, NotADatabase };
  struct Case {
    const char* name;
    Holder holder;
    bool replaced;
  };
  const Case cases[] = {
      {"nobody", Holder::Nobody, true},
      {"a job of this process", Holder::ThisProcess, false},
      {"another process", Holder::AnotherProcess, false},
      {"a file that is not a database", Holder::NotADatabase, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TestDataFolder data;
    const std::string dir = data.dir().string();
    // KEPT marks the old database: if it is still listed at the end, the file was not replaced.
    data.session().execute("create table KEPT (A integer)");
    // The file can be overwritten with plain text only after the session is closed, so this must
    // come before the next step.
    if (c.holder == Holder::Nobody || c.holder == Holder::NotADatabase) data.closeModule();
    if (c.holder == Holder::NotADatabase)
      std::ofstream(data.folder().database(), std::ios::binary | std::ios::trunc) << "isto não é um banco";
    // The test's own attachment is the holder: a job to a run in this
    // process, the engine's lock to a run in another one.
    const std::vector<std::string> args{"--data-dir", dir, "db", "init", "--force", "--no-catalogue"};
    const CliRun r = c.holder == Holder::AnotherProcess ? kalvixProcess(args) : kalvix(args);
    if (c.replaced) {
      EXPECT_EQ(r.code, 0) << r.err;
    } else {
      EXPECT_EQ(r.code, 1);
      EXPECT_NE(r.err.find(kDatabaseHeldMessage), std::string::npos) << r.err;
    }
    // In the refused cases the session is still open, and it has to go before the last command can
    // look inside the database.
    data.closeModule();
    // Neither a rebuild nor a refusal may leave the ".new" file behind.
    EXPECT_FALSE(fs::exists(data.folder().database().string() + ".new"));
    // A replaced database no longer has the table, so nothing is printed. A kept one gives
    // "KEPT|1", for its single column.
    EXPECT_EQ(kalvix({"--data-dir", dir, "tables", "KEPT"}).out, c.replaced ? "" : "KEPT|1\n");
  }
}

}  // namespace
}  // namespace kalvix
