// EFD ICMS/IPI imports into a real database: the public sample, then small
// hand-made files for routing, numbering, padding, the period check, the
// E310 conversion and bad input.

#include <gtest/gtest.h>

#include "core/common/TextFile.h"
#include "core/app/DataModule.h"
#include "tests/sped/SpedTestSupport.h"

namespace kalvix {
namespace {

using test::count;
using test::crlf;
using test::RecordingObserver;
using test::select;
using test::TestDataFolder;
namespace fs = std::filesystem;

// Builds small pipe-delimited EFD files in memory, writes them to a test data folder, imports them
// and compares the stored rows, observer rows, labels and messages with exact expectations. The
// line builders feed efdFile, whose output goes through the fixture's write and import into the
// database behind session(). Expected line numbers, keys and batch numbers follow from the order
// of the lines and files, so inserting a line into a body shifts them. Tests that import more than
// once use a new observer for the later runs, because an observer gathers rows and messages. Tests
// that loop over cases either open a new data folder per case or rely on the failed import having
// stored nothing.
constexpr const char* kCnpj = "11222333000181";

// Dates are day, month and year without separators, so 01062008 is 1 June 2008. The version is
// fixed at 017, which is why the test of other layout versions writes its own 0000 line. The comma
// in the company name is plain text and must not be taken for a decimal comma.
std::string header(const std::string& dtIni, const std::string& dtFin) {
  return "|0000|017|0|" + dtIni + "|" + dtFin + "|EMPRESA TESTE, LTDA|" + kCnpj +
         "||SP|1234|3550308|||A|0|";
}

// A C100 with its 29 fields; `indEmit` 0 is a document of the declarant.
std::string c100(const std::string& indEmit, const std::string& numDoc, const std::string& date) {
  // The document number is repeated inside the participant and the key, so number 10 gives PART10
  // and CHAVE10. A child row that shows PART10 therefore proves which C100 it was filled from. The
  // same date goes into both date fields, so a test of the period need not care which of the two
  // is read.
  std::string line = "|C100|0|" + indEmit + "|PART" + numDoc + "|55|00|1|" + numDoc + "|CHAVE" +
                     numDoc + "|" + date + "|" + date + "|100,00|0|0,00|0,00|100,00|9|";
  // The text above ends with field 17, and these 12 amounts bring the line to 29. Changing either
  // count would make the line longer or shorter than a normal C100 and disturb the layout warning
  // test.
  for (int i = 0; i < 12; ++i) line += "0,00|";
  return line;
}

// The line carries no document number, participant or key of its own. Whatever the tests read in
// those columns of EFD_C170 has been carried over from the preceding C100. The comma in the
// description checks again that text is left alone.
std::string c170(const std::string& item) {
  return "|C170|" + item + "|ITEM|DESCRICAO, ITEM|1,000|UN|50,00|0,00|0|000|5102|NAT|" +
         "0,00|0,00|0,00|0,00|0,00|0,00|0|||0,00|0,00|0,00|01|0,00|0,00|0,000|0,00|0,00|01|" +
         "0,00|0,00|0,000|0,00|0,00||0,00|";
}

// A file of one month: header, body, closing.
std::string efdFile(const std::vector<std::string>& body, const std::string& dtIni = "01062008",
                    const std::string& dtFin = "30062008") {
  std::vector<std::string> lines = {header(dtIni, dtFin), "|0001|0|"};
  lines.insert(lines.end(), body.begin(), body.end());
  // The size is taken before the closing line is added, so the extra one counts that line itself.
  // An empty body gives |9999|3|.
  lines.push_back("|9999|" + std::to_string(lines.size() + 1) + "|");
  return crlf(lines);
}

class EfdImportTest : public test::SpedImportTest<SpedLayout::Efd> {
 protected:
  // This overload hides the base class method of the same name, so the call below has to be
  // qualified. It supplies the fixture's own observer; a test that needs a separate record of a
  // second run calls importSped directly.
  ImportOutcome import(const std::vector<fs::path>& files, SpedImportOptions options = {}) {
    return SpedImportTest::import(files, observer, options);
  }
  fs::path write(const std::string& name, const std::string& text) { return data.writeFile(name, text); }
};

// Runs the whole path on a realistic file and checks both sides of it: what the observer was told
// and what reached the tables. The exact counts, such as 138 lines read and 57 rows of E510,
// belong to this fixture and change with it.
TEST_F(EfdImportTest, PublicSampleLoadsEveryRegisterWithItsKeys) {
  const fs::path file = test::spedFixture("efd_icms_ipi_exemplo.txt");
  const auto result = import({file});

  EXPECT_TRUE(result.succeeded()) << result.verdict;
  EXPECT_EQ(result.verdict, "Concluído com sucesso.");
  EXPECT_EQ(observer.label(ImportLabel::Processamento), "Concluído com sucesso.");
  EXPECT_EQ(observer.label(ImportLabel::Periodo), "06/2008");
  EXPECT_EQ(observer.label(ImportLabel::Arquivos), "1 de 1 Arquivos");
  EXPECT_TRUE(result.missingRegisters.empty());
  EXPECT_TRUE(observer.hasRow("O", "Arquivo " + fs::absolute(file).string() + " carregado.", "Sucesso"));
  EXPECT_TRUE(observer.hasRow("O", "138 Registros lidos.", "Sucesso"));
  EXPECT_TRUE(observer.hasRow("O", "Blocos Salvos.", "Sucesso"));
  EXPECT_TRUE(observer.hasRow("O", "EFD C170 Importado. 2 Registro(s) ", "Sucesso"));
  EXPECT_TRUE(observer.hasRow("O", "EFD importado com sucesso", "Finalizado"));
  EXPECT_EQ(observer.countRows("E"), 0);
  EXPECT_GT(observer.progressCalls, 0);
  EXPECT_FALSE(observer.animation);

  // Only the file name is stored, while the observer row above shows the absolute path. DT_INI
  // keeps the text form of the file, day first.
  EXPECT_EQ(select(session(), "select LOTE_IMPORT, NOME_ARQUIVO, CNPJ, DT_INI from EFD_0000"),
            (std::vector<std::vector<std::string>>{
                {"1", "efd_icms_ipi_exemplo.txt", "00258807000129", "01062008"}}));
  // Text keeps its commas; only numeric columns read the decimal comma.
  EXPECT_EQ(select(session(), "select CNPJ_DECL, ENDERECO from EFD_0150"),
            (std::vector<std::vector<std::string>>{{"00258807000129", "RUA BARAO DE COTEGIPE, N. 169"}}));
  EXPECT_EQ(select(session(), "select DESCR_ITEM from EFD_0200")[0][0], "Segurança e sinalização - misc.");
  EXPECT_EQ(select(session(), "select NUM_LINHA, COD_C100, CNPJ_DECL, NUM_DOC, VL_DOC from EFD_C100"),
            (std::vector<std::vector<std::string>>{{"12", "1", "00258807000129", "033089", "156.00"}}));
  // Both items hang on document 1 but have running keys of their own, 1 and 2. NUM_DOC and
  // COD_PART come from the C100 above them. CHV_NFE is null because an empty value is stored as
  // null, not as empty text.
  EXPECT_EQ(select(session(), "select NUM_LINHA, COD_C100, COD_C170, NUM_DOC, COD_PART, CHV_NFE, QTD "
                              "from EFD_C170 order by COD_C170"),
            (std::vector<std::vector<std::string>>{{"17", "1", "1", "033089", "3147F", "<null>", "12.00000"},
                                                   {"18", "1", "2", "033089", "3147F", "<null>", "12.00000"}}));
  EXPECT_EQ(select(session(), "select NUM_LINHA, COD_C100, COD_C190, CNPJ_DECL, IND_EMIT from EFD_C190"),
            (std::vector<std::vector<std::string>>{{"19", "1", "1", "00258807000129", "1"}}));
  EXPECT_EQ(select(session(), "select COD_C100 from EFD_C120"), (std::vector<std::vector<std::string>>{{"1"}}));
  EXPECT_EQ(count(session(), "EFD_E510"), 57);
  EXPECT_EQ(count(session(), "EFD_C141"), 2);
  EXPECT_EQ(select(session(), "select CNPJ_DECL from EFD_E110")[0][0], "00258807000129");
  EXPECT_EQ(select(session(), "select COD_1100 from EFD_1100")[0][0], "1");

  // Loaded staging files are gone; registers that never appeared left none.
  EXPECT_TRUE(fs::is_empty(data.folder().file("EFD")));
  // The folder of the input is remembered for the next dialog.
  EXPECT_EQ(readLinesWin1252(data.folder().file("InitialDir.conf")).at(1), file.parent_path().string());
}

// Keys are numbered from the greatest stored one, not from 1 and not per file. With 345 stored,
// the three documents of the two files get 346, 347 and 348, and a later import goes on with 349.
// EFD_C170 starts empty, so its keys run 1 to 5 and then 6.
TEST_F(EfdImportTest, FilesAreBatchesAndParentKeysRunOnAcrossFilesAndImports) {
  session().execute("insert into EFD_C100 (LOTE_IMPORT, COD_C100) values (0, 345)");
  // A C170 before any C100 of the import carries the stored greatest key.
  const auto first = write("a.txt", efdFile({"|C001|0|", c170("0"), c100("1", "10", "05062008"),
                                             c170("1"), c170("2"), c100("1", "11", "06062008"), c170("1")}));
  const auto second = write("b.txt", efdFile({"|C001|0|", c100("1", "20", "07062008"), c170("1")}));
  ASSERT_TRUE(import({first, second}).succeeded());
  EXPECT_EQ(observer.label(ImportLabel::Arquivos), "2 de 2 Arquivos");

  EXPECT_EQ(select(session(), "select LOTE_IMPORT, NOME_ARQUIVO from EFD_0000 order by 1"),
            (std::vector<std::vector<std::string>>{{"1", "a.txt"}, {"2", "b.txt"}}));
  EXPECT_EQ(select(session(), "select LOTE_IMPORT, COD_C100, NUM_DOC, NUM_LINHA from EFD_C100 "
                              "where LOTE_IMPORT > 0 order by COD_C100"),
            (std::vector<std::vector<std::string>>{
                {"1", "346", "10", "5"}, {"1", "347", "11", "8"}, {"2", "348", "20", "4"}}));
  // The first C170 stands before any C100, so it takes the stored key 345 but has no document
  // number or participant to copy. The last row shows that b.txt carries on from its own document,
  // not from PART11 of the file before.
  EXPECT_EQ(select(session(), "select LOTE_IMPORT, COD_C100, COD_C170, NUM_DOC, COD_PART "
                              "from EFD_C170 order by COD_C170"),
            (std::vector<std::vector<std::string>>{{"1", "345", "1", "<null>", "<null>"},
                                                   {"1", "346", "2", "10", "PART10"},
                                                   {"1", "346", "3", "10", "PART10"},
                                                   {"1", "347", "4", "11", "PART11"},
                                                   {"2", "348", "5", "20", "PART20"}}));

  // The next import continues after what is stored.
  RecordingObserver again;
  const auto third = write("c.txt", efdFile({c100("1", "30", "08062008"), c170("1")}));
  ASSERT_TRUE(importSped(data.module(), SpedLayout::Efd, {third}, again).succeeded());
  EXPECT_EQ(select(session(), "select LOTE_IMPORT, COD_C100 from EFD_C100 where NUM_DOC = '30'"),
            (std::vector<std::vector<std::string>>{{"3", "349"}}));
  EXPECT_EQ(select(session(), "select COD_C170 from EFD_C170 where LOTE_IMPORT = 3"),
            (std::vector<std::vector<std::string>>{{"6"}}));
}

// Two separate rules are checked together. The extra 30th field on the first C100 must give one
// warning per file, so two files give two, and turn the verdict into one with errors. The H010
// lines differ in length, but the short first one must not cut off the longer ones that follow.
TEST_F(EfdImportTest, FirstLineOfARegisterDecidesItsPaddingAndLongLinesWarnOncePerFileAndFailTheVerdict) {
  const std::string longC100 = c100("1", "1", "01062008") + "EXTRA|";
  const std::vector<std::string> body = {"|C001|0|", longC100, c100("1", "2", "01062008"),
                                         "|H001|0|", "|H010|AD1|un|",
                                         "|H010|AD2|un|1000|1,20|1000,20|0||||", "|H010|AD3|"};
  const auto first = write("a.txt", efdFile(body));
  const auto second = write("b.txt", efdFile(body));
  const auto result = import({first, second});

  // Values beyond the table's columns were lost: not a success.
  EXPECT_FALSE(result.succeeded());
  EXPECT_EQ(result.verdict, "Concluído, mas com erros.");
  EXPECT_EQ(observer.label(ImportLabel::Processamento), "Concluído, mas com erros.");
  const std::string warning = "Alteração de Layout detectada do bloco C100. Contacte o Fabricante!";
  EXPECT_EQ(result.warnings, (std::vector<std::string>{warning, warning}));
  int shown = 0;
  // The comparison yields a bool that is added as 0 or 1, so the loop counts the rows where
  // letter, text and status all match. It guards against a warning that is in the result but was
  // not shown, or was shown twice.
  for (const auto& row : observer.rows) shown += row.letter() == "E" && row.acao == warning && row.status == "Erro";
  EXPECT_EQ(shown, 2);
  // The layout warnings come after the other rows, including those about the loaded tables.
  EXPECT_EQ(observer.rows.back().acao, warning);
  // The long line is loaded in spite of the warning: two documents in each of two files make four
  // rows.
  EXPECT_EQ(count(session(), "EFD_C100"), 4);

  // The short first H010 decided the padding; longer and shorter lines load too.
  EXPECT_EQ(select(session(), "select COD_ITEM, UNID, QTD, VL_ITEM from EFD_H010 where LOTE_IMPORT = 1 "
                              "order by COD_ITEM"),
            (std::vector<std::vector<std::string>>{{"AD1", "un", "<null>", "<null>"},
                                                   {"AD2", "un", "1000.000", "1000.20"},
                                                   {"AD3", "<null>", "<null>", "<null>"}}));
}

// Registers real files showed wider than their tables, and a register of an
// older layout version whose fields now stand elsewhere: every value reaches
// its own column and no layout warning is left.
TEST_F(EfdImportTest, FieldsOfEveryLayoutVersionReachTheirColumns) {
  struct Case {
    const char* version;
    std::vector<std::string> body;
    std::string sql;
    std::vector<std::vector<std::string>> expected;
  };
  // Each query reads columns that would be wrong if the fields were shifted or cut off. In E210
  // the 2,50 is the fifteenth and last field. C177 changes its meaning with the version: in 012
  // its second field is the seal code and the third the quantity, while in 013 the second is
  // COD_INF_ITEM and the seal column stays null.
  const std::vector<Case> cases = {
      {"017",
       {"|E001|0|", "|E200|SP|01062020|30062020|",
        "|E210|1|0,00|0,00|0,00|0,00|0,00|10,00|0,00|0,00|0,00|0,00|10,00|0,00|2,50|"},
       "select VL_ICMS_RECOL_ST, DEB_ESP_ST from EFD_E210", {{"10.00", "2.50"}}},
      {"017",
       {"|1001|0|", "|1100|0|DE1|01062020|0|RE1|01062020|CHC1|01062020|01062020|01|105|",
        "|1105|55|1|123|CHAVE|01062020|ITEM, 7|"},
       "select NUM_DOC, COD_ITEM from EFD_1105", {{"123", "ITEM, 7"}}},
      {"012", {"|C001|0|", c100("1", "1", "01062020"), c170("1"), "|C177|SELO1|10|"},
       "select COD_INF_ITEM, COD_SELO_IPI, QT_SELO_IPI from EFD_C177", {{"<null>", "SELO1", "10"}}},
      {"013", {"|C001|0|", c100("1", "1", "01062020"), c170("1"), "|C177|INF1|"},
       "select COD_INF_ITEM, COD_SELO_IPI from EFD_C177", {{"INF1", "<null>"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    // A new folder brings its own database, so the queries need no batch filter and the rows of an
    // earlier case cannot satisfy a later one.
    TestDataFolder folder;
    RecordingObserver seen;
    std::vector<std::string> lines = {"|0000|" + std::string(c.version) + "|0|01062020|30062020|EMPRESA|" + kCnpj +
                                          "||SP|1234|3550308|||A|0|",
                                      "|0001|0|"};
    lines.insert(lines.end(), c.body.begin(), c.body.end());
    lines.push_back("|9999|" + std::to_string(lines.size() + 1) + "|");
    const auto file = folder.writeFile("v.txt", crlf(lines));
    const auto result = importSped(folder.module(), SpedLayout::Efd, {file}, seen);
    ASSERT_TRUE(result.succeeded()) << result.verdict;
    EXPECT_TRUE(result.warnings.empty());
    EXPECT_EQ(select(folder.session(), c.sql), c.expected);
  }
}

struct PeriodCase {
  const char* name;
  int storedCode;        // greatest COD_C100 already stored
  std::string indEmit;
  std::string date;
  bool cancelled;
};

// Only documents whose new key is a multiple of 100 are compared with the period. With 99 stored,
// the single C100 gets key 100 and is checked; with 98 stored it gets 99, and the same wrong month
// passes. The file covers June 2008, so 01072008 is outside it and 30062008 is its last day.
TEST_F(EfdImportTest, SampledOwnDocumentOfAnotherMonthCancelsTheImport) {
  const std::vector<PeriodCase> cases = {
      {"own document, other month, 100th key", 99, "0", "01072008", true},
      {"third-party document", 99, "1", "01072008", false},
      {"own document of the same month", 99, "0", "30062008", false},
      {"key not a multiple of 100", 98, "0", "01072008", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestDataFolder folder;
    RecordingObserver seen;
    // The row goes in as batch 0 without a row in EFD_0000. It moves the next key but does not
    // count as a stored period, so the count of EFD_0000 below is 0 or 1.
    folder.session().execute("insert into EFD_C100 (LOTE_IMPORT, COD_C100) values (0, " +
                             std::to_string(c.storedCode) + ")");
    const auto file = folder.writeFile("p.txt", efdFile({"|C001|0|", c100(c.indEmit, "1", c.date), c170("1")}));
    const auto result = importSped(folder.module(), SpedLayout::Efd, {file}, seen);
    EXPECT_EQ(result.status == OutcomeStatus::Failed, c.cancelled);
    EXPECT_EQ(result.succeeded(), !c.cancelled);
    EXPECT_EQ(count(folder.session(), "EFD_0000"), c.cancelled ? 0 : 1);
    if (!c.cancelled) continue;
    EXPECT_EQ(seen.label(ImportLabel::Processamento), " Período do SPED está divergente entre arquivos");
    // The size must be asserted before messages[0] is read. A failed ASSERT leaves the whole test
    // function, so the remaining cases are not run either.
    ASSERT_EQ(seen.messages.size(), 1u);
    EXPECT_EQ(seen.messages[0].first, "A importação cancelada");
    EXPECT_EQ(seen.messages[0].second,
              "Período do SPED está divergente entre arquivos. Somente arquivos do mesmo mês/ano pode ser importado! ");
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->message(), seen.messages[0].second);
    EXPECT_FALSE(seen.hasRow("O", "Blocos Salvos.", "Sucesso"));
    EXPECT_FALSE(seen.animation);
  }
}

// The document of 10 June agrees with the header of its own file, so comparing these two would let
// it pass. It fails because the two stored batches are of May 2008. The stored key 99 is needed to
// make this document the hundredth and so have it checked at all.
TEST_F(EfdImportTest, WithSeveralStoredBatchesTheStoredMonthIsTheReference) {
  session().execute("insert into EFD_0000 (LOTE_IMPORT, DT_INI) values (1, '01052008')");
  session().execute("insert into EFD_0000 (LOTE_IMPORT, DT_INI) values (2, '01052008')");
  session().execute("insert into EFD_C100 (LOTE_IMPORT, COD_C100) values (2, 99)");
  const auto june = write("june.txt", efdFile({c100("0", "1", "10062008")}));
  const auto result = import({june});
  EXPECT_EQ(result.status, OutcomeStatus::Failed);
  EXPECT_EQ(count(session(), "EFD_0000"), 2);
}

// X123 occurs three times but is listed once, in the order of first appearance. Loose text and
// blank lines are skipped without being listed, and C990 and 9900 are dropped as closings. The
// E111 at the end proves that reading goes on after all of these.
TEST_F(EfdImportTest, RegistersWithoutTableAreListedOnceAndClosingsDropped) {
  const auto file = write("m.txt", efdFile({"|X123|a|", "|X123|b|", "texto solto", "", "|X123|c|",
                                            "|C990|3|", "|9900|C990|1|", "|Y777|", "|E001|0|",
                                            "|E111|AJ1|AJUSTE|10,00|"}));
  const auto result = import({file});
  ASSERT_TRUE(result.succeeded());
  EXPECT_EQ(result.missingRegisters, (std::vector<std::string>{"X123", "Y777"}));
  EXPECT_EQ(observer.label(ImportLabel::Blocos), " Bloco que Não tem no Kalvix: X123,Y777");
  EXPECT_EQ(select(session(), "select VL_AJ_APUR from EFD_E111")[0][0], "10.00");
}

// Both headers carry version 017, so the version code cannot tell the two forms of E310 apart;
// they differ in the period and in the number of fields. The old line has 14 fields that have to
// be moved to the columns of the newer, longer form.
TEST_F(EfdImportTest, OlderE310IsConvertedAndNewerKeptWhileShortOldOneEndsTheImport) {
  const std::string old = "|E310|0|1,00|2,00|3,00|4,00|5,00|6,00|7,00|8,00|9,00|10,00|11,00|12,00|";
  const auto y2016 = write("e2016.txt", efdFile({"|E001|0|", "|E300|SP|01062016|30062016|", old},
                                                "01062016", "30062016"));
  ASSERT_TRUE(import({y2016}).succeeded());
  // The amounts count upwards, so each result shows its source: 5.00 was the seventh field and
  // 12.00 the fourteenth. VL_SLD_CRED_ANT_FCP is filled with zero, while VL_OUT_DEB_FCP and
  // DEB_ESP_FCP stay null, so zero and null are not interchangeable here.
  EXPECT_EQ(select(session(), "select COD_E300, IND_MOV_FCP_DIFAL, VL_TOT_CREDITOS_DIFAL, DEB_ESP_DIFAL, "
                              "VL_SLD_CRED_ANT_FCP, VL_TOT_DEB_FCP, VL_OUT_DEB_FCP, VL_TOT_CRED_FCP, "
                              "DEB_ESP_FCP from EFD_E310"),
            (std::vector<std::vector<std::string>>{
                {"1", "0", "5.00", "12.00", "0.00", "4.00", "<null>", "6.00", "<null>"}}));

  RecordingObserver newer;
  std::string current = "|E310|1";
  // From the third field on, the value equals the position of the field, up to 22. Reading 6.00
  // and 22.00 back shows that the sixth and the last field stayed where they were.
  for (int i = 3; i <= 22; ++i) {
    current += '|';
    current += std::to_string(i);
    current += ",00";
  }
  current += "|";
  const auto y2018 = write("e2018.txt", efdFile({"|E300|SP|01062018|30062018|", current}, "01062018", "30062018"));
  ASSERT_TRUE(importSped(data.module(), SpedLayout::Efd, {y2018}, newer).succeeded());
  EXPECT_EQ(select(session(), "select VL_TOT_CREDITOS_DIFAL, DEB_ESP_FCP from EFD_E310 where COD_E300 = 2"),
            (std::vector<std::vector<std::string>>{{"6.00", "22.00"}}));

  RecordingObserver failing;
  const auto shortOld = write("short.txt", efdFile({"|E300|SP|01062016|30062016|", "|E310|0|1,00|2,00|"},
                                                   "01062016", "30062016"));
  const auto result = importSped(data.module(), SpedLayout::Efd, {shortOld}, failing);
  EXPECT_FALSE(result.succeeded());
  EXPECT_EQ(failing.label(ImportLabel::Processamento), " Error: ");
  ASSERT_EQ(failing.messages.size(), 1u);
  EXPECT_EQ(failing.messages[0].first, "Error");
  EXPECT_NE(failing.messages[0].second.find("E310"), std::string::npos);
  EXPECT_NE(failing.messages[0].second.find("short.txt, linha 4"), std::string::npos);
  EXPECT_EQ(count(session(), "EFD_0000"), 2);  // nothing of the failed import
}

TEST_F(EfdImportTest, ContextValuesLowerCaseCodesAndOslash) {
  // The literals are split after \xF8 because a, d and e are hexadecimal digits and would
  // otherwise be read as part of the escape. The byte is the letter ø in Windows-1252, and the
  // import removes it, so the description is stored as Unidade.
  const auto file = write("ctx.txt", efdFile({"|0190|un|Unid\xF8" "ade|", "|C001|0|", c100("0", "7", "01062008"),
                                              "|c170|1|ITEM|X|1|UN|5,00|", "|C400|2D|ECF|1|1|",
                                              "|C405|01062008|1|1|1|10,00|10,00|", "|C420|T1|10,00|||",
                                              "|C425|ITEM|1|UN|10,00|0,00|0,00|", "|C420|T2|5,00|||",
                                              "|C425|ITEM|1|UN|5,00|0,00|0,00|", "|C490|060|5102|0,00|15,00|0,00|0,00|"}));
  ASSERT_TRUE(import({file}).succeeded());
  EXPECT_EQ(select(session(), "select DESCR from EFD_0190")[0][0], "Unidade");
  // The lower case register goes to the same table and gets the same document values as an upper
  // case one. REG keeps the spelling of the file.
  EXPECT_EQ(select(session(), "select REG, COD_C100, COD_C170, NUM_DOC, VL_ITEM from EFD_C170"),
            (std::vector<std::vector<std::string>>{{"c170", "1", "1", "7", "5.00"}}));
  // COD_TOT_PAR is taken from the nearest C420 above. The item of 10,00 belongs to T1 and the item
  // of 5,00 to T2, while both keep the key of the one C405, as does the C490 that follows.
  EXPECT_EQ(select(session(), "select COD_C405, COD_TOT_PAR, VL_ITEM from EFD_C425 order by VL_ITEM"),
            (std::vector<std::vector<std::string>>{{"1", "T2", "5.00"}, {"1", "T1", "10.00"}}));
  EXPECT_EQ(select(session(), "select COD_C405 from EFD_C490")[0][0], "1");
}

TEST_F(EfdImportTest, StagingFileThatFailsToLoadIsReportedAndTheImportUndone) {
  std::string bad = c100("1", "1", "01062008");
  // The replacement hits the first 100,00 of the line, the document value, and leaves the later
  // one intact. The text has the same length and the line the same number of fields, so reading
  // succeeds and the fault first shows when the table is loaded.
  bad.replace(bad.find("100,00"), 6, "1O0,00");  // a letter in VL_DOC
  const auto file = write("bad.txt", efdFile({"|C001|0|", bad, c170("1")}));
  const auto result = import({file});

  EXPECT_FALSE(result.succeeded());
  EXPECT_EQ(result.verdict, "Concluído, mas com erros.");
  bool reported = false;
  for (const auto& row : observer.rows)
    reported |= row.letter() == "E" && row.acao == "Falha ao importar EFD C100." && row.status == "Error" &&
                !row.mensagem.empty();
  EXPECT_TRUE(reported);
  // All or nothing: the tables that loaded lose their rows again.
  EXPECT_EQ(count(session(), "EFD_C170"), 0);
  EXPECT_EQ(count(session(), "EFD_0000"), 0);
  // The staging file of the table that failed stays on disk, whereas a successful import leaves
  // the folder empty.
  EXPECT_TRUE(fs::exists(data.folder().file("EFD/EFD_C100.efd")));
  EXPECT_TRUE(observer.duplicatesButton.empty());
}

// Importing the same file again is allowed and succeeds; the repeated period and CNPJ are only
// reported. Two equal headers count as one duplicate, not two.
TEST_F(EfdImportTest, SecondImportOfTheSamePeriodAndCnpjOffersToRemoveDuplicates) {
  const auto file = test::spedFixture("efd_icms_ipi_exemplo.txt");
  ASSERT_TRUE(import({file}).succeeded());
  EXPECT_TRUE(observer.duplicatesButton.empty());
  RecordingObserver again;
  const auto result = importSped(data.module(), SpedLayout::Efd, {file}, again);
  ASSERT_TRUE(result.succeeded());
  EXPECT_EQ(result.duplicates, 1);
  EXPECT_EQ(again.duplicatesButton, "Excluir EFD(s) duplicados");
  EXPECT_TRUE(again.hasRow("D", "Arquvios EFD duplicados foram econtrados", "Analisar"));
}

struct BadInputCase {
  const char* name;
  std::string fileName;
  std::string bytes;  // empty name: the file is not written
  const char* expected;
};

// The valid file is passed first, so the checks also show that its rows are not kept when a later
// file is bad. The cases share one database, which works because none of them may leave a row in
// EFD_0000. A file that starts with another register and a file with no register at all give
// different messages.
TEST_F(EfdImportTest, BadInputEndsTheImportNamingTheFileAndLoadsNothing) {
  const std::vector<BadInputCase> cases = {
      {"missing file", "", "", "Arquivo não encontrado."},
      {"EFD-Contribuições file", "epc.txt",
       crlf({"|0000|002|0|0||01042011|30042011|EMPRESA|77777777000191|MG|3106200||00|0|", "|0001|0|"}),
       "O arquivo não é um arquivo EFD ICMS/IPI"},
      {"ECD file", "ecd.txt", crlf({"|0000|LECD|01012020|31122020|EMPRESA|11222333000181|"}),
       "O arquivo não é um arquivo EFD ICMS/IPI"},
      {"first register is not 0000", "c100.txt", crlf({c100("1", "1", "01062008")}),
       "O arquivo não é um arquivo EFD ICMS/IPI"},
      {"empty file", "empty.txt", "", "O arquivo não contém o registro 0000"},
      {"no register at all", "text.txt", "apenas texto\r\nsem registros\r\n",
       "O arquivo não contém o registro 0000"},
  };
  const auto good = write("good.txt", efdFile({"|C001|0|", c100("1", "1", "01062008")}));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingObserver seen;
    const fs::path bad = c.fileName.empty() ? data.dir() / "nao-existe.txt" : write(c.fileName, c.bytes);
    const auto result = importSped(data.module(), SpedLayout::Efd, {good, bad}, seen);
    EXPECT_FALSE(result.succeeded());
    EXPECT_EQ(seen.label(ImportLabel::Processamento), " Error: ");
    ASSERT_EQ(seen.messages.size(), 1u);
    EXPECT_EQ(seen.messages[0].first, "Error");
    EXPECT_NE(seen.messages[0].second.find(c.expected), std::string::npos) << seen.messages[0].second;
    EXPECT_NE(seen.messages[0].second.find(bad.string()), std::string::npos);
    EXPECT_EQ(count(session(), "EFD_0000"), 0);
    EXPECT_FALSE(seen.animation);
  }
}

// With a byte order mark the text is read as UTF-8, and the mark must not hide the 0000 at the
// start. Without one, byte 81, which has no character in Windows-1252, is kept as U+0081, stored
// in UTF-8 as C2 81. The literals are split before B because B is a hexadecimal digit.
TEST_F(EfdImportTest, Utf8FileWithBomAndUndefinedWin1252Bytes) {
  const auto bom = write("bom.txt", "\xEF\xBB\xBF" + efdFile({"|0190|un|Unidade ção €|"}));
  ASSERT_TRUE(import({bom}).succeeded());
  EXPECT_EQ(select(session(), "select DESCR from EFD_0190")[0][0], "Unidade ção €");

  RecordingObserver seen;
  const auto odd = write("odd.txt", efdFile({"|0190|un|A\x81" "B|"}));
  ASSERT_TRUE(importSped(data.module(), SpedLayout::Efd, {odd}, seen).succeeded());
  EXPECT_EQ(select(session(), "select DESCR from EFD_0190 where LOTE_IMPORT = 2")[0][0], "A\xC2\x81" "B");
}

TEST_F(EfdImportTest, WaitsForTheContributionsImportAtMostSixTimes) {
  int asked = 0;
  SpedImportOptions options;
  options.esperar = true;
  options.esperarInterval = std::chrono::milliseconds(1);
  // The answers are true, true and false, so the import asks three times and then starts. The
  // interval of one millisecond keeps the test from really waiting.
  options.otherImportRunning = [&] { return ++asked < 3; };
  const auto file = write("w.txt", efdFile({}));
  ASSERT_TRUE(import({file}, options).succeeded());
  EXPECT_EQ(asked, 3);

  asked = 0;
  RecordingObserver seen;
  // This answer stays true for good. After the sixth question the import stops waiting and runs
  // anyway, so the result is still a success.
  options.otherImportRunning = [&] { return ++asked > 0; };
  ASSERT_TRUE(importSped(data.module(), SpedLayout::Efd, {file}, seen, options).succeeded());
  EXPECT_EQ(asked, 6);
}

}  // namespace
}  // namespace kalvix
