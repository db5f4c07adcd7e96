// bench_cte WORKDIR [CTE_COUNT] [SINTEGRA_INVOICES]: imports a generated
// CT-e folder and a generated SINTEGRA file into a fresh data folder under
// WORKDIR and prints the rates. Figures are noisy on shared machines.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>

#include "bench/cte/CteSamples.h"
#include "core/common/ImportEvents.h"
#include "core/common/MessageSink.h"
#include "core/app/DataModule.h"
#include "core/import/sintegra/SintegraImport.h"
#include "core/import/xml/cte/CteImport.h"
#include "core/shell/Installation.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  // Help that was asked for goes to standard output with code 0; wrong usage goes to standard
  // error with code 2, apart from the 1 of a failed run.
  if (argc >= 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
    std::printf("uso: bench_cte PASTA_DE_TRABALHO [CTE] [NOTAS_SINTEGRA]\n");
    return 0;
  }
  // An option where the folder belongs is a mistake, never a folder name.
  if (argc < 2 || argv[1][0] == '-') {
    std::fprintf(stderr, "uso: bench_cte PASTA_DE_TRABALHO [CTE] [NOTAS_SINTEGRA]\n");
    return 2;
  }
  const fs::path work = argv[1];
  // Text that is not a number becomes 0 through atoi, and the generator loops then write no
  // documents or invoices.
  const int ctes = argc > 2 ? std::atoi(argv[2]) : 5000;
  const int invoices = argc > 3 ? std::atoi(argv[3]) : 20000;
  try {
    const kalvix::DataFolder folder(work / "DB");
    kalvix::InstallOptions install;
    // Has to be set before prepareDataFolder receives the options. The printed rates hold for this
    // setting only.
    install.forcedWrites = false;
    kalvix::prepareDataFolder(folder, install);
    kalvix::RecordingMessages messages;
    auto module = kalvix::DataModule::open(folder, messages);
    kalvix::DiscardingSink observer;

    kalvix::samples::CteFolderOptions options;
    options.documents = ctes;
    const auto contents = kalvix::samples::writeCteFolder(work / "cte", options);
    // The clock starts once the folder is written, so generating the samples is not part of the
    // rate.
    auto started = std::chrono::steady_clock::now();
    const auto cte = kalvix::importCte(*module, work / "cte", observer);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // The rate counts every file written, not only documents: 5000 CT-e bring 500 cancellations
    // and 200 truncated files, so 5700.
    std::printf("CT-e: %d arquivos, %lld cabecalhos, %lld chaves em %.2f s (%.0f arquivos/s) %s\n",
                contents.files, static_cast<long long>(cte.rowsOf("CTE_CABECALHO")),
                static_cast<long long>(cte.rowsOf("CTE_CHAVES_NF")), seconds, contents.files / seconds,
                cte.verdict.c_str());

    kalvix::samples::SintegraFileOptions sintegra;
    sintegra.invoices = invoices;
    // The other records grow with the invoices, and the + 1 keeps at least one of each for small
    // counts. 20000 invoices give 2001 days, 5001 products and 4001 transports, 124010 lines in
    // all.
    sintegra.days = invoices / 10 + 1;
    sintegra.products = invoices / 4 + 1;
    sintegra.transports = invoices / 5 + 1;
    const fs::path file = work / "sintegra.txt";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the import opens it.
    std::ofstream(file, std::ios::binary) << kalvix::samples::sintegraFile(sintegra);
    started = std::chrono::steady_clock::now();
    // Runs on the same open module as the CT-e import, so the database already holds those rows.
    const auto loaded = kalvix::importSintegra(*module, file, observer);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("SINTEGRA: %lld linhas em %.2f s (%.0f linhas/s) %s\n",
                static_cast<long long>(loaded.totalRows()), seconds, loaded.totalRows() / seconds,
                loaded.verdict.c_str());
    // Both imports run and print their line before either verdict decides the exit code; only an
    // exception skips the second.
    return cte.succeeded() && loaded.succeeded() ? 0 : 1;
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
}
