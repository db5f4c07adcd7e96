#include <iostream>

#include "cli/CliContext.h"

int main(int argc, char** argv) {
  return kalvix::cli::run(argc, argv, std::cout, std::cerr, std::cin);
}
