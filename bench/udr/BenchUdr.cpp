// Staging-reader benchmark: the same staging file (made by
// kalvix-bench-load generate, EFD C170 rows) loaded into EFD_C170 row by
// row and through the engine-side staging reader, side by side in one run.
// Every load runs in a process of its own (the engine lives in the
// process) on a fresh copy of one prepared data folder, the contenders
// interleaved run after run so that a busy machine weighs on both alike.
//
//   kalvix-bench-udr WORK FILE [RUNS]
//
// Index modes: "sem índices" (the table's indexes dropped), "índices
// vivos" (kept live during the load) and "índices adiados" (switched off
// and rebuilt once, as imports load big files). Prints each run, then per
// mode the median rows/s and peak memory of both paths, their ratio and
// the way the loader's automatic choice takes; then small files (1, 500
// and 5,000 lines) loaded many times, the per-file cost of each path.
//
//   kalvix-bench-udr load DIR FILE rows|reader|auto none|live|deferred   (one load; internal)
//   kalvix-bench-udr small DIR FILE rows|reader none|live COUNT          (COUNT loads; internal)

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "core/app/DataModule.h"
#include "core/common/Error.h"
#include "core/common/MessageSink.h"
#include "core/db/BulkLoader.h"
#include "core/db/Session.h"
#include "core/shell/Installation.h"

using namespace kalvix;
namespace fs = std::filesystem;

namespace {

constexpr const char* kTable = "EFD_C170";

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

LoadMethod methodOf(const std::string& name) {
  if (name == "auto") return LoadMethod::Automatic;
  return name == "reader" ? LoadMethod::StagingReader : LoadMethod::RowInserts;
}

void dropIndexes(Session& session) {
  const QueryResult names = session.query(
      "select trim(rdb$index_name) from rdb$indices where rdb$relation_name = 'EFD_C170' "
      "and coalesce(rdb$system_flag, 0) = 0");
  for (const auto& row : names.rows) session.execute("drop index " + *row[0]);
}

// One load, timed from the call to its return (index rebuild included).
// Prints "rows seconds way" (way: 1 the staging reader, 0 row by row).
int loadOnce(const fs::path& dir, const fs::path& file, const std::string& method, const std::string& indexes) {
  RecordingMessages messages;
  auto module = DataModule::open(DataFolder(dir), messages);
  Session& session = module->session();
  if (indexes == "none") dropIndexes(session);
  LoadOptions options;
  options.method = methodOf(method);
  options.deferIndexesFromRows = indexes == "deferred" ? LoadOptions{}.deferIndexesFromRows : 0;
  const auto start = std::chrono::steady_clock::now();
  const LoadResult result = BulkLoader(session).loadFile(file, kTable, options);
  const double seconds = secondsSince(start);
  if (options.method != LoadMethod::Automatic && result.method != options.method) {
    std::cerr << "a carga não seguiu o caminho pedido (" << method << ")\n";
    return 1;
  }
  std::printf("%lld %.3f %d\n", static_cast<long long>(result.rows), seconds,
              result.method == LoadMethod::StagingReader ? 1 : 0);
  return 0;
}

// COUNT loads of the same small file, as an import loads its many small
// tables: the per-file cost of each path.
int smallLoads(const fs::path& dir, const fs::path& file, const std::string& method, const std::string& indexes,
               int count) {
  RecordingMessages messages;
  auto module = DataModule::open(DataFolder(dir), messages);
  if (indexes == "none") dropIndexes(module->session());
  LoadOptions options;
  options.method = methodOf(method);
  long long rows = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < count; ++i) rows += BulkLoader(module->session()).loadFile(file, kTable, options).rows;
  std::printf("%lld %.3f 0\n", rows, secondsSince(start));
  return 0;
}

struct Sample {
  long long rows = 0;
  double seconds = 0;
  int throughReader = 0;
  long peakKb = 0;
};

