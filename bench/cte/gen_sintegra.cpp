// gen_sintegra FILE [INVOICES]: writes a sample SINTEGRA file with every
// loaded record type (WIN1252, CR LF).

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "bench/cte/CteSamples.h"

int main(int argc, char** argv) {
  if (argc >= 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
    std::printf("uso: gen_sintegra ARQUIVO [NOTAS]\n");
    return 0;
  }
  // An option where the path belongs is a mistake, never a file name.
  if (argc < 2 || argv[1][0] == '-') {
    std::fprintf(stderr, "uso: gen_sintegra ARQUIVO [NOTAS]\n");
    return 2;
  }
  kalvix::samples::SintegraFileOptions options;
  if (argc > 2) {
    options.invoices = std::atoi(argv[2]);
    options.days = options.invoices / 10 + 1;
    options.products = options.invoices / 4 + 1;
    options.transports = options.invoices / 5 + 1;
  }
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << kalvix::samples::sintegraFile(options);
  return out ? 0 : 1;
}
