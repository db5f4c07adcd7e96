// Imports hold the database under their own name while they run: a window
// sees who holds it and can stop the holder, work that runs alone is refused
// meanwhile, and an import that meets such work ends as failed before it
// reads or changes anything.

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <variant>

#include "bench/sped/generator/SpedGenerator.h"
#include "core/app/DatabaseBorrow.h"
#include "core/import/ImportBorrow.h"
#include "core/import/sped/SpedImport.h"
#include "core/maintenance/Clearing.h"
#include "tests/support/RecordingEvents.h"
#include "tests/support/TestDataFolder.h"

namespace kalvix {
namespace {
namespace fs = std::filesystem;
using test::RecordingEvents;
using test::TestDataFolder;

fs::path efdFile(TestDataFolder& data) {
  spedgen::GeneratorOptions options;
  options.lines = 20000;
  options.cnpj = "11222333000181";
  const fs::path file = data.dir().parent_path() / "in" / "efd.txt";
  fs::create_directories(file.parent_path());
  spedgen::generateFile(options, file);
  return file;
}

std::int64_t rows(DataModule& module, const std::string& table) {
  return std::stoll(module.session().scalar("select count(*) from " + table).value_or("0"));
}

TEST(HolderTest, AnImportIsListedUnderItsNameAndCanBeStoppedThroughIt) {
  TestDataFolder data;
  DataModule& module = data.module();
  const fs::path file = efdFile(data);

  // Stop through the holder list, as a window would, at the first progress.
  std::string seen;
  RecordingEvents sink;
  sink.stopWhen = [&](const ImportEvent& e) {
    if (!seen.empty() || !std::holds_alternative<ImportProgress>(e)) return false;
    for (const DatabaseHolder& holder : module.holders()) {
      seen = holder.name();
      // Work that must run alone, asked from another thread (a window), is
      // refused while the import holds the database.
      auto clearing = std::async(std::launch::async, [&] { clearLayout(module, "EFD_"); });
      EXPECT_THROW(clearing.get(), DatabaseBusyError);
      holder.requestStop();
    }
    return false;
  };
  const ImportOutcome outcome = importSped(module, SpedLayout::Efd, {file}, sink);
  EXPECT_EQ(seen, kEfdImportHolder);
  EXPECT_TRUE(outcome.stopped());
  EXPECT_TRUE(module.holders().empty());
  EXPECT_EQ(rows(module, "EFD_0000"), 0);
}

TEST(HolderTest, AnImportMeetingWorkThatRunsAloneFailsBeforeTouchingAnything) {
  TestDataFolder data;
  DataModule& module = data.module();
  const fs::path file = efdFile(data);

  std::promise<void> held, done;
  std::thread alone([&] {
    const DatabaseBorrow borrow = module.borrowAlone(kClearingHolder);
    held.set_value();
    done.get_future().wait();
  });
  held.get_future().wait();
  RecordingEvents sink;
  const ImportOutcome outcome = importSped(module, SpedLayout::Efd, {file}, sink);
  done.set_value();
  alone.join();

  EXPECT_EQ(outcome.status, OutcomeStatus::Failed);
  ASSERT_TRUE(outcome.error.has_value());
  EXPECT_NE(outcome.error->message().find(kClearingHolder), std::string::npos);
  EXPECT_EQ(rows(module, "EFD_0000"), 0);
  // Once the other work is over, the same import runs.
  RecordingEvents again;
  EXPECT_TRUE(importSped(module, SpedLayout::Efd, {file}, again).succeeded());
}

}  // namespace
}  // namespace kalvix
