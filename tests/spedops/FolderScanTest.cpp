/*
 * Checks how the first line of a SPED file is told apart by kind and how a folder walk gathers the
 * files that start on the first day of the chosen months. The header and text tests work on
 * strings alone, while the fixture tests write small files under a new temporary folder and run a
 * SpedFolderScan over it. The builder functions supply the bytes of both kinds, so a test varies
 * just the start date and the CNPJ. In the stop test the folder listener requests the stop from
 * inside the running walk.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "core/common/Error.h"
#include "core/common/Stop.h"
#include "core/import/sped/folder/FolderScan.h"
#include "tests/support/TestDataFolder.h"

namespace kalvix {
namespace {
namespace fs = std::filesystem;

// Fifteen fields between bars, with the start date fourth and the CNPJ seventh. The \xC3 bytes are
// single-byte accented letters, not valid UTF-8, so the reader must cope with such names.
std::string efdFirstLine(const std::string& dtIni, const std::string& cnpj) {
  return "|0000|017|0|" + dtIni + "|31012024|EMPRESA S\xC3O JO\xC3O|" + cnpj +
         "||SP|123456789012|3550308|||A|0|";
}

std::string efdHeader(const std::string& dtIni, const std::string& cnpj) {
  return efdFirstLine(dtIni, cnpj) + "\r\n|0001|0|\r\n";
}

// Fourteen fields, one fewer than the EFD line, with the start date sixth and the CNPJ ninth. A
// mix-up of the two kinds therefore shows as wrong values, not just a wrong kind.
std::string epcHeader(const std::string& dtIni, const std::string& cnpj) {
  return "|0000|006|0|||" + dtIni + "|31012024|EMPRESA|" + cnpj + "|SP|3550308||00|0|\r\n";
}

class FolderScanTest : public ::testing::Test {
 protected:
  void TearDown() override { fs::remove_all(root); }
  // The name may hold subfolders, which are created here. Binary mode keeps the CRLF ends as
  // given, and the temporary stream is closed by the end of its statement, so the file is complete
  // on return.
  fs::path write(const std::string& name, const std::string& bytes) {
    const fs::path path = root / name;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  fs::path root = test::makeTempDir("kalvix-scan");
};

TEST(SpedHeaderTest, KindDateAndCnpjFromTheFirstLine) {
  struct Case {
    const char* name;
    std::string line;
    bool header;
    SpedFileKind kind;
    std::string dtIni, cnpj;
  };
  // The number of fields decides the kind, not the version code or the contents. The "one field
  // too many" line is an EFD-Contribuições line with an extra empty field: with fifteen it counts
  // as Efd, so the date is read from field 4, which is empty, and the CNPJ from field 7, which
  // holds 31012024.
  const std::vector<Case> cases = {
      {"EFD ICMS/IPI", efdFirstLine("01012024", "11222333000181"), true,
       SpedFileKind::Efd, "01012024", "11222333000181"},
      {"EFD-Contribuições", "|0000|006|0|||01012024|31012024|X|11222333000181|SP|1||00|0|", true,
       SpedFileKind::Epc, "01012024", "11222333000181"},
      {"another register", "|0001|0|", false, {}, {}, {}},
      {"one field too many", "|0000|006|0|||01012024|31012024|X|1|SP|1||00|0||", true,
       SpedFileKind::Efd, "", "31012024"},
      {"no bars", "texto qualquer", false, {}, {}, {}},
  };
  for (const auto& c : cases) {
    SpedHeader header;
    ASSERT_EQ(readSpedHeader(c.line, header), c.header) << c.name;
    if (!c.header) continue;
    EXPECT_EQ(header.kind, c.kind) << c.name;
    EXPECT_EQ(header.dtIni, c.dtIni) << c.name;
    EXPECT_EQ(header.cnpj, c.cnpj) << c.name;
  }
}

TEST(SpedHeaderTest, CnpjAndMonthTexts) {
  EXPECT_EQ(formatCnpj("11222333000181"), "11.222.333/0001-81");
  // The mask's punctuation is always written and the digits fill it from the left: "123" gives
  // "12", then "3", then empty groups.
  EXPECT_EQ(formatCnpj("123"), "12.3./-");
  EXPECT_EQ(formatCnpj(""), "../-");

  EXPECT_EQ(parseMonthYear("01/2024"), (MonthYear{1, 2024}));
  EXPECT_EQ(formatMonthYear({3, 2023}), "03/2023");
  // The month needs two digits from 01 to 12, the separator must be a slash and the year has
  // exactly four digits.
  for (const char* bad : {"13/2024", "00/2024", "1/2024", "01-2024", "ab/2024", "", "01/20245"})
    EXPECT_THROW(parseMonthYear(bad), KalvixError) << bad;
}

TEST_F(FolderScanTest, AcceptsFilesOfTheMonthByKindAndCnpj) {
  const fs::path deep = write("a/b/efd1.txt", efdHeader("01012024", "11222333000181"));
  const fs::path bare = write("efd2", efdHeader("01012024", "11222333000181"));
  const fs::path epc = write("c/epc.txt", epcHeader("01012024", "99888777000166"));
  const fs::path other = write("efd3.txt.bak", efdHeader("01012024", "44555666000177"));
  write("upper.TXT", efdHeader("01012024", "11222333000181"));       // not examined
  write("notes.dat", efdHeader("01012024", "11222333000181"));       // not examined
  write("mid.txt", efdHeader("15012024", "11222333000181"));         // not the 1st
  write("feb.txt", efdHeader("01022024", "11222333000181"));         // other month
  write("bad-date.txt", efdHeader("32012024", "11222333000181"));    // no such day
  write("short-date.txt", efdHeader("0101202", "11222333000181"));   // not 8 digits
  write("other.txt", "|0000|1|2|\r\n");                              // another shape
  write("empty.txt", "");

  SpedFolderScan scan(parseMonthYear("01/2024"));
  scan.ListaArquivos(root, "*.*", true);

  // The file in a/b is expected ahead of those in the top folder, so this comparison also fixes
  // the order of the results.
  EXPECT_EQ(scan.filesEFD(), (std::vector<fs::path>{deep, bare, other}));
  EXPECT_EQ(scan.filesEPC(), std::vector<fs::path>{epc});
  ASSERT_EQ(scan.cdsEFD().size(), 2u);
  EXPECT_EQ(scan.cdsEFD()[0].CNPJ, "11.222.333/0001-81");
  // Both files of this CNPJ, deep and bare, fall into one row, so two rows stand for three files.
  EXPECT_EQ(scan.cdsEFD()[0].QTD, 2);
  EXPECT_EQ(scan.cdsEFD()[1].CNPJ, "44.555.666/0001-77");
  ASSERT_EQ(scan.cdsEPC().size(), 1u);
  EXPECT_EQ(scan.cdsEPC()[0].CNPJ, "99.888.777/0001-66");
  EXPECT_EQ(scan.cdsEPC()[0].QTD, 1);

  // The month given at construction outlives clear(); just the results start afresh, so the deeper
  // files must be gone from the second search.
  scan.clear();
  scan.FileSearch(root, "*.*", false);  // top folder only
  EXPECT_EQ(scan.filesEFD(), (std::vector<fs::path>{bare, other}));
  EXPECT_TRUE(scan.filesEPC().empty());
}

TEST_F(FolderScanTest, RangeOfMonthsTakesTheFirstDayOfEach) {
  write("jan.txt", efdHeader("01012024", "11222333000181"));
  write("feb.txt", efdHeader("01022024", "11222333000181"));
  write("mar.txt", efdHeader("01032024", "11222333000181"));
  write("mar2.txt", efdHeader("02032024", "11222333000181"));
  SpedFolderScan scan({2, 2024}, {3, 2024});
  scan.FileSearch(root, "*.*", true);
  EXPECT_EQ(scan.filesEFD(), (std::vector<fs::path>{root / "feb.txt", root / "mar.txt"}));
}

// Following the link without remembering visited folders would find the same file again as
// sub/loop/sub/efd.txt, and so on.
TEST_F(FolderScanTest, LinkBackToAnUpperFolderIsVisitedOnce) {
  const fs::path file = write("sub/efd.txt", efdHeader("01012024", "11222333000181"));
  fs::create_directory_symlink(root, root / "sub" / "loop");
  SpedFolderScan scan({1, 2024});
  scan.FileSearch(root, "*.*", true);
  EXPECT_EQ(scan.filesEFD(), std::vector<fs::path>{file});
}

// A folder that does not exist must raise an error, so that it can't be mistaken for one without
// matching files.
TEST_F(FolderScanTest, MissingFolderEndsTheScan) {
  SpedFolderScan scan({1, 2024});
  EXPECT_THROW(scan.FileSearch(root / "none", "*.*", true), KalvixError);
}

// A stop ends the walk at the next entry: nothing after it is looked at,
// what was found before stays, and the scan ends as stopped.
TEST_F(FolderScanTest, StopEndsTheWalkAtOnce) {
  const fs::path first = write("a/efd1.txt", efdHeader("01012024", "11222333000181"));
  write("b/efd2.txt", efdHeader("01012024", "11222333000181"));
  write("b/c/efd3.txt", efdHeader("01012024", "11222333000181"));
  write("zzz.txt", efdHeader("01012024", "11222333000181"));

  struct Case {
    const char* name;
    std::string stopAt;  // the folder whose entering requests the stop; empty: before the scan
    std::vector<fs::path> entered;
    std::vector<fs::path> found;
  };
  // With the stop set beforehand not even the root is reported as entered. When it comes on
  // entering b, the file from a stays, while efd2.txt in b itself, b/c and zzz.txt are never
  // reached.
  const std::vector<Case> cases = {
      {"before the scan", "", {}, {}},
      {"entering a folder", "b", {root, root / "a", root / "b"}, {first}},
  };
  for (const auto& c : cases) {
    std::stop_source stop;
    if (c.stopAt.empty()) stop.request_stop();
    SpedFolderScan scan({1, 2024}, stop.get_token());
    std::vector<fs::path> entered;
    scan.setFolderListener([&](const fs::path& folder) {
      entered.push_back(folder);
      if (folder.filename() == c.stopAt) stop.request_stop();
    });
    try {
      scan.FileSearch(root, "*.*", true);
      // ADD_FAILURE records the failure and goes on, so the lists below are still compared when no
      // error was thrown.
      ADD_FAILURE() << c.name << ": the scan ran to its end";
    } catch (const KalvixError& e) {
      EXPECT_TRUE(isStop(e)) << c.name << ": " << describe(e);
    }
    EXPECT_EQ(entered, c.entered) << c.name;
    EXPECT_EQ(scan.filesEFD(), c.found) << c.name;
  }
}

}  // namespace
}  // namespace kalvix
