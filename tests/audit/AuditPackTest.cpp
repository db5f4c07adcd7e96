// Audit packs: the pack sources of the repository, and a pack run over
// imported SPED files into one workbook read back from its zip.

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <algorithm>
#include <stop_token>

#include "core/common/ImportEvents.h"
#include "core/app/DataModule.h"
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

// Tests how pack texts and cases are read, then whole runs of a pack. parseAuditPack and
// auditCaseFrom make the pack and the case, and runAuditPack takes both with a catalogue and
// writes a workbook and a folder of text files. The run tests share one data folder and one
// catalogue, made once for the suite. They compare three things: the returned result, the files
// read back from disk, and the same checks run alone. As both tests write to the same exports
// folder, the stop test first removes what an earlier run left.
const fs::path kSources = fs::path(KALVIX_SOURCE_DIR) / "catalogue";
const fs::path kFixtures = test::kSpedFixtures;
constexpr const char* kCnpj = test::kSpedCnpj;
using test::repositoryCatalogue;

TEST(AuditPackSources, EveryPackParsesAndNamesRunnableChecks) {
  const auto packs = readAuditPacks(kSources / "packs");
  ASSERT_GE(packs.size(), 5u);
  const Catalogue catalogue = repositoryCatalogue();
  std::vector<std::string> names;
  for (const auto& pack : packs) {
    SCOPED_TRACE(pack.file.filename().string());
    names.push_back(pack.name);
    // Compared with an empty list rather than tested with empty(), so a failure prints the
    // problems themselves.
    EXPECT_EQ(auditPackProblems(pack, catalogue), std::vector<std::string>{});
  }
  for (const char* wanted : {"Pacote EFD ICMS/IPI", "Pacote EFD-Contribuições", "Pacote ECD/ECF", "Pacote NF-e × EFD"})
    EXPECT_NE(std::find(names.begin(), names.end(), wanted), names.end()) << wanted;
  // The pack files are no query sources.
  for (const auto& file : querySourceFiles(kSources)) EXPECT_NE(file.parent_path().filename(), "packs");
}

TEST(AuditPackSources, RefusesWhatItCannotRead) {
  // Each text breaks one rule: no [pack] section, a check without its @ group, a parameter without
  // "=", an empty list of checks, an unknown section. The second string is a part of the message
  // that must tell the user so.
  const std::pair<const char*, const char*> cases[] = {
      {"[checks]\n@EFD | X\n", "[pack]"},
      {"[pack]\nNome = P\n[checks]\nEFD | X\n", "@GRUPO"},
      {"[pack]\nNome = P\n[checks]\n@EFD | X | TOL\n", "NOME = valor"},
      {"[pack]\nNome = P\n[checks]\n", "não tem consultas"},
      {"[pack]\nNome = P\n[outra]\n", "Seção desconhecida"},
  };
  for (const auto& [text, words] : cases) {
    SCOPED_TRACE(text);
    try {
      parseAuditPack(text, "p.pack");
      ADD_FAILURE() << "accepted";
    } catch (const KalvixError& e) {
      EXPECT_NE(e.message().find(words), std::string::npos) << e.message();
    }
  }
}

TEST(AuditCase, MonthsCnpjAndCaseValues) {
  const AuditCase c = auditCaseFrom("00.258.807/0001-29", "01/2024", "02/2024");
  EXPECT_EQ(c.cnpj, kCnpj);
  const auto values = caseValues(c);
  // The dates run from the first day of the first month to the last day of the last: February 2024
  // ends on the 29th, a leap year. DATA_ANTERIOR is the day before the first date, here in the
  // year before.
  EXPECT_EQ(values.at("DATA_INICIAL"), "01/01/2024");
  EXPECT_EQ(values.at("DATA_FINAL"), "29/02/2024");
  EXPECT_EQ(values.at("DATA_ANTERIOR"), "31/12/2023");
  EXPECT_EQ(values.at("MES_FINAL"), "02/2024");
  // The last entry has two valid months in the wrong order; the others have a malformed CNPJ or
  // month.
  for (const auto& [cnpj, from, to] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {"0025880700012", "01/2024", "01/2024"},     // 13 digits
           {"00258807000129'", "01/2024", "01/2024"},   // not a CNPJ character
           {kCnpj, "13/2024", "12/2024"},
           {kCnpj, "2024-01", "12/2024"},
           {kCnpj, "03/2024", "02/2024"}}) {
    SCOPED_TRACE(cnpj + " " + from + " " + to);
    EXPECT_THROW(auditCaseFrom(cnpj, from, to), KalvixError);
  }
}

