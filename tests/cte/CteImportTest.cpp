/*
 * Writes small folders of CT-e files, imports them with importCte into a database of the test's
 * own and checks the outcome, the messages sent to the observer and the stored rows. Documents go
 * by a small number that keyOf turns into an access key, so a test can write a CT-e, cancel it by
 * an event and find its row. Later tests call the duplicate removal and the cancellation step
 * directly, the latter with a key file and a transaction they supply.
 */
#include <gtest/gtest.h>

#include "bench/cte/CteSamples.h"
#include "core/common/StatusGrid.h"
#include "core/common/TextFile.h"
#include "core/app/DataModule.h"
#include "core/common/StatusGrid.h"
#include "core/import/xml/cte/CteDatabase.h"
#include "core/import/xml/cte/CteImport.h"
#include "tests/support/RecordingEvents.h"
#include "tests/support/TestDataFolder.h"

namespace kalvix {
namespace {

namespace fs = std::filesystem;
using namespace samples;
using RecordingObserver = test::RecordingEvents;
using test::TestDataFolder;

// The same n gives the same key each time. Adding 10000000 keeps the last part at eight digits for
// any n from 0 to 89999999.
std::string keyOf(std::int64_t n) {
  return accessKey("35", "2305", "12345678000195", "57", 1, n, 10000000 + n);
}

class CteImportTest : public ::testing::Test {
 protected:
  fs::path folder(const std::string& name) {
    const fs::path dir = data.dir().parent_path() / name;
    fs::create_directories(dir);
    return dir;
  }
  // Passes on only the last name of dir, so dir has to come from folder, which creates it beside
  // the data folder.
  void write(const fs::path& dir, const std::string& name, const std::string& text) {
    data.writeFile((dir.filename() / name).string(), text);
  }
  // NF-e numbers are n * 10 + i, so CT-e 2 with two of them gets 20 and 21. The keys stay distinct
  // between documents as long as none has more than ten.
  CteSample cte(std::int64_t n, int nfes = 1) {
    CteSample s{keyOf(n)};
    s.number = n;
    for (int i = 0; i < nfes; ++i)
      s.nfeKeys.push_back(accessKey("35", "2305", "11222333000181", "55", 1, n * 10 + i, n));
    return s;
  }
  std::int64_t count(const std::string& sql) { return std::stoll(*data.session().scalar(sql)); }
  std::string value(const std::string& sql) {
    return data.session().scalar(sql).value_or("<null>");
  }

  // The block size is text, which lets a test pass something that is not a number. The default is
  // far above the number of files in the folders that use it, so each of those falls whole in
  // block 0.
  ImportOutcome run(const fs::path& dir, const std::string& blockSize = "10000",
                    bool notices = false) {
    CteImportOptions options;
    options.blockSize = blockSize;
    options.showNotices = notices;
    return importCte(data.module(), dir, observer, options);
  }

