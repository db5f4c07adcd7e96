#pragma once
// Runs the command line in-process, as a user would from a terminal, and
// keeps what it printed.

#include <string>
#include <vector>

namespace kalvix::test {

struct CliRun {
  int code;
  std::string out, err;
};

// `args` without the program name; `input` is what the user types.
CliRun runKalvix(const std::vector<std::string>& args, const std::string& input = {});

}  // namespace kalvix::test
