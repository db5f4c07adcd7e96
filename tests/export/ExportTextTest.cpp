/*
 * Pins down the text export byte by byte along its two routes. The statement route runs SQL and
 * quotes names and text; the dataset route takes rows already fetched, or is chosen by an option,
 * and writes everything unquoted. The fixture gives every test the same six rows and a log that
 * records what the export reports. Other tests cover limits, empty results, failing statements and
 * the rhythm of progress messages.
 */
#include <gtest/gtest.h>

#include "core/common/Error.h"
#include "core/db/BulkLoader.h"
#include "core/export/Export.h"
#include "tests/export/ExportTestSupport.h"
#include "tests/support/TestDataFolder.h"

namespace kalvix {
namespace {

using test::readBytes;
using test::RecordingExportLog;
using test::TestDataFolder;

// The UTF-8 byte order mark, which both routes put at the start of the text file.
const std::string kBom = "\xEF\xBB\xBF";

class ExportTextTest : public ::testing::Test {
 protected:
  // Each row carries its own edge cases: quotes and the separator inside text, an empty string
  // beside nulls, a line break within a value, very large and very small floats, nulls in all but
  // one column, and digits stored as text.
  void SetUp() override {
    auto& s = data.session();
    s.execute(
        "create table EXP_T (I integer, S smallint, T varchar(40), N numeric(18,2), "
        "F double precision, D date, TS timestamp, TM time)");
    s.execute("insert into EXP_T values (1, 5, 'abc', 12.50, 0.3, date '2020-12-31', "
              "timestamp '2020-12-31 13:45:07', time '08:05:00')");
    s.execute("insert into EXP_T (I, T, N, F) values (2, 'com \"aspas\" e ø', -0.07, 1.5e20)");
    s.execute("insert into EXP_T values (3, -3, '', 0, null, date '2001-02-03', "
              "timestamp '2001-02-03 00:00:00', time '23:59:59')");
    s.execute("insert into EXP_T (I, T, N, F) values (4, 'linha' || ascii_char(13) || ascii_char(10) "
              "|| 'quebra', 1234567.8, 1e-7)");
    s.execute("insert into EXP_T (I) values (5)");
    s.execute("insert into EXP_T (I, S, T, N, F) values (6, 0, '007', -1000, -2.5)");
  }

  // Leaves the workbook out where only the text file or the log matters; tests that need both
  // files pass default options instead.
  ExportOptions textOnly() {
    ExportOptions options;
    options.writeWorkbook = false;
    return options;
  }

