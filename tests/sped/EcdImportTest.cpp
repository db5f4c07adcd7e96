// ECD imports into a real database.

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

std::string ecdFile(const std::string& version, const std::vector<std::string>& body) {
  std::vector<std::string> lines = {
      "|0000|LECD|01012020|31122020|EMPRESA TESTE LTDA|11222333000181|SP||3550308||0|0|1|0||0|0||N|N|0|0||",
      "|I001|0|", "|I010|G|" + version + "|"};
  lines.insert(lines.end(), body.begin(), body.end());
  // The count includes the 9999 line itself, hence the + 1: three fixed lines and two body lines
  // make 5, so 6 is written. The text is built before push_back adds the line.
  lines.push_back("|9999|" + std::to_string(lines.size() + 1) + "|");
  return crlf(lines);
}

using EcdImportTest = test::SpedImportTest<SpedLayout::Ecd>;

TEST_F(EcdImportTest, AccountsMappingsBalancesAndEntriesAreLinked) {
  const auto result = import({test::spedFixture("ecd_exemplo.txt")}, observer);
  // Stops the test on a failed import, since the table checks below would then only repeat the
  // same failure.
  ASSERT_TRUE(result.succeeded()) << result.verdict;
  EXPECT_EQ(observer.label(ImportLabel::Processamento), "Concluído com sucesso.");
  EXPECT_TRUE(observer.hasRow("O", "30 Registros lidos.", "Sucesso"));
  EXPECT_TRUE(observer.hasRow("O", "ECD I050 Importado. 2 Registro(s) ", "Sucesso"));
  EXPECT_EQ(observer.countRows("E"), 0);
  // Collected, not shown; J800 is never staged and not listed.
  EXPECT_EQ(result.missingRegisters, (std::vector<std::string>{"Q123"}));
  // The register without a table is found in the result alone; the label for blocks stays empty.
  EXPECT_EQ(observer.label(ImportLabel::Blocos), "");

  EXPECT_EQ(select(session(), "select LOTE_IMPORT, COD_I051, CTA from ECD_I050 order by COD_I051"),
            (Rows{{"1", "1", "ATIVO"}, {"1", "2", "CAIXA GERAL, MATRIZ"}}));
  // COD_I051 points to the account above and COD_I052 is the row's own key. The second mapping (2,
  // 2) thus belongs to the second account, CAIXA GERAL, MATRIZ.
  EXPECT_EQ(select(session(), "select COD_I051, COD_I052, IND_NIRE, COD_ENT_REF, COD_CCUS, COD_CTA_REF "
                              "from ECD_I051 order by COD_I052"),
            (Rows{{"1", "1", "1", "<null>", "CC1", "1.01"}, {"2", "2", "1", "<null>", "CC2", "1.01.01"}}));
  // Here COD_I052 points back to the mapping. AGL2 and AGL3 both carry 2, so they hang from the
  // mapping to 1.01.01 and through it from the second account.
  EXPECT_EQ(select(session(), "select COD_I052, COD_AGL from ECD_I052 order by COD_AGL"),
            (Rows{{"1", "AGL1"}, {"2", "AGL2"}, {"2", "AGL3"}}));
  // Dates stay as day, month and year in plain text, while amounts change their decimal comma to a
  // point. Sorting such text is no true date order; it works here because both dates start with
  // day 01 of the same year.
  EXPECT_EQ(select(session(), "select DT_INI, DT_FIN, VL_SLD_FIN from ECD_I155 order by DT_INI"),
            (Rows{{"01012020", "31012020", "125.00"}, {"01022020", "29022020", "125.00"}}));
  // Both lines repeat the number, date and indicator of entry L1. The comma and the leading space
  // in the history must survive, as only amounts have their comma changed.
  EXPECT_EQ(select(session(), "select NUM_LCTO, DT_LCTO, IND_LCTO, HIST from ECD_I250 order by COD_CTA"),
            (Rows{{"L1", "15012020", "N", " HISTÓRICO, COM VÍRGULA"}, {"L1", "15012020", "N", "HISTORICO"}}));
  EXPECT_EQ(select(session(), "select NU_ORDEM, VL_CTA_INI, IND_DC_CTA_INI, NOTA_EXP_REF from ECD_J150"),
            (Rows{{"1", "100.00", "D", "N1"}}));
}

// Pairs one line in the form of its version with the query and the rows it must give in today's
// columns.
struct EcdVersionCase {
  const char* name;
  std::string version;
  std::string line;
  std::string sql;
  Rows expected;
};

