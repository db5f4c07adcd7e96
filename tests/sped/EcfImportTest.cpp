// ECF imports into a real database.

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

std::string ecfFile(const std::string& version, const std::vector<std::string>& body) {
  std::vector<std::string> lines = {"|0000|LECF|" + version +
                                    "|11222333000181|EMPRESA TESTE LTDA|0|0|||01012020|31122020|N||0||"};
  lines.insert(lines.end(), body.begin(), body.end());
  // Adds one for the closing line itself: with four body lines the vector holds 5 lines and the
  // record says 6.
  lines.push_back("|9999|" + std::to_string(lines.size() + 1) + "|");
  return crlf(lines);
}

using EcfImportTest = test::SpedImportTest<SpedLayout::Ecf>;

TEST_F(EcfImportTest, ParentsPeriodsAndCurrentLayoutConversions) {
  const auto result = import({test::spedFixture("ecf_exemplo.txt")}, observer);
  // Without a successful import the queries below would only add failures that hide the first one.
  ASSERT_TRUE(result.succeeded()) << result.verdict;
  EXPECT_TRUE(observer.hasRow("O", "41 Registros lidos.", "Sucesso"));
  EXPECT_TRUE(observer.hasRow("O", "ECF K356 Importado. 3 Registro(s) ", "Sucesso"));
  // A register without a table is listed in the result and does not keep the import from
  // succeeding.
  EXPECT_EQ(result.missingRegisters, (std::vector<std::string>{"Z100"}));

  // A field that is absent reads as <null>, which is kept apart from the real values N and 0
  // beside it.
  EXPECT_EQ(select(session(), "select HASH_ECF_ANTERIOR, OPT_PAES, OPT_REFIS, IND_REC_RECEITA from ECF_0010"),
            (Rows{{"<null>", "<null>", "N", "0"}}));
  EXPECT_EQ(select(session(), "select COD_ENT_REF, COD_CCUS, COD_CTA_REF from ECF_C051"),
            (Rows{{"<null>", "CC1", "1.01.01"}}));
  EXPECT_EQ(select(session(), "select COD_LAN_ORIG, DESC_LAN_ORIG, DT_LIM_LAL, VL_SALDO_FIN, COD_PB_RFB from ECF_E020"),
            (Rows{{"<null>", "<null>", "31122024", "1000.00", "X1"}}));
  EXPECT_EQ(select(session(), "select DESC_LAN_ORIG, DT_LIM_LAL, VL_SALDO_INI from ECF_M010"),
            (Rows{{"<null>", "31122024", "500.00"}}));
  // The two mappings belong to the first and the second account; the J053 row below belongs to the
  // second.
  EXPECT_EQ(select(session(), "select COD_J050 from ECF_J051 order by 1"), (Rows{{"1"}, {"2"}}));
  EXPECT_EQ(select(session(), "select COD_J050 from ECF_J053"), (Rows{{"2"}}));
  EXPECT_EQ(select(session(), "select COD_K030 from ECF_K155"), (Rows{{"1"}}));
  // Each K355 row has its own key and points to its K030 period: account 3.1 is in period 1 and
  // account 3.2 in period 2.
  EXPECT_EQ(select(session(), "select COD_K030, COD_K355, COD_CTA from ECF_K355 order by 2"),
            (Rows{{"1", "1", "3.1"}, {"2", "2", "3.2"}}));
  // COD_K355 leads back to the rows above. 3.02 and 3.03 carry 2, so both hang from account 3.2
  // and through it from the second K030 period, while 3.01 hangs from account 3.1.
  EXPECT_EQ(select(session(), "select COD_K355, COD_CTA_REF from ECF_K356 order by 2"),
            (Rows{{"1", "3.01"}, {"2", "3.02"}, {"2", "3.03"}}));
  // This file has the debit column filled, unlike the older layout tested below, where the same
  // column stays empty.
  EXPECT_EQ(select(session(), "select COD_L030, VAL_CTA_REF_DEB, VAL_CTA_REF_FIN from ECF_L100"),
            (Rows{{"1", "10.00", "105.00"}}));
  EXPECT_EQ(select(session(), "select PER_APUR, CODIGO from ECF_M300"), (Rows{{"T01", "1"}}));
  // The rows carry different periods, T02 and T03, so each one must take the period it stands
  // under and not the first or last of the file.
  EXPECT_EQ(select(session(), "select PER_APUR, VALOR from ECF_N630 order by 1"),
            (Rows{{"T02", "200.00"}, {"T03", "300.00"}}));
  // Layout 0009 X300: the 32 fields of layouts 0007 on; text keeps its comma.
  EXPECT_EQ(select(session(), "select TIP_MET, DESC_BENS_PAR, VL_PAR, QTDE_AJ, VL_JUR_MIN, TIP_MOEDA from ECF_X300"),
            (Rows{{"MET", "BENS, COM VIRGULA", "100.00", "1.000000", "1.5000", "USD"}}));
}

