/*
 * Gives small Sintegra files to importSintegra and then reads back the tables, the returned result
 * and the events the observer recorded. The outcomes told apart are a success, a failure that
 * leaves the checked tables empty, and a run that stores its rows but finishes with errors because
 * the totals disagree. The fixture holds one database and one observer for the whole test, so a
 * second import adds a batch to the same tables and its events follow the earlier ones unless the
 * test clears them.
 */
#include <gtest/gtest.h>

#include "bench/cte/CteSamples.h"
#include "core/common/StatusGrid.h"
#include "core/common/TextFile.h"
#include "core/app/DataModule.h"
#include "core/import/sintegra/SintegraImport.h"
#include "tests/support/RecordingEvents.h"
#include "tests/support/TestDataFolder.h"

namespace kalvix {
namespace {

namespace fs = std::filesystem;
using namespace samples;
using RecordingObserver = test::RecordingEvents;
using test::errorText;
using test::TestDataFolder;

const std::string kInformant = "61585865000151";
const std::string kPartner = "11222333000181";

class SintegraImportTest : public ::testing::Test {
 protected:
  // The result is dereferenced without a check, which holds because select count(*) gives one row
  // even for an empty table. The table name is pasted into the SQL, so pass only fixed names.
  std::int64_t count(const std::string& table) {
    return std::stoll(*data.session().scalar("select count(*) from " + table));
  }
  // An empty result becomes the text <null>, so a missing value fails the comparison with a
  // readable message instead of an exception.
  std::string value(const std::string& sql) {
    return data.session().scalar(sql).value_or("<null>");
  }
  // Each line gets its own CR LF, the last one included. Record lengths are therefore those of the
  // strings passed in, without the line end.
  fs::path write(const std::string& name, const std::vector<std::string>& lines) {
    std::string bytes;
    for (const auto& line : lines) bytes += line + "\r\n";
    return data.writeFile(name, bytes);
  }

