#include <gtest/gtest.h>

#include <fstream>

#include "core/common/Error.h"
#include "core/db/BulkLoader.h"
#include "core/db/StagingFile.h"
#include "core/shell/Installation.h"
#include "tests/support/CliRun.h"
#include "tests/support/TestDataFolder.h"

namespace kalvix {
namespace {
namespace fs = std::filesystem;

// A full disk at each stage gives a message that names the disk, a failed
// outcome, no crash and nothing half-stored. The data folder lives on a
// small disk of its own (a tmpfs: needs root; skipped elsewhere).
constexpr int kSpareMegabytes = 3;

int megabytesFor(std::uintmax_t bytes) { return static_cast<int>(bytes / (1024 * 1024)) + kSpareMegabytes; }

void expectNamesTheDisk(const std::string& text, const test::SmallDisk& disk) {
  EXPECT_NE(text.find("Disco cheio"), std::string::npos) << text;
  EXPECT_NE(text.find(disk.dir().string()), std::string::npos) << text;
}

// Without root: /dev/full refuses every write with "no space left".
TEST(DiskFull, StagingFileOnAFullDeviceSaysTheDiskIsFull) {
  StagingFile file("/dev/full");
  file.append("1|um|");
  EXPECT_FALSE(file.close());
  EXPECT_NE(file.failureText().find("Disco cheio"), std::string::npos) << file.failureText();
}

TEST(DiskFull, LoadFailsWholeWithTheDiskNamedAndTheDatabaseUsable) {
  const auto size = test::bytesUnder(test::TestDataFolder().dir());
  test::SmallDisk disk(megabytesFor(size));
  if (!disk.mounted()) GTEST_SKIP() << "needs root to mount a small disk";
  test::TestDataFolder data(disk.dir());
  Session& s = data.session();
  s.execute("create table DF_T (A integer, B varchar(100))");
  const fs::path staging = test::makeTempDir("kalvix-df") / "big.txt";
  {
    std::ofstream out(staging, std::ios::binary);
    for (int i = 0; i < 120000; ++i) out << i << "|" << std::string(90, 'a' + i % 26) << "\r\n";
  }
  try {
    BulkLoader(s).loadFile(staging, "DF_T");
    ADD_FAILURE() << "the load did not fill the disk";
  } catch (const KalvixError& e) {
    expectNamesTheDisk(e.what(), disk);
  }
  EXPECT_EQ(s.scalar("select count(*) from DF_T"), "0");
  fs::remove_all(staging.parent_path());
}

TEST(DiskFull, ImportOnAFullDiskFailsAndStoresNothing) {
  const auto size = test::bytesUnder(test::TestDataFolder().dir());
  test::SmallDisk disk(megabytesFor(size));
  if (!disk.mounted()) GTEST_SKIP() << "needs root to mount a small disk";
  test::TestDataFolder data(disk.dir());
  data.session();
  data.closeModule();
  disk.fill();
  const auto run = test::runKalvix({"--data-dir", data.dir().string(), "import", "efd",
                                    std::string(KALVIX_SOURCE_DIR) + "/tests/data/sped/efd_icms_ipi_exemplo.txt"});
  EXPECT_EQ(run.code, 1);
  expectNamesTheDisk(run.out + run.err, disk);
  EXPECT_EQ(run.out.find("Concluído com sucesso."), std::string::npos) << run.out;
  EXPECT_NE(run.err.find("Disco cheio"), std::string::npos) << "the last folder used could not be saved: " << run.err;
  EXPECT_TRUE(fs::exists(data.folder().file(DataFolder::kInitialDir))) << "kept as it was";
  fs::remove(disk.dir() / "filler");
  EXPECT_EQ(data.session().scalar("select count(*) from EFD_0000"), "0");
  EXPECT_EQ(data.session().scalar("select count(*) from IMPORT_JOURNAL where STATE = 'O'"), "0");
}

TEST(DiskFull, DbInitOnAFullDiskLeavesNoHalfBuiltDatabase) {
  // The engine is loaded once per process: from the template's root, not
  // from the small disk that goes away at the end of this test.
  test::TestDataFolder().session();
  test::SmallDisk disk(2);
  if (!disk.mounted()) GTEST_SKIP() << "needs root to mount a small disk";
  const DataFolder folder(disk.dir() / "DB");
  try {
    prepareDataFolder(folder);
    ADD_FAILURE() << "the database fitted on the small disk";
  } catch (const KalvixError& e) {
    expectNamesTheDisk(e.what(), disk);
  }
  EXPECT_FALSE(fs::exists(folder.database()));
  fs::path building = folder.database();
  building += ".new";
  EXPECT_FALSE(fs::exists(building));
}

}  // namespace
}  // namespace kalvix
