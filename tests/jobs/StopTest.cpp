// A stop in the middle of each kind of import: the job ends with its own
// outcome and last row, the database holds exactly what was committed before
// it (no row of the stopped batch, the earlier import intact, no open
// journal entry, no staging file left), and the same import then succeeds.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bench/cte/CteSamples.h"
#include "bench/nfe/NfeGenerator.h"
#include "bench/sped/generator/SpedGenerator.h"
#include "core/common/ImportWorker.h"
#include "core/import/sintegra/SintegraImport.h"
#include "core/import/sped/SpedImport.h"
#include "core/import/sped/folder/FolderImport.h"
#include "core/import/xml/cte/CteImport.h"
#include "core/import/xml/nfe/NfeImport.h"
#include "tests/support/RecordingEvents.h"
#include "tests/support/TestDataFolder.h"

namespace kalvix {
namespace {
namespace fs = std::filesystem;
using test::RecordingEvents;
using test::TestDataFolder;
using Job = std::function<ImportOutcome(TestDataFolder&, RecordingEvents&, std::stop_token)>;
using Trigger = std::function<bool(const ImportEvent&)>;

// Stops when a row whose action contains `text` is added or rewritten.
Trigger atRow(std::string text) {
  // `text` is captured by value because the returned trigger outlives this call. Events other than
  // the two row kinds never match.
  return [text](const ImportEvent& e) {
    if (const auto* added = std::get_if<event::RowAdded>(&e)) return added->row.acao.find(text) != std::string::npos;
    if (const auto* changed = std::get_if<event::RowChanged>(&e))
      return changed->row.acao.find(text) != std::string::npos;
    return false;
  };
}

// Stops at the first progress report after such a row: the scan has gone on
// while what the row announced runs beside it.
Trigger atProgressAfterRow(std::string text) {
  return [seen = false, row = atRow(std::move(text))](const ImportEvent& e) mutable {
    if (row(e)) seen = true;
    return seen && std::holds_alternative<ImportProgress>(e);
  };
}

// Inputs sit beside the data folder, not in it, so they cannot be mistaken for staging files.
fs::path inputs(TestDataFolder& data) { return data.dir().parent_path() / "in"; }

// The month doubles as the seed, so files for different months come from different seeds. A file
// that already exists is reused by name alone: a second call for "efd2.txt" gets the same file
// whatever lines or month it passes.
fs::path efdFile(TestDataFolder& data, const std::string& name, std::uint64_t lines, int month) {
  spedgen::GeneratorOptions options;
  options.lines = lines;
  options.month = month;
  options.seed = static_cast<std::uint64_t>(month);
  options.cnpj = "11222333000181";
  const fs::path file = inputs(data) / name;
  fs::create_directories(file.parent_path());
  if (!fs::exists(file)) spedgen::generateFile(options, file);
  return file;
}

// Unlike efdFile, this creates no folder, so `in` must already be there. The batch case meets that
// because efdFirst runs before it and creates the folder.
fs::path epcFile(TestDataFolder& data) {
  spedgen::GeneratorOptions options;
  options.layout = spedgen::Layout::Epc;
  options.lines = 3000;
  options.cnpj = "11222333000181";
  const fs::path file = inputs(data) / "epc.txt";
  if (!fs::exists(file)) spedgen::generateFile(options, file);
  return file;
}

ImportOutcome efd(TestDataFolder& data, const fs::path& file, RecordingEvents& sink, std::stop_token stop) {
  SpedImportOptions options;
  return importSped(data.module(), SpedLayout::Efd, {file}, sink, options, stop);
}

struct StopCase {
  const char* name;
  std::vector<std::string> tables;     // what the jobs write
  std::vector<std::string> staging;    // "folder/.ext" of their staging files
  Job first;                           // an earlier import that stays
  Job job;                             // the import that is stopped, then run again
  Trigger stopWhen;
  int attachments = 0;  // of the loads; 0: the data folder's default
  // Rows (as counted in `tables`) the stopped import would have changed and
  // its run again does change: the stop really came before that change.
  std::string changedByTheRunAgain = {};
  // A stopped load big enough to switch its table's indexes off leaves them
  // off (rebuilding them would read the rows just thrown away); the run
  // again rebuilds them.
  bool leavesIndexesOff = false;
};

std::vector<StopCase> cases() {
  const std::vector<std::string> efdTables{"EFD_0000", "EFD_C100", "EFD_C170", "EFD_C190"};
  const Job efdFirst = [](TestDataFolder& d, RecordingEvents& s, std::stop_token t) {
    return efd(d, efdFile(d, "efd1.txt", 2000, 1), s, t);
  };
  const Job efdJob = [](TestDataFolder& d, RecordingEvents& s, std::stop_token t) {
    return efd(d, efdFile(d, "efd2.txt", 6000, 2), s, t);
  };
  // Big enough for its biggest tables to be loading still when the first
  // table's rows come.
  const Job bigEfdJob = [](TestDataFolder& d, RecordingEvents& s, std::stop_token t) {
    return efd(d, efdFile(d, "efd3.txt", 30000, 3), s, t);
  };
  // Big enough for its C170 file to start loading while the rest of the
  // file is still being routed.
  const Job routedWhileLoadingJob = [](TestDataFolder& d, RecordingEvents& s, std::stop_token t) {
    return efd(d, efdFile(d, "efd4.txt", 300000, 4), s, t);
  };
  const Job nfe = [](TestDataFolder& d, RecordingEvents& s, std::stop_token t) {
    const fs::path folder = inputs(d) / "nfe";
    if (!fs::exists(folder)) {
      bench::NfeGeneratorOptions options;
      options.documents = 150;
      options.averageItems = 2;
      options.subfolders = 0;
      options.cancellationPercent = options.correctionPercent = options.voidedPercent = 0;
      options.malformedPercent = options.inLotsPercent = 0;
      bench::generateNfeFolder(folder, options);
    }
    nfe::NfeImportOptions options;
    options.blockSize = "100";
    return nfe::importNfe(d.module(), folder, s, options, t);
  };
  const Job cte = [](TestDataFolder& d, RecordingEvents& s, std::stop_token t) {
    const fs::path folder = inputs(d) / "cte";
    if (!fs::exists(folder)) {
      samples::CteFolderOptions options;
      options.documents = 150;
      options.cancelEvery = options.malformedEvery = 0;
      samples::writeCteFolder(folder, options);
    }
    CteImportOptions options;
    options.blockSize = "100";
    return importCte(d.module(), folder, s, options, t);
  };
  // Imports whose events cancel documents an earlier import stored.
  const Job nfeDocuments = [](TestDataFolder& d, RecordingEvents& s, std::stop_token t) {
    const fs::path folder = inputs(d) / "nfe-documents";
    const fs::path later = inputs(d) / "nfe-later";
    if (!fs::exists(folder)) {
      bench::NfeGeneratorOptions options;
      options.documents = 120;
      options.averageItems = 2;
      options.subfolders = 0;
      options.cancellationPercent = 25;
      options.correctionPercent = options.voidedPercent = options.malformedPercent = options.inLotsPercent = 0;
      bench::generateNfeFolder(folder, options);
      options.seed = 2;
      options.documents = 40;
      options.cancellationPercent = 0;
      bench::generateNfeFolder(later, options);
      // The cancellations of these documents come with the later import.
      for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().rfind("evento-", 0) == 0)
          fs::rename(entry.path(), later / entry.path().filename());
    }
    nfe::NfeImportOptions options;
    options.blockSize = "100";
    return nfe::importNfe(d.module(), folder, s, options, t);
  };
  const Job nfeLater = [](TestDataFolder& d, RecordingEvents& s, std::stop_token t) {
    nfe::NfeImportOptions options;
    options.blockSize = "100";
    return nfe::importNfe(d.module(), inputs(d) / "nfe-later", s, options, t);
  };
  const Job cteLater = [](TestDataFolder& d, RecordingEvents& s, std::stop_token t) {
    const fs::path folder = inputs(d) / "cte-later";
    if (!fs::exists(folder)) {
      // The same documents as the earlier import's folder, with an event
      // cancelling every tenth: only the events are kept.
      const fs::path events = inputs(d) / "cte-events";
      samples::CteFolderOptions options;
      options.documents = 150;
      options.cancelEvery = 10;
      options.malformedEvery = 0;
      samples::writeCteFolder(events, options);
      fs::create_directories(folder);
      for (const auto& entry : fs::directory_iterator(events))
        if (entry.path().filename().string().rfind("evento_canc_", 0) == 0)
          fs::rename(entry.path(), folder / entry.path().filename());
      fs::remove_all(events);
      for (int i = 1; i <= 30; ++i) {
        samples::CteSample sample;
        sample.number = 1000 + i;
        sample.key = samples::accessKey("35", "2305", sample.issuerCnpj, "57", 1, sample.number, 10001000 + i);
        std::ofstream(folder / ("cte_later_" + std::to_string(i) + ".xml"), std::ios::binary)
            << samples::cteXml(sample);
      }
    }
    CteImportOptions options;
    options.blockSize = "100";
    return importCte(d.module(), folder, s, options, t);
  };
  const Job sintegra = [](TestDataFolder& d, RecordingEvents& s, std::stop_token t) {
    const fs::path file = inputs(d) / "sintegra.txt";
    if (!fs::exists(file)) {
      fs::create_directories(file.parent_path());
      std::ofstream(file, std::ios::binary) << samples::sintegraFile({});
    }
    return importSintegra(d.module(), file, s, t);
  };
  // Both imports of a folder batch obey the one stop; the EFD import is
  // waiting for the EFD-Contribuições one when the stop comes.
  const Job batch = [](TestDataFolder& d, RecordingEvents& s, std::stop_token t) {
    RecordingEvents efdSeen;
    FolderImportOptions options;
    options.clearStoredEpc = true;
    FolderBatchImport folder(d.module(), {efdFile(d, "efd2.txt", 6000, 2)}, {epcFile(d)}, efdSeen, s, options, t);
    folder.start();
    folder.wait();
    EXPECT_EQ(folder.efdResult().status, folder.epcResult().status);
    return folder.epcResult();
  };

