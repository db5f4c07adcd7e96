// bench_parallel: what loading over several attachments gains, measured side
// by side in one run (scripts/bench-parallel.sh runs it pinned to two cores
// and unpinned):
//   sped   an EFD ICMS/IPI and an EFD-Contribuições file of --lines lines,
//          each imported end to end with 1 attachment and with --attachments
//          (default: the cores this process may use), interleaved --repeat
//          times; the per-table loads of the serial runs and, from them, the
//          speed-up 2, 4 and 8 attachments would give (biggest table first
//          on the first free attachment, no cost for sharing the engine)
//   pair   the two biggest EFD tables loaded alone and side by side
//   nfe    --documents NF-e imported with 1 attachment (no pipelining) and
//          with --attachments (block k loads while block k + 1 is scanned)
//
//   bench_parallel [--lines N] [--documents N] [--block-size B] [--repeat R]
//                  [--attachments A] [--only sped|pair|nfe] [--work DIR]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bench/nfe/NfeGenerator.h"
#include "bench/sped/generator/SpedGenerator.h"
#include "core/app/DataModule.h"
#include "core/common/Cores.h"
#include "core/common/Error.h"
#include "core/common/MessageSink.h"
#include "core/common/StatusGrid.h"
#include "core/db/LoadPool.h"
#include "core/db/StagingFolderLoad.h"
#include "core/import/sped/SpedImport.h"
#include "core/import/xml/nfe/NfeImport.h"
#include "core/shell/Installation.h"
#include "core/shell/Workspace.h"

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using kalvix::SpedLayout;

constexpr const char* kRoutedRow = "Blocos Salvos.";
constexpr const char* kLoadedMark = " Importado. ";

double seconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string list(const std::vector<double>& values) {
  std::string text;
  char buffer[32];
  for (double v : values) {
    std::snprintf(buffer, sizeof buffer, "%s%.2f", text.empty() ? "" : " ", v);
    text += buffer;
  }
  return "[" + text + "]";
}

struct Options {
  std::uint64_t lines = 1000000;
  int documents = 20000;
  std::string blockSize = "10000";
  int repeat = 3;
  int attachments = 0;
  std::string only;
  fs::path work = fs::temp_directory_path() / "kalvix-bench-parallel";
};

