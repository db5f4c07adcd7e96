/*
 * Hands the arguments, the standard streams and an interrupt's stop token to run().
 */
#include <iostream>

#include "cli/CliContext.h"
#include "cli/InterruptStop.h"

int main(int argc, char** argv) {
  kalvix::cli::InterruptStop interrupt;
  return kalvix::cli::run(argc, argv, std::cout, std::cerr, std::cin, interrupt.token());
}