// Cells kept as text, so the empty findings of a skipped check stay distinct from the "0" of a
// check that ran and found nothing.
struct SummaryRow {
  std::string group, name, status, findings, total, sheet, message, text;
};

// The rows of the checks' table of "Resumo".
std::vector<SummaryRow> summaryRows(const test::Summary& summary) {
  std::vector<SummaryRow> rows;
  for (const auto& row : summary.table("Consultas"))
    rows.push_back({row.at("Grupo"), row.at("Consulta"), row.at("Situação"), row.at("Achados"), row.at("Valor total"),
                    row.at("Planilha"), row.at("Observação"), row.at("Arquivo texto")});
  return rows;
}

// Asks for the stop from inside the run's own callbacks, at a chosen check: either as it starts or
// while its rows are fetched. This makes the moment of the stop repeatable without a second
// thread.
class StopAt : public SilentAuditObserver {
 public:
  StopAt(std::stop_source& source, std::size_t checkIndex, bool whileFetching)
      : source_(source), index_(checkIndex), fetching_(whileFetching) {}
  void checkStarted(std::size_t index, std::size_t, const AuditPackCheck&) override {
    started.push_back(index);
    if (!fetching_ && index == index_) source_.request_stop();
  }
  // May be called again for the same check; a further request_stop() changes nothing.
  void rowsFetched(std::size_t index, std::int64_t) override {
    if (fetching_ && index == index_) source_.request_stop();
  }
  // The checks begun, in order, so a test can see that none was started after the stop.
  std::vector<std::size_t> started;

 private:
  // A reference: the stop source has to outlive the observer.
  std::stop_source& source_;
  std::size_t index_;
  bool fetching_;
};

class AuditPackRun : public ::testing::Test {
 protected:
  // Imports the case's EFD and another company's EFD-Contribuições. The second file lets the tests
  // see that stored data of another CNPJ is kept out of the case.
  static void SetUpTestSuite() {
    data_ = new test::TestDataFolder();
    DiscardingSink silent;
    ASSERT_TRUE(importSped(data_->module(), SpedLayout::Efd, {kFixtures / "efd_icms_ipi_exemplo.txt"}, silent).succeeded());
    ASSERT_TRUE(
        importSped(data_->module(), SpedLayout::Epc, {kFixtures / "efd_contribuicoes_exemplo.txt"}, silent).succeeded());
    catalogue_ = new Catalogue(test::catalogueWithItemsCheck());
  }
  static void TearDownTestSuite() {
    delete catalogue_;
    delete data_;
  }

  // The tests address these checks by position, so their order is fixed. A value on a check's own
  // line wins over [params]: the first check runs with MINIMO 0, not 1000000. A value starting
  // with $ is taken from the case, so for 06/2008 $DATA_FINAL is 30/06/2008. "Total" names the
  // column to add up.
  static AuditPack pack() {
    return parseAuditPack(
        "[pack]\nNome = Pacote de teste\n[params]\nTOLERANCIA = 0.05\nMINIMO = 1000000\n"
        "DT_INVENTARIO_INICIAL = $DATA_ANTERIOR\nDT_INVENTARIO_FINAL = $DATA_FINAL\n[checks]\n"
        "@EFD | Itens do C170 com valor acima de | MINIMO = 0 | Total = VL_ITEM\n"
        "@EFD | Soma do analítico C190 × totais do documento C100\n"
        "@EFD | Consulta com SQL quebrado\n"
        "@ECD | Partidas dobradas: débitos × créditos × valor do lançamento (I200/I250)\n"
        "@EPC | Contribuição apurada (M210/M610) × soma dos documentos\n"
        "@EFD | Documento escriturado em duplicidade (C100, D100 e redução Z do C405)\n"
        "@ECD | Saldo credor de caixa (balancete e saldo diário pelo razão)\n",
        "teste.pack");
  }

  static test::TestDataFolder* data_;
  static Catalogue* catalogue_;
};

test::TestDataFolder* AuditPackRun::data_ = nullptr;
Catalogue* AuditPackRun::catalogue_ = nullptr;

using test::aloneRows;