// Fields an older layout lacks stay empty; the file's own values are never
// replaced by invented zeros.
TEST_F(EcfImportTest, OlderVersionsTakeTodaysOrderByTheVersionHistory) {
  // In L100 and P100 of this version the final balance directly follows the initial one, with no
  // debit and credit between them. Read in today's order, the 105,00 of L100 would land in the
  // debit column. The X300 line is shorter than today's as well, so its values have to be placed
  // by name: OLD10 goes to TIP_MET and 100,00 to VL_PAR.
  const auto file = data.writeFile(
      "v4.txt", ecfFile("0004", {"|L030|01012020|31032020|T01|", "|L100|1|ATIVO|S|1|01||100,00|D|105,00|D|",
                                 "|P100|2|PASSIVO|S|1|02||50,00|C|60,00|C|",
                                 "|X300|1|1|EXPORTACAO|1000,00|12345678|10,00|UN|1|OLD10|100,00|5,00|1,00|2,00|1,5000|3,2500|CNC|USD|"}));
  ASSERT_TRUE(import({file}, observer).succeeded()) << observer.messages.size();
  // Debit and credit are empty and 105.00 is the final balance with its indicator D, which proves
  // that the pair moved together.
  EXPECT_EQ(select(session(), "select VAL_CTA_REF_DEB, VAL_CTA_REF_CRED, VAL_CTA_REF_FIN, IND_VAL_CTA_REF_FIN from ECF_L100"),
            (Rows{{"<null>", "<null>", "105.00", "D"}}));
  EXPECT_EQ(select(session(), "select VAL_CTA_REF_DEB, VAL_CTA_REF_FIN from ECF_P100"), (Rows{{"<null>", "60.00"}}));
  // OPER_PAR and QTDE_AJ have no source in the old line and stay empty, while the values around
  // them still reach their own columns.
  EXPECT_EQ(select(session(), "select IND_OPER, TIP_MET, OPER_PAR, VL_PAR, VL_PRAT, QTDE_AJ, VL_AJ, "
                              "VL_JUR, VL_JUR_MIN, VL_JUR_MAX, COD_CNC, TIP_MOEDA from ECF_X300"),
            (Rows{{"1", "OLD10", "<null>", "100.00", "5.00", "<null>", "1.00", "2.00", "1.5000", "3.2500", "CNC", "USD"}}));
  // The six are record 0000, the four body lines and record 9999, so the opening and closing
  // records count as read.
  EXPECT_TRUE(observer.hasRow("O", "6 Registros lidos.", "Sucesso"));
}

TEST_F(EcfImportTest, VersionThatIsNotAnIntegerEndsTheImport) {
  // V9 holds a digit but is no integer as a whole, so it must be rejected and not read as 9.
  const auto file = data.writeFile("bad.txt", ecfFile("V9", {"|J050|01012020|01|S|1|1||ATIVO|"}));
  const auto result = import({file}, observer);
  EXPECT_FALSE(result.succeeded());
  EXPECT_EQ(observer.label(ImportLabel::Processamento), " Error: ");
  // One failure gives one message. ASSERT also protects the reads of element 0 below.
  ASSERT_EQ(observer.messages.size(), 1u);
  EXPECT_EQ(observer.messages[0].first, "Error");
  // The rejected text is quoted in the message, together with the file and the line.
  EXPECT_NE(observer.messages[0].second.find("'V9'"), std::string::npos);
  EXPECT_NE(observer.messages[0].second.find("bad.txt, linha 1"), std::string::npos);
  // The bad version is in record 0000 itself, and no row of it is left behind.
  EXPECT_EQ(count(session(), "ECF_0000"), 0);
}

TEST_F(EcfImportTest, StoredImportAnsweredNoStopsBeforeAnything) {
  const auto file = test::spedFixture("ecf_exemplo.txt");
  // The first import runs on an empty database and provides the stored batch that the question is
  // about.
  ASSERT_TRUE(import({file}, observer).succeeded());
  const auto question = storedBatchQuestion(data.module(), SpedLayout::Ecf);
  // The caption and text are read through the result below, so the test cannot go on without a
  // question.
  ASSERT_TRUE(question);
  EXPECT_EQ(question->caption + ": " + question->text,
            "SPED Contábil Fiscal: Foi detectado um SPED Contábil Fiscal importado no sistema. Deseja limpar a "
            "base para continuar com a importação?");
  RecordingObserver refused;
  // The empty third argument means that the user did not agree. The import has to fail before it
  // reports a single row.
  EXPECT_EQ(import({file}, refused, {}).status, OutcomeStatus::Failed);
  EXPECT_TRUE(refused.rows.empty());
  // The record of the first import is still stored, so nothing was cleared and nothing was added.
  EXPECT_EQ(count(session(), "ECF_0000"), 1);
}

}  // namespace
}  // namespace kalvix
