// A stop in the middle of each kind of output job (an export, a catalogue
// query run, an audit pack): the job ends as stopped, no file is left under
// a final name, the database and the recent-queries list are as before, and
// the next run of the same kind works.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <stop_token>
#include <thread>

#include "cli/CliContext.h"
#include "core/app/DataModule.h"
#include "core/app/RecentQueries.h"
#include "core/common/Stop.h"
#include "core/export/Export.h"
#include "core/queries/AuditPack.h"
#include "core/queries/QueryRun.h"
#include "tests/export/ExportTestSupport.h"
#include "tests/support/TestDataFolder.h"

namespace kalvix {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Many rows, quickly: a stop between rows comes at the first progress step.
constexpr const char* kManyRows =
    "select first 100000 a.rdb$field_name as A, b.rdb$field_name as B from rdb$fields a, rdb$fields b";
// One row after a long count (seconds to a minute): a stop must interrupt
// the statement itself. Finite, so that a stop that went astray fails the
// case instead of hanging it.
constexpr const char* kLongStatement = "select count(*) as N from rdb$fields a, rdb$fields b";
// Ends at once with one row, for the runs that must finish.
constexpr const char* kShort = "select 1 as UM from rdb$database";

enum class Job { Export, QueryRun, AuditPack };
// BetweenRows is stopped by the observer from within the job; InsideStatement needs a second
// thread, because the long count reports nothing until its single row arrives.
enum class When { BetweenRows, InsideStatement };

struct Case {
  const char* name;
  Job job;
  When when;
};

// Requests the stop at the first progress report.
class StopOnProgress : public SilentExportObserver, public SilentAuditObserver {
 public:
  // The source is borrowed and may be null; then the observer does nothing, which is how the
  // unstopped run uses it. One object implements both observer interfaces, so the three jobs can
  // share it.
  explicit StopOnProgress(std::stop_source* source) : source_(source) {}
  void progress(std::int64_t, double) override {
    if (source_) source_->request_stop();
  }
  void rowsFetched(std::size_t, std::int64_t) override {
    if (source_) source_->request_stop();
  }