TEST_F(AuditPackRun, SummaryMatchesChecksRunAloneWithSkippedAndFailedRows) {
  const AuditCase auditCase = auditCaseFrom(kCnpj, "06/2008", "06/2008");
  SilentAuditObserver quiet;
  AuditRunOptions options;
  options.generatedAt = "15/12/2026 10:00:00";
  const AuditPackResult result = runAuditPack(data_->module(), *catalogue_, pack(), auditCase, quiet, options);
  ASSERT_FALSE(result.stopped);
  // The path follows from the folder, pack and case alone, so it can be worked out without running
  // anything.
  ASSERT_EQ(result.workbook, auditWorkbookPath(data_->folder().exports(), pack(), auditCase));
  ASSERT_TRUE(fs::exists(result.workbook));
  EXPECT_NE(result.workbook.filename().string().find("00258807000129 2008-06 a 2008-06"), std::string::npos);

  const test::Workbook book = test::readWorkbook(result.workbook);
  ASSERT_FALSE(book.order.empty());
  EXPECT_EQ(book.order.front(), "Resumo");
  const test::Summary summary = test::readSummary(result.workbook);
  const auto rows = summaryRows(summary);
  ASSERT_EQ(rows.size(), 7u);
  // Only the files of the case's CNPJ (the EFD-Contribuições sample is another company).
  const auto files = summary.table("Arquivos do caso");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_NE(files[0].at("Arquivo").find("efd_icms_ipi_exemplo.txt"), std::string::npos);

  // The EFD-Contribuições stored is another company's: the case has none.
  const std::string expected[] = {"Executada", "Executada", "Falhou", "Ignorada", "Ignorada", "Executada", "Ignorada"};
  // The broken SQL at index 2 must not end the run: the check at index 5 still has to be carried
  // out.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    EXPECT_EQ(rows[i].status, expected[i]);
    EXPECT_EQ(rows[i].status, auditStatusText(result.checks[i].status));
  }
  // Failed: the engine's words; skipped: the validation's words or the missing value.
  EXPECT_NE(rows[2].message.find("NAO_EXISTE"), std::string::npos) << rows[2].message;
  EXPECT_NE(rows[3].message.find("ECD"), std::string::npos) << rows[3].message;
  EXPECT_EQ(rows[3].message, result.checks[3].message);
  EXPECT_TRUE(rows[3].findings.empty());
  // The data folder does hold an EFD-Contribuições, so this message shows that the validation too
  // was narrowed to the case.
  EXPECT_EQ(rows[4].message, "Nenhuma EFD-Contribuições importada. Contam só os arquivos do caso.");

  // Counts and text files as the same checks give alone, with the pack's values;
  // the text files of one run sit in a folder of their own, named in the summary.
  ASSERT_TRUE(fs::is_directory(result.textFolder));
  EXPECT_EQ(result.textFolder.parent_path(), data_->folder().exports());
  EXPECT_EQ(summary.value("Arquivos texto"), result.textFolder.filename().string() + " (pasta em Exports)");
  std::size_t texts = 0;
  for (const auto& item : fs::directory_iterator(result.textFolder)) {
    EXPECT_EQ(item.path().filename().string().front(), '0') << item.path();
    ++texts;
  }
  EXPECT_EQ(texts, 3u) << "one per check that ran, none for the failed and skipped ones";
  EXPECT_TRUE(result.checks[2].textFile.empty());
  // The values these checks really ran with: TOLERANCIA from [params] and MINIMO from the first
  // check's own line.
  const std::map<std::string, std::string> values = {{"TOLERANCIA", "0.05"}, {"MINIMO", "0"}};
  // The positions of the three checks expected as "Executada".
  for (std::size_t i : {0u, 1u, 5u}) {
    SCOPED_TRACE(rows[i].name);
    const auto alone = aloneRows(data_->module(), *catalogue_, rows[i].group, rows[i].name, values);
    EXPECT_EQ(rows[i].findings, std::to_string(alone));
    EXPECT_EQ(result.checks[i].findings, alone);
    EXPECT_EQ(result.checks[i].textFile.parent_path(), result.textFolder);
    EXPECT_EQ(rows[i].text, result.checks[i].textFile.filename().string());
    // Compared byte by byte, so a difference in encoding, line ends or row order would show as
    // well.
    EXPECT_EQ(test::readBytes(result.checks[i].textFile),
              test::readBytes(test::aloneTextFile(data_->module(), rows[i].name)));
    // A check that ran without findings still has its text file but gets no sheet, and its sheet
    // cell in the summary is empty.
    if (alone > 0) {
      EXPECT_EQ(rows[i].sheet, result.checks[i].sheet);
      EXPECT_TRUE(book.xml.count(rows[i].sheet)) << rows[i].sheet;
    } else {
      EXPECT_TRUE(rows[i].sheet.empty());
    }
  }

  // The items check: typed cells, frozen header, filter, total, link.
  ASSERT_GT(result.checks[0].findings, 0);
  const std::string& items = book.xml.at(rows[0].sheet);
  EXPECT_NE(items.find("state=\"frozen\""), std::string::npos);
  // The filter covers the header and the findings: 3 findings would give A1:D4.
  EXPECT_NE(items.find("<autoFilter ref=\"A1:D" + std::to_string(result.checks[0].findings + 1) + "\""),
            std::string::npos);
  const auto cells = test::sheetCells(items);
  EXPECT_EQ(cells.at("C1").value, "VL_ITEM");
  // In the sheet's XML a cell without a type is a number, while text carries "inlineStr". A number
  // written as text could not be added up in the spreadsheet.
  EXPECT_EQ(cells.at("C2").type, "");  // a number
  EXPECT_EQ(cells.at("A2").type, "inlineStr");
  // Summing the whole table is right here because the suite imports a single EFD, the one of the
  // case.
  const auto sum = data_->session().scalar("SELECT SUM(VL_ITEM) FROM EFD_C170");
  ASSERT_TRUE(sum && result.checks[0].total);
  EXPECT_NEAR(*result.checks[0].total, std::stod(*sum), 0.005);
  EXPECT_NEAR(std::stod(rows[0].total), std::stod(*sum), 0.005);
  EXPECT_NE(book.xml.at("Resumo").find("location=\"'" + rows[0].sheet + "'!A1\""), std::string::npos);
  // Each filter range stays with its own sheet once "Resumo" moved to the front.
  pugi::xml_document workbook;
  // localSheetId is the sheet's position counted from 0, not its name. Putting "Resumo" in front
  // moves the other sheets by one, and an id left as it was would tie a filter to its neighbour.
  workbook.load_string(test::zipEntry(result.workbook, "xl/workbook.xml").value_or("").c_str());
  int filters = 0;
  for (auto name : workbook.child("workbook").child("definedNames").children("definedName")) {
    const std::size_t local = name.attribute("localSheetId").as_uint();
    ASSERT_LT(local, book.order.size());
    EXPECT_EQ(std::string(name.text().get()).rfind("'" + book.order[local] + "'!", 0), 0u) << name.text().get();
    ++filters;
  }
  // One filter for each sheet but "Resumo".
  EXPECT_EQ(filters, static_cast<int>(book.order.size()) - 1);
  // Sheet names stay within 31 characters and unique.
  for (const auto& name : book.order) EXPECT_LE(name.size(), 31u + 4u) << name;  // UTF-8 "×" takes 2 bytes
  // A set drops repeated names, so equal sizes mean that no two are the same.
  std::set<std::string> unique(book.order.begin(), book.order.end());
  EXPECT_EQ(unique.size(), book.order.size());

  // A parameter given for the run wins over the pack.
  options.overrides["MINIMO"] = "1000000000";
  const AuditPackResult again = runAuditPack(data_->module(), *catalogue_, pack(), auditCase, quiet, options);
  EXPECT_EQ(again.checks[0].findings, 0);
  EXPECT_EQ(again.checks[0].status, AuditStatus::Run);
  // The second run's text files never take the first run's place.
  EXPECT_NE(again.textFolder, result.textFolder);
  EXPECT_TRUE(fs::exists(result.checks[0].textFile));
  EXPECT_TRUE(fs::exists(again.checks[0].textFile));
}

