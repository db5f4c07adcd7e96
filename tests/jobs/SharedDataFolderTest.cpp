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
#include <stop_token>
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

using Import =
    std::function<ImportOutcome(DataModule&, const fs::path& inputs, RecordingEvents&, std::stop_token)>;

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
       [](DataModule& module, const fs::path& inputs, RecordingEvents& events, std::stop_token stop) {
         spedgen::GeneratorOptions options;
         options.lines = 2000;
         options.cnpj = "11222333000181";
         const fs::path file = inputs / "efd.txt";
         if (!fs::exists(file)) spedgen::generateFile(options, file);
         return importSped(module, SpedLayout::Efd, {file}, events, {}, stop);
       }},
      {"NF-e", "NFE_", "NF-e", "NFe/bloco0.nfe",
       [](DataModule& module, const fs::path& inputs, RecordingEvents& events, std::stop_token stop) {
         bench::NfeGeneratorOptions options;
         options.documents = 20;
         options.subfolders = 0;
         options.cancellationPercent = options.correctionPercent = options.voidedPercent = 0;
         options.malformedPercent = options.inLotsPercent = 0;
         if (!fs::exists(inputs / "nfe")) bench::generateNfeFolder(inputs / "nfe", options);
         nfe::NfeImportOptions importOptions;
         importOptions.blockSize = "100";
         return nfe::importNfe(module, inputs / "nfe", events, importOptions, stop);
       }},
      {"CT-e", "CTE_", "CT-e", "CTe/cte_Canc.cte",
       [](DataModule& module, const fs::path& inputs, RecordingEvents& events, std::stop_token stop) {
         samples::CteFolderOptions options;
         options.documents = 20;
         options.cancelEvery = options.malformedEvery = 0;
         if (!fs::exists(inputs / "cte")) samples::writeCteFolder(inputs / "cte", options);
         CteImportOptions importOptions;
         importOptions.blockSize = "100";
         return importCte(module, inputs / "cte", events, importOptions, stop);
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

    // Waits until the messages say the import waits for the layout, then a
    // little more: long enough for it to have touched the staging folder.
    const std::string said = std::string("Outra importação de ") + c.caption;
    const auto waitsForTheLayout = [&](const test::SharedMessages& messages) {
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (!messages.saw(said) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      return messages.saw(said);
    };

    {
      // Stopped while it waits: it never held the layout, so the staging
      // files it clears on a stop are not its own.
      test::SharedMessages messages;
      auto other = DataModule::open(data.folder(), messages);
      RecordingEvents events;
      ImportOutcome outcome;
      std::jthread stopped([&](std::stop_token stop) { outcome = c.run(*other, inputs, events, stop); });
      EXPECT_TRUE(waitsForTheLayout(messages));
      stopped.request_stop();
      stopped.join();
      EXPECT_TRUE(outcome.stopped()) << outcome.verdict;
      EXPECT_TRUE(fs::exists(staged)) << "a stop while waiting emptied the running import's staging folder";
    }

    test::SharedMessages messages;
    auto other = DataModule::open(data.folder(), messages);
    RecordingEvents events;
    ImportOutcome outcome;
    std::thread waiting([&] { outcome = c.run(*other, inputs, events, {}); });
    EXPECT_TRUE(waitsForTheLayout(messages));
    EXPECT_TRUE(fs::exists(staged)) << "the waiting import emptied the running one's staging folder";

    running.reset();  // the running import ends; the waiting one goes on
    waiting.join();
    EXPECT_TRUE(outcome.succeeded()) << outcome.verdict;
  }
}

}  // namespace
}  // namespace kalvix
