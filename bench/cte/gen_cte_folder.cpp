// gen_cte_folder DIR [COUNT] [NFE_PER_CTE]: writes a folder of sample CT-e
// files with cancellation events and some truncated files.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/cte/CteSamples.h"

int main(int argc, char** argv) {
  if (argc >= 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
    std::printf("uso: gen_cte_folder PASTA [QUANTIDADE] [NFE_POR_CTE]\n");
    return 0;
  }
  // An option where the path belongs is a mistake, never a file name.
  if (argc < 2 || argv[1][0] == '-') {
    std::fprintf(stderr, "uso: gen_cte_folder PASTA [QUANTIDADE] [NFE_POR_CTE]\n");
    return 2;
  }
  kalvix::samples::CteFolderOptions options;
  if (argc > 2) options.documents = std::atoi(argv[2]);
  if (argc > 3) options.nfePerCte = std::atoi(argv[3]);
  const auto contents = kalvix::samples::writeCteFolder(argv[1], options);
  std::printf("%d arquivos: %zu CT-e, %zu cancelamentos, %d truncados\n", contents.files,
              contents.keys.size(), contents.cancelledKeys.size(), contents.malformed);
  return 0;
}
