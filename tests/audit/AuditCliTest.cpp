// kalvix audit list | run from the terminal.

#include <gtest/gtest.h>

#include "core/queries/AuditPack.h"
#include "tests/audit/AuditTestSupport.h"
#include "tests/support/CliRun.h"
#include "tests/support/TestDataFolder.h"

namespace kalvix {
namespace {

namespace fs = std::filesystem;

// Runs the `audit` commands through test::runKalvix and judges them by exit code, standard output
// and standard error. The steps depend on their order: the catalogue is built, the pack is run
// with nothing imported, two SPED files are imported, and the same arguments are run again. What
// changes between the two pack runs is therefore the stored data alone. The refused arguments at
// the end need no imported data.
const fs::path kSources = fs::path(KALVIX_SOURCE_DIR) / "catalogue";

TEST(AuditCli, ListRunAndRefusals) {
  test::TestDataFolder data;
  // Takes the words by value because it puts --data-dir in front of them, which keeps each call on
  // this test's own folder.
  auto run = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"--data-dir", data.dir().string()});
    return test::runKalvix(args);
  };
  ASSERT_EQ(run({"catalogue", "build", "--source", kSources.string()}).code, 0);

  auto result = run({"audit", "list", "--source", kSources.string()});
  EXPECT_EQ(result.code, 0) << result.err;
  EXPECT_NE(result.out.find("Pacote EFD ICMS/IPI (efd_icms_ipi, "), std::string::npos) << result.out;

  // Nothing stored for the case: a clear refusal, no workbook of empty checks.
  const std::vector<std::string> efdPack = {"audit", "run", "Pacote EFD ICMS/IPI", "--cnpj", "77.777.777/0001-91",
                                            "--from", "04/2011", "--to", "04/2011", "--source", kSources.string(),
                                            "--param", "TOLERANCIA=1"};
  result = run(efdPack);
  EXPECT_EQ(result.code, 1);
  EXPECT_NE(result.err.find("Nada importado para o CNPJ 77777777000191 no período 04/2011 a 04/2011."),
            std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find(kEmptyCaseHint), std::string::npos) << result.err;
  // The refusal has to come before any output is created: a workbook or text folder left in the
  // exports folder would fail here.
  EXPECT_TRUE(fs::is_empty(data.folder().exports()));

  // With the company's EFD-Contribuições and another company's EFD stored, the
  // EFD checks of the case are skipped with their validation's words, and the
  // terminal says what lies outside the case.
  ASSERT_EQ(run({"import", "epc", (test::kSpedFixtures / "efd_contribuicoes_exemplo.txt").string(), "--yes"}).code, 0);
  // The import order fixes the batch numbers expected below: the EFD-Contribuições becomes lote 1
  // and the EFD lote 2.
  ASSERT_EQ(run({"import", "efd", (test::kSpedFixtures / "efd_icms_ipi_exemplo.txt").string(), "--yes"}).code, 0);
  result = run(efdPack);
  EXPECT_EQ(result.code, 0) << result.err;
  const fs::path workbook = data.folder().exports() / "Auditoria efd_icms_ipi 77777777000191 2011-04 a 2011-04.xlsx";
  // An exact comparison: standard output carries the workbook's path and a newline, so a progress
  // line or warning printed there instead of on standard error breaks it.
  EXPECT_EQ(result.out, workbook.string() + "\n");
  EXPECT_TRUE(fs::exists(workbook));
  for (const std::string words :
       {"Arquivos do caso: EPC lote 1\n", "Atenção: A base tem também dados fora do caso: CNPJ 00258807000129 (EFD lote 2).",
        "[1/20] ", "Ignorada: Nenhum item C170 importado.", "Arquivos texto das consultas: "})
    EXPECT_NE(result.err.find(words), std::string::npos) << words << "\n" << result.err;

  struct Refused {
    // What follows "audit run"; the loop appends --source itself.
    std::vector<std::string> args;
    const char* words;
  };
  // In order: an unknown pack name, a month 13, a CNPJ of three digits and a --param without "=".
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
