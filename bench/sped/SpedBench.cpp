// bench_sped: where the time of a SPED import goes, for one large generated
// file per layout (EFD ICMS/IPI and EFD-Contribuições):
//   floor       read the file and split every line at '|' (no database)
//   routing     the import up to "Blocos Salvos.": read, route, staging files
//   loads       the import after that: bulk load of every staging file
//   end-to-end  the whole importSped call
//   bulk-load   the same staging files loaded again into a fresh database
// and the ratio end-to-end / (floor + bulk-load): how far the import is from
// what reading the input and loading its rows cost at the least.
//
//   bench_sped [--lines N] [--layout efd|epc|both] [--work DIR] [--keep] [--input FILE]

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

#include "bench/sped/generator/SpedGenerator.h"
#include "core/common/Error.h"
#include "core/common/MessageSink.h"
#include "core/common/StatusGrid.h"
#include "core/app/DataModule.h"
#include "core/db/StagingFolderLoad.h"
#include "core/import/sped/SpedFileReader.h"
#include "core/import/sped/SpedImport.h"
#include "core/shell/Installation.h"

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using kalvix::SpedLayout;

// Compared with the acao of each status row, so it must match the import's text exactly; otherwise
// routed stays empty and benchLayout gives up with 1.
constexpr const char* kRoutedRow = "Blocos Salvos.";
constexpr double kMegabyte = 1024.0 * 1024.0;

double seconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// CPU seconds of the whole process (the embedded engine runs inside it):
// less disturbed than wall time on a busy machine.
double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto toSeconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return toSeconds(usage.ru_utime) + toSeconds(usage.ru_stime);
}

// Linux reports kilobytes, and the mark never goes down. When both layouts run, the second figure
// is therefore at least as high as the first.
long peakKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// What differs between the two layouts: the enum values for importer and generator, the title
// printed, the folder inside the data folder where the import puts its staging files, and the
// extension the bulk load is given for them.
struct LayoutRun {
  SpedLayout layout;
  kalvix::spedgen::Layout generatorLayout;
  const char* name;
  const char* stagingFolder;
  const char* extension;
};

const LayoutRun kRuns[] = {
    {SpedLayout::Efd, kalvix::spedgen::Layout::Efd, "EFD ICMS/IPI", "EFD", ".efd"},
    {SpedLayout::Epc, kalvix::spedgen::Layout::Epc, "EFD-Contribuições", "EPC", ".epc"},
};

// Notes when the routing ends and keeps a copy of the staging files made by
// then (the copy's time is left out of the import's stages).
class TimingObserver : public kalvix::ImportEventSink {
 public:
  TimingObserver(fs::path staging, fs::path copy) : staging_(std::move(staging)), copy_(std::move(copy)) {}
  // Called while the import runs, so the work done here falls inside its measured time. Status
  // rows go to row(); a message only replaces lastMessage.
  void post(const kalvix::ImportEvent& event) override {
    if (const auto* added = std::get_if<kalvix::event::RowAdded>(&event)) row(added->row);
    if (const auto* message = std::get_if<kalvix::event::Message>(&event))
      lastMessage = message->caption + ": " + message->text;
  }
  void row(const kalvix::StatusRow& row) {
    // Only the first matching row counts, so a repeated one neither moves the mark nor copies
    // again.
    if (row.acao == kRoutedRow && !routed) {
      // Both marks are taken before the copy starts, so routing ends here and the copy can be
      // measured on its own.
      routed = Clock::now();
      routedCpu = cpuSeconds();
      // A copy left by the previous layout or run would mix its files with these, and fs::copy
      // throws on a file that already exists.
      fs::remove_all(copy_);
      fs::copy(staging_, copy_, fs::copy_options::recursive);
      copyTime = seconds(*routed, Clock::now());
      copyCpu = cpuSeconds() - routedCpu;
    }
    if (row.kind == kalvix::StatusKind::Error) ++errors;
    if (!row.mensagem.empty()) lastMessage = row.mensagem;
  }

  // Empty until the routed row arrives, which is how benchLayout knows whether the loads were
  // reached.
  std::optional<Clock::time_point> routed;
  // The process total at that moment, not a duration: benchLayout subtracts its own starting
  // value.
  double routedCpu = 0;
  double copyTime = 0;
  double copyCpu = 0;
  int errors = 0;
  std::string lastMessage;

 private:
  fs::path staging_;
  fs::path copy_;
};

struct Floor {
  std::uint64_t lines = 0, fields = 0, bytes = 0;
  double seconds = 0;
  double cpu = 0;
};

