/*
 * Imports small EFD and EPC files through the folder import and checks the rows that reach the
 * database. The first test goes the whole way, from files on disk through the scan, whose two
 * lists feed the batch import; the second hands over a file list directly. Results are read only
 * after start() and then wait() have returned.
 */
#include <gtest/gtest.h>

#include <mutex>

#include "core/common/StatusGrid.h"
#include "core/import/sped/folder/FolderImport.h"
#include "core/import/sped/folder/FolderScan.h"
#include "tests/support/RecordingEvents.h"
#include "tests/support/TestDataFolder.h"

namespace kalvix {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The closing counters match the lines: 4 in block 0, 5 in block C, 11 in total; adjust them when
// adding a line. The \xC3 and \xC7 bytes are Latin-1 letters. A hex escape swallows every hex
// digit after it, so it works here only because the letter O follows.
const char* const kEfd =
    "|0000|017|0|01012024|31012024|EMPRESA S\xC3O JO\xC3O LTDA|11222333000181||SP|123456789012|"
    "3550308|||A|0|\r\n"
    "|0001|0|\r\n"
    "|0150|P1|FORNECEDOR A\xC7OS|01058|99888777000166|||3550308||RUA A|1||CENTRO|\r\n"
    "|0990|4|\r\n"
    "|C001|0|\r\n"
    "|C100|0|1|P1|55|00|1|123||10012024|10012024|100,00|0|0,00|0,00|100,00|9|0,00|0,00|0,00|"
    "100,00|18,00|0,00|0,00|0,00|0,00|0,00|0,00|0,00|\r\n"
    "|C170|1|IT1|PARAFUSO|2,000|UN|100,00|0,00|0|000|1102|1|100,00|18,00|18,00|0,00|0,00|0,00|0|"
    "||0,00|0,00|0,00||0,00|0,00|0,000|0,00|0,00||0,00|0,00|0,000|0,00|0,00||\r\n"
    "|C190|000|1102|18,00|100,00|100,00|18,00|0,00|0,00|0,00|0,00||\r\n"
    "|C990|5|\r\n"
    "|9001|1|\r\n"
    "|9999|11|\r\n";

// The start date is the sixth field here, not the fourth as in the EFD text, and the C010 line
// precedes the documents. The counters 4, 4 and 9 match the lines as well.
const char* const kEpc =
    "|0000|006|0|||01012024|31012024|EMPRESA|11222333000181|SP|3550308||00|0|\r\n"
    "|0001|0|\r\n"
    "|0140||EMPRESA|11222333000181|SP||3550308|||\r\n"
    "|0990|4|\r\n"
    "|C001|0|\r\n"
    "|C010|11222333000181|2|\r\n"
    "|C100|0|1|P1|55|00|1|123||10012024|10012024|100,00|0|0,00|0,00|100,00|9|0,00|0,00|0,00|"
    "100,00|18,00|0,00|0,00|0,00|1,65|7,60|0,00|0,00|\r\n"
    "|C990|4|\r\n"
    "|9999|9|\r\n";

using RecordingObserver = test::RecordingEvents;

class FolderImportTest : public ::testing::Test {
 protected:
  std::int64_t count(const std::string& table) {
    return std::stoll(*data.session().scalar("select count(*) from " + table));
  }
  test::TestDataFolder data;
  FolderImportOptions options;
};

TEST_F(FolderImportTest, ScannedEfdAndEpcImportSideBySide) {
  data.writeFile("input/a/efd.txt", kEfd);
  data.writeFile("input/epc", kEpc);
  SpedFolderScan scan({1, 2024});
  // writeFile() puts files beside the database folder, hence the step up to the parent.
  scan.FileSearch(data.dir().parent_path() / "input", "*.*", true);
  ASSERT_EQ(scan.filesEFD().size(), 1u);
  ASSERT_EQ(scan.filesEPC().size(), 1u);

  // Each import gets its own recorder, so the rows of one cannot hide that the other posted none.
  RecordingObserver efd, epc;
  FolderBatchImport batch(data.module(), scan.filesEFD(), scan.filesEPC(), efd, epc, options);
  batch.start();
  batch.wait();

  EXPECT_FALSE(batch.running());
  EXPECT_FALSE(batch.efdError());
  EXPECT_FALSE(batch.epcError());
  EXPECT_EQ(batch.efdResult().verdict, kVerdictSuccess);
  EXPECT_EQ(batch.epcResult().verdict, kVerdictSuccess);
  EXPECT_TRUE(batch.succeeded());
  EXPECT_EQ(count("EFD_0000"), 1);
  EXPECT_EQ(count("EFD_0150"), 1);
  EXPECT_EQ(count("EFD_C100"), 1);
  EXPECT_EQ(count("EFD_C170"), 1);
  EXPECT_EQ(count("EFD_C190"), 1);
  EXPECT_EQ(count("EPC_0000"), 1);
  EXPECT_EQ(count("EPC_C100"), 1);
  // The single Latin-1 bytes of the file must come back as UTF-8 text.
  EXPECT_EQ(*data.session().scalar("select NOME from EFD_0000"), "EMPRESA SÃO JOÃO LTDA");
  EXPECT_FALSE(efd.rows.empty());
  EXPECT_FALSE(epc.rows.empty());
}

TEST_F(FolderImportTest, OnlyEfdFilesStartOneImportWithoutWaiting) {
  const fs::path file = data.writeFile("efd.txt", kEfd);
  RecordingObserver efd, epc;
  // With an empty EPC list that side is never started, and succeeded() must not count this as a
  // failure.
  FolderBatchImport batch(data.module(), {file}, {}, efd, epc, options);
  batch.start();
  batch.wait();
  EXPECT_TRUE(batch.efdStarted());
  EXPECT_FALSE(batch.epcStarted());
  EXPECT_TRUE(batch.succeeded());
  EXPECT_TRUE(epc.rows.empty());
  EXPECT_EQ(count("EFD_C170"), 1);
  EXPECT_EQ(count("EPC_0000"), 0);
}

}  // namespace
}  // namespace kalvix