  return {
      {"EFD stopped between two table loads", efdTables, {"EFD/.efd"}, efdFirst, efdJob, atRow(" Importado. ")},
      {"EFD stopped while reading its lines",
       efdTables,
       {"EFD/.efd"},
       efdFirst,
       efdJob,
       [](const ImportEvent& e) { return std::holds_alternative<ImportProgress>(e); }},
      {"EFD stopped while its tables load side by side", efdTables, {"EFD/.efd"}, efdFirst, bigEfdJob,
       atRow(" Importado. "), 4},
      {"EFD stopped while its C170 loads during the routing", efdTables, {"EFD/.efd"}, efdFirst,
       routedWhileLoadingJob,
       [](const ImportEvent& e) {
         const auto* progress = std::get_if<ImportProgress>(&e);
         return progress && progress->done >= 250000;
       },
       2, {}, true},
      {"NF-e stopped between header and item loads", {"NFE_CABECALHO", "NFE_PRODUTOS"}, {"NFe/.nfe"}, nfe, nfe,
       atRow("Importando Itens da NFe 0"), 1},
      {"NF-e stopped while a block loads beside the next one's scan", {"NFE_CABECALHO", "NFE_PRODUTOS"},
       {"NFe/.nfe"}, nfe, nfe, atProgressAfterRow("Importando NFe 0"), 4},
      {"CT-e stopped between header and item loads", {"CTE_CABECALHO", "CTE_CHAVES_NF"}, {"CTe/.cte"}, cte, cte,
       atRow("Importando Itens da CTe 0"), 1},
      {"CT-e stopped while a block loads beside the next one's scan", {"CTE_CABECALHO", "CTE_CHAVES_NF"},
       {"CTe/.cte"}, cte, cte, atProgressAfterRow("Importando CT-e 0"), 4},
      // The stop comes once the cancellations of documents of the earlier
      // batch are applied, before the import's last commit.
      {"NF-e stopped after cancelling documents of an earlier import",
       {"NFE_CABECALHO", "NFE_PRODUTOS", "NFE_CABECALHO where CSTAT = '101'"},
       {"NFe/.nfe"},
       nfeDocuments,
       nfeLater,
       atRow(" NFe canceladas"),
       0,
       "NFE_CABECALHO where CSTAT = '101'"},
      {"CT-e stopped after cancelling documents of an earlier import",
       {"CTE_CABECALHO", "CTE_CHAVES_NF", "CTE_CABECALHO where CSTAT = '101'"},
       {"CTe/.cte"},
       cte,
       cteLater,
       atRow(" CTe canceladas"),
       0,
       "CTE_CABECALHO where CSTAT = '101'"},
      {"SINTEGRA stopped after its first table", {"SINTEGRA_10", "SINTEGRA_50", "SINTEGRA_54", "SINTEGRA_75"},
       {"Sintegra/.stg"}, sintegra, sintegra, atRow("Importando Sintegra")},
      {"folder batch stopped while loading EFD-Contribuições", {"EFD_0000", "EFD_C100", "EPC_0000", "EPC_C100"},
       {"EFD/.efd", "EPC/.epc"}, efdFirst, batch, atRow(" Importado. ")},
  };
}

// Keyed by table name, so comparing two results checks each table and a failure shows which one
// differs.
std::map<std::string, long long> counts(TestDataFolder& data, const std::vector<std::string>& tables) {
  std::map<std::string, long long> n;
  for (const auto& table : tables) n[table] = std::stoll(data.session().scalar("select count(*) from " + table).value_or("0"));
  return n;
}

// Lists the staging files still on disk. A spec such as "EFD/.efd" splits at the slash into the
// folder "EFD" and the extension ".efd".
std::vector<std::string> stagingLeft(TestDataFolder& data, const std::vector<std::string>& staging) {
  std::vector<std::string> left;
  for (const auto& spec : staging) {
    const auto slash = spec.find('/');
    const fs::path folder = data.folder().file(spec.substr(0, slash));
    const std::string ext = spec.substr(slash + 1);
    // With an error code, a folder that does not exist gives an empty loop instead of an
    // exception, and so counts as nothing left.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
      std::string found = entry.path().extension().string();
      // Extensions are compared in lower case, so a file ending in ".EFD" is found too; the specs
      // must therefore be written in lower case.
      for (auto& c : found) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (entry.is_regular_file() && found == ext) left.push_back(entry.path().string());
    }
  }
  return left;
}