// A fresh data folder copied from the template, its loads set to
// `attachments`.
kalvix::DataFolder freshFolder(const fs::path& templateDir, const fs::path& target, int attachments) {
  fs::remove_all(target);
  fs::copy(templateDir, target, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  const kalvix::DataFolder folder(target);
  auto ini = kalvix::IniFile::load(folder.file(kalvix::DataFolder::kConfDb));
  ini.set("Carga", "Conexoes", std::to_string(attachments));
  ini.save(folder.file(kalvix::DataFolder::kConfDb));
  return folder;
}

// When the routing ended and when each table's rows came, in the order
// they came.
class LoadTimes : public kalvix::ImportEventSink {
 public:
  explicit LoadTimes(Clock::time_point start) : start_(start) {}
  void post(const kalvix::ImportEvent& event) override {
    const auto* added = std::get_if<kalvix::event::RowAdded>(&event);
    if (!added) return;
    const auto now = seconds(start_, Clock::now());
    const std::string& acao = added->row.acao;
    if (acao == kRoutedRow) routed = now;
    if (!added->row.mensagem.empty()) failure = added->row.mensagem;
    const auto mark = acao.find(kLoadedMark);
    if (routed && mark != std::string::npos) {
      tables.emplace_back(acao.substr(0, mark), now);
      if (onFirstTable && tables.size() == 1) onFirstTable();
    }
  }

  std::optional<double> routed;
  std::vector<std::pair<std::string, double>> tables;  // display name, seconds since the start
  std::string failure;
  std::function<void()> onFirstTable;

 private:
  Clock::time_point start_;
};

struct SpedRun {
  double total = 0;
  double routing = 0;
  double loads = 0;  // from the end of the routing to the last table's rows
  std::vector<std::pair<std::string, double>> tableSeconds;  // serial runs: each table's load
  double closing = 0;  // serial runs: closing the staging files and the first (tiny) table
};

SpedRun importOnce(const fs::path& templateDir, const fs::path& work, SpedLayout layout, const fs::path& input,
                   int attachments, std::function<void()> onFirstTable = {}) {
  kalvix::RecordingMessages messages;
  const kalvix::DataFolder folder = freshFolder(templateDir, work / "run-DB", attachments);
  SpedRun run;
  {
    auto module = kalvix::DataModule::open(folder, messages);
    const auto start = Clock::now();
    LoadTimes times(start);
    times.onFirstTable = std::move(onFirstTable);
    const kalvix::ImportOutcome outcome = kalvix::importSped(*module, layout, {input}, times);
    run.total = seconds(start, Clock::now());
    if (!outcome.succeeded())
      throw std::runtime_error("import ended with \"" + outcome.verdict + "\": " + times.failure);
    run.routing = times.routed.value_or(0);
    run.loads = (times.tables.empty() ? run.routing : times.tables.back().second) - run.routing;
    double before = run.routing;
    for (const auto& [table, at] : times.tables) {
      run.tableSeconds.emplace_back(table, at - before);
      before = at;
    }
    if (!run.tableSeconds.empty()) {
      run.closing = run.tableSeconds.front().second;
      run.tableSeconds.erase(run.tableSeconds.begin());
    }
  }
  fs::remove_all(work / "run-DB");
  return run;
}

// Longest tables first, each on the attachment that frees first.
double projectedLoads(std::vector<double> tables, int attachments) {
  std::sort(tables.rbegin(), tables.rend());
  std::vector<double> busy(static_cast<std::size_t>(attachments), 0.0);
  for (double t : tables) *std::min_element(busy.begin(), busy.end()) += t;
  return *std::max_element(busy.begin(), busy.end());
}

void benchSped(const Options& options, const fs::path& templateDir, int attachments) {
  struct Layout {
    SpedLayout layout;
    kalvix::spedgen::Layout generator;
    const char* name;
  };
  for (const Layout& layout : {Layout{SpedLayout::Efd, kalvix::spedgen::Layout::Efd, "EFD ICMS/IPI"},
                               Layout{SpedLayout::Epc, kalvix::spedgen::Layout::Epc, "EFD-Contribuições"}}) {
    const fs::path input = options.work / (std::string(kalvix::spedgen::layoutName(layout.generator)) + ".txt");
    kalvix::spedgen::GeneratorOptions generator;
    generator.layout = layout.generator;
    generator.lines = options.lines;
    generator.cnpj = "11222333000181";
    const auto stats = kalvix::spedgen::generateFile(generator, input);
    std::printf("\n== %s: %llu lines, %.1f MB ==\n", layout.name, static_cast<unsigned long long>(stats.lines),
                stats.bytes / 1048576.0);

    std::map<int, std::vector<SpedRun>> runs;
    for (int r = 0; r < options.repeat; ++r) {
      // Alternating which goes first spreads the drift of a shared machine.
      const std::vector<int> order = r % 2 ? std::vector<int>{attachments, 1} : std::vector<int>{1, attachments};
      for (int a : order) runs[a].push_back(importOnce(templateDir, options.work, layout.layout, input, a));
    }
    auto figures = [&](int a, double SpedRun::*field) {
      std::vector<double> values;
      for (const auto& run : runs[a]) values.push_back(run.*field);
      return values;
    };
    std::printf("  attachments   end to end (median, each run)          loads   routing\n");
    for (int a : {1, attachments}) {
      const auto total = figures(a, &SpedRun::total);
      std::printf("  %5d        %7.2f s %-26s %7.2f s %6.2f s\n", a, median(total), list(total).c_str(),
                  median(figures(a, &SpedRun::loads)), median(figures(a, &SpedRun::routing)));
      if (a == attachments) break;
    }
    const double serial = median(figures(1, &SpedRun::total));
    const double parallel = median(figures(attachments, &SpedRun::total));
    std::printf("  speed-up with %d attachments: %.2fx end to end, %.2fx the loads\n", attachments,
                serial / parallel,
                median(figures(1, &SpedRun::loads)) / median(figures(attachments, &SpedRun::loads)));

    // Per table, from the serial runs: each table's rows come right after its load.
    std::map<std::string, std::vector<double>> perTable;
    for (const auto& run : runs[1])
      for (const auto& [table, secs] : run.tableSeconds) perTable[table].push_back(secs);
    std::vector<std::pair<double, std::string>> tables;
    double loadSum = 0;
    for (const auto& [table, secs] : perTable) {
      tables.emplace_back(median(secs), table);
      loadSum += median(secs);
    }
    std::sort(tables.rbegin(), tables.rend());
    std::printf("  table loads with 1 attachment (median; %.2f s in all, %zu tables):\n", loadSum, tables.size());
    for (std::size_t i = 0; i < tables.size() && i < 5; ++i)
      std::printf("    %-12s %7.2f s  %4.0f%%\n", tables[i].second.c_str(), tables[i].first,
                  100 * tables[i].first / loadSum);
    const double closing = median(figures(1, &SpedRun::closing));
    const double routing = median(figures(1, &SpedRun::routing));
    const double rest = serial - routing - closing - loadSum;  // journal, sync, duplicate count
    std::printf("  serial part: routing %.2f s, closing the staging files %.2f s, after the loads %.2f s\n",
                routing, closing, rest);
    // With more than one attachment the biggest table starts loading while
    // the file is routed (its staging file grows big early on), on an
    // attachment of its own; the others load once the routing ends, on the
    // routing's attachment and the spares left.
    std::vector<double> others;
    for (std::size_t i = 1; i < tables.size(); ++i) others.push_back(tables[i].first);
    const double biggest = tables.empty() ? 0 : tables.front().first;
    const auto projectedTotal = [&](int a) {
      if (a == 1) return routing + closing + loadSum + rest;
      return std::max(biggest, routing + closing + projectedLoads(others, a - 1)) + rest;
    };
    std::printf("  projection from these figures (biggest table first, from the routing on; no cost of\n"
                "  sharing the engine, and no gain from its rows converted on a second core):\n");
    std::printf("  attachments   end to end   speed-up\n");
    for (int a : {1, 2, 4, 8}) {
      const double total = projectedTotal(a);
      std::printf("  %5d         %7.2f s    %5.2fx%s\n", a, total, serial / total,
                  a == attachments ? "  (measured above)" : "");
    }
    if (!tables.empty())
      std::printf("  floor: the load of %s, %.2f s; no number of attachments ends sooner than %.2fx\n",
                  tables.front().second.c_str(), biggest, serial / (biggest + rest));
    const double projected = projectedTotal(attachments);
    std::printf("  measured / projected with %d attachments: %.2f (above 1: what sharing the engine costs)\n",
                attachments, parallel / projected);
    fs::remove(input);
  }
}

// The two biggest EFD tables loaded alone and side by side, from the
// staging files of one import (taken as its first table's rows arrive: by
// then every file is closed and no other load runs).
void benchPair(const Options& options, const fs::path& templateDir) {
  const fs::path input = options.work / "pair-efd.txt";
  kalvix::spedgen::GeneratorOptions generator;
  generator.lines = options.lines;
  generator.cnpj = "11222333000181";
  kalvix::spedgen::generateFile(generator, input);
  const fs::path kept = options.work / "pair-staging";
  fs::remove_all(kept);
  const fs::path staging = options.work / "run-DB" / "EFD";
  importOnce(templateDir, options.work, SpedLayout::Efd, input, 1,
             [&] { fs::copy(staging, kept, fs::copy_options::recursive); });
  fs::remove(input);

  std::vector<std::pair<std::uintmax_t, fs::path>> files;
  for (const auto& entry : fs::directory_iterator(kept)) files.emplace_back(fs::file_size(entry.path()), entry.path());
  std::sort(files.rbegin(), files.rend());
  if (files.size() < 2) return;
  const fs::path big = files[0].second, second = files[1].second;
  std::printf("\n== two tables side by side: %s and %s ==\n", big.stem().c_str(), second.stem().c_str());

  // Loads `names` from a folder of their own into a fresh database with a
  // pool of `attachments`; returns the wall time.
  auto load = [&](const std::vector<fs::path>& names, int attachments) {
    kalvix::RecordingMessages messages;
    const kalvix::DataFolder folder = freshFolder(templateDir, options.work / "run-DB", attachments);
    const fs::path from = options.work / "pair-load";
    fs::remove_all(from);
    fs::create_directories(from);
    for (const auto& name : names) fs::copy_file(name, from / name.filename());
    double wall = 0;
    {
      auto module = kalvix::DataModule::open(folder, messages);
      kalvix::DiscardingSink silent;
      kalvix::StatusGrid grid(silent);
      const auto start = Clock::now();
      const auto outcome = kalvix::loadStagingFolder(module->loadPool(), module->session(), from, ".efd", grid);
      wall = seconds(start, Clock::now());
      if (outcome.failed > 0) throw std::runtime_error("a pair load failed");
    }
    fs::remove_all(options.work / "run-DB");
    fs::remove_all(from);
    return wall;
  };
  std::vector<double> alone1, alone2, serial, together;
  for (int r = 0; r < options.repeat; ++r) {
    alone1.push_back(load({big}, 1));
    alone2.push_back(load({second}, 1));
    serial.push_back(load({big, second}, 1));
    together.push_back(load({big, second}, 2));
  }
  const double a = median(alone1), b = median(alone2), s = median(serial), t = median(together);
  std::printf("  %-10s alone        %7.2f s %s\n", big.stem().c_str(), a, list(alone1).c_str());
  std::printf("  %-10s alone        %7.2f s %s\n", second.stem().c_str(), b, list(alone2).c_str());
  std::printf("  both, 1 attachment    %7.2f s %s\n", s, list(serial).c_str());
  std::printf("  both, 2 attachments   %7.2f s %s\n", t, list(together).c_str());
  std::printf("  side by side: %.2fx the serial load (ideal %.2fx: the bigger one alone); the bigger one took "
              "at least %.2fx its time alone\n",
              s / t, s / std::max(a, b), t / a);
  fs::remove_all(kept);
}

void benchNfe(const Options& options, const fs::path& templateDir, int attachments) {
  const fs::path input = options.work / "nfe";
  kalvix::bench::NfeGeneratorOptions generator;
  generator.documents = options.documents;
  fs::remove_all(input);
  const auto stats = kalvix::bench::generateNfeFolder(input, generator);
  std::printf("\n== NF-e: %lld files, %lld NF-e, %lld items, block size %s ==\n",
              static_cast<long long>(stats.files), static_cast<long long>(stats.documents),
              static_cast<long long>(stats.items), options.blockSize.c_str());
  // 1 attachment: today's serial import; then block k loading while block
  // k + 1 is scanned, first with one thread reading the files, then with
  // the files also read and sorted ahead on as many threads as attachments.
  struct Setting {
    const char* name;
    int attachments;
    int readThreads;
  };
  const Setting settings[] = {{"serial", 1, 0}, {"loads beside the scan", attachments, 1},
                              {"and files read ahead", attachments, 0}};
  std::map<int, std::vector<kalvix::ImportTimes>> runs;
  for (int r = 0; r < options.repeat; ++r) {
    for (int k = 0; k < 3; ++k) {
      const int which = r % 2 ? 2 - k : k;
      const Setting& setting = settings[which];
      kalvix::RecordingMessages messages;
      const kalvix::DataFolder folder = freshFolder(templateDir, options.work / "run-DB", setting.attachments);
      {
        auto module = kalvix::DataModule::open(folder, messages);
        kalvix::DiscardingSink silent;
        kalvix::nfe::NfeImportOptions nfe;
        nfe.blockSize = options.blockSize;
        nfe.readThreads = setting.readThreads;
        const auto outcome = kalvix::nfe::importNfe(*module, input, silent, nfe);
        if (outcome.status == kalvix::OutcomeStatus::Failed || outcome.rowsOf("NFE_CABECALHO") == 0)
          throw std::runtime_error("NF-e import failed: " + outcome.verdict);
        runs[which].push_back(outcome.times);
      }
      fs::remove_all(options.work / "run-DB");
    }
  }
  auto figure = [&](int which, double kalvix::ImportTimes::*field) {
    std::vector<double> values;
    for (const auto& t : runs[which]) values.push_back(t.*field);
    return values;
  };
  std::printf("  %-36s end to end (median, each run)     scan  convert     load  waited for loads\n", "");
  for (int which = 0; which < 3; ++which) {
    const auto total = figure(which, &kalvix::ImportTimes::total);
    char label[64];
    std::snprintf(label, sizeof label, "%s (%d att.)", settings[which].name, settings[which].attachments);
    std::printf("  %-36s %6.2f s %-22s %6.2f s %6.2f s %6.2f s %6.2f s\n", label, median(total),
                list(total).c_str(), median(figure(which, &kalvix::ImportTimes::scan)),
                median(figure(which, &kalvix::ImportTimes::convert)), median(figure(which, &kalvix::ImportTimes::load)),
                median(figure(which, &kalvix::ImportTimes::loadWait)));
  }
  const double serial = median(figure(0, &kalvix::ImportTimes::total));
  std::printf("  speed-up: %.2fx with the loads beside the scan, %.2fx with the files also read ahead\n",
              serial / median(figure(1, &kalvix::ImportTimes::total)),
              serial / median(figure(2, &kalvix::ImportTimes::total)));
  fs::remove_all(input);
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--lines" && hasValue) options.lines = std::stoull(argv[++i]);
    else if (arg == "--documents" && hasValue) options.documents = std::stoi(argv[++i]);
    else if (arg == "--block-size" && hasValue) options.blockSize = argv[++i];
    else if (arg == "--repeat" && hasValue) options.repeat = std::max(1, std::stoi(argv[++i]));
    else if (arg == "--attachments" && hasValue) options.attachments = std::stoi(argv[++i]);
    else if (arg == "--only" && hasValue) options.only = argv[++i];
    else if (arg == "--work" && hasValue) options.work = argv[++i];
    else {
      std::fprintf(stderr,
                   "uso: bench_parallel [--lines N] [--documents N] [--block-size B] [--repeat R] "
                   "[--attachments A] [--only sped|pair|nfe] [--work DIR]\n");
      return 2;
    }
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // figures as they come, also through a pipe
  const int attachments = options.attachments > 0 ? options.attachments : kalvix::usableCores();
  try {
    fs::create_directories(options.work);
    const fs::path templateDir = options.work / "template-DB";
    if (!fs::exists(templateDir / "UPDATE.FDB")) {
      // As `kalvix db init` and the desktop's first start make it.
      kalvix::prepareDataFolder(kalvix::DataFolder(templateDir), kalvix::InstallOptions{});
    }
    std::printf("cores this process may use: %d; attachments compared: 1 and %d; %d run(s) each\n",
                kalvix::usableCores(), attachments, options.repeat);
    if (options.only.empty() || options.only == "sped") benchSped(options, templateDir, attachments);
    if (options.only.empty() || options.only == "pair") benchPair(options, templateDir);
    if (options.only.empty() || options.only == "nfe") benchNfe(options, templateDir, attachments);
    return 0;
  } catch (const kalvix::KalvixError& e) {
    std::fprintf(stderr, "%s\n", kalvix::describe(e).c_str());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
