// Stop-latency benchmark: a 1,000,000-row staging file (made by
// kalvix-bench-load generate) is loaded into EFD_C170 the way an import
// loads it (on a worker thread, with the job's stop token in the load
// options and Session::interrupt on a stop callback for the statement the
// engine runs), and the stop is requested at several points of the load.
// Each point starts from a fresh copy of one prepared data folder.
//
//   kalvix-bench-stop WORK FILE [FRACTION...]
//
// FRACTIONs are points of a first, unstopped load's duration (default
// 0.05 0.25 0.5 0.75 0.9: rows streaming in, and the commit and index
// rebuild at the end). Prints, per point, the time from the request to the end of
// the job, then min/median/max over the stopped runs.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "core/app/DataModule.h"
#include "core/common/Error.h"
#include "core/common/ImportWorker.h"
#include "core/common/MessageSink.h"
#include "core/common/Stop.h"
#include "core/db/BulkLoader.h"
#include "core/db/Session.h"
#include "core/shell/Installation.h"

using namespace kalvix;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kTable = "EFD_C170";
constexpr double kTargetSeconds = 0.5;

double seconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

struct Run {
  bool stopped = false;
  std::int64_t rows = 0;          // loaded when not stopped
  double total = 0;               // start to end of the job
  double latency = 0;             // stop request to end of the job
  std::string rowsAfter;          // rows the table holds afterwards
  bool throughReader = false;     // loaded by the staging reader (when not stopped)
};

// One load in a fresh copy of `prepared`; `stopAfter` < 0: never stopped.
Run loadOnce(const fs::path& prepared, const fs::path& work, const fs::path& file, double stopAfter) {
  std::error_code ec;
  fs::remove_all(work, ec);
  fs::create_directories(work);
  fs::copy(prepared, work, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  // In the staging folder, as an import leaves it: the load takes the way
  // an import's load takes.
  const fs::path staged = work / "EFD" / file.filename();
  fs::create_hard_link(file, staged, ec);
  if (ec) fs::copy_file(file, staged);
  RecordingMessages messages;
  auto module = DataModule::open(DataFolder(work), messages);
  Session& session = module->session();

  Run run;
  Clock::time_point ended;
  const auto started = Clock::now();
  ImportWorker worker([&](std::stop_token stop) {
    std::stop_callback interrupt(stop, [&session] { session.interrupt(); });
    LoadOptions options;
    options.stop = stop;
    try {
      const LoadResult loaded = BulkLoader(session).loadFile(staged, kTable, options);
      run.rows = loaded.rows;
      run.throughReader = loaded.method == LoadMethod::StagingReader;
    } catch (const KalvixError& e) {
      if (!isStop(e)) throw;
      run.stopped = true;
    }
    ended = Clock::now();
  });
  worker.start();
  Clock::time_point requested{};
  if (stopAfter >= 0) {
    std::this_thread::sleep_until(started + std::chrono::duration_cast<Clock::duration>(
                                                std::chrono::duration<double>(stopAfter)));
    requested = Clock::now();
    worker.requestStop();
  }
  worker.join();
  if (worker.error()) std::rethrow_exception(worker.error());
  run.total = seconds(started, ended);
  if (stopAfter >= 0) run.latency = seconds(requested, ended);
  run.rowsAfter = session.scalar(std::string("select count(*) from ") + kTable).value_or("?");
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "uso: kalvix-bench-stop WORK FILE [FRACTION...]\n");
    return 2;
  }
  const fs::path work = argv[1];
  const fs::path file = argv[2];
  std::vector<double> fractions;
  for (int i = 3; i < argc; ++i) fractions.push_back(std::stod(argv[i]));
  if (fractions.empty()) fractions = {0.05, 0.25, 0.5, 0.75, 0.9};

  try {
    const fs::path prepared = work / "prepared" / "DB";
    fs::create_directories(prepared);
    prepareDataFolder(DataFolder(prepared));

    const Run full = loadOnce(prepared, work / "run" / "DB", file, -1);
    std::printf("carga completa: %lld linhas em %.2f s (%s)\n", static_cast<long long>(full.rows), full.total,
                full.throughReader ? "leitor de arquivos de carga do motor" : "linha a linha");

    std::vector<double> latencies;
    std::printf("\n%8s %10s %12s %14s %12s\n", "ponto", "pedido (s)", "latência (s)", "resultado", "linhas após");
    for (const double f : fractions) {
      const double at = f * full.total;
      const Run r = loadOnce(prepared, work / "run" / "DB", file, at);
      if (r.stopped)
        std::printf("%7.0f%% %10.2f %12.3f %14s %12s\n", 100 * f, at, r.latency, "interrompida", r.rowsAfter.c_str());
      else
        std::printf("%7.0f%% %10.2f %12s %14s %12s\n", 100 * f, at, "-", "terminou antes", r.rowsAfter.c_str());
      if (r.stopped) latencies.push_back(r.latency);
    }
    if (latencies.empty()) {
      std::printf("\nnenhuma carga foi interrompida\n");
      return 1;
    }
    std::sort(latencies.begin(), latencies.end());
    const double median = latencies.size() % 2
                              ? latencies[latencies.size() / 2]
                              : (latencies[latencies.size() / 2 - 1] + latencies[latencies.size() / 2]) / 2;
    std::printf("\nlatência da interrupção (pedido até o fim da tarefa), %zu cargas: mín %.3f s, mediana %.3f s, "
                "máx %.3f s (meta: abaixo de %.1f s: %s)\n",
                latencies.size(), latencies.front(), median, latencies.back(), kTargetSeconds,
                latencies.back() < kTargetSeconds ? "atingida" : "não atingida");
    return 0;
  } catch (const KalvixError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
