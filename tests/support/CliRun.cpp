/*
 * Builds a C-style argument list with the program name first and feeds cli::run string streams in
 * place of the terminal's.
 */
#include "tests/support/CliRun.h"

#include <sstream>

#include "cli/CliContext.h"

namespace kalvix::test {

CliRun runKalvix(const std::vector<std::string>& args, const std::string& input) {
  std::vector<const char*> argv{"kalvix"};
  for (const auto& a : args) argv.push_back(a.c_str());
  std::ostringstream out, err;
  std::istringstream in(input);
  const int code = cli::run(static_cast<int>(argv.size()), argv.data(), out, err, in);
  return {code, out.str(), err.str()};
}

}  // namespace kalvix::test