  TestDataFolder data;
  // Keeps its rows from run to run, so a test that imports again clears them before the run whose
  // messages it checks.
  RecordingObserver observer;
};

TEST_F(CteImportTest, PublicSampleVersion104) {
  const fs::path dir = folder("v104");
  fs::copy_file(fs::path(KALVIX_SOURCE_DIR) / "tests/data/cte/cte_v104.xml", dir / "cte_v104.xml");

  const auto result = run(dir);
  EXPECT_TRUE(result.succeeded()) << result.verdict;
  EXPECT_EQ(result.verdict, kVerdictSuccess);
  EXPECT_EQ(result.rowsOf("CTE_CABECALHO"), 1);
  EXPECT_EQ(result.rowsOf("CTE_CHAVES_NF"), 0);
  const auto row = data.session().query(
      "select LOTE_IMPORT, COD_CTE, CH_CTE, TOMA, TOMADOR, CNPJ_TOMADOR, XNOME_EMIT, VTPREST, "
      "QCARGA, CUNID, CST_ICMS, VICMS, CSTAT from CTE_CABECALHO");
  ASSERT_EQ(row.rows.size(), 1u);
  // In the order of the select above; a fresh database gives its first document COD_CTE 2.
  const std::vector<std::optional<std::string>> expected = {
      "1",
      "2",
      "51121006145774000197570010000000131004100705",
      "3",
      "Destinatário",
      "37442605000142",
      "INVIOSEG SEGURANCA PRIVADA LTDA",
      "50635.27",
      "1.0000",
      "03",
      "00",
      "8608.00",
      "0"};
  EXPECT_EQ(row.rows[0], expected);
  EXPECT_TRUE(observer.hasRow("O", "Bloco 0 importado."));
  EXPECT_TRUE(observer.hasRow("O", "1 Registros lidos."));
  EXPECT_EQ(observer.count("P"), 0);
}

TEST_F(CteImportTest, MixedFolderAndCancellationOfAnEarlierImport) {
  const fs::path first = folder("primeira");
  for (int n = 1; n <= 3; ++n) write(first, "cte" + std::to_string(n) + ".xml", cteXml(cte(n, 2)));
  CteSample complement = cte(4, 0);
  complement.complement = true;
  complement.complementedKey = keyOf(1);
  write(first, "complemento.xml", cteXml(complement));
  write(first, "nota.XML", nfeXml(std::string(44, '5')));
  write(first, "truncado.xml", cteXml(cte(5)).substr(0, 300));
  write(first, "leia-me.txt", "not an xml file");

  const auto one = run(first, "10000", true);
  // Three CT-e with two NF-e each give the 6 keys; the complement adds a fourth CT-e and no key.
  EXPECT_TRUE(one.rowsOf("CTE_CABECALHO") == 4 && one.rowsOf("CTE_CHAVES_NF") == 6) << one.rowsOf("CTE_CABECALHO") << " " << one.rowsOf("CTE_CHAVES_NF");
  // Three CT-e, the complement, the NF-e and the cut file. The extension in capitals counts, the
  // text file does not.
  EXPECT_EQ(one.files, 6);
  EXPECT_EQ(one.batch, 1);
  EXPECT_TRUE(observer.hasRow("I", "XML: nota.XML é um NF-e "));
  // The cut file is reported with the parser's reason and listed.
  EXPECT_TRUE(observer.hasRow("E", "truncado.xml Xml não tratado "));
  EXPECT_EQ(one.verdict, kVerdictWithErrors);
  // The NF-e gets a notice and is not counted as a failure; the cut file alone is.
  EXPECT_EQ(one.notImported, 1);
  const auto listed = readLinesWin1252(cteNotImportedFile(data.folder()));
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].rfind((first / "truncado.xml").string() + " - XML inválido: ", 0), 0u) << listed[0];
  EXPECT_EQ(value("select count(*) from CTE_CHAVES_NF where CNPJ_EMIT = '11222333000181'"), "6");
  EXPECT_EQ(value("select CH_CTE_COMP from CTE_CABECALHO where CH_CTE = '" + keyOf(4) + "'"),
            keyOf(1));

  // Events in a later folder act on documents of the first batch: the cancellation moves CT-e 2 to
  // CSTAT 101, while the correction leaves CT-e 3 at 100.
  const fs::path second = folder("eventos");
  write(second, "canc2.xml", cancellationEventXml(keyOf(2)));
  write(second, "cce3.xml", correctionEventXml(keyOf(3)));
  write(second, "cte6.xml", cteXml(cte(6)));
  observer.rows.clear();
  const auto two = run(second);
  EXPECT_TRUE(two.succeeded()) << two.verdict;
  EXPECT_EQ(two.batch, 2);
  EXPECT_EQ(two.cancellations, 1);
  EXPECT_TRUE(observer.hasRow("O", "1 CTe canceladas"));
  EXPECT_EQ(value("select CSTAT from CTE_CABECALHO where CH_CTE = '" + keyOf(2) + "'"), "101");
  EXPECT_EQ(value("select CSTAT from CTE_CABECALHO where CH_CTE = '" + keyOf(3) + "'"), "100");
  EXPECT_EQ(value("select LOTE_IMPORT from CTE_CABECALHO where CH_CTE = '" + keyOf(6) + "'"), "2");
  EXPECT_FALSE(fs::exists(data.folder().file("CTe/cte_Canc.cte")));
}

