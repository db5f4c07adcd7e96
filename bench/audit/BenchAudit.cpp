// Audit pack benchmark: the 20 checks of "Pacote EFD ICMS/IPI" on a case of
// one generated EFD file (01/2024; the EFD import takes one month per
// database), run as one pack against the same checks run one by
// one as the query window runs them (validation, parameters, text file and
// workbook each), one process per mode so that peak memory is the mode's own.
//
//   kalvix-bench-audit prepare DIR C170_ROWS   (DIR: a data folder to create)
//   kalvix-bench-audit pack DIR [SEM]   (SEM: leaves out the checks whose name begins with it)
//   kalvix-bench-audit alone DIR
//   kalvix-bench-audit other DIR    (stores another taxpayer's EFD beside the case)
//
// pack and alone print "mode checks seconds peak-KB findings"; the seconds
// of each check go to stderr.

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>

#include "bench/sped/generator/SpedGenerator.h"
#include "core/app/DataModule.h"
#include "core/common/Error.h"
#include "core/common/ImportEvents.h"
#include "core/common/MessageSink.h"
#include "core/import/sped/SpedImport.h"
#include "core/queries/AuditPack.h"
#include "core/queries/QueryRun.h"
#include "core/queries/QuerySource.h"
#include "core/shell/Installation.h"

using namespace kalvix;
namespace fs = std::filesystem;

namespace {

constexpr const char* kCnpj = "11222333000181";
constexpr const char* kOtherCnpj = "44555666000199";
constexpr int kYear = 2024;

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

long peakKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

fs::path sources() { return fs::path(KALVIX_SOURCE_DIR) / "catalogue"; }

// The catalogue straight from its sources (what "catalogue build" writes).
Catalogue sourceCatalogue() {
  std::vector<CatalogueEntry> entries;
  for (const auto& file : querySourceFiles(sources())) entries.push_back(readQuerySource(file).entry);
  return Catalogue(std::move(entries));
}

AuditPack benchPack() { return readAuditPack(sources() / "packs" / "efd_icms_ipi.pack"); }

AuditCase benchCase() { return auditCaseFrom(kCnpj, "01/2024", "01/2024"); }

void importFile(DataModule& module, const fs::path& file) {
  DiscardingSink silent;
  const ImportOutcome outcome = importSped(module, SpedLayout::Efd, {file}, silent);
  if (!outcome.succeeded()) throw KalvixError(ErrorKind::Input, "importação falhou: " + outcome.verdict);
}

int prepare(const fs::path& dir, std::uint64_t c170Rows) {
  const DataFolder folder(dir);
  InstallOptions install;
  install.forcedWrites = false;
  prepareDataFolder(folder, install);
  RecordingMessages messages;
  auto module = DataModule::open(folder, messages);
  // Lines per C170 item of the generator, from a small file of the same shape.
  spedgen::GeneratorOptions options;
  options.layout = spedgen::Layout::Efd;
  options.lines = 200000;
  options.cnpj = kCnpj;
  options.month = 1;
  options.year = kYear;
  const fs::path file = dir / "bench-efd.txt";
  const auto sample = spedgen::generateFile(options, file);
  const double linesPerItem = static_cast<double>(sample.lines) / static_cast<double>(sample.count("C170"));
  options.lines = static_cast<std::uint64_t>(linesPerItem * static_cast<double>(c170Rows));
  const auto stats = spedgen::generateFile(options, file);
  const auto start = Clock::now();
  importFile(*module, file);
  fs::remove(file);
  std::printf("prepared %llu C170 (%llu lines), imported in %.1f s\n",
              static_cast<unsigned long long>(stats.count("C170")), static_cast<unsigned long long>(stats.lines),
              secondsSince(start));
  return 0;
}

int other(const fs::path& dir) {
  RecordingMessages messages;
  auto module = DataModule::open(DataFolder(dir), messages);
  spedgen::GeneratorOptions options;
  options.layout = spedgen::Layout::Efd;
  options.lines = 20000;
  options.cnpj = kOtherCnpj;
  options.month = 1;
  options.year = kYear;
  const fs::path file = dir / "bench-outro.txt";
  spedgen::generateFile(options, file);
  importFile(*module, file);
  fs::remove(file);
  std::printf("another taxpayer's EFD stored\n");
  return 0;
}

class CheckTimes : public SilentAuditObserver {
 public:
  void checkStarted(std::size_t, std::size_t, const AuditPackCheck&) override { start_ = Clock::now(); }
  void checkFinished(std::size_t index, std::size_t, const AuditCheckOutcome& outcome) override {
    std::fprintf(stderr, "  %2zu %8.2f s %8lld %s %s\n", index, secondsSince(start_),
                 static_cast<long long>(outcome.findings), auditStatusText(outcome.status), outcome.consulta.c_str());
  }

