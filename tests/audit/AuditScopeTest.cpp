// The case's scope: which stored files and documents are the case's, what
// the summary says of the rest, and a pack run over a database that also
// holds another taxpayer's files and another month of the case's CNPJ.

#include <gtest/gtest.h>

#include <algorithm>

#include "core/app/DataModule.h"
#include "core/common/ImportEvents.h"
#include "core/import/sped/SpedImport.h"
#include "core/queries/AuditPack.h"
#include "core/queries/CatalogueBuild.h"
#include "core/queries/QueryRun.h"
#include "tests/audit/AuditTestSupport.h"
#include "tests/export/ExportTestSupport.h"
#include "tests/support/TestDataFolder.h"

namespace kalvix {
namespace {

namespace fs = std::filesystem;

// kBranch and kHead share their first eight digits, 11222333, and differ only in the digits after
// them; kOther has another root. That is what lets the cases below tell a match on the full CNPJ
// from a match on the root.
constexpr const char* kBranch = "11222333000262";  // a branch of 11222333 (root of the company-wide files)
constexpr const char* kHead = "11222333000181";
constexpr const char* kOther = "44555666000199";

// Only header rows and NF-e rows are inserted, with no import, so each batch has exactly the CNPJ
// and dates written here. The same database serves two parts: seven batches sorted against four
// cases, then three cases that must come out empty.
TEST(AuditScope, WhichStoredFilesAndDocumentsAreTheCases) {
  test::TestDataFolder data;
  Session& session = data.session();
  // Batches 1 to 4 are EFD files with dates as day, month, year. Batch 4 has a start that is no
  // date and no end, so its months cannot be known; for its own CNPJ it still counts as partly the
  // case's, and for another CNPJ it is simply another taxpayer's.
  for (const std::string values : {"1, '11222333000262', '01012024', '31012024'",
                                   "2, '11222333000262', '01022024', '29022024'",
                                   "3, '44555666000199', '01012024', '31012024'",
                                   "4, '11222333000262', 'x', NULL"})
    session.execute("INSERT INTO EFD_0000 (LOTE_IMPORT, CNPJ, DT_INI, DT_FIN) VALUES (" + values + ")");
  // The EPC and the ECD carry the head office's CNPJ, yet the branch's cases expect them too,
  // because these files are matched by the root. The ECD runs from 01/2023 to 12/2024, longer than
  // the periods tried here, so it comes out as PartlyOutside.
  session.execute("INSERT INTO EPC_0000 (LOTE_IMPORT, CNPJ, DT_INI, DT_FIN) VALUES (5, '11222333000181', '01012024', '31012024')");
  session.execute("INSERT INTO ECD_0000 (LOTE_IMPORT, CNPJ, DT_INI, DT_FIN) VALUES (6, '11222333000181', '01012023', '31122024')");
  // SINTEGRA_10 holds its dates year first, unlike the other headers. The later check that batch 7
  // ends on 31/01/2024 shows that both forms are read into the same one.
  session.execute("INSERT INTO SINTEGRA_10 (LOTE_IMPORT, CNPJ, DT_INICIAL, DT_FINAL) VALUES (7, '11222333000262', '20240101', '20240131')");
  // For the branch in 01/2024 the first note is the case's, as issuer. The second, as recipient,
  // is dated 2023-12-30, and the third has no date, so both count as other months; the fourth
  // names neither party of the case. That gives 1, 2 and 1.
  for (const std::string values : {"'11222333000262', '99888777000100', '2024-01-10'",
                                   "'99888777000100', '11222333000262', '2023-12-30'",
                                   "'11222333000262', NULL, NULL", "'99888777000100', '44555666000199', '2024-01-10'"})
    session.execute("INSERT INTO NFE_CABECALHO (CNPJ_EMIT, CNPJ_DEST, DEMI) VALUES (" + values + ")");

  using F = BatchFit;
  struct Case {
    const char* cnpj;
    const char* from;
    const char* to;
    std::vector<F> fits;  // batches 1 to 7
    AuditDocuments nfe;
  };
  // Widening the branch's period to 02/2024 moves batch 2 alone from OtherMonths to Case. The head
  // office gets 0, 0 and 4 notes because documents are matched by the full CNPJ, not by the root.
  // kOther owns one note as its recipient.
  const Case cases[] = {
      {kBranch, "01/2024", "01/2024",
       {F::Case, F::OtherMonths, F::OtherTaxpayer, F::PartlyOutside, F::Case, F::PartlyOutside, F::Case}, {1, 2, 1}},
      {kBranch, "01/2024", "02/2024",
       {F::Case, F::Case, F::OtherTaxpayer, F::PartlyOutside, F::Case, F::PartlyOutside, F::Case}, {1, 2, 1}},
      // The head office: its own EFD and SINTEGRA are not the branch's; the company-wide files are.
      {kHead, "01/2024", "01/2024",
       {F::OtherTaxpayer, F::OtherTaxpayer, F::OtherTaxpayer, F::OtherTaxpayer, F::Case, F::PartlyOutside,
        F::OtherTaxpayer},
       {0, 0, 4}},
      {kOther, "01/2024", "01/2024",
       {F::OtherTaxpayer, F::OtherTaxpayer, F::Case, F::OtherTaxpayer, F::OtherTaxpayer, F::OtherTaxpayer,
        F::OtherTaxpayer},
       {1, 0, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.cnpj) + " " + c.from + " " + c.to);
    const AuditScope scope = auditScopeOf(data.module(), auditCaseFrom(c.cnpj, c.from, c.to));
    // The sizes are asserted first because the loop indexes both vectors with the same i.
    ASSERT_EQ(scope.batches.size(), c.fits.size());
    for (std::size_t i = 0; i < c.fits.size(); ++i) {
      // Position i must hold batch i + 1, so the scope has to list the batches by number across
      // EFD, EPC, ECD and SINTEGRA, not just within one layout.
      EXPECT_EQ(scope.batches[i].batch, static_cast<std::int64_t>(i + 1));
      EXPECT_EQ(scope.batches[i].fit, c.fits[i]) << "lote " << i + 1;
    }
    EXPECT_EQ(scope.nfe.ofCase, c.nfe.ofCase);
    EXPECT_EQ(scope.nfe.otherMonths, c.nfe.otherMonths);
    EXPECT_EQ(scope.nfe.others, c.nfe.others);
    EXPECT_FALSE(scope.empty());
  }

  const AuditScope branch = auditScopeOf(data.module(), auditCaseFrom(kBranch, "01/2024", "01/2024"));
  EXPECT_EQ(branch.batches[0].firstDay, "01/01/2024");
  EXPECT_EQ(branch.batches[6].lastDay, "31/01/2024");
  // Batch 4 is among the case's EFD batches although its fit is PartlyOutside: an unreadable
  // period is read as the case's, and the sentence below says so instead of dropping the file
  // silently.
  EXPECT_EQ(branch.caseBatches("EFD"), (std::vector<std::int64_t>{1, 4}));
  EXPECT_EQ(branch.outsideSentence(),
            "A base tem também dados fora do caso: CNPJ 44555666000199 (EFD lote 3); o CNPJ do caso em 02/2024 "
            "(EFD lote 2); EFD lote 4 com período ilegível, lido como do caso; ECD lote 6 de 01/2023 a 12/2024, "
            "que cobre também meses fora do período; 1 NF-e de outros contribuintes (o CNPJ do caso não é parte); "
            "2 NF-e do CNPJ emitidas fora do período.");

  // Nothing of the case: the run refuses with what the database does hold of the CNPJ.
  session.execute("DELETE FROM EFD_0000 WHERE LOTE_IMPORT = 4");
  // Batch 4 had to go first, since its unreadable period would count for the branch in 03/2025
  // too. The three rows cover a CNPJ with documents of other months only, one with nothing at all,
  // and one whose files are listed with their months and batches.
  const struct {
    const char* cnpj;
    const char* month;
    const char* reason;
  } empty[] = {
      {"99888777000100", "01/2025",
       "Nada importado para o CNPJ 99888777000100 no período 01/2025 a 01/2025. Há NF-e ou CT-e dele, mas emitidas "
       "em outros meses."},
      {"55666777000188", "01/2024",
       "Nada importado para o CNPJ 55666777000188 no período 01/2024 a 01/2024. Não há arquivo SPED ou Sintegra, "
       "NF-e ou CT-e dele na base."},
      {kBranch, "03/2025",
       "Nada importado para o CNPJ 11222333000262 no período 03/2025 a 03/2025. Os arquivos dele na base são de "
       "01/2024 (EFD lote 1), 02/2024 (EFD lote 2), 01/2024 (EPC lote 5), 01/2023 a 12/2024 (ECD lote 6), 01/2024 "
       "(SINTEGRA lote 7)."},
  };
  // The catalogue is empty and X is no check of it. That is enough here, because the run is
  // expected to refuse on the case alone, with the scope's reason as its message.
  const AuditPack pack = parseAuditPack("[pack]\nNome = P\n[checks]\n@EFD | X\n", "p.pack");
  const Catalogue catalogue;
  for (const auto& e : empty) {
    SCOPED_TRACE(e.cnpj);
    const AuditCase auditCase = auditCaseFrom(e.cnpj, e.month, e.month);
    EXPECT_TRUE(auditScopeOf(data.module(), auditCase).empty());
    SilentAuditObserver quiet;
    try {
      runAuditPack(data.module(), catalogue, pack, auditCase, quiet);
      // Reached only when the run did not throw; without it a pack that ran over an empty case
      // would pass unnoticed.
      ADD_FAILURE() << "ran";
    } catch (const KalvixError& error) {
      EXPECT_EQ(error.kind(), ErrorKind::Input);
      EXPECT_EQ(error.message(), e.reason);
      EXPECT_EQ(error.hint(), kEmptyCaseHint);
    }
    EXPECT_TRUE(fs::is_empty(data.folder().exports())) << "no workbook of empty checks";
  }
}

// The fixture's EFD as another taxpayer's file or another month's.
fs::path variantOf(const test::TestDataFolder& data, const std::string& name, const std::string& from,
                   const std::string& to) {
  // Only the first occurrence is replaced, and it must lie in the file's first line, before the
  // first line break. The records below stay as in the fixture, so the variant repeats the case's
  // documents under another header. A text that is not found gives npos, which fails the check.
  std::string text = test::readBytes(test::kSpedFixtures / "efd_icms_ipi_exemplo.txt");
  const auto end = text.find('\n');
  const auto at = text.find(from);
  EXPECT_LT(at, end);
  text.replace(at, from.size(), to);
  return data.writeFile(name, text);
}

// The order of the four imports fixes the batch numbers that the count over LOTE_IMPORT = 1 and
// the expected warning texts rely on.
TEST(AuditScopeRun, AnotherTaxpayerAndAnotherMonthLeaveTheCasesFindingsAlone) {
  test::TestDataFolder data;
  DataModule& module = data.module();
  DiscardingSink silent;
  const fs::path efd = test::kSpedFixtures / "efd_icms_ipi_exemplo.txt";
  // Batch 1: the case; 2: the same file as another taxpayer's; 3: the case's CNPJ in July; 4: another company's EPC.
  ASSERT_TRUE(importSped(module, SpedLayout::Efd, {efd}, silent).succeeded());
  ASSERT_TRUE(importSped(module, SpedLayout::Efd, {variantOf(data, "outro.txt", test::kSpedCnpj, kOther)}, silent)
                  .succeeded());
  // The text to replace includes the bars around both dates, so it matches the two neighbouring
  // period fields and not a lone date elsewhere.
  ASSERT_TRUE(
      importSped(module, SpedLayout::Efd, {variantOf(data, "julho.txt", "|01062008|30062008|", "|01072008|31072008|")},
                 silent)
          .succeeded());
  ASSERT_TRUE(importSped(module, SpedLayout::Epc, {test::kSpedFixtures / "efd_contribuicoes_exemplo.txt"}, silent)
                  .succeeded());

  Catalogue catalogue = test::catalogueWithItemsCheck();
  // TOLERANCIA is set for the whole pack, MINIMO on the line of the one check that uses it. That
  // third check comes from catalogueWithItemsCheck, not from the repository's sources.
  const AuditPack pack = parseAuditPack(
      "[pack]\nNome = Pacote de escopo\n[params]\nTOLERANCIA = 0.05\n[checks]\n"
      "@EFD | Inventário: total do H005 × soma dos itens H010 e valor do item × quantidade × unitário\n"
      "@EFD | Documento escriturado em duplicidade (C100, D100 e redução Z do C405)\n"
      "@EFD | Itens do C170 com valor acima de | MINIMO = 0\n",
      "escopo.pack");
  const AuditCase auditCase = auditCaseFrom(test::kSpedCnpj, "06/2008", "06/2008");
  SilentAuditObserver quiet;
  const AuditPackResult result = runAuditPack(module, catalogue, pack, auditCase, quiet);
  ASSERT_EQ(result.checks.size(), 3u);

  // Alone, each check reads the whole database: the other files add findings that are not the case's.
  const std::map<std::string, std::string> values = {{"TOLERANCIA", "0.05"}, {"MINIMO", "0"}};
  // With MINIMO at 0 the third check must return each C170 item of batch 1, so its expected number
  // is counted from the table. The other two are known from the sample: one inventory finding and
  // no duplicate.
  const auto caseItems = std::stoll(*module.session().scalar("SELECT COUNT(*) FROM EFD_C170 WHERE LOTE_IMPORT = 1"));
  const std::int64_t expected[] = {1, 0, caseItems};
  for (std::size_t i = 0; i < 3; ++i) {
    const AuditCheckOutcome& check = result.checks[i];
    SCOPED_TRACE(check.consulta);
    EXPECT_EQ(check.status, AuditStatus::Run) << check.message;
    EXPECT_EQ(check.scope, AuditCheckScope::Case);
    EXPECT_EQ(check.findings, expected[i]);
    // The same check run alone must find more, which proves that the other batches really would
    // have changed the result. A run that did not export gives -1 and fails here, even against an
    // expected 0.
    EXPECT_GT(test::aloneRows(module, catalogue, check.layout, check.consulta, values), expected[i]);
  }

  // The summary names what lies outside the case, and that these checks do not read it.
  const test::Summary summary = test::readSummary(result.workbook);
  const std::string warning = summary.value("Atenção");
  for (const std::string words :
       {"CNPJ 44555666000199 (EFD lote 2)", "o CNPJ do caso em 07/2008 (EFD lote 3)",
        "CNPJ 77777777000191 (EPC lote 4)", "Nenhum achado das consultas vem desses dados."})
    EXPECT_NE(warning.find(words), std::string::npos) << warning;
  ASSERT_EQ(summary.table("Arquivos do caso").size(), 1u);
  EXPECT_EQ(summary.table("Arquivos do caso")[0].at("Lote"), "1");
  const auto outside = summary.table("Arquivos fora do caso");
  ASSERT_EQ(outside.size(), 3u);
  // The rows follow the batch numbers: batch 2 is the other taxpayer's, batch 3 the July file.
  EXPECT_EQ(outside[0].at("Observação"), batchFitText(BatchFit::OtherTaxpayer));
  EXPECT_EQ(outside[1].at("Observação"), batchFitText(BatchFit::OtherMonths));
  for (const auto& row : summary.table("Consultas")) EXPECT_EQ(row.at("Escopo"), "Caso");
}

}  // namespace
}  // namespace kalvix