TEST(StopTest, EveryImportKindStoppedMidwayLeavesWhatWasCommittedAndTheNextImportWorks) {
  for (const StopCase& c : cases()) {
    SCOPED_TRACE(c.name);
    TestDataFolder data;
    if (c.attachments > 0) data.setLoadAttachments(c.attachments);
    RecordingEvents before;
    ASSERT_TRUE(c.first(data, before, {}).succeeded()) << before.label(ImportLabel::Processamento);
    const auto committed = counts(data, c.tables);

    RecordingEvents stopping;
    stopping.stopWhen = c.stopWhen;
    const ImportOutcome stopped = c.job(data, stopping, stopping.stopToken());
    ASSERT_TRUE(stopping.stopToken().stop_requested()) << "the trigger never came";
    EXPECT_EQ(stopped.status, OutcomeStatus::Stopped) << stopped.verdict;
    ASSERT_TRUE(stopped.error);
    EXPECT_EQ(stopped.error->kind(), ErrorKind::Stopped);
    EXPECT_EQ(stopped.verdict, kStoppedMessage);
    ASSERT_FALSE(stopping.rows.empty());
    EXPECT_EQ(stopping.rows.back().acao, kStoppedMessage);
    EXPECT_EQ(stopping.label(ImportLabel::Processamento), kStoppedMessage);
    ASSERT_EQ(stopping.finishedCount, 1);
    EXPECT_TRUE(std::holds_alternative<event::Finished>(stopping.events.back()));
    EXPECT_TRUE(stopping.outcome->stopped());

    EXPECT_EQ(counts(data, c.tables), committed);
    EXPECT_EQ(data.session().scalar("select count(*) from IMPORT_JOURNAL where STATE = 'O'"), "0");
    const auto indexesOff = [&] {
      return data.session().scalar("select count(*) from rdb$indices where rdb$index_inactive = 1");
    };
    if (!c.leavesIndexesOff) EXPECT_EQ(indexesOff(), "0");
    EXPECT_EQ(stagingLeft(data, c.staging), std::vector<std::string>{});

    RecordingEvents again;
    const ImportOutcome next = c.job(data, again, {});
    EXPECT_TRUE(next.succeeded()) << next.verdict << " " << test::errorText(next);
    EXPECT_EQ(indexesOff(), "0");
    EXPECT_GT(next.totalRows(), 0);
    if (!c.changedByTheRunAgain.empty())
      EXPECT_GT(counts(data, {c.changedByTheRunAgain})[c.changedByTheRunAgain], committed.at(c.changedByTheRunAgain));
  }
}

// A stop requested before the job starts ends it at its first check; the
// worker's own stop (the window's Stop button) reaches the job through the
// thread's token.
TEST(StopTest, WorkerStopReachesTheJob) {
  TestDataFolder data;
  const fs::path file = efdFile(data, "efd.txt", 6000, 3);
  RecordingEvents seen;
  ImportOutcome outcome;
  std::stop_source outer;
  // Requested before the worker exists. The job is given the worker's token and not this one, so
  // the stop has to pass through the worker to arrive.
  outer.request_stop();
  {
    // The job writes `outcome` and `seen` by reference, so both are declared outside this block,
    // and the block ends the worker before they are read.
    ImportWorker worker([&](std::stop_token stop) { outcome = efd(data, file, seen, stop); }, outer.get_token());
    worker.start();
  }
  EXPECT_TRUE(outcome.stopped());
  EXPECT_EQ(std::stoll(data.session().scalar("select count(*) from EFD_0000").value_or("0")), 0);
}

}  // namespace
}  // namespace kalvix
