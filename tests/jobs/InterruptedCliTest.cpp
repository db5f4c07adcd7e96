// Ctrl+C on a running `kalvix import`: the program stops the import, prints
// the stop as the last row, exits with 130, and the database keeps only the
// import that finished before.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "bench/sped/generator/SpedGenerator.h"
#include "core/common/Error.h"
#include "tests/support/TestDataFolder.h"

namespace kalvix {
namespace {
namespace fs = std::filesystem;

struct ChildRun {
  bool interrupted = false;  // SIGINT was sent at `interruptAt`
  bool exited = false;
  int exitCode = -1;
  int signal = 0;  // the signal that ended it, if one did
  std::string out;
};

// Runs the program in a process of its own and sends it SIGINT as soon as
// `interruptAt` appears on its standard output (a pipe: not a terminal).
ChildRun runInterrupted(const std::vector<std::string>& args, const std::string& interruptAt) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipeFds[1], 1);
    dup2(pipeFds[1], 2);
    close(pipeFds[0]);
    std::vector<const char*> argv{"kalvix"};
    for (const auto& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    execv(KALVIX_BINARY, const_cast<char* const*>(argv.data()));
    _exit(127);
  }
  close(pipeFds[1]);
  ChildRun run;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
  char buffer[4096];
  for (;;) {
    pollfd p{pipeFds[0], POLLIN, 0};
    if (poll(&p, 1, 1000) > 0) {
      const ssize_t got = read(pipeFds[0], buffer, sizeof buffer);
      if (got <= 0) break;
      run.out.append(buffer, static_cast<std::size_t>(got));
      if (!run.interrupted && run.out.find(interruptAt) != std::string::npos) {
        kill(pid, SIGINT);
        run.interrupted = true;
      }
    }
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      break;
    }
  }
  close(pipeFds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  run.exited = WIFEXITED(status);
  if (run.exited) run.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  return run;
}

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

  const auto first = runInterrupted({"--data-dir", dir, "import", "efd", (root / "small.txt").string()}, "\x01");
  ASSERT_EQ(first.exitCode, 0) << first.out;

  // Interrupted once a table of the big file is in and the others are loading.
  const auto stopped = runInterrupted({"--data-dir", dir, "import", "efd", (root / "big.txt").string()},
                                      "EFD C100 Importado");
  ASSERT_TRUE(stopped.interrupted) << "the import ended before it could be interrupted:\n" << stopped.out;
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

  const auto next = runInterrupted({"--data-dir", dir, "import", "efd", (root / "small.txt").string()}, "\x01");
  EXPECT_EQ(next.exitCode, 0) << next.out;
}

}  // namespace
}  // namespace kalvix