// Runs this program with `args` in a child process on a fresh copy of the
// prepared folder; reads its "rows seconds" line and its peak memory.
Sample child(const fs::path& prepared, const fs::path& work, const fs::path& file,
             const std::vector<std::string>& args) {
  std::error_code ec;
  fs::remove_all(work, ec);
  fs::create_directories(work.parent_path());
  fs::copy(prepared, work, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  const fs::path staged = work / "EFD" / file.filename();
  fs::create_hard_link(file, staged, ec);
  if (ec) fs::copy_file(file, staged);
  const fs::path out = work.parent_path() / "child.out";
  std::fflush(stdout);  // or the child writes the parent's pending lines again
  const pid_t pid = fork();
  if (pid == 0) {
    std::freopen(out.c_str(), "w", stdout);
    std::vector<std::string> all = {"kalvix-bench-udr"};
    all.insert(all.end(), args.begin(), args.end());
    for (auto& a : all)
      if (a == "@DIR")
        a = work.string();
      else if (a == "@FILE")
        a = staged.string();
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv("/proc/self/exe", argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  Sample sample;
  sample.peakKb = usage.ru_maxrss;
  std::ifstream in(out);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !(in >> sample.rows >> sample.seconds >> sample.throughReader))
    throw KalvixError(ErrorKind::Database, "uma carga do benchmark falhou (" + args[0] + " " + args[3] + ")");
  return sample;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

int compare(const fs::path& work, const fs::path& file, int runs) {
  const fs::path prepared = work / "prepared" / "DB";
  prepareDataFolder(DataFolder(prepared));
  const fs::path folder = work / "run" / "DB";

  const std::vector<std::pair<std::string, std::string>> modes = {
      {"none", "sem índices"}, {"live", "índices vivos"}, {"deferred", "índices adiados"}};
  const std::vector<std::string> methods = {"rows", "reader"};
  std::map<std::string, std::vector<double>> rate, memory;
  std::printf("%-6s %-16s %-8s %10s %10s %12s %10s\n", "rodada", "índices", "caminho", "linhas", "segundos", "linhas/s",
              "pico (MB)");
  for (int run = 1; run <= runs; ++run) {
    for (const auto& [mode, caption] : modes) {
      // Alternating which path goes first: neither always finds the
      // machine warmer.
      std::vector<std::string> order = methods;
      if (run % 2 == 0) std::reverse(order.begin(), order.end());
      for (const auto& method : order) {
        const Sample s = child(prepared, folder, file, {"load", "@DIR", "@FILE", method, mode});
        const double perSecond = s.rows / s.seconds;
        rate[mode + method].push_back(perSecond);
        memory[mode + method].push_back(s.peakKb / 1024.0);
        std::printf("%-6d %-17s %-8s %10lld %10.2f %12.0f %10.0f\n", run, caption.c_str(), method.c_str(), s.rows,
                    s.seconds, perSecond, s.peakKb / 1024.0);
        std::fflush(stdout);
      }
    }
  }
  std::printf("\nmedianas de %d rodadas\n", runs);
  std::printf("%-17s %14s %14s %8s %14s %14s   %s\n", "índices", "linha a linha", "leitor", "razão", "pico linhas",
              "pico leitor", "automático");
  for (const auto& [mode, caption] : modes) {
    const double rows = median(rate[mode + "rows"]), reader = median(rate[mode + "reader"]);
    // The way the loader takes by itself in this mode (one more load).
    const Sample automatic = child(prepared, folder, file, {"load", "@DIR", "@FILE", "auto", mode});
    std::printf("%-18s %12.0f/s %12.0f/s %7.2fx %11.0f MB %11.0f MB   %s\n", caption.c_str(), rows, reader,
                reader / rows, median(memory[mode + "rows"]), median(memory[mode + "reader"]),
                automatic.throughReader ? "leitor" : "linha a linha");
  }
  std::printf("(o leitor é a escolha automática onde ganha por 1,25x ou mais)\n");

  // Small files, each loaded many times in one process: the cost of a file.
  std::printf("\narquivos pequenos, ms por arquivo, medianas\n");
  std::printf("%-8s %-17s %14s %10s %8s\n", "linhas", "índices", "linha a linha", "leitor", "razão");
  for (const int lines : {1, 500, 5000}) {
    const int loads = std::min(200, 100000 / lines);
    const fs::path small = work / ("EFD_C170_" + std::to_string(lines) + ".efd");
    {
      std::ifstream in(file, std::ios::binary);
      std::ofstream out(small, std::ios::binary);
      std::string line;
      for (int i = 0; i < lines && std::getline(in, line); ++i) out << line << '\n';
    }
    for (const char* mode : {"none", "live"}) {
      std::map<std::string, std::vector<double>> perFile;
      for (int run = 1; run <= runs; ++run)
        for (const auto& method : methods) {
          const Sample s =
              child(prepared, folder, small, {"small", "@DIR", "@FILE", method, mode, std::to_string(loads)});
          perFile[method].push_back(s.seconds / loads * 1000);
        }
      const double rows = median(perFile["rows"]), reader = median(perFile["reader"]);
      std::printf("%-8d %-18s %13.2f %10.2f %7.2fx\n", lines,
                  std::string(mode) == "none" ? "sem índices" : "índices vivos", rows, reader, rows / reader);
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    if (args.size() == 5 && args[0] == "load") return loadOnce(args[1], args[2], args[3], args[4]);
    if (args.size() == 6 && args[0] == "small")
      return smallLoads(args[1], args[2], args[3], args[4], std::stoi(args[5]));
    if (args.size() == 2 || args.size() == 3)
      return compare(args[0], args[1], args.size() == 3 ? std::stoi(args[2]) : 5);
  } catch (const KalvixError& e) {
    std::cerr << describe(e) << "\n";
    return 1;
  }
  std::cerr << "uso: kalvix-bench-udr WORK FILE [RODADAS]\n";
  return 2;
}
