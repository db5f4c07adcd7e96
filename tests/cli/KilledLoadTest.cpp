/*
 * Runs two loads into one table as child processes, lets the first finish and kills the second
 * with SIGKILL. The test then reopens the database and expects just the two rows of the first
 * load. The module is closed before the first fork, so that the child can open the database.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "tests/support/TestDataFolder.h"

namespace kalvix {
namespace {

// A load killed half-way must leave a database that opens, keeps every row
// committed before, and shows none of the killed load's rows.
TEST(KilledLoad, DatabaseOpensWithEveryCommittedRow) {
  test::TestDataFolder data;
  data.session().execute("create table KILL_T (A integer, B varchar(40), C numeric(18,2))");
  const auto small = data.writeFile("small.txt", "1|um|1.00\r\n2|dois|2.00\r\n");
  {
    std::ofstream big(data.dir() / "big.txt", std::ios::binary);
    for (int i = 0; i < 400000; ++i) big << i << "|texto de carga " << i << "|" << i << ".50\r\n";
  }
  data.closeModule();

  const std::string dir = data.dir().string();
  const auto load = [&](const std::string& file) {
    const pid_t pid = fork();
    if (pid == 0) {
      const int devnull = ::open("/dev/null", O_WRONLY);
      dup2(devnull, 1);
      dup2(devnull, 2);
      execl(KALVIX_BINARY, "kalvix", "--data-dir", dir.c_str(), "load", "KILL_T", file.c_str(),
            static_cast<char*>(nullptr));
      // Reached only when execl fails. _exit ends the child without running the test's own
      // cleanup, and 127 fails the check on the first load.
      _exit(127);
    }
    return pid;
  };

  int status = 0;
  waitpid(load(small.string()), &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  const pid_t killed = load((data.dir() / "big.txt").string());
  // Has to fall inside the load of 400000 rows; the WIFSIGNALED check catches a kill that came too
  // late.
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  kill(killed, SIGKILL);
  waitpid(killed, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the load finished before it could be killed";

  EXPECT_EQ(data.session().scalar("select count(*) from KILL_T"), "2");
  // 1.00 + 2.00: the sum shows that the rows kept their values, which the count alone would not.
  EXPECT_EQ(data.session().scalar("select sum(C) from KILL_T"), "3.00");
}

}  // namespace
}  // namespace kalvix