  TestDataFolder data;
  RecordingExportLog log;
};

TEST_F(ExportTextTest, StatementRouteIsByteExact) {
  const ExportResult result =
      Export_Excel(data.module(), "select * from exp_t order by i", "tabela.TXT", log, textOnly());
  EXPECT_EQ(result.status, "OK");
  EXPECT_EQ(result.RowCount, 6);
  EXPECT_EQ(result.textFile, data.folder().exports() / "tabela.TXT");
  EXPECT_TRUE(result.workbookFile.empty());
  // Numbers take a decimal comma and lose trailing zeros, so 12.50 becomes 12,5. Quotes inside
  // text are doubled. A null leaves nothing between separators, while the empty string in row 3 is
  // written as "", so a reader can still tell the two apart.
  const std::string expected = kBom +
      "\"I\"ø\"S\"ø\"T\"ø\"N\"ø\"F\"ø\"D\"ø\"TS\"ø\"TM\"\r\n"
      "1ø5ø\"abc\"ø12,5ø0,3ø31/12/2020ø31/12/2020 13:45:07ø08:05:00\r\n"
      "2øø\"com \"\"aspas\"\" e ø\"ø-0,07ø1,5E20øøø\r\n"
      "3ø-3ø\"\"ø0øø03/02/2001ø03/02/2001 00:00:00ø23:59:59\r\n"
      "4øø\"linha\r\nquebra\"ø1234567,8ø1E-7øøø\r\n"
      "5øøøøøøø\r\n"
      "6ø0ø\"007\"ø-1000ø-2,5øøø\r\n";
  EXPECT_EQ(readBytes(result.textFile), expected);
  // One code per column: here 1 for the integer, numeric and double columns, 3 for the date and
  // the timestamp, 2 for the others, smallint included. The table has eight columns; the ninth
  // entry lies past them and still holds 2.
  const std::vector<int> tipo(result.tipo.begin(), result.tipo.begin() + 9);
  EXPECT_EQ(tipo, (std::vector<int>{1, 2, 2, 1, 1, 3, 3, 2, 2}));
}

TEST_F(ExportTextTest, DatasetRouteWritesValuesUnquotedAfterHelp) {
  const QueryResult rows = data.session().query("select * from EXP_T order by I");
  const ExportResult result =
      Exporta_Dataset(data.folder(), rows, "validacoes.txt", "Ajuda", log, textOnly());
  EXPECT_EQ(result.RowCount, 6);
  // The help text comes before the header. Without quotes, the null in row 2 and the empty string
  // in row 3 both come out as nothing, and quotes inside text stay single.
  const std::string expected = kBom +
      "Ajuda\r\n"
      "IøSøTøNøFøDøTSøTM\r\n"
      "1ø5øabcø12,5ø0,3ø31/12/2020ø31/12/2020 13:45:07ø08:05:00\r\n"
      "2øøcom \"aspas\" e øø-0,07ø1,5E20øøø\r\n"
      "3ø-3øø0øø03/02/2001ø03/02/2001 00:00:00ø23:59:59\r\n"
      "4øølinha\r\nquebraø1234567,8ø1E-7øøø\r\n"
      "5øøøøøøø\r\n"
      "6ø0ø007ø-1000ø-2,5øøø\r\n";
  EXPECT_EQ(readBytes(result.textFile), expected);
  // Differs from the statement route only at the date and the timestamp, which get 2 here instead
  // of 3.
  const std::vector<int> tipo(result.tipo.begin(), result.tipo.begin() + 9);
  EXPECT_EQ(tipo, (std::vector<int>{1, 2, 2, 1, 1, 2, 2, 2, 2}));
}

TEST_F(ExportTextTest, ExportDatasetOptionTakesTheDatasetRoute) {
  ExportOptions options = textOnly();
  options.ExportDataset = true;
  const ExportResult result =
      Export_Excel(data.module(), "select i, t from exp_t where i = 6", "ds.TXT", log, options);
  EXPECT_EQ(result.status, "OK");
  EXPECT_EQ(result.RowCount, 1);
  // The unquoted header and the bare 007 prove which route ran: the statement route would have
  // quoted both.
  EXPECT_EQ(readBytes(result.textFile), kBom + "IøT\r\n6ø007\r\n");
}

TEST_F(ExportTextTest, LowerCaseLiteralMatchesAndStatementLimitIsKept) {
  // The stored text is upper case and the literal below is lower case, so the single row is found
  // only if the export makes them match.
  data.session().execute("insert into EXP_T (I, T) values (7, 'MAIUSC')");
  auto result = Export_Excel(data.module(), "select i from exp_t where t = 'maiusc'", "lit.TXT", log, textOnly());
  EXPECT_EQ(result.RowCount, 1);
  // The table now has seven rows, so a count of 2 shows that the limit written in the statement
  // survived.
  result = Export_Excel(data.module(), "select first 2 i from exp_t order by i", "first.TXT", log, textOnly());
  EXPECT_EQ(result.RowCount, 2);
  EXPECT_EQ(readBytes(result.textFile), kBom + "\"I\"\r\n1\r\n2\r\n");
}

TEST_F(ExportTextTest, NoRowsGivesTheMessageAndAHeaderOnlyFile) {
  // Default options are passed so that the workbook is produced as well, even with no rows to put
  // in it.
  const ExportResult result =
      Export_Excel(data.module(), "select i, t from exp_t where i < 0", "vazio.TXT", log, {});
  EXPECT_EQ(result.status, "0 Registros encontrados!");
  EXPECT_EQ(result.RowCount, 0);
  EXPECT_EQ(readBytes(result.textFile), kBom + "\"I\"ø\"T\"\r\n");
  EXPECT_TRUE(std::filesystem::exists(result.workbookFile));
  // With nothing to export the log stops after its opening line: no count and no line about
  // opening Excel.
  EXPECT_EQ(log.lines, (std::vector<std::string>{"- - - - Iniciando exportação para o Microsoft Excel - - - -"}));
}

TEST_F(ExportTextTest, StatementErrorsCarryTheDatabaseMessage) {
  const std::vector<std::string> statements = {
      "select nada from tabela_que_nao_existe",
      "select 1 / (i - 3) from exp_t order by i",  // fails on the third row, mid-export
  };
  // The first statement fails before any row arrives. The second divides by -2 and -1 for rows 1
  // and 2 and by zero for row 3, so the cleanup is also tried after output may have begun.
  for (const auto& sql : statements) {
    SCOPED_TRACE(sql);
    try {
      Export_Excel(data.module(), sql, "erro.TXT", log, {});
      ADD_FAILURE() << "no error";
    } catch (const KalvixError& e) {
      EXPECT_EQ(e.kind(), ErrorKind::Database);
      // Searching backwards from position 0 can match only at the start, so this tests a prefix.
      // The size check after it requires the engine's own text to follow.
      EXPECT_EQ(e.message().rfind("Erro ao executar sql = ", 0), 0u) << e.message();
      EXPECT_GT(e.message().size(), std::string("Erro ao executar sql = ").size());
    }
    // Nothing half-written is left, under the final names or the temporary ones.
    if (std::filesystem::exists(data.folder().exports()))
      for (const auto& entry : std::filesystem::directory_iterator(data.folder().exports()))
        ADD_FAILURE() << "left behind: " << entry.path();
  }
}

TEST_F(ExportTextTest, ProgressEveryFiveThousandRowsAndEveryThousandRecords) {
  data.session().execute("create table EXP_BIG (N integer, T varchar(10))");
  std::string staging;
  // The rows go through the bulk loader as one staging text, with lines such as "1|t1", instead of
  // 12000 insert statements.
  for (int i = 1; i <= 12000; ++i) staging += std::to_string(i) + "|t" + std::to_string(i) + "\r\n";
  BulkLoader(data.session()).loadFile(data.writeFile("big.txt", staging), "EXP_BIG");

  const ExportResult result = Export_Excel(data.module(), "select * from exp_big", "big.TXT", log, textOnly());
  EXPECT_EQ(result.RowCount, 12000);
  EXPECT_EQ(log.events, (std::vector<std::string>{"open:Log"}));
  EXPECT_EQ(log.lines, (std::vector<std::string>{
                           "- - - - Iniciando exportação para o Microsoft Excel - - - -",
                           "Processando 5000 registros", "Processando 10000 registros",
                           "12000 Registros exportados", "- - - - Abrindo o Microsoft Excel - - - -"}));
  // The 2000 rows after the last full step of 5000 give no progress call; they show up only in the
  // final total.
  EXPECT_EQ(log.progressRows, (std::vector<std::int64_t>{5000, 10000}));

  RecordingExportLog datasetLog;
  // 2500 rows cross the dataset route's step of 1000 twice, and the remaining 500 are not
  // reported.
  const QueryResult rows = data.session().query("select * from EXP_BIG where N <= 2500");
  Exporta_Dataset(data.folder(), rows, "big2.txt", "", datasetLog, textOnly());
  EXPECT_EQ(datasetLog.lines, (std::vector<std::string>{
                                  "- - - - Iniciando exportação para o txt - - - -",
                                  "1000- Registros exportados.", "2000- Registros exportados.",
                                  "- - - - Iniciando Excel - - - -"}));

  RecordingExportLog quiet;
  ExportOptions silent = textOnly();
  silent.showProcess = false;
  Export_Excel(data.module(), "select * from exp_big", "big3.TXT", quiet, silent);
  // Turning showProcess off silences the log lines and also the opening of the log itself.
  EXPECT_TRUE(quiet.lines.empty());
  EXPECT_TRUE(quiet.events.empty());
}

}  // namespace
}  // namespace kalvix