 private:
  std::stop_source* source_;
};

struct Outcome {
  bool stopped = false;
  std::vector<fs::path> files;  // what a run that was not stopped delivered
};

// The layout and name given here are the ones the query run and the pack's text ask for, so the
// three places must change together.
Catalogue catalogueOf(const std::string& sql) {
  CatalogueEntry entry;
  entry.Layout = "@EFD";
  entry.Consulta = "Consulta de teste";
  entry.sql1 = sql;
  return Catalogue({entry});
}

// The three jobs tell of a stop in different ways: the export throws, the query run returns an
// outcome and the pack sets a flag. This brings them to one Outcome. Without a source the token is
// empty and can never be stopped.
Outcome run(DataModule& module, Job job, const std::string& sql, std::stop_source* source) {
  StopOnProgress observer(source);
  const std::stop_token stop = source ? source->get_token() : std::stop_token{};
  Outcome outcome;
  switch (job) {
    case Job::Export: {
      ExportOptions options;
      options.stop = stop;
      try {
        const ExportResult result = Export_Excel(module, sql, "parada.TXT", observer, options);
        outcome.files = {result.textFile, result.workbookFile};
      } catch (const KalvixError& e) {
        // Any other error goes on to the test, so that a job that failed is not counted as
        // stopped.
        if (!isStop(e)) throw;
        EXPECT_EQ(e.message(), kStoppedMessage);
        outcome.stopped = true;
      }
      break;
    }
    case Job::QueryRun: {
      Catalogue catalogue = catalogueOf(sql);
      QueryRunHooks hooks;
      hooks.exportOptions.openExcel = false;
      hooks.exportObserver = &observer;
      hooks.stop = stop;
      const QueryRunResult result = ExecutaConsulta(module, catalogue, "@EFD", "Consulta de teste", hooks);
      outcome.stopped = result.outcome == RunOutcome::Stopped;
      if (outcome.stopped) {
        EXPECT_EQ(result.message, kStoppedMessage);
      }
      if (result.exported) outcome.files = {result.exported->textFile, result.exported->workbookFile};
      break;
    }
    case Job::AuditPack: {
      const Catalogue catalogue = catalogueOf(sql);
      // The same check is listed twice, so that a stop during the first still leaves one to come,
      // and the pack has to end there as well.
      const AuditPack pack = parseAuditPack(
          "[pack]\nNome = Pacote de parada\n[checks]\n@EFD | Consulta de teste\n@EFD | Consulta de teste\n", "p.pack");
      AuditRunOptions options;
      options.stop = stop;
      // Small against the 100000 rows of kManyRows, so that a report, and the stop it sets off,
      // comes long before the last row.
      options.progressStep = 1000;
      const AuditPackResult result =
          runAuditPack(module, catalogue, pack, auditCaseFrom("00258807000129", "01/2024", "01/2024"), observer,
                       options);
      outcome.stopped = result.stopped;
      // Paths are collected after a stop too. The test then expects the list to be empty, which
      // means that a stopped pack may not name a workbook or a text file.
      if (!result.workbook.empty()) outcome.files = {result.workbook};
      for (const auto& check : result.checks)
        if (!check.textFile.empty()) outcome.files.push_back(check.textFile);
      break;
    }
  }
  return outcome;
}

// With the error code a missing folder gives an empty list instead of an exception. The names are
// sorted because a directory is read in no fixed order, and the lists are compared with ==.
std::vector<std::string> filesUnder(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(StopOfOutputJobs, StoppedMidwayLeavesNoFileAndTheNextRunWorks) {
  const Case cases[] = {
      {"export, between rows", Job::Export, When::BetweenRows},
      {"export, inside its statement", Job::Export, When::InsideStatement},
      {"query run, between rows", Job::QueryRun, When::BetweenRows},
      {"query run, inside its statement", Job::QueryRun, When::InsideStatement},
      {"audit pack, between rows", Job::AuditPack, When::BetweenRows},
      {"audit pack, inside its statement", Job::AuditPack, When::InsideStatement},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own data folder, so nothing left by one job can hide or cause a failure
    // in the next.
    test::TestDataFolder data;
    DataModule& module = data.module();
    // A file of the case's CNPJ and month, so that the pack has a case to run.
    module.session().execute(
        "insert into EFD_0000 (LOTE_IMPORT, CNPJ, DT_INI, DT_FIN) values (1, '00258807000129', '01012024', '31012024')");
    // Puts an entry in the recent list before the job, so that the comparison afterwards is made
    // on a list with content.
    module.ControleConsultas("EFD", "Consulta anterior");
    const fs::path recent = data.folder().file(DataFolder::kTopConsultas);
    const std::string recentBefore = test::readBytes(recent);
    const auto exportsBefore = filesUnder(data.folder().exports());

    std::stop_source source;
    // Declared after the source on purpose: locals are destroyed in reverse order, and the
    // thread's destructor asks it to stop and joins it while the source it refers to still exists.
    std::jthread timer;
    Outcome stopped;
    if (c.when == When::BetweenRows) {
      stopped = run(module, c.job, kManyRows, &source);
    } else {
      // Waits up to about 300 ms, 30 naps of 10 ms, for the statement to be under way. The short
      // naps let the thread end early when its own token is stopped, so that the join does not
      // have to wait out the full time.
      timer = std::jthread([&source](std::stop_token own) {
        for (int i = 0; i < 30 && !own.stop_requested(); ++i) std::this_thread::sleep_for(10ms);
        source.request_stop();
      });
      stopped = run(module, c.job, kLongStatement, &source);
    }
    EXPECT_TRUE(stopped.stopped);
    EXPECT_TRUE(stopped.files.empty());
    EXPECT_EQ(filesUnder(data.folder().exports()), exportsBefore) << "no file, not even a temporary one";
    EXPECT_EQ(module.session().scalar("select count(*) from EFD_0000"), "1");
    EXPECT_EQ(test::readBytes(recent), recentBefore) << "a stopped run is not a recent query";
    EXPECT_TRUE(module.holders().empty());

    // Runs on the same module, not a new one, so a connection or state left unusable by the stop
    // would show here.
    const Outcome next = run(module, c.job, kShort, nullptr);
    EXPECT_FALSE(next.stopped);
    ASSERT_FALSE(next.files.empty());
    for (const auto& file : next.files) EXPECT_TRUE(fs::is_regular_file(file)) << file;
  }
}

// Ctrl+C on the command line: the same three jobs end with exit code 130,
// the stop's words, nothing new in Exports and the recent list untouched.
TEST(StopOfOutputJobs, CtrlCEndsTheCommandsWithExitCode130) {
  test::TestDataFolder data;
  const fs::path sources = fs::path(KALVIX_SOURCE_DIR) / "catalogue";
  const std::string dir = data.dir().string();
  // The fixture's own module is closed first, as each command below opens the data folder by its
  // path.
  data.closeModule();
  const auto run = [&](std::vector<std::string> args, std::stop_token stop) {
    // The arguments must be complete before the pointers are taken: argv points into the strings
    // of args, and a later insert could move them.
    args.insert(args.begin(), {"kalvix", "--data-dir", dir});
    std::vector<const char*> argv;
    for (const auto& a : args) argv.push_back(a.c_str());
    std::ostringstream out, err;
    std::istringstream in;
    const int code = cli::run(static_cast<int>(argv.size()), argv.data(), out, err, in, stop);
    return std::make_pair(code, err.str());
  };
  // The query and audit commands need a built catalogue, and the export leaves a file in Exports,
  // so the comparison does not start from an empty folder.
  ASSERT_EQ(run({"catalogue", "build", "--source", sources.string()}, {}).first, 0);
  ASSERT_EQ(run({"export", "select 1 from rdb$database", "antes.TXT"}, {}).first, 0);
  const fs::path recent = data.folder().file(DataFolder::kTopConsultas);
  // The recent list may not exist yet at this point; a missing file is read as empty text here and
  // after each command alike.
  const std::string recentBefore = fs::exists(recent) ? test::readBytes(recent) : "";
  const auto exportsBefore = filesUnder(data.folder().exports());

  std::stop_source ctrlC;
  // The stop is requested before any command starts, so this case covers a token that is already
  // stopped on arrival, without depending on timing. A stop source cannot be reset, so the one
  // token serves the three commands.
  ctrlC.request_stop();
  const std::vector<std::vector<std::string>> commands = {
      {"export", "select 1 from rdb$database", "parado.TXT"},
      {"query", "run", "@EFD", "Soma do analítico C190 × totais do documento C100", "--yes"},
      {"audit", "run", "Pacote EFD ICMS/IPI", "--cnpj", "11.222.333/0001-81", "--from", "01/2024", "--to", "03/2024",
       "--source", sources.string(), "--param", "TOLERANCIA=1"},
  };
  for (const auto& command : commands) {
    SCOPED_TRACE(command[0]);
    const auto [code, err] = run(command, ctrlC.get_token());
    EXPECT_EQ(code, cli::kStopped) << err;
    // The words are looked for in the error stream, which is the text the helper returns beside
    // the exit code.
    EXPECT_NE(err.find(kStoppedMessage), std::string::npos) << err;
    EXPECT_EQ(filesUnder(data.folder().exports()), exportsBefore);
    EXPECT_EQ(fs::exists(recent) ? test::readBytes(recent) : "", recentBefore);
  }
}

}  // namespace
}  // namespace kalvix
