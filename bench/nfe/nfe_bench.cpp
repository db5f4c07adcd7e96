// kalvix-nfe-bench [--count N] [--items M] [--block-size B] [--keep DIR]
// Generates a folder of NF-e, imports it end to end into a fresh data
// folder and prints throughput, where the time went and peak memory.

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <unistd.h>

#include "bench/nfe/NfeGenerator.h"
#include "core/common/Error.h"
#include "core/common/ImportEvents.h"
#include "core/common/MessageSink.h"
#include "core/app/DataModule.h"
#include "core/import/xml/common/FileBytes.h"
#include "core/import/xml/common/FolderScan.h"
#include "core/import/xml/nfe/NfeImport.h"
#include "core/shell/Installation.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {
// steady_clock does not jump when the system time is adjusted, so differences stay valid through a
// long run.
double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Reads every XML file of the folder once, as the import does, and nothing else.
double readAll(const fs::path& root, std::int64_t& bytes) {
  // The clock covers walking the folders and listing their files as well as the reads.
  const auto start = Clock::now();
  std::vector<std::string> unreadable;
  // The root goes in first, ahead of the folders Busca returns, so files lying directly in it are
  // read too.
  std::vector<fs::path> folders{root};
  for (auto& f : kalvix::xml::Busca(root, unreadable)) folders.push_back(f);
  // One string serves every file, so memory grown for a large one can be used again.
  std::string text;
  for (const auto& folder : folders)
    for (const auto& file : kalvix::xml::xmlFilesOf(folder, unreadable)) {
      kalvix::xml::readWholeFile(file, text);
      bytes += static_cast<std::int64_t>(text.size());
    }
  return since(start);
}
}  // namespace