TEST_F(AuditPackRun, StopLeavesNoWorkbook) {
  const AuditCase auditCase = auditCaseFrom(kCnpj, "06/2008", "06/2008");
  const fs::path finalPath = auditWorkbookPath(data_->folder().exports(), pack(), auditCase);
  struct Case {
    const char* name;
    std::size_t index;
    bool whileFetching;
  };
  for (const Case& c : {Case{"between checks", 3, false}, Case{"while fetching", 1, true}}) {
    SCOPED_TRACE(c.name);
    // The earlier test may have left a workbook at this same path, which would look like one
    // written by the stopped run.
    for (const auto& item : fs::directory_iterator(data_->folder().exports()))
      if (item.path().filename().string().find("Auditoria") != std::string::npos) fs::remove_all(item.path());
    std::stop_source source;
    StopAt observer(source, c.index, c.whileFetching);
    AuditRunOptions options;
    options.stop = source.get_token();
    // With a step of 1 the few rows of the sample are enough to reach rowsFetched, where the
    // second case asks for its stop.
    options.progressStep = 1;
    const AuditPackResult result = runAuditPack(data_->module(), *catalogue_, pack(), auditCase, observer, options);
    EXPECT_TRUE(result.stopped);
    EXPECT_TRUE(result.workbook.empty());
    EXPECT_FALSE(fs::exists(finalPath));
    // The check at which the stop was asked for is the last one begun.
    EXPECT_EQ(observer.started.back(), c.index);
    // Nothing half-written stays behind either.
    for (const auto& item : fs::directory_iterator(data_->folder().exports()))
      EXPECT_EQ(item.path().filename().string().find("Auditoria"), std::string::npos) << item.path();
  }
}

}  // namespace
}  // namespace kalvix
