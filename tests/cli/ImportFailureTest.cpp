/*
 * Spoils one field of a sample EFD file, imports it through the command line and checks what the
 * user reads and what the database holds afterwards. One helper loads the sample as lines without
 * their endings, the other swaps a single field. Each case gets a fresh data folder, and the
 * tables are read back from that folder after the run.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/support/CliRun.h"
#include "tests/support/TestDataFolder.h"

namespace kalvix {
namespace {
namespace fs = std::filesystem;

std::vector<std::string> lines(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) {
    // Binary mode keeps the carriage return of a Windows line ending; it goes here because the
    // test adds \r\n to each line itself.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
  }
  return out;
}

// Replaces field `index` (1 = REG) of a SPED line.
std::string withField(const std::string& line, int index, const std::string& value) {
  std::size_t start = 0;
  // Each pass puts start just after the next bar: in |C170|002| index 1 gives 1, the start of
  // C170, and index 2 gives 6, the start of 002. The line needs a bar on both sides of the field.
  for (int i = 0; i < index; ++i) start = line.find('|', start) + 1;
  const std::size_t end = line.find('|', start);
  return line.substr(0, start) + value + line.substr(end);
}

// A bad value fails the whole file: nothing of it stays, and the message
// names the user's file and line, the column and the value (cut short), and
// says what to do.
TEST(ImportFailure, BadValueNamesTheUsersFileLineAndColumnAndStoresNothing) {
  const fs::path fixture = fs::path(KALVIX_SOURCE_DIR) / "tests/data/sped/efd_icms_ipi_exemplo.txt";
  const auto original = lines(fixture);
  constexpr int kLine = 18;  // the second C170; field 7 is VL_ITEM
  ASSERT_EQ(original[kLine - 1].rfind("|C170|002|", 0), 0u);
  struct Case {
    const char* name;
    std::string value;
    // The comma typed in the value comes back as a dot, and a very long value as its length.
    std::string shown;  // what the message quotes
  };
  const std::vector<Case> cases = {
      {"letter in a number", "7X8,00", "'7X8.00'"},
      {"a huge value is cut", std::string(200000, 'Z'), "(200000 caracteres)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TestDataFolder data;
    const std::string dir = data.dir().string();
    data.closeModule();
    auto changed = original;
    changed[kLine - 1] = withField(changed[kLine - 1], 7, c.value);
    std::string text;
    for (const auto& l : changed) text += l + "\r\n";
    const fs::path file = data.writeFile("efd bad.txt", text);

    const auto run = test::runKalvix({"--data-dir", dir, "import", "efd", file.string()});
    EXPECT_EQ(run.code, 1);
    const std::string all = run.out + run.err;
    EXPECT_NE(all.find(fs::absolute(file).string() + ", linha 18, coluna VL_ITEM"), std::string::npos) << all;
    EXPECT_NE(all.find(c.shown), std::string::npos) << all;
    EXPECT_NE(all.find("Corrija o valor"), std::string::npos) << all;
    EXPECT_LT(all.size(), 20000u) << "the value is never echoed whole";
    EXPECT_EQ(all.find("Concluído com sucesso."), std::string::npos);
    EXPECT_EQ(all.find("EFD importado com sucesso"), std::string::npos) << "the import was undone";
    EXPECT_NE(all.find("Importação desfeita"), std::string::npos) << all;
    for (const char* table : {"EFD_0000", "EFD_C100", "EFD_C170", "EFD_0150"})
      EXPECT_EQ(data.session().scalar(std::string("select count(*) from ") + table), "0") << table;
    EXPECT_EQ(data.session().scalar("select count(*) from IMPORT_JOURNAL where STATE = 'U'"), "1");
  }
}

}  // namespace
}  // namespace kalvix
