// Export benchmark: a table of mixed columns bulk-loaded into a fresh data
// folder, then, one process per mode so that peak memory is the mode's own:
// a plain fetch of every row touching every value, the text export, the
// workbook export by our own writer and by libxlsxwriter, and text and
// workbook together.
//
//   kalvix-bench-export prepare DIR ROWS   (DIR: a data folder to create)
//   kalvix-bench-export fetch|text|xlsx|lxw|both DIR
//
// Each timing mode prints "mode rows seconds rows/s peak-KB bytes" (bytes:
// the workbook's size, or the text file's when there is no workbook).

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <random>
#include <string>

#include "core/common/Error.h"
#include "core/common/MessageSink.h"
#include "core/db/BulkLoader.h"
#include "core/app/DataModule.h"
#include "core/db/StagingFile.h"
#include "core/export/Export.h"
#include "core/export/ExportWriter.h"
#include "core/shell/Installation.h"

using namespace kalvix;
namespace fs = std::filesystem;

namespace {

constexpr const char* kTable = "BENCH_EXPORT";
constexpr const char* kSelect = "select * from bench_export";

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

long peakKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void report(const char* mode, long long rows, double seconds, std::uintmax_t bytes = 0) {
  std::printf("%s %lld %.3f %.0f %ld %ju\n", mode, rows, seconds, rows / seconds, peakKb(), bytes);
}

std::string money(std::mt19937& rng, int max) {
  std::uniform_int_distribution<int> d(-max * 10, max * 100);
  const int v = d(rng);
  const int a = v < 0 ? -v : v;
  return std::string(v < 0 ? "-" : "") + std::to_string(a / 100) + "." + (a % 100 < 10 ? "0" : "") +
         std::to_string(a % 100);
}

int prepare(const fs::path& dir, long long rows) {
  const DataFolder folder(dir);
  InstallOptions options;
  options.forcedWrites = false;
  prepareDataFolder(folder, options);
  RecordingMessages messages;
  auto module = DataModule::open(folder, messages);
  module->session().execute(
      std::string("create table ") + kTable +
      " (ID integer, COD_ITEM varchar(20), DESCR varchar(60), CFOP smallint, VL_ITEM numeric(18,2), "
      "QTD double precision, DT_DOC date, CHAVE varchar(44), ALIQ numeric(6,2), OBS varchar(100))");
  static const char* const items[] = {"PARAFUSO SEXTAVADO 10MM", "ARRUELA LISA A\xC7O", "CAF\xC9 TORRADO 500G",
                                      "A\xC7\xDA" "CAR \"CRISTAL\" 1KG", "\xD3LEO DE SOJA 900ML"};
  const fs::path staging = dir / "bench_export.txt";
  {
    StagingFile file(staging);
    std::mt19937 rng(7);
    std::string line;
    for (long long n = 0; n < rows; ++n) {
      line.clear();
      line += std::to_string(n + 1) + "|";
      line += "000" + std::to_string(n % 90000) + "|";
      line += items[n % 5];
      line += "|" + std::to_string(5101 + n % 3) + "|" + money(rng, 5000) + "|";
      line += std::to_string((n % 997) * 0.25) + "|";
      const int day = static_cast<int>(n % 28) + 1, month = static_cast<int>(n % 12) + 1;
      line += (day < 10 ? "0" : "") + std::to_string(day) + "/" + (month < 10 ? "0" : "") +
              std::to_string(month) + "/2023|";
      line += "3523" + std::to_string(1000000000000000000LL + n) + "55001000012345|";
      line += "18.00|";
      if (n % 4 == 0) line += "OBSERVA\xC7\xC3O " + std::to_string(n);
      file.append(line);
    }
    if (!file.close()) throw KalvixError(ErrorKind::Io, "falha ao gravar " + staging.string());
  }
  const auto start = std::chrono::steady_clock::now();
  const LoadResult result = BulkLoader(module->session()).loadFile(staging, kTable);
  fs::remove(staging);
  std::printf("loaded %lld %.3f\n", static_cast<long long>(result.rows), secondsSince(start));
  return 0;
}

// The floor: every row fetched and every value read in its own type, as an
// export must at least do, without formatting or writing anything.
int fetch(const fs::path& dir) {
  RecordingMessages messages;
  auto module = DataModule::open(DataFolder(dir), messages);
  const auto start = std::chrono::steady_clock::now();
  auto cursor = module->session().openCursor("SELECT * FROM BENCH_EXPORT");
  const auto& columns = cursor->columns();
  long long rows = 0;
  double checksum = 0;
  while (cursor->next()) {
    ++rows;
    for (std::size_t c = 0; c < columns.size(); ++c) {
      if (cursor->isNull(c)) continue;
      switch (columns[c].kind) {
        case ColumnKind::Integer:
        case ColumnKind::Decimal:
          checksum += static_cast<double>(cursor->integer(c));
          break;
        case ColumnKind::Float:
          checksum += cursor->number(c);
          break;
        case ColumnKind::Date:
        case ColumnKind::Timestamp:
        case ColumnKind::Time:
          checksum += cursor->date(c).day;
          break;
        default:
          checksum += static_cast<double>(cursor->text(c).size());
          break;
      }
    }
  }
  report("fetch", rows, secondsSince(start));
  std::fprintf(stderr, "checksum %.0f\n", checksum);
  return 0;
}

int exportRows(const char* mode, const fs::path& dir, bool text, bool workbook,
               WorkbookEngine engine = WorkbookEngine::Own) {
  RecordingMessages messages;
  auto module = DataModule::open(DataFolder(dir), messages);
  ExportOptions options;
  options.showProcess = false;
  options.writeText = text;
  options.writeWorkbook = workbook;
  options.adjustWriter = [engine](ExportWriterSetup& setup) { setup.layout.engine = engine; };
  // The last progress step comes right after the last multiple of 5,000
  // rows: what follows it is mostly closing the files.
  struct LastStep : SilentExportObserver {
    void progress(std::int64_t, double seconds) override { loop = seconds; }
    double loop = 0;
  } observer;
  const auto start = std::chrono::steady_clock::now();
  const ExportResult result = Export_Excel(*module, kSelect, std::string("bench_") + mode + ".TXT", observer, options);
  const double seconds = secondsSince(start);
  std::error_code ec;
  const fs::path& sized = result.workbookFile.empty() ? result.textFile : result.workbookFile;
  report(mode, result.RowCount, seconds, static_cast<std::uintmax_t>(fs::file_size(sized, ec)));
  std::fprintf(stderr, "%s: rows written after %.3f s, files closed after %.3f s\n", mode, observer.loop,
               result.seconds);
  for (const auto* file : {&result.textFile, &result.workbookFile})
    if (!file->empty()) std::fprintf(stderr, "%s %ju bytes\n", file->c_str(), static_cast<std::uintmax_t>(fs::file_size(*file, ec)));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "prepare" && argc == 4) return prepare(argv[2], std::stoll(argv[3]));
    if (mode == "fetch" && argc == 3) return fetch(argv[2]);
    if (mode == "text" && argc == 3) return exportRows("text", argv[2], true, false);
    if (mode == "xlsx" && argc == 3) return exportRows("xlsx", argv[2], false, true);
    if (mode == "lxw" && argc == 3) return exportRows("lxw", argv[2], false, true, WorkbookEngine::LibXlsxWriter);
    if (mode == "both" && argc == 3) return exportRows("both", argv[2], true, true);
    std::cerr << "uso: kalvix-bench-export prepare DIR ROWS | fetch|text|xlsx|lxw|both DIR\n";
    return 2;
  } catch (const KalvixError& e) {
    std::cerr << describe(e) << "\n";
    return 1;
  }
}