// The least work any import of this file must do: get each line and find its bars, storing
// nothing. Its line count is also the unit for the routing and end-to-end rates.
Floor readAndSplit(const fs::path& file) {
  Floor floor;
  const auto start = Clock::now();
  const double startCpu = cpuSeconds();
  kalvix::sped::SpedFileReader reader(file, kalvix::sped::ReadMode::Whole);
  std::string_view line;
  while (reader.next(line)) {
    ++floor.lines;
    std::size_t from = 0;
    // Each bar closes one field, the empty one before a leading bar included: "|0000|017|" has
    // bars at 0, 5 and 9 and counts 3. Text after the last bar is not counted.
    for (std::size_t bar = line.find('|'); bar != std::string_view::npos; bar = line.find('|', from)) {
      ++floor.fields;
      from = bar + 1;
    }
  }
  floor.bytes = reader.sizeBytes();
  floor.seconds = seconds(start, Clock::now());
  floor.cpu = cpuSeconds() - startCpu;
  return floor;
}

// Prints one result row; a time of zero gives a rate of 0 instead of a division by zero. Callers
// pass 0 bytes where a rate in MB/s has no meaning, as for rows, and that column is left out.
void rate(const char* label, double time, double cpu, std::uint64_t units, const char* unit,
          std::uint64_t bytes) {
  std::printf("  %-12s %8.2f s (cpu %7.2f s)  %10.0f %s/s", label, time, cpu,
              time > 0 ? units / time : 0.0, unit);
  if (bytes > 0) std::printf("  %7.1f MB/s", time > 0 ? bytes / kMegabyte / time : 0.0);
  std::printf("\n");
}

