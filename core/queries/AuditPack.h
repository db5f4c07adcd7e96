#pragma once
// Audit packs: a named list of catalogue checks run as one job for a case
// (a taxpayer's CNPJ and a period), with one workbook as the result.
//
// A pack is a product source "catalogue/packs/<slug>.pack" (the format is
// described in catalogue/README.md). The values a check's markers receive
// come, in this order, from the run's own overrides, the check's line, the
// pack's [params] and the case ($CNPJ, $MES_INICIAL, ...); they are filled
// by the parameter code of the query window, never pasted into SQL.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "core/queries/AuditPackScope.h"
#include "core/queries/Catalogue.h"

namespace kalvix {

class DataModule;

inline constexpr const char* kSummarySheetName = "Resumo";
// Name under which a pack's run holds the database (DataModule::borrow).
inline constexpr const char* kAuditPackHolder = "Pacote de auditoria";
// What to do when the database holds nothing of the case.
inline constexpr const char* kEmptyCaseHint =
    "Importe os arquivos do contribuinte ou confira o CNPJ e o período do caso.";

struct AuditPackCheck {
  std::string layout;    // group code with its "@"
  std::string consulta;  // name of the catalogue entry
  std::vector<std::pair<std::string, std::string>> params;  // this check's own values
  std::string totalColumn;  // column summed into the summary's total; empty: none
  std::size_t line = 0;     // line of the source, for messages
};

struct AuditPack {
  std::filesystem::path file;
  std::string name;         // "Pacote EFD ICMS/IPI"
  std::string description;
  std::vector<std::pair<std::string, std::string>> params;  // defaults of the pack
  std::vector<AuditPackCheck> checks;
};

// Parses a pack source. Throws KalvixError(Input) naming the file and line.
AuditPack parseAuditPack(const std::string& text, const std::filesystem::path& file);
AuditPack readAuditPack(const std::filesystem::path& file);
// Every "*.pack" directly in `folder`, by file name.
std::vector<AuditPack> readAuditPacks(const std::filesystem::path& folder);
// The pack whose name (or file stem) is `wanted`, compared without regard
// to case; nullopt when none.
std::optional<AuditPack> findAuditPack(const std::filesystem::path& folder, const std::string& wanted);

// Problems of a pack against a catalogue: checks the catalogue lacks and
// report entries (modelo/funcao), which a pack cannot run. Empty: sound.
std::vector<std::string> auditPackProblems(const AuditPack& pack, const Catalogue& catalogue);

struct MonthOfYear {
  int year = 0;
  int month = 0;  // 1..12
  bool operator<=(const MonthOfYear& o) const {
    return year != o.year ? year < o.year : month <= o.month;
  }
};

struct AuditCase {
  std::string cnpj;  // 14 digits
  MonthOfYear first, last;
};

// A case from the command line's words: the CNPJ with or without its
// punctuation, months as MM/YYYY. Throws KalvixError(Input).
AuditCase auditCaseFrom(const std::string& cnpj, const std::string& from, const std::string& to);
// The values "$NAME" refers to: CNPJ, MES_INICIAL, MES_FINAL (MM/YYYY),
// DATA_INICIAL (first day), DATA_FINAL (last day), DATA_ANTERIOR (the day
// before the period) as dd/mm/yyyy.
std::map<std::string, std::string> caseValues(const AuditCase& auditCase);

enum class AuditStatus { Run, Skipped, Failed };

// The word the summary shows for a status.
const char* auditStatusText(AuditStatus status);

// What a check read, as far as the case goes.
enum class AuditCheckScope {
  Case,              // only the case's SPED and SINTEGRA files
  CaseAndDocuments,  // the case's files, and NF-e or CT-e of the whole database
  Documents,         // only NF-e or CT-e, of the whole database
  Whole,             // not restricted (no register table, or a statement the run could not restrict)
};

// The words the summary shows for a check's scope.
const char* auditCheckScopeText(AuditCheckScope scope);

struct AuditCheckOutcome {
  std::string layout, consulta, description;
  AuditStatus status = AuditStatus::Run;
  std::string message;           // validation words or the error
  std::int64_t findings = 0;     // rows of the check
  std::optional<double> total;   // sum of the total column
  std::string sheet;             // sheet holding the findings; empty: none
  AuditCheckScope scope = AuditCheckScope::Whole;  // what the check read (when it ran)
  std::filesystem::path textFile;  // its text export (final path); empty: none
};

// Progress of a run. Called on the thread that runs the pack.
class AuditObserver {
 public:
  virtual ~AuditObserver() = default;
  // Check `index` (from 1) of `count` begins.
  virtual void checkStarted(std::size_t index, std::size_t count, const AuditPackCheck& check) = 0;
  // Rows fetched so far by the current check (every few thousand).
  virtual void rowsFetched(std::size_t index, std::int64_t rows) = 0;
  virtual void checkFinished(std::size_t index, std::size_t count, const AuditCheckOutcome& outcome) = 0;
  // What the database holds for the case, read before the first check.
  virtual void scopeRead(const AuditScope&) {}
};

class SilentAuditObserver : public AuditObserver {
 public:
  void checkStarted(std::size_t, std::size_t, const AuditPackCheck&) override {}
  void rowsFetched(std::size_t, std::int64_t) override {}
  void checkFinished(std::size_t, std::size_t, const AuditCheckOutcome&) override {}
};

struct AuditRunOptions {
  std::map<std::string, std::string> overrides;  // NAME -> value, above everything else
  std::stop_token stop;                           // checked between checks and while fetching
  std::filesystem::path workbook;                 // empty: auditWorkbookPath in Exports
  std::string generatedAt;                        // empty: the local time now
  std::int64_t progressStep = 5000;               // rows between rowsFetched calls
  bool writeTexts = true;                         // each check's text export beside the workbook
};

struct AuditPackResult {
  std::vector<AuditCheckOutcome> checks;  // one per check run or not (until the stop)
  std::filesystem::path workbook;         // empty when stopped
  bool stopped = false;
  AuditScope scope;                       // the case's files and what lies outside it
  std::filesystem::path textFolder;       // folder of the checks' text exports; empty: none
};

// Where the workbook of a pack for a case is saved.
std::filesystem::path auditWorkbookPath(const std::filesystem::path& exports, const AuditPack& pack,
                                        const AuditCase& auditCase);

// The folder of a run's text exports: the workbook's name and the time of
// the run, so that runs never share one.
std::filesystem::path auditTextFolderPath(const std::filesystem::path& workbook, const std::string& stamp);

// Runs every check of the pack in turn and writes the case workbook under
// a temporary name, renamed when complete. A check whose validation
// returns rows is skipped with their words; one that the database refuses
// is reported as failed and the pack goes on.
//
// The checks read only the case: every SPED and SINTEGRA register table a
// check (and its validation) names is narrowed to the case's batches
// (AuditScope, caseFilter), so another taxpayer's files or other months
// stored beside them add nothing; NF-e and CT-e are read whole (checks
// that need the taxpayer take the case's CNPJ as a parameter). The summary
// names what lies outside the case and the scope of each check.
//
// Each check that ran also leaves its text export, as a single run of the
// query writes it, in a folder of the run's own (auditTextFolderPath),
// which takes its name together with the workbook.
//
// A stop (options.stop, or a window stopping the holder "Pacote de
// auditoria") interrupts the running statement and ends the run with
// `stopped` set and no workbook nor text file, not even a partial one: a
// case workbook stands for the whole pack. Throws KalvixError(Input) with
// AuditScope::emptyReason when the database holds nothing of the case, and
// KalvixError(Io) when the files cannot be written.
AuditPackResult runAuditPack(DataModule& module, const Catalogue& catalogue, const AuditPack& pack,
                             const AuditCase& auditCase, AuditObserver& observer,
                             const AuditRunOptions& options = {});

}  // namespace kalvix
