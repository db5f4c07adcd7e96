// Whole NF-e imports into a real database: scan, blocks, loads, final
// steps, and the removal of repeated documents.

#include <gtest/gtest.h>

#include <fstream>

#include "core/common/TextFile.h"
#include "core/db/BulkLoader.h"
#include "core/import/xml/nfe/NfeFiles.h"
#include "core/import/xml/nfe/NfeFinalSteps.h"
#include "core/import/xml/nfe/NfeImport.h"
#include "tests/nfe/NfeTestDocs.h"
#include "tests/support/RecordingEvents.h"
#include "tests/support/TestDataFolder.h"

namespace kalvix {
namespace {
namespace fs = std::filesystem;
using namespace kalvix::test;

using RecordingObserver = RecordingEvents;

// googletest builds a new fixture for each test, so `data` and `observer` start anew every time.
// Within one test the same database serves each run() call, so documents and lot numbers pile up;
// the tests on repeats and cancellations depend on that.
class NfeImportTest : public ::testing::Test {
 protected:
  // The input folders lie beside the data directory and not in it, so the files to import stay
  // apart from what the module keeps there. A second call with the same name gives the same folder
  // with its files still in it.
  fs::path folder(const std::string& name) {
    const fs::path dir = data.dir().parent_path() / "in" / name;
    fs::create_directories(dir);
    return dir;
  }
  // The parent of the whole path is created, so a name may carry subfolders, as "sub1/deep/a.xml"
  // does. Binary mode keeps line ends and junk bytes as given, on Windows too.
  void put(const fs::path& dir, const std::string& name, const std::string& text) {
    fs::create_directories((dir / name).parent_path());
    std::ofstream(dir / name, std::ios::binary) << text;
  }
  // The copy keeps the fixture's name, which later shows in rows and lists. copy_file throws when
  // the target exists, so a fixture goes into a folder once.
  void copy(const fs::path& dir, const std::string& fixture) { fs::copy_file(testData(fixture), dir / fixture); }

  // Imports into the module of this test. A second call adds a new lot to the same tables, even
  // for the same folder.
  ImportOutcome run(const fs::path& dir, nfe::NfeImportOptions options = {}) {
    return nfe::importNfe(data.module(), dir, observer, options);
  }
  // Expects exactly one row and returns it, with NULL as nullopt. A wrong count is reported with
  // its SQL but does not stop the test; with no rows the empty vector then fails the caller's
  // comparison instead of being read out of range.
  std::vector<std::optional<std::string>> row(const std::string& sql) {
    const auto r = data.session().query(sql);
    EXPECT_EQ(r.rows.size(), 1u) << sql;
    return r.rows.empty() ? std::vector<std::optional<std::string>>{} : r.rows[0];
  }
  // A missing value turns into the text "<null>", so it can be compared with a plain string and
  // never passes for an empty one.
  std::string scalar(const std::string& sql) { return data.session().scalar(sql).value_or("<null>"); }

  // A row as the grid shows it: the letter of its kind, then the texts.
  struct Shown {
    std::string letter, acao, status, mensagem;
  };
  // Needs all four texts to match exactly, trailing spaces and full stops included. The position
  // of the row does not matter.
  static bool hasRow(const ImportOutcome& r, const Shown& wanted) {
    for (const auto& x : r.rows)
      if (x.letter() == wanted.letter && x.acao == wanted.acao && x.status == wanted.status && x.mensagem == wanted.mensagem)
        return true;
    return false;
  }
  // Compares only the start of the action text: rfind with position 0 can match nowhere else. The
  // pointer leads into r.rows, so the outcome must outlive it; nullptr means no such row.
  static const StatusRow* rowStarting(const ImportOutcome& r, const std::string& acao) {
    for (const auto& x : r.rows)
      if (x.acao.rfind(acao, 0) == 0) return &x;
    return nullptr;
  }