TEST_F(EcdImportTest, OlderLayoutVersionsAreConverted) {
  // Fields an older layout lacks stay empty: no invented "0" or "C".
  const std::vector<EcdVersionCase> cases = {
      {"I051 of 8.00 is today's", "8.00", "|I051|CC1|1.01|",
       "select COD_ENT_REF, COD_CCUS, COD_CTA_REF from ECD_I051", {{"<null>", "CC1", "1.01"}}},
      {"I051 of 9.00 is today's", "9.00", "|I051|CC1|1.01|",
       "select COD_ENT_REF, COD_CCUS, COD_CTA_REF from ECD_I051", {{"<null>", "CC1", "1.01"}}},
      {"I051 of 7.00 keeps COD_ENT_REF aside", "7.00", "|I051|10|CC1|1.01|",
       "select COD_ENT_REF, COD_CCUS, COD_CTA_REF from ECD_I051", {{"10", "CC1", "1.01"}}},
      {"J150 of 7.00 takes today's places", "7.00", "|J150|AGL1|T|1||ATIVO|125,00|D||N1|",
       "select NU_ORDEM, COD_AGL, VL_CTA_INI, IND_DC_CTA_INI, VL_CTA_FIN, IND_DC_CTA_FIN, NOTA_EXP_REF from ECD_J150",
       {{"<null>", "AGL1", "<null>", "<null>", "125.00", "D", "N1"}}},
      {"J100 of 3.00: the amount is not a group indicator", "3.00", "|J100|AGL1|1|A|ATIVO|100,00|D|90,00|D|",
       "select COD_AGL, NIVEL_AGL, COD_AGL_SUP, IND_GRP_BAL, DESCR_COD_AGL, VL_CTA_INI, VL_CTA_FIN, IND_DC_CTA_FIN "
       "from ECD_J100",
       {{"AGL1", "1", "<null>", "A", "ATIVO", "90.00", "100.00", "D"}}},
      {"J150 of 3.00", "3.00", "|J150|AGL2|1|RECEITA|125,00|R|",
       "select COD_AGL, DESCR_COD_AGL, VL_CTA_FIN, IND_VL from ECD_J150", {{"AGL2", "RECEITA", "125.00", "R"}}},
      {"J215 of 6.00 gains an empty field 3", "6.00", "|J215|F1|10,00|D|",
       "select COD_HIST_FAT, DESC_FAT, VL_FAT_CONT, IND_DC_FAT from ECD_J215", {{"F1", "<null>", "10.00", "D"}}},
  };
  // The same position can mean different columns by version: field 2 of I051 is COD_ENT_REF in
  // 7.00 but COD_CCUS in 8.00. In J100 of 3.00 the first amount, 100,00, is the final balance and
  // the second, 90,00, the initial one, so the expected row shows them swapped.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A folder and an observer for each case keep the rows of one version out of the next query.
    // They also leave no stored import that would have to be cleared first. The fixture's own
    // import works on its own database, so importSped is called directly.
    TestDataFolder folder;
    RecordingObserver seen;
    // The I050 line comes first so that an I051 under test has an account to belong to.
    const auto file = folder.writeFile("v.txt", ecdFile(c.version, {"|I050|01012020|01|S|1|1||ATIVO|", c.line}));
    const auto result = importSped(folder.module(), SpedLayout::Ecd, {file}, seen);
    ASSERT_TRUE(result.succeeded()) << result.verdict;
    EXPECT_TRUE(result.warnings.empty());
    EXPECT_EQ(select(folder.session(), c.sql), c.expected);
  }
}

TEST_F(EcdImportTest, StoredImportQuestionAndClearing) {
  const auto file = test::spedFixture("ecd_exemplo.txt");
  // An empty database has nothing to clear, so there is no question to ask.
  EXPECT_FALSE(storedBatchQuestion(data.module(), SpedLayout::Ecd));
  ASSERT_TRUE(import({file}, observer).succeeded());

  const auto question = storedBatchQuestion(data.module(), SpedLayout::Ecd);
  // The pointer-like access below needs a question to be there, so the test ends here without one.
  ASSERT_TRUE(question);
  EXPECT_EQ(question->caption + ": " + question->text,
            "SPED Contábil: Foi detectado um ECD importado no sistema. Deseja limpar a "
            "base para continuar com a importação?");
  // Started without the user's Yes, the import clears and writes nothing.
  RecordingObserver refused;
  // The empty third argument stands for no consent. The calls that leave it out get the default,
  // with which the second import below goes ahead and clears the base.
  const auto no = import({file}, refused, {});
  EXPECT_EQ(no.status, OutcomeStatus::Failed);
  EXPECT_TRUE(refused.rows.empty());
  // Both accounts of the first import are still there, so the refusal came before any clearing.
  EXPECT_EQ(count(session(), "ECD_I050"), 2);

  RecordingObserver accepted;
  ASSERT_TRUE(import({file}, accepted).succeeded());
  EXPECT_TRUE(accepted.hasRow("O", "Base limpada com sucesso!", "Sucesso"));
  // Batch numbers are never reused: the new import is batch 2 although batch 1 was cleared.
  EXPECT_EQ(select(session(), "select LOTE_IMPORT, COD_I051 from ECD_I050 order by 2"), (Rows{{"2", "1"}, {"2", "2"}}));
}

TEST_F(EcdImportTest, VersionThatIsNotANumberEndsTheImport) {
  // NOVE cannot be read as a number, so no layout can be chosen for the records that follow.
  const auto file = data.writeFile("bad.txt", ecdFile("NOVE", {"|I050|01012020|01|S|1|1||ATIVO|"}));
  const auto result = import({file}, observer);
  EXPECT_FALSE(result.succeeded());
  EXPECT_EQ(observer.label(ImportLabel::Processamento), " Error: ");
  ASSERT_EQ(observer.messages.size(), 1u);
  EXPECT_EQ(observer.messages[0].first, "Error");
  // The message has to name the record as well as the file and line, so that the user can find the
  // bad version.
  EXPECT_NE(observer.messages[0].second.find("I010"), std::string::npos);
  EXPECT_NE(observer.messages[0].second.find("bad.txt, linha 3"), std::string::npos);
  // Record 0000 is valid and stands before the bad line, yet it is not stored either.
  EXPECT_EQ(count(session(), "ECD_0000"), 0);
}

}  // namespace
}  // namespace kalvix