  // GoogleTest builds a new fixture object for each test, so each test starts with its own folder
  // and observer. That is why the first import of a test can expect batch 1.
  TestDataFolder data;
  RecordingObserver observer;
};

TEST_F(SintegraImportTest, EveryRecordTypeReachesItsTable) {
  SintegraFileOptions options;
  options.invoices = 6;
  options.days = 2;
  options.products = 3;
  options.transports = 2;
  const fs::path file = data.writeFile("sintegra.txt", sintegraFile(options));

  const auto result = importSintegra(data.module(), file, observer);
  EXPECT_TRUE(result.succeeded()) << errorText(result);
  EXPECT_EQ(result.verdict, kVerdictSuccess);
  EXPECT_EQ(result.batch, 1);

  // The counts follow from the options: 6 invoices give 6 rows in each of 50, 51 and 53, and with
  // two items each 12 rows in 54. Two days give 2 rows of 60M and 4 of 60A, three products match
  // the 3 rows of 60R and of 75, and two transports give 2 rows each in 70 and 71. With the single
  // record 10 the sum is 47, the total checked below.
  const std::vector<std::pair<std::string, std::int64_t>> expected = {
      {"SINTEGRA_10", 1},  {"SINTEGRA_50", 6},  {"SINTEGRA_51", 6},  {"SINTEGRA_53", 6},
      {"SINTEGRA_54", 12}, {"SINTEGRA_60M", 2}, {"SINTEGRA_60A", 4}, {"SINTEGRA_60R", 3},
      {"SINTEGRA_70", 2},  {"SINTEGRA_71", 2},  {"SINTEGRA_75", 3}};
  for (const auto& [table, rows] : expected) EXPECT_EQ(count(table), rows) << table;
  EXPECT_EQ(result.totalRows(), 47);

  EXPECT_EQ(observer.rows.front().acao, "Iniciando importação");
  EXPECT_TRUE(observer.hasRow("O", "Importando Sintegra 60R"));
  EXPECT_EQ(observer.rows.back().acao, "Sintegra importado com sucesso");
  EXPECT_EQ(observer.rows.back().status, "Finalizado");

  // Values as the tables keep them.
  EXPECT_EQ(value("select min(CNPJ_INFORMANTE) from SINTEGRA_54"), kInformant);
  // The quantity keeps three decimals, while the invoice total below keeps two.
  EXPECT_EQ(value("select QUANTIDADE from SINTEGRA_54 where NUMERO = '001001' and NUM_ITEM = 2"),
            "12.345");
  EXPECT_EQ(value("select NOME_CONTRIB from SINTEGRA_10"), "COMERCIO EXEMPLO LTDA");
  EXPECT_EQ(value("select DESCRICAO from SINTEGRA_75 where COD_PRODUTO = 'PROD0001'"),
            "PRODUTO DE EXEMPLO Nº 1 AÇÚCAR");
  EXPECT_EQ(value("select VL_TOTAL from SINTEGRA_50 where NUMERO = '001001'"), "112.34");
  EXPECT_EQ(value("select count(*) from SINTEGRA_60R where TIPO = '60R'"), "3");

  // Each import is a batch of its own; nothing stays in the staging folder.
  const auto again = importSintegra(data.module(), file, observer);
  // The same file is accepted again and its rows are added beside the first ones. The count below
  // therefore filters on LOTE_IMPORT, as the whole table now holds both batches.
  EXPECT_TRUE(again.succeeded());
  EXPECT_EQ(again.batch, 2);
  EXPECT_EQ(value("select count(*) from SINTEGRA_75 where LOTE_IMPORT = 2"), "3");
  EXPECT_TRUE(fs::is_empty(data.folder().file("Sintegra")));
}

TEST_F(SintegraImportTest, LettersInANumberLoadNothing) {
  std::string bad = record54(kPartner, 1, 1, "P1", 1000, 500);
  // Offset 62 is where the product value of record 54 starts, after the 11 digits of the quantity.
  // Twelve characters replace twelve, so the line keeps its length and the letter X is its only
  // fault.
  bad.replace(62, 12, "00000000X500");
  const fs::path file =
      write("bad.txt", {record10(kInformant), record50(kPartner, 1, 500),
                        record75("P1", "PARAFUSO"), bad, record90(kInformant, 5)});

  const auto result = importSintegra(data.module(), file, observer);
  EXPECT_FALSE(result.succeeded());
  EXPECT_EQ(result.status, OutcomeStatus::Failed);
  EXPECT_EQ(result.verdict, " Error: ");
  EXPECT_NE(errorText(result).find("VL_PRODUTO"), std::string::npos) << errorText(result);
  EXPECT_NE(errorText(result).find("linha 4"), std::string::npos) << errorText(result);
  ASSERT_EQ(observer.messages.size(), 1u);
  // Records 10, 50 and 75 are valid and stand before the bad line, yet their tables stay empty
  // too: one unreadable number stops the load of the whole file.
  for (const char* table : {"SINTEGRA_10", "SINTEGRA_50", "SINTEGRA_54", "SINTEGRA_75"})
    EXPECT_EQ(count(table), 0) << table;
  EXPECT_TRUE(fs::is_empty(data.folder().file("Sintegra")));
}

TEST_F(SintegraImportTest, ShortLineEndsTheRunBeforeAnyLoad) {
  // Record 70 is cut from 126 to 90 characters. The whole record 50 before it must not be stored
  // either.
  const fs::path file = write("short.txt", {record10(kInformant), record50(kPartner, 1, 500),
                                            record70("12345678000195", 1, 100).substr(0, 90),
                                            record90(kInformant, 4)});
  const auto result = importSintegra(data.module(), file, observer);
  EXPECT_EQ(result.status, OutcomeStatus::Failed);
  EXPECT_EQ(count("SINTEGRA_50"), 0);
}

TEST_F(SintegraImportTest, OnlyInformantAndTotalsSucceed) {
  // The total of 2 counts record 10 and the closing record itself. A period without any movement
  // is a valid file and gives no error row.
  const fs::path file = write("vazio.txt", {record10(kInformant), record90(kInformant, 2)});
  const auto result = importSintegra(data.module(), file, observer);
  EXPECT_TRUE(result.succeeded());
  EXPECT_EQ(count("SINTEGRA_10"), 1);
  EXPECT_EQ(count("SINTEGRA_50"), 0);
  EXPECT_EQ(observer.count("E"), 0);
}

TEST_F(SintegraImportTest, PathWithSpaceIsRefusedBeforeReading) {
  // The space is in the folder name, not in the file name, so the whole path is judged. The file
  // also lacks its record 90, and the message checked below shows that the path is refused first.
  const fs::path file = write("com espaco/s.txt", {record10(kInformant), record50(kPartner, 1, 5)});
  const auto result = importSintegra(data.module(), file, observer);
  EXPECT_EQ(result.status, OutcomeStatus::Failed);
  EXPECT_FALSE(result.succeeded());
  // ASSERT ends the test here if no message came, because the next check reads element 0.
  ASSERT_EQ(observer.messages.size(), 1u);
  EXPECT_EQ(observer.messages[0].second,
            "Para importar arquivos sintegra o diretório/caminho não pode conter \"espaços\"!");
  EXPECT_EQ(count("SINTEGRA_50"), 0);
}

TEST_F(SintegraImportTest, Utf8FileKeepsItsPositions) {
  // The same record saved as UTF-8: "Ç" takes two bytes there.
  std::string line = record75("P9",
                              "CAL\xC7"
                              "ADO");
  std::string utf8;
  // Turns each Latin-1 byte into UTF-8. For 0xC7 the first byte is 0xC0 | 3 = 0xC3 and the second
  // is 0x80 | 0x07 = 0x87. The loop variable must be unsigned: as a signed char, 0xC7 would be
  // negative and pass the test for plain ASCII.
  for (unsigned char c : line) {
    if (c < 0x80) {
      utf8 += static_cast<char>(c);
    } else {
      utf8 += static_cast<char>(0xC0 | (c >> 6));
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  const fs::path file = write("utf8.txt", {record10(kInformant), utf8, record90(kInformant, 3)});
  const auto result = importSintegra(data.module(), file, observer);
  EXPECT_TRUE(result.succeeded()) << errorText(result);
  // UNIDADE follows the description in the line, so it would be read one place off if positions
  // were counted in bytes instead of characters.
  EXPECT_EQ(value("select DESCRICAO || '/' || UNIDADE from SINTEGRA_75"), "CALÇADO/UN");
}

TEST_F(SintegraImportTest, CodesAreTextSoInvoiceAndItemsJoin) {
  SintegraFileOptions options;
  // Three invoices with two items each give the 6 item rows that the join at the end must match.
  options.invoices = 3;
  const fs::path file = data.writeFile("sintegra.txt", sintegraFile(options));
  ASSERT_TRUE(importSintegra(data.module(), file, observer).succeeded());
  // The leading zeros are the point of these checks: held as a number, 001001 would come back as
  // 1001. Sorting by NUMERO with rows 1 makes the chosen row the same on each run.
  EXPECT_EQ(value("select NUMERO || '/' || CFOP || '/' || MODELO from SINTEGRA_54 where NUM_ITEM = 1 "
                  "order by NUMERO rows 1"),
            "001001/5102/55");
  EXPECT_EQ(value("select NUMERO || '/' || CFOP || '/' || MODELO from SINTEGRA_53 order by NUMERO rows 1"),
            "001001/5403/55");
  EXPECT_EQ(value("select NUMERO || '/' || CFOP from SINTEGRA_51 order by NUMERO rows 1"), "001001/5102");
  EXPECT_EQ(value("select NUMERO || '/' || CFOP || '/' || MODELO || '/' || MOD_FRETE from SINTEGRA_70 "
                  "order by NUMERO rows 1"),
            "005001/1352/57/1");
  // Every item finds its invoice by the same columns, without casts.
  EXPECT_EQ(value("select count(*) from SINTEGRA_54 i join SINTEGRA_50 n on n.CNPJ = i.CNPJ and "
                  "n.MODELO = i.MODELO and n.SERIE = i.SERIE and n.NUMERO = i.NUMERO and n.CFOP = i.CFOP"),
            "6");
}

// Files that are not whole are refused and leave every table as it was;
// totals that disagree are reported and the run is no success.
TEST_F(SintegraImportTest, IncompleteFilesAreRefused) {
  // The reasonPart is a piece of the expected error text, so a file refused for another reason
  // still fails its case.
  struct Case {
    const char* name;
    std::string bytes;
    const char* reasonPart;
  };
  auto joined = [](const std::vector<std::string>& lines) {
    std::string bytes;
    for (const auto& line : lines) bytes += line + "\r\n";
    return bytes;
  };
  // A record 90 that is followed by another record counts as missing, so the second case expects
  // the same reason as the first. Text without any Sintegra record, and a file of zero bytes, get
  // a reason of their own instead of the complaint about record 90.
  const std::vector<Case> cases = {
      {"no record 90", joined({record10(kInformant), record50(kPartner, 1, 500)}), "falta o registro 90"},
      {"cut after record 90",
       joined({record10(kInformant), record90(kInformant, 3), record50(kPartner, 1, 500)}),
       "falta o registro 90"},
      {"binary junk", readFileBytes(fs::path(KALVIX_SOURCE_DIR) / "tests/data/nfe/lixo_binario.xml"),
       "caracteres de controle"},
      {"no SINTEGRA record", "Relatorio de vendas\r\nTotal: 10\r\n", "nenhum registro Sintegra"},
      {"empty file", "", "nenhum registro Sintegra"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one observer. Without clearing it, the refusal row of an earlier case would
    // satisfy the check for a later one.
    observer.rows.clear();
    observer.messages.clear();
    const fs::path file = data.writeFile("ruim" + std::to_string(n++) + ".txt", c.bytes);
    const auto result = importSintegra(data.module(), file, observer);
    EXPECT_EQ(result.status, OutcomeStatus::Failed);
    EXPECT_FALSE(result.succeeded());
    EXPECT_EQ(result.verdict, kVerdictWithErrors);
    EXPECT_NE(errorText(result).find(c.reasonPart), std::string::npos) << errorText(result);
    EXPECT_TRUE(observer.hasRow("E", kSintegraRefused));
    EXPECT_FALSE(observer.hasRow("O", "Sintegra importado com sucesso"));
    // The database is shared by the cases as well, so a row stored by any earlier case would show
    // up here.
    for (const char* table : {"SINTEGRA_10", "SINTEGRA_50"}) EXPECT_EQ(count(table), 0) << table;
  }
}

TEST_F(SintegraImportTest, TotalsThatDisagreeAreAnError) {
  std::string closing = record90(kInformant, 9);  // the file has 4 records
  // The ten characters are the type 50 and an eight-digit count, 00000002.
  closing.replace(40, 10, "5000000002");          // and one record 50, not two
  const fs::path file = write("totais.txt", {record10(kInformant), record50(kPartner, 1, 500),
                                             record75("P1", "PARAFUSO"), closing});
  const auto result = importSintegra(data.module(), file, observer);
  EXPECT_FALSE(result.succeeded());
  EXPECT_EQ(result.status, OutcomeStatus::FinishedWithErrors);
  EXPECT_EQ(result.verdict, kVerdictWithErrors);
  // Unlike a refused file, this one is loaded: its record 50 stays in the table although the run
  // is no success.
  EXPECT_EQ(count("SINTEGRA_50"), 1);
  // Must hold before the loop below, which would otherwise leave the message empty and hide the
  // real cause.
  ASSERT_TRUE(observer.hasRow("E", kSintegraTotalsDisagree));
  std::string message;
  for (const auto& row : observer.rows)
    if (row.acao == kSintegraTotalsDisagree) message = row.mensagem;
  // Both disagreements are expected in the same message, so the check does not stop at the first
  // wrong total.
  EXPECT_NE(message.find("total geral (99) informado 00000009, no arquivo 4."), std::string::npos) << message;
  EXPECT_NE(message.find("total do tipo 50 informado 00000002, no arquivo 1."), std::string::npos) << message;

  // The same file with the right totals is a success.
  std::string right = record90(kInformant, 4);
  right.replace(40, 10, "5000000001");
  // Goes into the same database after the run with errors, whose rows do not stand in the way of a
  // new import.
  const fs::path good = write("certo.txt", {record10(kInformant), record50(kPartner, 1, 500),
                                            record75("P1", "PARAFUSO"), right});
  EXPECT_TRUE(importSintegra(data.module(), good, observer).succeeded());
}

TEST_F(SintegraImportTest, MissingFileIsAnError) {
  // The path is built but no file is written there. The failure must come back as a result with a
  // text, not as an exception.
  const auto result = importSintegra(data.module(), data.dir() / "nao_existe.txt", observer);
  EXPECT_EQ(result.status, OutcomeStatus::Failed);
  EXPECT_FALSE(errorText(result).empty());
}

}  // namespace
}  // namespace kalvix
