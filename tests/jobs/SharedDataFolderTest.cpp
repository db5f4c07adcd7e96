// Two programs on one data folder (the desktop and the command line, or two
// members of a team on one machine) share its staging folders. An import
// that finds another import of its layout running waits for it before it
// touches them: emptying them under the running import would lose that
// import's rows without a word (a register loaded from a file that is gone
// loads nothing), and the waiting import would then number its keys after
// rows that were never stored.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "bench/cte/CteSamples.h"
#include "bench/nfe/NfeGenerator.h"
#include "bench/sped/generator/SpedGenerator.h"
#include "core/app/DataModule.h"
#include "core/import/sped/SpedImport.h"
#include "core/import/xml/cte/CteImport.h"
#include "core/import/xml/nfe/NfeImport.h"
#include "core/maintenance/ImportJournal.h"
#include "tests/support/RecordingEvents.h"
#include "tests/support/SharedMessages.h"
#include "tests/support/TestDataFolder.h"

namespace kalvix {
namespace {
namespace fs = std::filesystem;
using test::RecordingEvents;
using test::TestDataFolder;

using Import = std::function<ImportOutcome(DataModule&, const fs::path& inputs, RecordingEvents&)>;

struct Case {
  const char* name;
  const char* layout;   // of the journal
  const char* caption;  // of the layout, in the waiting message
  fs::path staging;     // the staging file the running import has written, in the data folder
  Import run;
};

TEST(SharedDataFolder, AnImportWaitingForItsLayoutLeavesTheRunningOnesStagingFilesAlone) {
  const Case cases[] = {
      {"EFD ICMS/IPI", "EFD_", "SPED Fiscal", "EFD/EFD_C170.efd",
       [](DataModule& module, const fs::path& inputs, RecordingEvents& events) {
         spedgen::GeneratorOptions options;
         options.lines = 2000;
         options.cnpj = "11222333000181";
         const fs::path file = inputs / "efd.txt";
         spedgen::generateFile(options, file);
         return importSped(module, SpedLayout::Efd, {file}, events);
       }},
      {"NF-e", "NFE_", "NF-e", "NFe/bloco0.nfe",
       [](DataModule& module, const fs::path& inputs, RecordingEvents& events) {
         bench::NfeGeneratorOptions options;
         options.documents = 20;
         options.subfolders = 0;
         options.cancellationPercent = options.correctionPercent = options.voidedPercent = 0;
         options.malformedPercent = options.inLotsPercent = 0;
         bench::generateNfeFolder(inputs / "nfe", options);
         nfe::NfeImportOptions importOptions;
         importOptions.blockSize = "100";
         return nfe::importNfe(module, inputs / "nfe", events, importOptions);
       }},
      {"CT-e", "CTE_", "CT-e", "CTe/cte_Canc.cte",
       [](DataModule& module, const fs::path& inputs, RecordingEvents& events) {
         samples::CteFolderOptions options;
         options.documents = 20;
         options.cancelEvery = options.malformedEvery = 0;
         samples::writeCteFolder(inputs / "cte", options);
         CteImportOptions importOptions;
         importOptions.blockSize = "100";
         return importCte(module, inputs / "cte", events, importOptions);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestDataFolder data;
    const fs::path inputs = data.dir().parent_path() / "in";
    fs::create_directories(inputs);
    // The running import: it holds the layout and has written a staging file.
    auto running = std::make_unique<ImportJournal>(data.module(), c.layout);
    running->holdLayout();
    const fs::path staged = data.folder().file(c.staging.string());
    fs::create_directories(staged.parent_path());
    std::ofstream(staged) << "linha da importação em andamento\n";

    test::SharedMessages otherMessages;
    auto other = DataModule::open(data.folder(), otherMessages);
    RecordingEvents events;
    ImportOutcome outcome;
    std::thread waiting([&] { outcome = c.run(*other, inputs, events); });
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    const std::string said = std::string("Outra importação de ") + c.caption;
    while (!otherMessages.saw(said) && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(otherMessages.saw(said));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(fs::exists(staged)) << "the waiting import emptied the running one's staging folder";

    running.reset();  // the running import ends; the waiting one goes on
    waiting.join();
    EXPECT_TRUE(outcome.succeeded()) << outcome.verdict;
  }
}

}  // namespace
}  // namespace kalvix