// Exits with 2 for wrong arguments, 1 when the import ends as Failed or an exception arrives, and
// 0 otherwise.
int main(int argc, char** argv) {
  // No switch here changes the other generator options, so the seed, the subfolders and the
  // percentages keep the defaults of the struct.
  kalvix::bench::NfeGeneratorOptions gen;
  gen.documents = 20000;
  gen.averageItems = 10;
  // Stays text because the import option takes it that way; the size printed later is the number
  // the import reports back.
  std::string blockSize = "10000";
  std::string keep;
  const char* usage = "uso: kalvix-nfe-bench [--count N] [--items M] [--block-size B] [--keep PASTA]\n";
  if (argc == 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
    std::printf("%s", usage);
    return 0;
  }
  // Arguments are taken in pairs. With "--count 500 --keep", i = 1 sets the count, then i = 3
  // finds no argument 4 and ends with "falta o valor de --keep".
  for (int i = 1; i < argc; i += 2) {
    const bool known = !std::strcmp(argv[i], "--count") || !std::strcmp(argv[i], "--items") ||
                       !std::strcmp(argv[i], "--block-size") || !std::strcmp(argv[i], "--keep");
    if (!known || i + 1 >= argc) {
      std::fprintf(stderr, "%s: %s\n%s", known ? "falta o valor de" : "opção desconhecida", argv[i], usage);
      return 2;
    }
    if (!std::strcmp(argv[i], "--count")) gen.documents = std::atoi(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--items")) gen.averageItems = std::atoi(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--block-size")) blockSize = argv[i + 1];
    else keep = argv[i + 1];
  }
  // The work folder is emptied first: a kept folder must be one this
  // benchmark made (or a new one), never someone's folder of files.
  if (!keep.empty() && fs::exists(keep) && !fs::is_empty(keep) &&
      !(fs::exists(fs::path(keep) / "xml") && fs::exists(fs::path(keep) / "DB"))) {
    // A missing or empty folder passes the test above. One with content needs both xml and DB in
    // it, and nothing has been deleted yet at this point.
    std::fprintf(stderr, "a pasta %s já existe e não é de um teste anterior: escolha outra para --keep\n",
                 keep.c_str());
    return 2;
  }
  // The process id keeps the temporary folders of simultaneous runs apart.
  const fs::path root = keep.empty() ? fs::temp_directory_path() / ("kalvix-nfe-bench-" + std::to_string(getpid()))
                                     : fs::path(keep);
  try {
    fs::remove_all(root);
    const fs::path input = root / "xml";
    auto t = Clock::now();
    const auto stats = kalvix::bench::generateNfeFolder(input, gen);
    // Megabytes of files are 10^6 bytes here, while the memory peak below is divided by 1024.
    std::printf("gerado: %lld arquivos, %.1f MB, %lld NF-e, %lld itens em %.2f s\n", (long long)stats.files,
                stats.bytes / 1e6, (long long)stats.documents, (long long)stats.items, since(t));

    // The database is built and opened before the import starts, so neither counts in its times.
    kalvix::DataFolder folder(root / "DB");
    kalvix::prepareDataFolder(folder);
    kalvix::RecordingMessages messages;
    auto module = kalvix::DataModule::open(folder, messages);

    std::int64_t bytes = 0;
    const double readAlone = readAll(input, bytes);  // also warms the page cache like a second run would

    kalvix::DiscardingSink observer;
    kalvix::nfe::NfeImportOptions options;
    options.blockSize = blockSize;
    // CPU time is taken as a difference around the import, which leaves out generation,
    // preparation and readAll.
    struct rusage before {};
    getrusage(RUSAGE_SELF, &before);
    const auto r = kalvix::nfe::importNfe(*module, input, observer, options);
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    // Adds user and system time, with microseconds as fractions: 2 s and 500000 µs give 2.5.
    auto cpu = [](const struct rusage& u) {
      return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
    };
    const double cpuSeconds = cpu(usage) - cpu(before);

    // This is the time measured by the import itself, and the divisor of the rates and percentages
    // below.
    const double total = r.times.total;
    std::printf("importação: %s\n", r.verdict.c_str());
    std::printf("  %lld arquivos, %d blocos de %d; %lld NF-e e %lld itens gravados em %.2f s\n",
                (long long)r.files, r.blocks, r.blockSize, (long long)r.rowsOf("NFE_CABECALHO"), (long long)r.rowsOf("NFE_PRODUTOS"),
                total);
    std::printf("  %.0f NF-e/s, %.0f itens/s, %.0f arquivos/s\n", static_cast<double>(r.rowsOf("NFE_CABECALHO")) / total, static_cast<double>(r.rowsOf("NFE_PRODUTOS")) / total,
                r.files / total);
    std::printf("  tempo: varredura/classificação %.2f s (%.0f%%, leitura dos arquivos %.2f s), conversão XML %.2f s "
                "(%.0f%%), carga %.2f s (%.0f%%), passos finais %.2f s (%.0f%%)\n",
                r.times.scan, 100 * r.times.scan / total, r.times.read, r.times.convert,
                100 * r.times.convert / total, r.times.load, 100 * r.times.load / total, r.times.final,
                100 * r.times.final / total);
    // Divides by the read time taken within the import, not by readAlone, which is printed for
    // comparison. A total of 30 s with 2 s of reading and 18 s of loading gives 1.50.
    std::printf("  razão ponta a ponta / (leitura dos arquivos + carga das linhas): %.2f (leitura avulsa %.2f s)\n",
                total / (r.times.read + r.times.load), readAlone);
    std::printf("  canceladas %lld, inutilizações %d, CC-e %d, não importados %lld, duplicadas %lld\n",
                (long long)r.cancellations, r.voided, r.corrections, (long long)r.notImported,
                (long long)r.duplicates);
    // CPU time adds up over all threads, so 40 s of it in 10 s elapsed shows as 400%.
    std::printf("  tempo de CPU do processo: %.2f s (%.0f%% do tempo decorrido; %.0f NF-e por segundo de CPU)\n",
                cpuSeconds, 100 * cpuSeconds / total, static_cast<double>(r.rowsOf("NFE_CABECALHO")) / cpuSeconds);
    // Linux gives ru_maxrss in kilobytes. It is the peak since the process began, so generating
    // the files counts too.
    std::printf("  pico de memória: %.1f MB\n", usage.ru_maxrss / 1024.0);
    // The module goes before the folder is removed, so that its database is not open while its
    // files are deleted.
    module.reset();
    if (keep.empty()) fs::remove_all(root);
    return r.status == kalvix::OutcomeStatus::Failed ? 1 : 0;
  } catch (const kalvix::KalvixError& e) {
    std::fprintf(stderr, "%s\n", kalvix::describe(e).c_str());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
