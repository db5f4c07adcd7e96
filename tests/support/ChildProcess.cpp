/*
 * Starts the program with fork and execv, collects its output through a pipe and acts once when
 * the awaited text appears. The parent then reads until the output ends, a SIGKILL is sent or the
 * deadline passes, and finally reaps the child to learn how it ended.
 */
#include "tests/support/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

namespace kalvix::test {

ChildRun runKalvixProcess(const std::vector<std::string>& args, const ChildOptions& options) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipeFds[1], 1);
    if (options.withErrors) {
      dup2(pipeFds[1], 2);
    } else {
      const int devnull = ::open("/dev/null", O_WRONLY);
      dup2(devnull, 2);
    }
    close(pipeFds[0]);
    for (const auto& [name, value] : options.environment) setenv(name.c_str(), value.c_str(), 1);
    std::vector<const char*> argv{"kalvix"};
    for (const auto& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    execv(KALVIX_BINARY, const_cast<char* const*>(argv.data()));
    // Reached just when execv fails; _exit skips the exit handlers and stream buffers copied from
    // the test process.
    _exit(127);
  }
  // While the parent held this end open, read would never report the end of the output.
  close(pipeFds[1]);
  ChildRun run;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
  char buffer[4096];
  for (;;) {
    pollfd p{pipeFds[0], POLLIN, 0};
    // The one-second limit lets the deadline be checked even when the child prints nothing.
    if (poll(&p, 1, 1000) > 0) {
      const ssize_t got = read(pipeFds[0], buffer, sizeof buffer);
      if (got <= 0) break;
      run.out.append(buffer, static_cast<std::size_t>(got));
      // Searching all the output so far finds a text split between two reads.
      if (!run.signalled && !options.at.empty() && run.out.find(options.at) != std::string::npos) {
        if (options.whenSeen) {
          run.signalled = true;
          options.whenSeen();
          continue;
        }
        kill(pid, options.signal);
        run.signalled = true;
        if (options.signal == SIGKILL) break;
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

}  // namespace kalvix::test