TEST_F(CteImportTest, DuplicatesCountedAndRemovedInPasses) {
  const fs::path dir = folder("dup");
  for (int n = 1; n <= 3; ++n) write(dir, "cte" + std::to_string(n) + ".xml", cteXml(cte(n, 2)));
  run(dir);
  run(dir);
  observer.rows.clear();
  const auto third = run(dir);
  // Counts the three documents that are repeated, not the six surplus copies among the nine rows.
  EXPECT_EQ(third.duplicates, 3);
  EXPECT_TRUE(observer.hasRow("D", "3 CT-e duplicadas encontradas."));
  EXPECT_EQ(observer.duplicatesButton, "Excluir CT-e(s) duplicadas.");
  EXPECT_EQ(count("select count(*) from CTE_CABECALHO"), 9);
  // The first import's codes are the ones kept.
  const std::int64_t keptMax =
      count("select max(COD_CTE) from CTE_CABECALHO where LOTE_IMPORT = 1");

  const auto removed = deleteDuplicateCtes(data.module());
  EXPECT_TRUE(removed.ok);
  EXPECT_EQ(removed.passes, 2);  // three copies of each key need two passes
  EXPECT_EQ(removed.removed, 6);
  EXPECT_EQ(count("select count(*) from CTE_CABECALHO"), 3);
  EXPECT_EQ(count("select count(*) from CTE_CHAVES_NF"), 6);
  // A copy from the second or third import would carry a higher code, so an equal maximum shows
  // that the first ones stayed.
  EXPECT_EQ(count("select max(COD_CTE) from CTE_CABECALHO"), keptMax);
  EXPECT_EQ(count("select count(*) from CTE_CHAVES_NF n where not exists (select 1 from "
                  "CTE_CABECALHO c where c.COD_CTE = n.COD_CTE)"),
            0);
  EXPECT_EQ(CountDuplicates(data.module()), "");
  EXPECT_EQ(deleteDuplicateCtes(data.module()).passes, 0);
}

TEST_F(CteImportTest, BlocksOfTheTypedSize) {
  const fs::path dir = folder("muitos");
  CteFolderOptions options;
  options.documents = 230;
  options.nfePerCte = 1;
  options.cancelEvery = 0;
  options.malformedEvery = 0;
  writeCteFolder(dir, options);

  const auto result = run(dir, "100");
  EXPECT_TRUE(result.succeeded()) << result.verdict;
  EXPECT_EQ(result.blockSize, 100);
  // The first block is one short because the split matches the file's position, counted from 1,
  // divided by 100 in whole numbers: 99 gives block 0, 100 gives 1 and 230 gives 2.
  EXPECT_EQ(result.blocks, 3);  // files 1-99, 100-199, 200-230
  EXPECT_EQ(result.rowsOf("CTE_CABECALHO"), 230);
  EXPECT_EQ(result.rowsOf("CTE_CHAVES_NF"), 230);
  EXPECT_TRUE(observer.hasRow("O", "Bloco 2 importado."));
  // Codes run on across the blocks with no gap: 2 to 231 is 230 codes.
  EXPECT_EQ(count("select min(COD_CTE) from CTE_CABECALHO"), 2);
  EXPECT_EQ(count("select max(COD_CTE) from CTE_CABECALHO"), 231);
  // Every block file and staging file is gone once loaded.
  EXPECT_TRUE(fs::is_empty(data.folder().file("CTe")));
}