// Starts each measurement from the same empty database without building it again. Whatever the
// target held is deleted, and symbolic links are copied as links, not as the files they point to.
fs::path freshFolder(const fs::path& templateDir, const fs::path& target) {
  fs::remove_all(target);
  fs::copy(templateDir, target, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  return target;
}

// Runs the stages in a fixed order: input, floor, import, bulk load. The last needs the staging
// copy made during the import. Returns 1 if the import never reached its loads, else 0.
int benchLayout(const LayoutRun& run, std::uint64_t lines, const fs::path& work,
                const fs::path& templateDir, const fs::path& givenInput) {
  std::printf("\n== %s ==\n", run.name);
  fs::path input = givenInput;
  if (input.empty()) {
    // The cleanup in main lists these file names literally, so a change to the pattern must be
    // made there too.
    input = work / (std::string(kalvix::spedgen::layoutName(run.generatorLayout)) + "_bench.txt");
    kalvix::spedgen::GeneratorOptions options;
    options.layout = run.generatorLayout;
    options.lines = lines;
    options.cnpj = "11222333000181";
    const auto start = Clock::now();
    const auto stats = kalvix::spedgen::generateFile(options, input);
    std::printf("  generated    %8.2f s  %llu lines, %.1f MB: %s\n", seconds(start, Clock::now()),
                static_cast<unsigned long long>(stats.lines), stats.bytes / kMegabyte,
                input.c_str());
  }

  // Reading the file first also brings it into the page cache, so the import after it normally
  // does not wait for the disk.
  const Floor floor = readAndSplit(input);
  rate("floor", floor.seconds, floor.cpu, floor.lines, "lines", floor.bytes);

  // The import, in a data folder of its own.
  kalvix::RecordingMessages messages;
  const kalvix::DataFolder importFolder(freshFolder(templateDir, work / "import-DB"));
  const fs::path copy = work / "staging-copy";
  double endToEnd = 0, routing = 0, loads = 0;
  double endToEndCpu = 0, routingCpu = 0, loadsCpu = 0;
  kalvix::ImportOutcome result;
  {
    // The block closes this module before the bulk load opens its own, and the timers start once
    // the database is open.
    auto module = kalvix::DataModule::open(importFolder, messages);
    TimingObserver observer(importFolder.file(run.stagingFolder), copy);
    const auto start = Clock::now();
    const double startCpu = cpuSeconds();
    result = kalvix::importSped(*module, run.layout, {input}, observer);
    const auto end = Clock::now();
    const double endCpu = cpuSeconds();
    if (!observer.routed) {
      std::printf("  import did not reach the loads: %s %s\n", result.verdict.c_str(),
                  observer.lastMessage.c_str());
      return 1;
    }
    // The copy happened after the routed mark but before the end, so it is taken out of the total
    // and thereby out of the loads. With the mark at 6 s, a copy of 1 s and the end at 17 s:
    // end-to-end 16, routing 6, loads 10.
    endToEnd = seconds(start, end) - observer.copyTime;
    routing = seconds(start, *observer.routed);
    loads = endToEnd - routing;
    endToEndCpu = endCpu - startCpu - observer.copyCpu;
    routingCpu = observer.routedCpu - startCpu;
    loadsCpu = endToEndCpu - routingCpu;
    if (!result.succeeded())
      std::printf("  import verdict: %s (%d error rows) %s\n", result.verdict.c_str(),
                  observer.errors, observer.lastMessage.c_str());
  }
  // Read before the bulk load below can raise the peak.
  const long importPeak = peakKilobytes();
  rate("routing", routing, routingCpu, floor.lines, "lines", floor.bytes);

  // The same rows bulk-loaded on their own.
  std::int64_t rows = 0;
  double bulk = 0, bulkCpu = 0;
  {
    // A second fresh database, so the rows go into empty tables just as they did in the import.
    const kalvix::DataFolder loadFolder(freshFolder(templateDir, work / "load-DB"));
    auto module = kalvix::DataModule::open(loadFolder, messages);
    kalvix::DiscardingSink silent;
    kalvix::StatusGrid grid(silent);
    const auto start = Clock::now();
    const double startCpu = cpuSeconds();
    const auto outcome = kalvix::loadStagingFolder(module->session(), copy, run.extension, grid);
    bulk = seconds(start, Clock::now());
    bulkCpu = cpuSeconds() - startCpu;
    rows = outcome.rows;
    if (outcome.failed > 0) std::printf("  bulk-load: %d file(s) failed\n", outcome.failed);
  }
  // Printed only now because the row count comes from the bulk load; the import's own loads are
  // rated with that same count.
  rate("loads", loads, loadsCpu, static_cast<std::uint64_t>(rows), "rows", 0);
  rate("end-to-end", endToEnd, endToEndCpu, floor.lines, "lines", floor.bytes);
  rate("bulk-load", bulk, bulkCpu, static_cast<std::uint64_t>(rows), "rows", 0);
  // With a floor of 2 s, a bulk load of 8 s and an import of 15 s the ratio is 1.50.
  std::printf("  ratio end-to-end / (floor + bulk-load) = %.2f wall, %.2f cpu\n",
              endToEnd / (floor.seconds + bulk), endToEndCpu / (floor.cpu + bulkCpu));
  std::printf("  peak memory  %8.1f MB (process, after the import)\n", importPeak / 1024.0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t lines = 1000000;
  std::string which = "both";
  fs::path work = fs::temp_directory_path() / "kalvix-bench-sped";
  fs::path input;
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // An option that needs a value but comes last fails its test and falls through to the usage
    // message.
    if (arg == "--lines" && i + 1 < argc) lines = std::stoull(argv[++i]);
    else if (arg == "--layout" && i + 1 < argc) which = argv[++i];
    else if (arg == "--work" && i + 1 < argc) work = argv[++i];
    else if (arg == "--input" && i + 1 < argc) input = argv[++i];
    else if (arg == "--keep") keep = true;
    else {
      std::fprintf(stderr,
                   "uso: bench_sped [--lines N] [--layout efd|epc|both] [--work DIR] "
                   "[--input FILE] [--keep]\n");
      return 2;
    }
  }
  // A given file has a single layout, so it cannot serve both runs.
  if (!input.empty() && which == "both") {
    std::fprintf(stderr, "--input pede --layout efd ou epc\n");
    return 2;
  }

  try {
    fs::create_directories(work);
    const fs::path templateDir = work / "template-DB";
    // Built once per work folder and outside all the timings. While UPDATE.FDB is there it is
    // reused as it stands, so delete template-DB after a change to how data folders are prepared.
    if (!fs::exists(templateDir / "UPDATE.FDB")) {
      const auto start = Clock::now();
      kalvix::InstallOptions install;
      install.forcedWrites = true;  // as a new installation has it
      kalvix::prepareDataFolder(kalvix::DataFolder(templateDir), install);
      std::printf("template database built in %.1f s\n", seconds(start, Clock::now()));
    }
    int status = 0;
    // A layout that returns 1 does not stop the next one, and the exit code keeps the failure.
    for (const auto& run : kRuns) {
      const bool wanted = which == "both" || which == kalvix::spedgen::layoutName(run.generatorLayout);
      if (wanted) status |= benchLayout(run, lines, work, templateDir, input);
    }
    if (!keep) {
      // The template is not in this list, so the next run with the same work folder skips building
      // it. Names that were never created are no error for remove_all.
      for (const char* name : {"import-DB", "load-DB", "staging-copy", "efd_bench.txt", "epc_bench.txt"})
        fs::remove_all(work / name);
    }
    return status;
  } catch (const kalvix::KalvixError& e) {
    std::fprintf(stderr, "%s\n", kalvix::describe(e).c_str());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
