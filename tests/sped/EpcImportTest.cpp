// EFD-Contribuições imports into a real database.

#include <gtest/gtest.h>

#include "core/app/DataModule.h"
#include "tests/sped/SpedTestSupport.h"

namespace kalvix {
namespace {

using test::count;
using test::crlf;
using test::RecordingObserver;
using test::select;
using test::TestDataFolder;
using Rows = std::vector<std::vector<std::string>>;
namespace fs = std::filesystem;

std::string epcFile(const std::string& version, const std::vector<std::string>& body) {
  std::vector<std::string> lines = {
      "|0000|" + version + "|0|0||01042011|30042011|EMPRESA TESTE|77777777000191|MG|3106200||00|0|",
      "|0001|0|", "|0140|1|EMPRESA TESTE|77777777000191|MG||3106200|||"};
  lines.insert(lines.end(), body.begin(), body.end());
  lines.push_back("|9999|" + std::to_string(lines.size() + 1) + "|");
  return crlf(lines);
}

// The issuer field is fixed at 1 and the date at the start of the period. Only the number varies;
// it is repeated in the key, so CHAVE2 in a C170 shows that it was filled from document 2.
std::string c100(const std::string& numDoc) {
  std::string line = "|C100|0|1|PART|55|00|1|" + numDoc + "|CHAVE" + numDoc + "|01042011|01042011|100,00|0|0,00|0,00|100,00|9|";
  for (int i = 0; i < 12; ++i) line += "0,00|";
  return line;
}

// The old form has 13 fields and the current one 16. They differ by three zeros after the fourth
// field, and the values are otherwise equal, so both must give the same row in the table.
const std::string kM210Old = "|M210|01|100,00|100,00|1,65|0|0|1,65|0|0|0|0|1,65|";
const std::string kM210New = "|M210|01|100,00|100,00|0|0|0|1,65|0|0|1,65|0|0|0|0|1,65|";

using EpcImportTest = test::SpedImportTest<SpedLayout::Epc>;

TEST_F(EpcImportTest, PublicSampleCarriesParentKeysAndBlockCnpj) {
  const auto result = import({test::spedFixture("efd_contribuicoes_exemplo.txt")}, observer);
  ASSERT_TRUE(result.succeeded()) << result.verdict;
  EXPECT_EQ(observer.label(ImportLabel::Periodo), "04/2011");
  EXPECT_TRUE(observer.hasRow("O", "1976 Registros lidos.", "Sucesso"));
  EXPECT_TRUE(observer.hasRow("O", "EPC C601 Importado. 716 Registro(s) ", "Sucesso"));
  EXPECT_TRUE(observer.hasRow("O", "EFD-Contribuições importado com sucesso", "Finalizado"));
  EXPECT_TRUE(result.missingRegisters.empty());

  EXPECT_EQ(count(session(), "EPC_C600"), 358);
  // A smallest key of 1 and a greatest of 358 over 358 rows show that the keys have no gaps. The
  // distinct count of 1 shows that the same CNPJ was carried into all of the rows.
  EXPECT_EQ(select(session(), "select min(COD_C600), max(COD_C600), count(distinct CNPJ_ESTAB), "
                              "min(CNPJ_ESTAB) from EPC_C600"),
            (Rows{{"1", "358", "1", "77777777000191"}}));
  // Each C601 carries its own C600 and its line number.
  EXPECT_EQ(select(session(), "select COD_C600, NUM_LINHA, VL_ITEM from EPC_C601 order by NUM_LINHA rows 2"),
            (Rows{{"1", "11", "34043.29"}, {"1", "12", "631.19"}}));
  EXPECT_EQ(select(session(), "select count(*) from EPC_C601 a join EPC_C600 p on p.COD_C600 = a.COD_C600"),
            (Rows{{"716"}}));
  EXPECT_EQ(select(session(), "select IND_ESCRI from EPC_C010"), (Rows{{"<null>"}}));
  EXPECT_EQ(count(session(), "EPC_F600"), 134);
  EXPECT_EQ(select(session(), "select distinct CNPJ_ESTAB from EPC_F600"), (Rows{{"77777777000191"}}));
  // The block openings are stored like C010 and D010.
  EXPECT_EQ(select(session(), "select LOTE_IMPORT, CNPJ from EPC_F010"), (Rows{{"1", "77777777000191"}}));
  EXPECT_EQ(count(session(), "EPC_A010"), 0);
}

TEST_F(EpcImportTest, ContextValuesOfTheBlocks) {
  // Each block opens with a different CNPJ, so a value carried over from the wrong block would
  // show at once. One C100 is placed before C010 and one after it on purpose. M210 is already in
  // the current form with 16 fields, because version 006 is not converted.
  const auto file = data.writeFile(
      "ctx.txt",
      epcFile("006", {"|0150|P1|PARTICIPANTE, UM|01058|02435456000100|||2927408||RUA||B|",
                      "|A001|0|", "|A010|11111111000111|", "|A100|1|0|P1|00|1||10||01042011|01042011|100,00|0|0,00|100,00|1,65|100,00|7,60|0,00|0,00|0,00|",
                      "|A170|1|SERV|DESC|100,00|0,00|01|0|01|100,00|1,65|1,65|01|100,00|7,60|7,60|||",
                      "|C001|0|", c100("1"), "|C010|22222222000122||", c100("2"),
                      "|C170|1|ITEM|X|1|UN|5,00|", "|F001|0|", "|F010|33333333000133|",
                      "|F100|0|P1|ITEM|01042011|100,00|01|100,00|1,65|1,65|01|100,00|7,60|7,60|01|0|||",
                      "|P001|0|", "|P010|44444444000144|", "|P100|01042011|30042011|100,00|ATIV|100,00|0,00|100,00|1,0000|1,00|||",
                      "|P110|1||0,00||", "|M001|0|", "|M210|01|100,00|100,00|0|0|0|1,65|0|0|1,65|0|0|0|0|1,65|",
                      "|X090|nada|", "|Z123|a|", "|Z123|b|"}));
  const auto result = import({file}, observer);
  ASSERT_TRUE(result.succeeded()) << result.verdict << (result.warnings.empty() ? "" : result.warnings[0]);

  EXPECT_EQ(select(session(), "select NUM_LINHA, CNPJ_ESTAB, NOME from EPC_0150"),
            (Rows{{"4", "77777777000191", "PARTICIPANTE, UM"}}));
  EXPECT_EQ(select(session(), "select NUM_LINHA, COD_A100, CNPJ_ESTAB from EPC_A100"), (Rows{{"7", "1", "11111111000111"}}));
  EXPECT_EQ(select(session(), "select NUM_LINHA, COD_A100 from EPC_A170"), (Rows{{"8", "1"}}));
  // Before any C010 the kind of bookkeeping and CNPJ are empty; an empty
  // kind in C010 counts as "2".
  EXPECT_EQ(select(session(), "select COD_C100, IND_ESCRI, CNPJ_ESTAB from EPC_C100 order by COD_C100"),
            (Rows{{"1", "<null>", "<null>"}, {"2", "2", "22222222000122"}}));
  // The only C170 follows the second document, so it takes key 2 together with that document's
  // number, key text and CNPJ.
  EXPECT_EQ(select(session(), "select COD_C100, COD_C170, IND_ESCRI, CNPJ_ESTAB, NUM_DOC, CHV_NFE from EPC_C170"),
            (Rows{{"2", "1", "2", "22222222000122", "2", "CHAVE2"}}));
  EXPECT_EQ(select(session(), "select CNPJ_ESTAB from EPC_F100"), (Rows{{"33333333000133"}}));
  EXPECT_EQ(select(session(), "select COD_P100, CNPJ_ESTAB from EPC_P100"), (Rows{{"1", "44444444000144"}}));
  EXPECT_EQ(select(session(), "select COD_P100 from EPC_P110"), (Rows{{"1"}}));
  for (const auto& [table, cnpj] : {std::pair{"EPC_A010", "11111111000111"}, std::pair{"EPC_F010", "33333333000133"},
                                    std::pair{"EPC_P010", "44444444000144"}})
    EXPECT_EQ(select(session(), std::string("select LOTE_IMPORT, CNPJ from ") + table), (Rows{{"1", cnpj}})) << table;
  // DT_INI is not a field of the M210 line; it comes from the 0000 header. ALIQ_PIS is the eighth
  // field here, after the three zeros, and would be wrong if they were added a second time.
  EXPECT_EQ(select(session(), "select DT_INI, VL_AJUS_ACRES_BC_PIS, ALIQ_PIS from EPC_M210"),
            (Rows{{"01042011", "0.00", "1.6500"}}));
  // "09" codes are dropped like closings; others without table are listed.
  EXPECT_EQ(result.missingRegisters, (std::vector<std::string>{"Z123"}));
  EXPECT_EQ(observer.label(ImportLabel::Blocos), " Bloco que Não tem no Kalvix: Z123");
}

struct VersionCase {
  const char* name;
  std::string version;
  std::string line;
};

// Versions below 5 get three zero fields after the fourth one, and a version that is not a number
// is treated as 4 and so converted too. Version 5 must stay as it is. The three cases expect the
// same row, since the old and the current line carry the same values.
TEST_F(EpcImportTest, OlderM210AndM610GetThreeZeroFields) {
  const std::vector<VersionCase> cases = {
      {"version 2", "002", kM210Old},
      {"version not a number counts as 4", "ABC", kM210Old},
      {"version 5 is already current", "005", kM210New},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestDataFolder folder;
    RecordingObserver seen;
    std::string m610 = c.line;
    // Index 2 is the digit after the bar and the letter M, so |M210| becomes |M610|. Both
    // registers are tested with the same fields, and only the name of the rate column differs.
    m610[2] = '6';
    const auto file = folder.writeFile("m.txt", epcFile(c.version, {"|M001|0|", c.line, m610}));
    SpedImportOptions options;
    ASSERT_TRUE(importSped(folder.module(), SpedLayout::Epc, {file}, seen, options).succeeded());
    for (const char* table : {"EPC_M210", "EPC_M610"})
      EXPECT_EQ(select(folder.session(), std::string("select VL_BC_CONT, VL_BC_CONT_AJUS, ") +
                                             (table[5] == '2' ? "ALIQ_PIS" : "ALIQ_COFINS") +
                                             ", VL_CONT_PER from " + table),
                (Rows{{"100.00", "0.00", "1.6500", "1.65"}}))
          << table;
  }
}

TEST_F(EpcImportTest, StoredImportAsksBeforeClearingTheWholeLayout) {
  const auto file = test::spedFixture("efd_contribuicoes_exemplo.txt");
  // With an empty database there is nothing to clear, so no question is returned.
  EXPECT_FALSE(storedBatchQuestion(data.module(), SpedLayout::Epc));
  ASSERT_TRUE(import({file}, observer).succeeded());

  const auto question = storedBatchQuestion(data.module(), SpedLayout::Epc);
  ASSERT_TRUE(question);
  EXPECT_EQ(question->caption + ": " + question->text,
            "SPED E-Contribuições: Foi detectado um E-Contribuições importado no sistema. "
            "Deseja limpar a base para continuar com a importação?");
  // Started without the user's Yes, the import clears and writes nothing.
  RecordingObserver refused;
  // The empty options carry no consent. The import has to stop before it reports a single row, and
  // the 358 stored rows must still be there. The call further down leaves the options out, and the
  // fixture then answers yes.
  const auto no = import({file}, refused, {});
  EXPECT_EQ(no.status, OutcomeStatus::Failed);
  EXPECT_FALSE(no.succeeded());
  EXPECT_TRUE(refused.rows.empty());
  EXPECT_EQ(count(session(), "EPC_C600"), 358);

  RecordingObserver accepted;
  ASSERT_TRUE(import({file}, accepted).succeeded());
  ASSERT_FALSE(accepted.rows.empty());
  EXPECT_EQ(accepted.rows[0].acao, "Base limpada com sucesso!");
  EXPECT_EQ(accepted.rows[0].status, "Sucesso");
  // Batch numbers are never reused: the new import is batch 2 although batch 1 was cleared.
  EXPECT_EQ(select(session(), "select LOTE_IMPORT from EPC_0000"), (Rows{{"2"}}));
  // Record keys start again at 1 because the tables were cleared, unlike the batch number, which
  // goes on to 2.
  EXPECT_EQ(select(session(), "select min(COD_C600), max(COD_C600) from EPC_C600"), (Rows{{"1", "358"}}));
  // The same period and CNPJ imported once only: no duplicates.
  EXPECT_EQ(accepted.duplicatesButton, "");
}

TEST_F(EpcImportTest, DuplicateHeadersAreOfferedForRemoval) {
  // Two files of the same period and CNPJ in one import.
  const auto file = data.writeFile("a.txt", epcFile("006", {}));
  // The same path is given twice, which makes two batches with equal headers within one import.
  // Duplicates are thus found inside a single run too, and the pair counts as one.
  const auto result = import({file, file}, observer);
  ASSERT_TRUE(result.succeeded());
  EXPECT_EQ(result.duplicates, 1);
  EXPECT_EQ(observer.duplicatesButton, "Excluir E-Cont. duplicados");
  EXPECT_TRUE(observer.hasRow("D", "Arquvios E-Contribuições duplicados foram econtrados", "Analisar"));
}

// The check works in both directions: an EFD ICMS/IPI file is turned away here, just as the other
// import turns away this layout. The message names the layout that was expected, and no header row
// is left behind.
TEST_F(EpcImportTest, FileOfAnotherLayoutIsRefused) {
  const auto result = import({test::spedFixture("efd_icms_ipi_exemplo.txt")}, observer);
  EXPECT_FALSE(result.succeeded());
  ASSERT_EQ(observer.messages.size(), 1u);
  EXPECT_NE(observer.messages[0].second.find("não é um arquivo EFD-Contribuições"), std::string::npos);
  EXPECT_EQ(count(session(), "EPC_0000"), 0);
}

// A database built with other register tables (an older version of the
// program) would take values into the wrong columns: the import is refused
// before the stored data is cleared or anything is loaded.
TEST_F(EpcImportTest, DatabaseOfAnotherVersionIsRefusedBeforeAnythingIsCleared) {
  ASSERT_TRUE(import({test::spedFixture("efd_contribuicoes_exemplo.txt")}, observer).succeeded());
  ASSERT_EQ(count(session(), "EPC_C600"), 358);
  // The two changes run one after the other on the same database, first a different fingerprint
  // and then no KALVIX_SCHEMA table at all. The second round depends on the first having left the
  // 358 rows in place.
  for (const char* change : {"update KALVIX_SCHEMA set FINGERPRINT = '0000000000000000'", "drop table KALVIX_SCHEMA"}) {
    session().execute(change);
    RecordingObserver again;  // answered "yes": clear the stored batches
    const auto result = import({test::spedFixture("efd_contribuicoes_exemplo.txt")}, again);
    EXPECT_FALSE(result.succeeded()) << change;
    ASSERT_EQ(again.messages.size(), 1u) << change;
    EXPECT_NE(again.messages[0].second.find("db init --force"), std::string::npos) << again.messages[0].second;
    // The consent to clear was given, so only the version check can have kept the data. If that
    // check ran after the clearing, this row would appear and the count below would be 0.
    EXPECT_FALSE(again.hasRow("O", "Base limpada com sucesso!", "Sucesso")) << change;
    EXPECT_EQ(count(session(), "EPC_C600"), 358) << change;
  }
}

}  // namespace
}  // namespace kalvix