// A bad file in a block leaves the rest of the block: malformed XML is
// caught when the file is read, a value that does not convert when the
// block is converted.
TEST_F(CteImportTest, BadFileLeavesTheRestOfItsBlock) {
  struct Case {
    const char* name;
    std::string text;
    std::string reasonPart;
  };
  std::string malformed = cteXml(cte(2));
  // An attribute without a value is not well-formed XML; 7 is the length of the tag replaced.
  malformed.replace(malformed.find("<xNome>"), 7, "<xNome a=>");
  CteSample badPayer = cte(2);
  // Still well-formed XML, so it gets past the reading and fails at the conversion.
  badPayer.toma = "X";
  CteSample longNature = cte(2);
  longNature.natOp = std::string(120, 'T');
  const std::vector<Case> cases = {
      {"malformed XML", malformed, "XML inválido"},
      {"payer code not a number", cteXml(badPayer), "código de tomador"},
      {"text longer than its column", cteXml(longNature),
       "valor longo demais: NATOP com 120 caracteres; a coluna aceita no máximo 100."},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one database; rows left by the case before would turn the expected 2 into 4.
    data.session().execute("delete from CTE_CHAVES_NF");
    data.session().execute("delete from CTE_CABECALHO");
    observer.rows.clear();
    const fs::path dir = folder("ruim" + std::to_string(n++));
    write(dir, "a.xml", cteXml(cte(1)));
    write(dir, "b.xml", c.text);
    write(dir, "c.xml", cteXml(cte(3)));
    const auto result = run(dir);
    EXPECT_EQ(result.verdict, kVerdictWithErrors);
    EXPECT_EQ(result.rowsOf("CTE_CABECALHO"), 2);
    EXPECT_EQ(result.rowsOf("CTE_CHAVES_NF"), 2);
    EXPECT_EQ(value("select list(CH_CTE) from (select CH_CTE from CTE_CABECALHO order by CH_CTE)"),
              keyOf(1) + "," + keyOf(3));
    EXPECT_TRUE(observer.hasRow("O", "Bloco 0 importado."));
    EXPECT_TRUE(observer.hasRow("E", "b.xml Xml não tratado "));
    const auto listed = readLinesWin1252(cteNotImportedFile(data.folder()));
    // One line in each case, so the list holds the failures of the latest run and does not grow
    // from run to run.
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].rfind((dir / "b.xml").string() + " - ", 0), 0u) << listed[0];
    EXPECT_NE(listed[0].find(c.reasonPart), std::string::npos) << listed[0];
  }
}

TEST_F(CteImportTest, EmptyFolderHasNothingToImport) {
  const auto result = run(folder("vazia"), "abc");
  // A size that is not a number falls back to 3000, and a folder without files still counts as one
  // block.
  EXPECT_EQ(result.blockSize, 3000);
  EXPECT_EQ(result.files, 0);
  EXPECT_EQ(result.blocks, 1);
  EXPECT_EQ(result.verdict, kVerdictWithErrors);
  EXPECT_TRUE(observer.hasRow("O", "Bloco 0 sem CT-e para importar."));
  EXPECT_TRUE(observer.hasRow("E", kCteNothingToImport));
  EXPECT_FALSE(observer.hasRow("E", "Falha ao importar bloco 0"));

  // Events alone are something to import.
  const fs::path events = folder("eventos");
  write(events, "canc.xml", cancellationEventXml(keyOf(1)));
  observer.rows.clear();
  const auto applied = run(events);
  EXPECT_TRUE(applied.succeeded()) << applied.verdict;
  // No CT-e is stored in this test, so the figure counts cancellations read, not rows changed.
  EXPECT_EQ(applied.cancellations, 1);
}

TEST_F(CteImportTest, MissingFolderIsFatal) {
  const auto result = run(data.dir() / "nao-existe");
  EXPECT_EQ(result.status, OutcomeStatus::Failed);
  EXPECT_EQ(result.verdict.rfind(" Error: ", 0), 0u);
}

