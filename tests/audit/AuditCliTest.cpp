// kalvix audit list | run from the terminal.

#include <gtest/gtest.h>

#include "tests/support/CliRun.h"
#include "tests/support/TestDataFolder.h"

namespace kalvix {
namespace {

namespace fs = std::filesystem;

// Built from a path fixed at compile time, so the test does not depend on the folder it is started
// from.
const fs::path kSources = fs::path(KALVIX_SOURCE_DIR) / "catalogue";

// One data folder serves all the steps in turn: the catalogue is built, the packs are listed, one
// pack is run with nothing imported, and then bad arguments are refused.
TEST(AuditCli, ListAndRunOnAnEmptyCase) {
  test::TestDataFolder data;
  // Puts the temporary data folder before the command, so {"audit", "list"} runs as --data-dir DIR
  // audit list and no other data folder is used.
  auto run = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"--data-dir", data.dir().string()});
    return test::runKalvix(args);
  };
  ASSERT_EQ(run({"catalogue", "build", "--source", kSources.string()}).code, 0);

  auto result = run({"audit", "list", "--source", kSources.string()});
  EXPECT_EQ(result.code, 0) << result.err;
  EXPECT_NE(result.out.find("Pacote EFD ICMS/IPI (efd_icms_ipi, "), std::string::npos) << result.out;

  // Nothing imported: every check is skipped with its validation's words, the workbook is still made.
  result = run({"audit", "run", "Pacote EFD ICMS/IPI", "--cnpj", "11.222.333/0001-81", "--from", "01/2024", "--to",
                "03/2024", "--source", kSources.string(), "--param", "TOLERANCIA=1"});
  EXPECT_EQ(result.code, 0) << result.err;
  // The file name takes the CNPJ without its punctuation and the months year first: 01/2024
  // becomes 2024-01.
  const fs::path workbook = data.folder().exports() / "Auditoria efd_icms_ipi 11222333000181 2024-01 a 2024-03.xlsx";
  // Standard output holds the workbook's path and nothing else; progress and skipped checks are
  // looked for in the error output.
  EXPECT_EQ(result.out, workbook.string() + "\n");
  EXPECT_TRUE(fs::exists(workbook));
  EXPECT_NE(result.err.find("[1/20] "), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("Ignorada: Nenhum item C170 importado."), std::string::npos) << result.err;

  struct Refused {
    std::vector<std::string> args;
    const char* words;
  };
  // Each row breaks one argument: an unknown pack, month 13, a CNPJ of three digits, a parameter
  // without "=". The last three name the pack by its short name, where the run above used its full
  // one.
  for (const auto& c : std::vector<Refused>{
           {{"Nada", "--cnpj", "11222333000181", "--from", "01/2024", "--to", "01/2024"}, "não encontrado"},
           {{"efd_icms_ipi", "--cnpj", "11222333000181", "--from", "13/2024", "--to", "01/2024"}, "Mês inicial"},
           {{"efd_icms_ipi", "--cnpj", "123", "--from", "01/2024", "--to", "01/2024"}, "CNPJ inválido"},
           {{"efd_icms_ipi", "--cnpj", "11222333000181", "--from", "01/2024", "--to", "01/2024", "--param", "X"},
            "Parâmetro sem valor"}}) {
    std::vector<std::string> args = {"audit", "run"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"--source", kSources.string()});
    result = run(args);
    SCOPED_TRACE(c.words);
    EXPECT_NE(result.code, 0);
    EXPECT_NE(result.err.find(c.words), std::string::npos) << result.err;
  }
}

}  // namespace
}  // namespace kalvix