 private:
  Clock::time_point start_;
};

// `without`: checks whose name begins with it are left out.
int pack(const fs::path& dir, const std::string& without) {
  RecordingMessages messages;
  auto module = DataModule::open(DataFolder(dir), messages);
  const Catalogue catalogue = sourceCatalogue();
  AuditPack pack = benchPack();
  if (!without.empty())
    std::erase_if(pack.checks, [&](const AuditPackCheck& check) { return check.consulta.rfind(without, 0) == 0; });
  CheckTimes times;
  const auto start = Clock::now();
  const AuditPackResult result = runAuditPack(*module, catalogue, pack, benchCase(), times);
  const double seconds = secondsSince(start);
  long long findings = 0;
  for (const auto& check : result.checks) findings += check.findings;
  std::printf("pack %zu %.3f %ld %lld\n", result.checks.size(), seconds, peakKb(), findings);
  return 0;
}

// The value a check's marker takes in the pack, as the pack run finds it.
std::optional<std::string> packValue(const AuditPack& pack, const AuditPackCheck& check,
                                     const std::map<std::string, std::string>& fromCase, const std::string& name) {
  std::optional<std::string> value;
  for (const auto& list : {check.params, pack.params})
    for (const auto& [n, v] : list)
      if (!value && n == name) value = v;
  if (!value)
    if (const auto c = fromCase.find(name); c != fromCase.end()) value = c->second;
  if (value && value->size() > 1 && value->front() == '$') value = fromCase.at(value->substr(1));
  return value;
}

int alone(const fs::path& dir) {
  RecordingMessages messages;
  auto module = DataModule::open(DataFolder(dir), messages);
  Catalogue catalogue = sourceCatalogue();
  const AuditPack pack = benchPack();
  const auto fromCase = caseValues(benchCase());
  double total = 0;
  long long findings = 0;
  std::size_t index = 0;
  for (const auto& check : pack.checks) {
    QueryRunHooks hooks;
    hooks.exportOptions.openExcel = false;
    hooks.exportOptions.showProcess = false;
    // As in the pack: a check whose validation finds something is not run.
    hooks.confirmValidation = [](const QueryResult&) { return false; };
    hooks.fillParameters = [&](ParametroConsulta& dialog) {
      for (auto& row : dialog.rows())
        if (const auto value = packValue(pack, check, fromCase, row.name)) row.value = *value;
      return ParameterDialogResult::Continue;
    };
    const auto start = Clock::now();
    const QueryRunResult run = ExecutaConsulta(*module, catalogue, check.layout, check.consulta, hooks);
    const double seconds = secondsSince(start);
    total += seconds;
    const long long rows = run.exported ? run.exported->RowCount : 0;
    findings += rows;
    std::fprintf(stderr, "  %2zu %8.2f s %8lld %s\n", ++index, seconds, rows, check.consulta.c_str());
  }
  std::printf("alone %zu %.3f %ld %lld\n", pack.checks.size(), total, peakKb(), findings);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "prepare" && argc == 4) return prepare(argv[2], std::stoull(argv[3]));
    if (mode == "pack" && (argc == 3 || argc == 4)) return pack(argv[2], argc == 4 ? argv[3] : "");
    if (mode == "alone" && argc == 3) return alone(argv[2]);
    if (mode == "other" && argc == 3) return other(argv[2]);
    std::cerr << "uso: kalvix-bench-audit prepare DIR LINHAS_C170 | pack DIR [SEM] | alone|other DIR\n";
    return 2;
  } catch (const KalvixError& e) {
    std::cerr << describe(e) << "\n";
    return 1;
  }
}