TEST_F(CteImportTest, CancellationsInStatementsOfBoundedLength) {
  std::vector<std::string> keys;
  for (int i = 0; i < 1201; ++i) keys.push_back(keyOf(i));
  // Takes the place of keyOf(7), which is not imported here. Its quote must come out doubled, so
  // that the whole text stays one string literal and is merely a key that matches nothing.
  keys[7] = "35'); delete from CTE_CABECALHO; --";
  const auto statements = cancellationStatements(keys);
  // Any limit from 401 to 600 keys a statement splits 1201 keys into three.
  ASSERT_EQ(statements.size(), 3u);
  EXPECT_NE(statements[0].find("'35''); delete from CTE_CABECALHO; --'"), std::string::npos);

  // 1201 keys against the database: the imported ones among them change.
  const fs::path dir = folder("canc");
  for (int n = 1; n <= 3; ++n) write(dir, "cte" + std::to_string(n) + ".xml", cteXml(cte(n)));
  run(dir);
  std::string file;
  for (const auto& key : keys) file += key + "\r\n";
  const fs::path keyFile = data.writeFile("DB/CTe/cte_Canc.cte", file);
  StatusGrid grid(observer);
  // The caller opens the transaction and commits it; ApplyCancellations works inside it, so its
  // changes stand or fall with the rest of an import.
  Transaction transaction(data.session());
  const auto applied = ApplyCancellations(data.module(), keyFile, grid, transaction);
  transaction.commit();  // as the import commits them, with its closing
  EXPECT_TRUE(applied.ok);
  EXPECT_EQ(applied.keys, 1201);
  EXPECT_EQ(count("select count(*) from CTE_CABECALHO where CSTAT = '101'"), 3);
  EXPECT_FALSE(fs::exists(keyFile));
}

// One statement of the cancellations refused (here by a trigger on the
// third one): none of them stays, and the import's transaction goes on
// with what it held before them.
TEST_F(CteImportTest, ARefusedCancellationStatementLeavesEveryCstatAndTheImportsTransaction) {
  const fs::path dir = folder("refused");
  for (int n = 1; n <= 3; ++n) write(dir, "cte" + std::to_string(n) + ".xml", cteXml(cte(n)));
  run(dir);
  Session& session = data.session();
  session.execute("create exception E_REFUSED 'recusado'");
  // Fires its exception on an update of CT-e 3 alone, so the statements before that one succeed
  // and leave something to take back.
  session.execute("create trigger T_REFUSED for CTE_CABECALHO before update as begin if (new.CH_CTE = '" + keyOf(3) +
                  "') then exception E_REFUSED; end");
  session.execute("create table KEPT (A integer)");
  std::vector<std::string> keys;
  // Gives 1101 keys, at positions 0 to 1100. The imported ones go at the two ends, so the refusal
  // comes after CT-e 1 and 2 have changed.
  for (int i = 100; i < 1201; ++i) keys.push_back(keyOf(i));
  keys[0] = keyOf(1);  // the first statement changes two documents
  keys[1] = keyOf(2);
  keys[1100] = keyOf(3);  // the third is refused
  std::string file;
  for (const auto& key : keys) file += key + "\r\n";
  const fs::path keyFile = data.writeFile("DB/CTe/cte_Canc.cte", file);

  StatusGrid grid(observer);
  Transaction transaction(session);
  // Work the transaction holds before the cancellations; it must outlive their failure and be
  // stored by the commit below.
  session.execute(transaction, "insert into KEPT values (1)");
  const auto applied = ApplyCancellations(data.module(), keyFile, grid, transaction);
  EXPECT_FALSE(applied.ok);
  EXPECT_EQ(applied.keys, 1201 - 100);
  ASSERT_TRUE(transaction.active());
  transaction.commit();
  // The first statement had already changed CT-e 1 and 2, so a 0 shows that those changes were
  // undone as well.
  EXPECT_EQ(count("select count(*) from CTE_CABECALHO where CSTAT = '101'"), 0);
  EXPECT_EQ(count("select count(*) from KEPT"), 1);
  EXPECT_FALSE(fs::exists(keyFile));
}

}  // namespace
}  // namespace kalvix
