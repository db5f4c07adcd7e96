// kalvix-nfegen DIR [--count N] [--items M] [--seed S] [--subfolders K]
// Writes a folder of generated NF-e XML files and prints what it wrote.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "bench/nfe/NfeGenerator.h"

namespace {
constexpr const char* kUsage = "uso: kalvix-nfegen PASTA [--count N] [--items M] [--seed S] [--subfolders K]\n";
}

int main(int argc, char** argv) {
  if (argc >= 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
    std::printf("%s", kUsage);
    return 0;
  }
  // An option where the folder belongs is a mistake, never a folder name.
  if (argc < 2 || argv[1][0] == '-') {
    std::fprintf(stderr, "%s", kUsage);
    return 2;
  }
  kalvix::bench::NfeGeneratorOptions options;
  if ((argc - 2) % 2 != 0) {
    std::fprintf(stderr, "falta o valor de %s\n%s", argv[argc - 1], kUsage);
    return 2;
  }
  for (int i = 2; i + 1 < argc; i += 2) {
    const int value = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--count")) options.documents = value;
    else if (!std::strcmp(argv[i], "--items")) options.averageItems = value;
    else if (!std::strcmp(argv[i], "--seed")) options.seed = static_cast<std::uint32_t>(value);
    else if (!std::strcmp(argv[i], "--subfolders")) options.subfolders = value;
    else {
      std::fprintf(stderr, "opção desconhecida: %s\n", argv[i]);
      return 2;
    }
  }
  try {
    const auto s = kalvix::bench::generateNfeFolder(argv[1], options);
    std::printf("%lld arquivos (%lld bytes): %lld NF-e com %lld itens, %lld lotes, %lld cancelamentos, "
                "%lld CC-e, %lld inutilizações, %lld malformados\n",
                (long long)s.files, (long long)s.bytes, (long long)s.documents, (long long)s.items, (long long)s.lots,
                (long long)s.cancellations, (long long)s.corrections, (long long)s.voided, (long long)s.malformed);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
