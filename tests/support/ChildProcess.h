#pragma once
// Runs the real `kalvix` program in a process of its own and signals it at
// a chosen point of its output: a kill (SIGKILL) as a power cut would, or
// Ctrl+C (SIGINT) as a user would.

#include <csignal>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kalvix::test {

struct ChildRun {
  bool signalled = false;  // the signal was sent (or whenSeen run) at `at`; false: it ended on its own
  bool exited = false;     // it ended with an exit code (not by a signal)
  int exitCode = -1;
  int signal = 0;          // the signal that ended it, if one did
  std::string out;         // what it printed on the pipe
};

struct ChildOptions {
  std::string at;            // sends `signal` once this text appears; empty: never
  int signal = SIGINT;       // after SIGKILL nothing more is read
  bool withErrors = true;    // standard error on the pipe too; else discarded
  // Run once `at` appears, instead of sending the signal (something done to
  // the program's surroundings, a server stopped under it); the program
  // goes on and is read to its end.
  std::function<void()> whenSeen;
  // Variables set in the child's environment only (FIREBIRD=...).
  std::vector<std::pair<std::string, std::string>> environment;
};

// `args` without the program name. Gives up (SIGKILL) after three minutes.
ChildRun runKalvixProcess(const std::vector<std::string>& args, const ChildOptions& options = {});

}  // namespace kalvix::test