  TestDataFolder data;
  // Gathers the messages of every run in the test, which is why the tests look at messages.back()
  // for the latest.
  RecordingObserver observer;
};

using Values = std::vector<std::optional<std::string>>;

// The document codes follow the order of the file names: "2017..." gets 1, "exemplo..." 2, "nfce"
// 3 and "nfe_layout4..." 4. The checks on COD_NFE 3 and 4 below rest on this, so another sample
// whose name sorts earlier would shift them.
TEST_F(NfeImportTest, PublicSamplesLoadWithHeaderAndItemValues) {
  const fs::path in = folder("samples");
  for (const char* f : {"2017protocoled.xml", "exemplo_xml_envia_lote_modelo_55.xml", "nfce.xml",
                        "nfe_layout4_com_prot.xml"})
    copy(in, f);
  const auto r = run(in);
  EXPECT_EQ(r.verdict, "Concluído com sucesso.");
  EXPECT_TRUE(r.succeeded());
  EXPECT_EQ(r.rowsOf("NFE_CABECALHO"), 4);
  EXPECT_EQ(r.rowsOf("NFE_PRODUTOS"), 7);
  EXPECT_EQ(r.batch, 1);
  EXPECT_TRUE(hasRow(r, {"O", "Pesquisando arquivos.", "Sucesso", ""}));
  EXPECT_TRUE(hasRow(r, {"O", "4 Registros lidos.", "Sucesso", ""}));
  EXPECT_TRUE(hasRow(r, {"O", "Bloco 0 importado.", "Sucesso.", ""}));

  const std::string key = "43180906929383000163550010000000261000010301";
  // The expected values stand in the order of the select list. An empty staged field comes back as
  // NULL, as INDPAG does here: the document has no payment indicator in either place.
  EXPECT_EQ(row("select COD_NFE, LOTE_IMPORT, CSTAT, MODELO, CNPJ_EMIT, XNOME_EMIT, NNF, SERIE, IE_EMIT, "
                "CMUN_EMIT, XLGR_EMIT, NRO_EMIT, XCPL_EMIT, UF_EMIT, INDPAG, CNPJ_DEST, CPF_DEST, XNOME_DEST, "
                "XMUN_DEST, UF_DEST, CEP_DEST, IE_DEST, NATOP, TPNF, DEMI, DSAIENT, VPROD, VNF, VBC, MODFRETE, "
                "QVOL, PESOB, CHNFE, INFCPL from NFE_CABECALHO where CHNFE = '" + key + "'"),
            (Values{"4", "1", "100", "55", "06929383000163", "UMA RAZAO SOCIAL DE TESTE QUALQUER", "26", "1",
                    "0018000762", "4319901", "Rua dos Testes", "1020", "0", "RS", std::nullopt, "58716523000119",
                    std::nullopt, "NF-E EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL", "SAO PAULO", "SP",
                    "04207040", "112006603110", "Venda de producao do estabelecimento", "1", "2018-09-25",
                    "2018-09-25", "500.00", "500.00", "0.00", "9", "0", "0.000", key, std::nullopt}));
  // ICMS_CST is NULL while ICMS_CSOSN holds 202, because this item's tax group carries a CSOSN in
  // place of a CST.
  EXPECT_EQ(row("select LOTE_IMPORT, COD_NFE, NITEM, SERIE, NNF, CPROD, CEAN, XPROD, NCM, CFOP, UCOM, QCOM, "
                "VUNCOM, VPROD, QTRIB, ICMS_ORIG, ICMS_CST, ICMS_CSOSN, ICMS_MODBCST, ICMS_VBC, PIS_CST, "
                "PIS_VBC, COFINS_CST, IPI_CST, DI_NDI, INFADPROD from NFE_PRODUTOS where COD_NFE = 4"),
            (Values{"1", "4", "1", "1", "26", "11007", "SEM GTIN", "UM PRODUTO TESTE QUALQUER", "64011000", "6101",
                    "UN", "10.0000", "50.0000000000", "500.00", "10.0000", "0", std::nullopt, "202", "4", "0.00", "49",
                    "0.00", "49", std::nullopt, std::nullopt, std::nullopt}));
  // Layout 3.10 with ICMS00, NFC-e with its payment indicator in detPag,
  // NF-e without protocol.
  EXPECT_EQ(row("select CSTAT, INDPAG, DEMI, DSAIENT, VNF from NFE_CABECALHO where NNF = 30"),
            (Values{"100", "1", "2017-03-15", "2017-03-15", "19466.30"}));
  // Without a protocol there is no status to read, so CSTAT is stored as 0 and not as NULL.
  EXPECT_EQ(row("select CSTAT, MODELO, INDPAG, DSAIENT from NFE_CABECALHO where NNF = 1305"),
            (Values{"0", "65", "0", "2020-03-11"}));
  EXPECT_EQ(row("select CSTAT, XMUN_DEST from NFE_CABECALHO where NNF = 240"), (Values{"0", "Venâncio Aires"}));
  EXPECT_EQ(scalar("select count(*) from NFE_PRODUTOS where COD_NFE = 3"), "4");
  // The stored amounts agree with each other: 12 per cent of 19466.30 is 2335.956, or 2335.96 with
  // two decimals.
  EXPECT_EQ(row("select ICMS_CST, ICMS_VBC, ICMS_PICMS, ICMS_VICMS from NFE_PRODUTOS where NNF = 30"),
            (Values{"00", "19466.30", "12.0000", "2335.96"}));
  // Nothing is left behind in the staging folder.
  EXPECT_TRUE(fs::is_empty(nfe::stagingFolder(data.folder())));
}

// Two runs on one database: the first stores the NF-e with status 100, the second reads only
// events and changes that row by its key.
TEST_F(NfeImportTest, CancellationMarksADocumentImportedEarlier) {
  const fs::path first = folder("first");
  copy(first, "nfe_layout4_com_prot.xml");
  // Asserted, since without the stored document the cancellation would have nothing to mark.
  ASSERT_TRUE(run(first).succeeded());

  const fs::path events = folder("events");
  for (const char* f : {"evento_cancelamento.xml", "evento_cce.xml", "inutilizacao.xml"}) copy(events, f);
  const auto r = run(events);
  // A folder of events has no NF-e to load; the events applied make it a
  // success.
  EXPECT_EQ(r.verdict, "Concluído com sucesso.");
  EXPECT_TRUE(hasRow(r, {"O", "Bloco 0 sem NF-e para importar.", "Sucesso.", ""}));
  // The lot number goes up even though this run stores no document.
  EXPECT_EQ(r.batch, 2);
  EXPECT_EQ(r.cancellations, 1);
  EXPECT_TRUE(hasRow(r, {"O", "1 NFe canceladas", "Sucesso", ""}));
  EXPECT_TRUE(hasRow(r, {"O", "1 NFe Inutilizadas ((Não Importado))", "Sucesso", ""}));
  EXPECT_TRUE(hasRow(r, {"O", "1 Carta de Correção(Não Importado)", "Sucesso", ""}));
  EXPECT_EQ(rowStarting(r, "evento"), nullptr);  // no " Xml não tratado " row for events
  // The row is found by its access key, and its status moves from 100 to 101.
  EXPECT_EQ(scalar("select CSTAT from NFE_CABECALHO where CHNFE = '43180906929383000163550010000000261000010301'"),
            "101");
  // The file of cancelled keys is a working file of the run: once the keys are applied it must be
  // gone, or a later run could meet them again.
  EXPECT_FALSE(fs::exists(nfe::cancelledKeysFile(data.folder())));
  // The two events are listed by bare file name. The voided range is counted in its own row but
  // not listed, in line with the classifier, which reports it with no untreated file.
  EXPECT_EQ(readLinesWin1252(nfe::notImportedFile(data.folder())),
            (std::vector<std::string>{"evento_cancelamento.xml", "evento_cce.xml"}));
  EXPECT_EQ(r.notImportedFile, nfe::notImportedFile(data.folder()));
}

// Three imports of the same three documents give the codes 1 to 3, 4 to 6 and 7 to 9, with nine
// headers and eighteen items. Removal must keep the earliest copy of each key along with its
// items.
TEST_F(NfeImportTest, RepeatedImportsAreCountedAndRemovedInPasses) {
  const fs::path in = folder("docs");
  for (int i = 1; i <= 3; ++i) {
    TestDoc d;
    d.key = keyNumber(i);
    d.nNF = std::to_string(i);
    d.items = 2;
    put(in, "nf" + std::to_string(i) + ".xml", nfeDocument(d));
  }
  ASSERT_TRUE(run(in).succeeded());
  auto second = run(in);
  EXPECT_TRUE(hasRow(second, {"D", "3 Notas duplicadas encontradas.", "Sucesso.", ""}));
  EXPECT_EQ(second.batch, 2);
  // The third import still reports 3, because the count is of keys that repeat and not of surplus
  // copies, which are 6 by now.
  EXPECT_EQ(run(in).duplicates, 3);
  // The count comes back as a ready message; when no key repeats the text is empty, as checked
  // after the removal.
  EXPECT_EQ(nfe::CountDuplicates(data.module()), "3 Notas duplicadas encontradas.");

  const auto deleted = nfe::deleteDuplicateNfe(data.module());
  EXPECT_TRUE(deleted.ok);
  EXPECT_EQ(deleted.passes, 2);  // a key present three times needs two passes
  // Nine headers less one kept for each of three keys leaves six to delete.
  EXPECT_EQ(deleted.documents, 6);
  EXPECT_EQ(nfe::CountDuplicates(data.module()), "");
  // The inner select sorts first, so the joined list has a fixed order to compare with.
  EXPECT_EQ(scalar("select list(COD_NFE) from (select COD_NFE from NFE_CABECALHO order by COD_NFE)"), "1,2,3");
  // Items go with their headers: three documents of two items each remain.
  EXPECT_EQ(scalar("select count(*) from NFE_PRODUTOS"), "6");
  EXPECT_EQ(scalar("select max(COD_NFE) from NFE_PRODUTOS"), "3");
}

// The documents of a lot file share one COD_NFE, so that code alone does not identify a document.
// Deleting by it would take documents 1 and 3 away with the repeated 2.
TEST_F(NfeImportTest, RemovingARepeatedNfeKeepsTheRestOfItsLot) {
  TestDoc a, b, c;
  a.key = keyNumber(1), a.nNF = "1";
  b.key = keyNumber(2), b.nNF = "2";
  c.key = keyNumber(3), c.nNF = "3";
  const fs::path single = folder("single");
  // Document 2 is stored alone first, as lot 1, so its copy inside the later lot file is the one
  // to be removed.
  put(single, "b.xml", nfeDocument(b));
  ASSERT_TRUE(run(single).succeeded());
  const fs::path lot = folder("lot");
  put(lot, "lote.xml", lotDocument({a, b, c}));
  const auto r = run(lot);
  ASSERT_EQ(r.rowsOf("NFE_CABECALHO"), 3);
  // Confirms the condition the test needs: three headers under a single code.
  EXPECT_EQ(scalar("select count(distinct COD_NFE) from NFE_CABECALHO where LOTE_IMPORT = 2"), "1");

  const auto deleted = nfe::deleteDuplicateNfe(data.module());
  EXPECT_TRUE(deleted.ok);
  EXPECT_EQ(deleted.documents, 1);
  EXPECT_EQ(scalar("select list(NNF) from (select NNF from NFE_CABECALHO where LOTE_IMPORT = 2 order by NNF)"), "1,3");
  // The items must follow the same choice as the headers: the item of document 2 goes, those of 1
  // and 3 stay.
  EXPECT_EQ(scalar("select list(NNF) from (select NNF from NFE_PRODUTOS where LOTE_IMPORT = 2 order by NNF)"), "1,3");
  EXPECT_EQ(scalar("select count(*) from NFE_CABECALHO where LOTE_IMPORT = 1"), "1");
}

// Each key has just one surplus copy, so copies alone would call for a single pass. Three passes
// show that the amount of work in one pass is limited and that the removal goes on until no repeat
// is left.
TEST_F(NfeImportTest, ThreeThousandRepeatedKeysTakeThreePasses) {
  std::string lines;
  for (int copyNo = 0; copyNo < 2; ++copyNo)
    for (int i = 1; i <= 3000; ++i) {
      // The codes run on over both copies: key 1 gets code 1 in the first and 3000 + 1 = 3001 in
      // the second. Keeping the lower code therefore leaves 3000 as the highest.
      std::string line = std::to_string(copyNo * 3000 + i) + "|1";
      // Columns 1 and 2 are filled already, so these 68 bars open the empty columns 3 to 70. The
      // bar on the next line opens column 71, the place of the access key; a wrong count here
      // would put the key in another column.
      for (int col = 3; col <= 70; ++col) line += "|";
      line += "|" + keyNumber(i) + "|\r\n";
      lines += line;
    }
  const auto file = data.writeFile("dups.txt", lines);
  // The rows go straight into the header table, past the import, which spares the test from
  // writing and reading 6000 files.
  ASSERT_EQ(BulkLoader(data.session()).loadFile(file, "NFE_CABECALHO").rows, 6000);
  EXPECT_EQ(nfe::CountDuplicates(data.module()), "3000 Notas duplicadas encontradas.");
  const auto deleted = nfe::deleteDuplicateNfe(data.module());
  EXPECT_TRUE(deleted.ok);
  EXPECT_EQ(deleted.passes, 3);
  EXPECT_EQ(deleted.documents, 3000);
  EXPECT_EQ(scalar("select max(COD_NFE) from NFE_CABECALHO"), "3000");
}

// With a size of 100 the first block closes after 99 files: files 1 to 99, 100 to 199 and 200 to
// 250 give 99, 100 and 51 documents.
TEST_F(NfeImportTest, TheHundredthFileOpensTheNextBlock) {
  const fs::path in = folder("many");
  for (int i = 1; i <= 250; ++i) {
    TestDoc d;
    d.key = keyNumber(i);
    d.nNF = std::to_string(i);
    char name[16];
    // The zero padding makes the order of names equal the order of numbers. Without it "f10" would
    // come before "f2", and document 100 would not get code 100.
    std::snprintf(name, sizeof name, "f%03d.xml", i);
    put(in, name, nfeDocument(d));
  }
  nfe::NfeImportOptions options;
  // The size is passed as typed text; resolving it is part of the import.
  options.blockSize = "100";
  const auto r = run(in, options);
  EXPECT_TRUE(r.succeeded()) << r.verdict;
  EXPECT_EQ(r.blockDocuments, (std::vector<std::int64_t>{99, 100, 51}));
  for (int b = 0; b < 3; ++b)
    EXPECT_TRUE(hasRow(r, {"O", "Bloco " + std::to_string(b) + " importado.", "Sucesso.", ""})) << b;
  EXPECT_TRUE(hasRow(r, {"O", "250 Registros lidos.", "Sucesso", ""}));
  // The codes run on from block to block without gap or restart, and the three blocks belong to
  // one lot.
  EXPECT_EQ(row("select count(*), min(COD_NFE), max(COD_NFE), min(LOTE_IMPORT), max(LOTE_IMPORT) from NFE_CABECALHO"),
            (Values{"250", "1", "250", "1", "1"}));
  // Document 100 is the first of the second block, the place where a numbering that restarted or
  // skipped would show.
  EXPECT_EQ(scalar("select NNF from NFE_CABECALHO where COD_NFE = 100"), "100");

  // Below the minimum the size is raised, with the message of the field.
  options.blockSize = "50";
  // An empty folder is enough, as only the size in use and the message matter here.
  const auto raised = run(folder("none"), options);
  EXPECT_EQ(raised.blockSize, 100);
  ASSERT_FALSE(observer.messages.empty());
  EXPECT_EQ(observer.messages.back().second, "Valor não pode ser menor que 100.");
}

// One way for a file to be bad. The "m_" at the start of each fileName places it between
// a_first.xml and z_last.xml, so that a good document is read before it and another after it.
struct BadCase {
  const char* name;
  std::string fileName;
  std::string text;
  std::string reasonPart;  // part of the reason in the file's row and in the not-imported list
};

// One bad file between two good ones in the same block: both good
// documents are stored, the bad file is reported with the parser's (or
// the converter's) reason, and the verdict counts what was stored.
TEST_F(NfeImportTest, BadFileLeavesTheRestOfItsBlock) {
  // `first` keeps the default key and number 1, `last` takes number 8. The bad documents use key
  // 9, so none of them can pass for a repeat of a good one.
  TestDoc first, last;
  last.key = keyNumber(8);
  last.nNF = "8";
  std::string truncated = nfeDocument(TestDoc{});
  // Cutting just before the closing tag leaves infNFe and the elements around it open.
  truncated.resize(truncated.find("</infNFe>"));
  std::string malformed = nfeDocument(TestDoc{});
  malformed.replace(malformed.find("<xNome>EMITENTE"), 7, "<xNome>A < B ");
  TestDoc badVnf, badNnf, emptyPis, longName;
  badVnf.key = badNnf.key = emptyPis.key = longName.key = keyNumber(9);
  longName.xNomeDest = std::string(150, 'N');
  badVnf.vNF = "12,50";
  badNnf.nNF = "12A";
  std::string noPisGroup = nfeDocument(emptyPis);
  // Replaces everything from the opening tag up to the closing one, which stays, so the result is
  // an empty PIS element in a document that is still well formed.
  noPisGroup.replace(noPisGroup.find("<PIS>"), noPisGroup.find("</PIS>") - noPisGroup.find("<PIS>"), "<PIS>");
  const std::vector<BadCase> cases = {
      {"cut before its end", "m_trunc.xml", truncated, "XML inválido"},
      {"binary junk", "m_lixo.xml", readFileBytes(testData("lixo_binario.xml")), "XML inválido"},
      {"unreadable lot", "m_lote.xml", "<enviNFe><idLote>1</idLote><NFe><infNFe>", "XML inválido"},
      {"malformed XML", "m_mal.xml", malformed, "XML inválido: marcação não reconhecida (linha 6"},
      {"vNF not a number", "m_vnf.xml", nfeDocument(badVnf), "(vNF)"},
      {"nNF not a number", "m_nnf.xml", nfeDocument(badNnf), "(nNF)"},
      {"PIS without group", "m_pis.xml", noPisGroup, "grupo PIS"},
      {"text longer than its column", "m_nome.xml", nfeDocument(longName),
       "valor longo demais: XNOME_DEST com 150 caracteres; a coluna aceita no máximo 100."},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both tables are emptied for each case: the counts below must be of this run alone, and the
    // good documents have the same keys every time.
    data.session().execute("delete from NFE_PRODUTOS");
    data.session().execute("delete from NFE_CABECALHO");
    const fs::path in = folder("bad" + std::to_string(n++));
    put(in, "a_first.xml", nfeDocument(first));
    put(in, c.fileName, c.text);
    put(in, "z_last.xml", nfeDocument(last));
    const auto r = run(in);
    // Two stored documents do not make the run a success once a file was refused.
    EXPECT_EQ(r.verdict, "Concluído, mas com erros.");
    EXPECT_FALSE(r.succeeded());
    EXPECT_EQ(r.rowsOf("NFE_CABECALHO"), 2);
    EXPECT_EQ(r.rowsOf("NFE_PRODUTOS"), 2);
    EXPECT_EQ(scalar("select list(NNF) from (select NNF from NFE_CABECALHO order by NNF)"), "1,8");
    EXPECT_EQ(scalar("select count(*) from NFE_PRODUTOS"), "2");
    EXPECT_TRUE(hasRow(r, {"O", "Bloco 0 importado.", "Sucesso.", ""}));
    const StatusRow* bad = rowStarting(r, c.fileName);
    // Asserted because the next lines read through the pointer.
    ASSERT_NE(bad, nullptr);
    EXPECT_EQ(bad->letter(), "E");
    EXPECT_EQ(bad->acao, c.fileName + " Xml não tratado ");
    EXPECT_NE(bad->mensagem.find(c.reasonPart), std::string::npos) << bad->mensagem;
    const auto listed = readLinesWin1252(nfe::notImportedFile(data.folder()));
    // One line in every round, though all rounds share one data folder: each run begins its list
    // anew.
    ASSERT_EQ(listed.size(), 1u);
    // A refused file is listed with its full path, then " - " and the reason, unlike the events
    // above, which are listed by name only.
    EXPECT_EQ(listed[0].rfind((in / c.fileName).string() + " - ", 0), 0u) << listed[0];
    EXPECT_NE(listed[0].find(c.reasonPart), std::string::npos) << listed[0];
  }
}

TEST_F(NfeImportTest, NothingToImport) {
  // An empty folder, or one of files that are no NF-e nor event, says so
  // and is no success; a folder of events only is (see above).
  for (const bool withFile : {false, true}) {
    SCOPED_TRACE(withFile);
    const fs::path in = folder(withFile ? "other" : "empty");
    if (withFile) put(in, "pedido.xml", "<pedido><numero>1</numero></pedido>");
    const auto r = run(in);
    // Finding nothing is not a fatal error: the run goes to its end and reports.
    EXPECT_NE(r.status, OutcomeStatus::Failed);
    EXPECT_EQ(r.verdict, "Concluído, mas com erros.");
    EXPECT_FALSE(r.succeeded());
    // One block is counted even when the folder has no file at all.
    EXPECT_EQ(r.blocks, 1);
    EXPECT_TRUE(hasRow(r, {"O", "Bloco 0 sem NF-e para importar.", "Sucesso.", ""}));
    // The same text stands in the action and in the message of the row.
    EXPECT_TRUE(hasRow(r, {"E", nfe::kNothingToImport, "Erro", nfe::kNothingToImport}));
    EXPECT_EQ(rowStarting(r, "Falha ao importar"), nullptr);
  }
}

// Both runs read the same folder, so the NF-e of the second is a repeat; the verdict stays a
// success with the repeat and the notices together.
TEST_F(NfeImportTest, NoticesDoNotChangeTheVerdict) {
  const fs::path in = folder("notices");
  copy(in, "cte_v104.xml");
  copy(in, "mdfe.xml");
  put(in, "nf.xml", nfeDocument(TestDoc{}));
  const auto quiet = run(in);
  EXPECT_EQ(quiet.verdict, "Concluído com sucesso.");
  // A CT-e or MDF-e is left aside without entering the not-imported list, which is not even
  // created here.
  EXPECT_FALSE(fs::exists(nfe::notImportedFile(data.folder())));

  nfe::NfeImportOptions options;
  // Off unless asked for; it adds the rows checked below.
  options.showNotices = true;
  const auto loud = run(in, options);
  EXPECT_TRUE(hasRow(loud, {"I", "XML: cte_v104.xml é um CTE ", "Atenção", "CTE"}));
  EXPECT_TRUE(hasRow(loud, {"I", "XML: mdfe.xml é um MDF-e ", "Atenção", "MDF-e"}));
  EXPECT_EQ(loud.verdict, "Concluído com sucesso.");
  EXPECT_TRUE(loud.succeeded());
}

TEST_F(NfeImportTest, PrefixesPrecisionItemTextAndCancellationWithin) {
  const fs::path in = folder("values");
  TestDoc prefixedDoc, cancelled;
  prefixedDoc.key = keyNumber(1), prefixedDoc.nNF = "1";
  // The text goes into the XML as it is, so it is written with a named and a numeric reference and
  // must be stored as "M&M café".
  prefixedDoc.xNomeDest = "M&amp;M caf&#233;";
  std::string text = nfeDocument(prefixedDoc);
  // The numbers 19, 30 and 16 in these three calls are the lengths of the texts sought and must
  // change with them. The taxable quantity and unit value stay as they were, so a mix-up of the
  // two pairs would show in the row.
  text.replace(text.find("<qCom>2.0000</qCom>"), 19, "<qCom>11.002</qCom>");
  text.replace(text.find("<vUnCom>55.0000000000</vUnCom>"), 30, "<vUnCom>9.9011111</vUnCom>");
  text.replace(text.find("</imposto></det>"), 16, "</imposto><infAdProd>Lote 7</infAdProd></det>");
  // Every element of the NF-e namespace written as nfe:name.
  std::string withPrefix;
  for (std::size_t i = 0; i < text.size(); ++i) {
    withPrefix += text[i];
    // After each "<" that does not open the declaration the prefix is put in. For a closing tag
    // the slash is consumed and written again before it, so "</det>" becomes "</nfe:det>".
    if (text[i] == '<' && text[i + 1] != '?') withPrefix += text[i + 1] == '/' ? (++i, "/nfe:") : "nfe:";
  }
  // Ends because the new text has "xmlns:" where the search wants "xmlns=", so no declaration is
  // found twice.
  for (std::size_t at; (at = withPrefix.find("xmlns=")) != std::string::npos;) withPrefix.replace(at, 6, "xmlns:nfe=");
  put(in, "a_prefixo.xml", withPrefix);
  cancelled.key = keyNumber(2), cancelled.nNF = "2";
  std::string envelope = nfeDocument(cancelled);
  // The return of the cancellation is put inside the envelope, after the document's own protocol,
  // which still says 100.
  envelope.insert(envelope.rfind("</nfeProc>"),
                  "<retEvento versao=\"1.00\"><infEvento><cStat>135</cStat><chNFe>" + cancelled.key +
                      "</chNFe><tpEvento>110111</tpEvento></infEvento></retEvento>");
  put(in, "b_cancelada.xml", envelope);

  const auto r = run(in);
  EXPECT_TRUE(r.succeeded()) << r.verdict;
  EXPECT_EQ(r.rowsOf("NFE_CABECALHO"), 2);
  EXPECT_EQ(r.cancellations, 1);
  EXPECT_EQ(row("select CSTAT, XNOME_DEST from NFE_CABECALHO where NNF = 1"), (Values{"100", "M&M café"}));
  EXPECT_EQ(row("select QCOM, VUNCOM, QTRIB, VUNTRIB, INFADPROD from NFE_PRODUTOS where NNF = 1"),
            (Values{"11.0020", "9.9011111000", "2.0000", "55.0000000000", "Lote 7"}));
  // Stored and cancelled in one run: the cancellation wins over the protocol's 100.
  EXPECT_EQ(scalar("select CSTAT from NFE_CABECALHO where NNF = 2"), "101");
}

// One file with 990 items and one with 60 documents: 1 + 60 headers and 990 + 60 items must
// arrive, with none lost on the way.
TEST_F(NfeImportTest, BigDocumentsAndLotsLoadWhole) {
  const fs::path in = folder("big");
  TestDoc big;
  big.items = 990;
  // The bar separates columns in the staged line, so it is stored as "[" and the columns after it
  // keep their places.
  big.xNomeDest = "A|B";
  big.infCpl = "Pedido &amp; nota";
  put(in, "a_big.xml", nfeDocument(big));
  std::vector<TestDoc> lot(60);
  for (int i = 0; i < 60; ++i) lot[i].key = keyNumber(100 + i), lot[i].nNF = std::to_string(100 + i);
  put(in, "b_lot.xml", lotDocument(lot));
  const auto r = run(in);
  EXPECT_TRUE(r.succeeded()) << r.verdict;
  EXPECT_EQ(r.rowsOf("NFE_CABECALHO"), 61);
  EXPECT_EQ(r.rowsOf("NFE_PRODUTOS"), 1050);
  EXPECT_EQ(row("select XNOME_DEST, INFCPL from NFE_CABECALHO where COD_NFE = 1"), (Values{"A[B", "Pedido & nota"}));
  EXPECT_EQ(scalar("select count(*) from NFE_PRODUTOS where COD_NFE = 1"), "990");
  // The 60 documents come from the second file and so share code 2.
  EXPECT_EQ(scalar("select count(*) from NFE_CABECALHO where COD_NFE = 2"), "60");
}

TEST_F(NfeImportTest, SubfoldersAreSearchedDepthFirst) {
  const fs::path in = folder("tree");
  TestDoc a, b, c;
  a.key = keyNumber(1), b.key = keyNumber(2), c.key = keyNumber(3);
  put(in, "z.xml", nfeDocument(c));
  put(in, "sub1/deep/a.xml", nfeDocument(a));
  // The extension in capitals must be accepted too.
  put(in, "sub2/b.XML", nfeDocument(b));
  nfe::NfeImportOptions flat;
  flat.includeSubfolders = false;
  EXPECT_EQ(run(in, flat).rowsOf("NFE_CABECALHO"), 1);
  // Clears the header of the flat run; otherwise document 3 would appear twice in the list of keys
  // below.
  data.session().execute("delete from NFE_CABECALHO");
  EXPECT_EQ(run(in).rowsOf("NFE_CABECALHO"), 3);
  // The chosen folder first, then sub1, sub1/deep, sub2.
  EXPECT_EQ(scalar("select list(CHNFE) from (select CHNFE from NFE_CABECALHO order by COD_NFE)"),
            keyNumber(3) + "," + keyNumber(1) + "," + keyNumber(2));
}

TEST_F(NfeImportTest, FatalErrorStopsTheRun) {
  const fs::path in = folder("fatal");
  put(in, "nf.xml", nfeDocument(TestDoc{}));
  data.module();
  fs::remove_all(nfe::stagingFolder(data.folder()));
  // A plain file takes the path of the staging folder, so nothing can be created beneath it and
  // the import fails before it loads a document.
  std::ofstream(nfe::stagingFolder(data.folder())) << "not a folder";
  const auto r = run(in);
  EXPECT_EQ(r.status, OutcomeStatus::Failed);
  EXPECT_FALSE(r.succeeded());
  // The verdict begins with a space, and the prefix check includes it.
  EXPECT_EQ(r.verdict.rfind(" Error: ", 0), 0u);
  ASSERT_FALSE(observer.messages.empty());
  // A message is a pair of title and text.
  EXPECT_EQ(observer.messages.back().first, "Error:");
  EXPECT_NE(observer.messages.back().second.find(" Arquivo "), std::string::npos);
}

}  // namespace
}  // namespace kalvix
