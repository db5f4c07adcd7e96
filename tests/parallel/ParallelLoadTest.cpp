// Loads over several attachments against one: the same imports store the
// same rows and show the same status rows, in the same order; a table that
// fails among others loading side by side names its place and undoes the
// whole import.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench/sped/generator/SpedGenerator.h"
#include "core/common/Cores.h"
#include "core/common/StatusGrid.h"
#include "core/import/sped/SpedImport.h"
#include "core/import/xml/cte/CteImport.h"
#include "core/import/xml/nfe/NfeImport.h"
#include "tests/support/RecordingEvents.h"
#include "tests/support/TestDataFolder.h"

namespace kalvix {
namespace {
namespace fs = std::filesystem;
using test::RecordingEvents;
using test::TestDataFolder;

constexpr int kSeveral = 4;

fs::path dataFile(const std::string& name) { return fs::path(KALVIX_SOURCE_DIR) / "tests" / "data" / name; }

fs::path inputs() {
  static const fs::path dir = test::makeTempDir("kalvix-parallel-in");
  return dir;
}

fs::path generated(spedgen::Layout layout, const std::string& name, std::uint64_t lines, std::uint64_t seed = 1) {
  const fs::path file = inputs() / name;
  if (fs::exists(file)) return file;
  spedgen::GeneratorOptions options;
  options.layout = layout;
  options.lines = lines;
  options.seed = seed;
  options.cnpj = "11222333000181";
  spedgen::generateFile(options, file);
  return file;
}

// `source` saved as `name` with "1O0,00" in field `field` of its first
// `reg` line after line `after`; `line` receives that line's number.
fs::path withBadValue(const fs::path& source, const std::string& name, const std::string& reg, int field,
                      std::int64_t after, std::int64_t* line) {
  const fs::path file = inputs() / name;
  std::ifstream in(source, std::ios::binary);
  std::ostringstream out;
  std::string text;
  std::int64_t n = 0, badLine = 0;
  while (std::getline(in, text)) {
    ++n;
    if (badLine == 0 && n > after && text.rfind("|" + reg + "|", 0) == 0) {
      std::size_t at = 0;
      for (int bar = 0; bar < field; ++bar) at = text.find('|', at) + 1;
      text.replace(at, text.find('|', at) - at, "1O0,00");
      badLine = n;
    }
    out << text << '\n';
  }
  std::ofstream(file, std::ios::binary) << out.str();
  if (line) *line = badLine;
  return file;
}

// A generated EFD file whose first C100 carries a letter in VL_DOC
// (|C100|IND_OPER|IND_EMIT|COD_PART|COD_MOD|COD_SIT|SER|NUM_DOC|CHV_NFE|DT_DOC|DT_E_S|VL_DOC|).
fs::path efdWithBadValue(std::int64_t* line = nullptr) {
  return withBadValue(generated(spedgen::Layout::Efd, "efd-good.txt", 20000), "efd-bad.txt", "C100", 12, 0, line);
}

// Big enough for its C170 staging file to start loading while the rest of
// the file is still being routed.
constexpr std::uint64_t kRoutedWhileLoadingLines = 300000;

// That file with a letter in the VL_ITEM of a C170 line near its end
// (|C170|NUM_ITEM|COD_ITEM|DESCR_COMPL|QTD|UNID|VL_ITEM|).
fs::path bigEfdWithLateBadValue(std::int64_t* line) {
  return withBadValue(generated(spedgen::Layout::Efd, "efd-big.txt", kRoutedWhileLoadingLines), "efd-big-bad.txt",
                      "C170", 7, 280000, line);
}

// Every fixture of a folder copied `copies` times into two subfolders, so
// that blocks of 100 files load while the next ones are scanned.
fs::path xmlFolder(const std::string& name, const std::vector<fs::path>& fixtures, int copies) {
  const fs::path folder = inputs() / name;
  if (fs::exists(folder)) return folder;
  for (int k = 0; k < copies; ++k) {
    const fs::path sub = folder / (k % 2 ? "b" : "a");
    fs::create_directories(sub);
    for (const auto& fixture : fixtures)
      fs::copy_file(fixture, sub / ("c" + std::to_string(1000 + k) + "_" + fixture.filename().string()));
  }
  return folder;
}

std::vector<fs::path> xmlFixtures(const std::string& folder) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(dataFile(folder))) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

using Import = std::function<ImportOutcome(DataModule&, RecordingEvents&)>;

Import sped(SpedLayout layout, std::function<fs::path()> file) {
  return [layout, file](DataModule& module, RecordingEvents& events) {
    return importSped(module, layout, {file()}, events);
  };
}

Import spedFixture(SpedLayout layout, std::string name) {
  return sped(layout, [name] { return dataFile("sped/" + name); });
}

// Big enough for several tables to load side by side.
Import spedGenerated(SpedLayout layout, spedgen::Layout generator, std::string name) {
  return sped(layout, [generator, name] { return generated(generator, name, 20000); });
}

struct LayoutCase {
  const char* name;
  std::vector<std::string> prefixes;  // of the tables the import fills
  Import run;
};

std::vector<LayoutCase> cases() {
  return {
      {"EFD ICMS/IPI fixture", {"EFD_"}, spedFixture(SpedLayout::Efd, "efd_icms_ipi_exemplo.txt")},
      {"EFD-Contribuições fixture", {"EPC_"}, spedFixture(SpedLayout::Epc, "efd_contribuicoes_exemplo.txt")},
      {"ECD fixture", {"ECD_"}, spedFixture(SpedLayout::Ecd, "ecd_exemplo.txt")},
      {"ECF fixture", {"ECF_"}, spedFixture(SpedLayout::Ecf, "ecf_exemplo.txt")},
      {"generated EFD ICMS/IPI", {"EFD_"}, spedGenerated(SpedLayout::Efd, spedgen::Layout::Efd, "efd-good.txt")},
      {"generated EFD-Contribuições", {"EPC_"}, spedGenerated(SpedLayout::Epc, spedgen::Layout::Epc, "epc.txt")},
      {"generated ECD", {"ECD_"}, spedGenerated(SpedLayout::Ecd, spedgen::Layout::Ecd, "ecd.txt")},
      {"generated ECF", {"ECF_"}, spedGenerated(SpedLayout::Ecf, spedgen::Layout::Ecf, "ecf.txt")},
      {"EFD whose C100 the database refuses", {"EFD_"}, sped(SpedLayout::Efd, [] { return efdWithBadValue(); })},
      {"NF-e fixtures in blocks of 100",
       {"NFE_"},
       [](DataModule& module, RecordingEvents& events) {
         nfe::NfeImportOptions options;
         options.blockSize = "100";
         return nfe::importNfe(module, xmlFolder("nfe", xmlFixtures("nfe"), 24), events, options);
       }},
      {"CT-e fixture in blocks of 100",
       {"CTE_"},
       [](DataModule& module, RecordingEvents& events) {
         CteImportOptions options;
         options.blockSize = "100";
         return importCte(module, xmlFolder("cte", xmlFixtures("cte"), 250) / "a", events, options);
       }},
  };
}

// Big enough for the biggest table to start loading while the input is
// still being routed, in the first file and on through the second (a test
// of its own: it takes the longest).
std::vector<LayoutCase> earlyCases() {
  return {
      {"two EFD files of one month, C170 loading while the second is routed",
       {"EFD_"},
       [](DataModule& module, RecordingEvents& events) {
         return importSped(module, SpedLayout::Efd,
                           {generated(spedgen::Layout::Efd, "efd-big.txt", kRoutedWhileLoadingLines),
                            generated(spedgen::Layout::Efd, "efd-big-2.txt", kRoutedWhileLoadingLines, 2)},
                           events);
       }},
  };
}

struct TableState {
  long long rows = 0;
  std::uint64_t checksum = 0;  // of every row's values, whatever their order
  bool operator==(const TableState&) const = default;
};

std::uint64_t fnv1a(const std::string& text, std::uint64_t hash = 1469598103934665603ull) {
  for (unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
  return hash;
}

// Row count and checksum of every table of the prefixes that holds rows.
std::map<std::string, TableState> tables(Session& session, const std::vector<std::string>& prefixes) {
  std::map<std::string, TableState> state;
  for (const std::string& table : session.tableNames()) {
    if (std::none_of(prefixes.begin(), prefixes.end(),
                     [&](const std::string& p) { return table.rfind(p, 0) == 0; }))
      continue;
    const QueryResult result = session.query("select * from " + table);
    if (result.rows.empty()) continue;
    std::vector<std::string> rows;
    for (const auto& row : result.rows) {
      std::string text;
      for (const auto& value : row) text += (value ? *value : std::string("\x01")) + '\x1f';
      rows.push_back(std::move(text));
    }
    std::sort(rows.begin(), rows.end());
    std::uint64_t hash = 1469598103934665603ull;
    for (const auto& row : rows) hash = fnv1a(row + '\n', hash);
    state[table] = {static_cast<long long>(rows.size()), hash};
  }
  return state;
}

struct ImportRun {
  ImportOutcome outcome;
  std::vector<StatusRow> rows;
  std::map<std::string, TableState> tables;
};

ImportRun importWith(int attachments, const LayoutCase& c) {
  TestDataFolder data;
  data.setLoadAttachments(attachments);
  RecordingEvents events;
  ImportRun run;
  run.outcome = c.run(data.module(), events);
  run.rows = events.rows;
  run.tables = tables(data.session(), c.prefixes);
  EXPECT_EQ(data.session().scalar("select count(*) from IMPORT_JOURNAL where STATE = 'O'"), "0");
  return run;
}

std::vector<std::string> rowTexts(const std::vector<StatusRow>& rows) {
  std::vector<std::string> texts;
  for (const auto& r : rows) texts.push_back(r.letter() + " | " + r.acao + " | " + r.status + " | " + r.mensagem);
  return texts;
}

std::vector<std::pair<std::string, std::int64_t>> loaded(const ImportOutcome& outcome) {
  std::vector<std::pair<std::string, std::int64_t>> tables;
  for (const auto& t : outcome.tables) tables.emplace_back(t.table, t.rows);
  return tables;
}

// What "confDB.ini" [Carga] Conexoes gives the data module's pool: anything
// but a whole number from 1 up is the number of cores.
TEST(ParallelLoad, TheSettingGivesThePoolItsAttachments) {
  struct Case {
    const char* line;  // nullptr: no such key
    int attachments;
  };
  const int cores = usableCores();
  const Case cases[] = {{nullptr, cores},         {"Conexoes=1", 1},         {"Conexoes= 3 ", 3},
                        {"Conexoes=0", cores},     {"Conexoes=", cores},      {"Conexoes=dois", cores},
                        {"Conexoes=-2", cores},    {"Conexoes=1000", 64}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line ? c.line : "(absent)");
    TestDataFolder data;
    std::ofstream(data.folder().file(DataFolder::kConfDb), std::ios::binary)
        << "[Visual]\r\nLayout=Dark\r\n[Carga]\r\n" << (c.line ? c.line : "") << "\r\n";
    EXPECT_EQ(data.module().loadPool().capacity(), c.attachments);
  }
}

void expectTheSameWithOneAttachmentAndSeveral(const std::vector<LayoutCase>& layoutCases) {
  for (const LayoutCase& c : layoutCases) {
    SCOPED_TRACE(c.name);
    const ImportRun serial = importWith(1, c);
    const ImportRun parallel = importWith(kSeveral, c);
    EXPECT_EQ(parallel.outcome.status, serial.outcome.status);
    EXPECT_EQ(parallel.outcome.verdict, serial.outcome.verdict);
    EXPECT_EQ(rowTexts(parallel.rows), rowTexts(serial.rows));
    EXPECT_EQ(loaded(parallel.outcome), loaded(serial.outcome));
    EXPECT_EQ(parallel.tables, serial.tables);
    if (serial.outcome.succeeded()) EXPECT_FALSE(serial.tables.empty());
  }
}

TEST(ParallelLoad, OneAttachmentAndSeveralStoreTheSameTablesAndShowTheSameRows) {
  expectTheSameWithOneAttachmentAndSeveral(cases());
}

TEST(ParallelLoad, OneAttachmentAndSeveralStoreTheSameWhenTheBiggestTableLoadsDuringTheRouting) {
  expectTheSameWithOneAttachmentAndSeveral(earlyCases());
}

TEST(ParallelLoad, ATableFailingBesideOthersNamesItsPlaceAndUndoesTheWholeImport) {
  std::int64_t badLine = 0;
  const fs::path file = efdWithBadValue(&badLine);
  TestDataFolder data;
  data.setLoadAttachments(kSeveral);
  RecordingEvents events;
  const ImportOutcome outcome = importSped(data.module(), SpedLayout::Efd, {file}, events);

  EXPECT_EQ(outcome.status, OutcomeStatus::FinishedWithErrors);
  EXPECT_EQ(outcome.verdict, kVerdictWithErrors);
  const auto failed = std::find_if(events.rows.begin(), events.rows.end(),
                                   [](const StatusRow& r) { return r.acao == "Falha ao importar EFD C100."; });
  ASSERT_NE(failed, events.rows.end());
  EXPECT_EQ(failed->letter(), "E");
  EXPECT_NE(failed->mensagem.find("'1O0.00'"), std::string::npos) << failed->mensagem;
  EXPECT_NE(failed->mensagem.find(file.string() + ", linha " + std::to_string(badLine) + ", coluna VL_DOC"),
            std::string::npos)
      << failed->mensagem;
  // The tables beside it loaded, and went again with the whole import.
  const auto c170 = std::find_if(events.rows.begin(), events.rows.end(),
                                 [](const StatusRow& r) { return r.acao.rfind("EFD C170 Importado. ", 0) == 0; });
  ASSERT_NE(c170, events.rows.end());
  EXPECT_NE(c170->acao, "EFD C170 Importado. 0 Registro(s) ");
  EXPECT_TRUE(events.hasRow("E", "Importação desfeita: nenhum dado do(s) arquivo(s) ficou gravado."));
  EXPECT_EQ(tables(data.session(), {"EFD_"}), (std::map<std::string, TableState>{}));
  EXPECT_EQ(data.session().scalar("select count(*) from IMPORT_JOURNAL where STATE = 'O'"), "0");
  EXPECT_TRUE(fs::exists(data.folder().file("EFD/EFD_C100.efd")));
  EXPECT_FALSE(fs::exists(data.folder().file("EFD/EFD_C170.efd")));

  // The next import of the file put right loads whole.
  RecordingEvents again;
  EXPECT_TRUE(importSped(data.module(), SpedLayout::Efd, {generated(spedgen::Layout::Efd, "efd-good.txt", 20000)},
                         again)
                  .succeeded());
}

// The C170 file starts loading during the routing; a bad value near the
// file's end is named as the loads after the routing name theirs.
TEST(ParallelLoad, ABadValueInATableLoadingWhileTheFileIsRoutedNamesItsPlaceAndUndoesTheImport) {
  std::int64_t badLine = 0;
  const fs::path file = bigEfdWithLateBadValue(&badLine);
  ASSERT_GT(badLine, 0);
  TestDataFolder data;
  data.setLoadAttachments(2);
  RecordingEvents events;
  const ImportOutcome outcome = importSped(data.module(), SpedLayout::Efd, {file}, events);

  EXPECT_EQ(outcome.status, OutcomeStatus::FinishedWithErrors);
  const auto failed = std::find_if(events.rows.begin(), events.rows.end(),
                                   [](const StatusRow& r) { return r.acao == "Falha ao importar EFD C170."; });
  ASSERT_NE(failed, events.rows.end());
  EXPECT_NE(failed->mensagem.find("'1O0.00'"), std::string::npos) << failed->mensagem;
  EXPECT_NE(failed->mensagem.find(file.string() + ", linha " + std::to_string(badLine) + ", coluna VL_ITEM"),
            std::string::npos)
      << failed->mensagem;
  // Its rows come after the routing's, in name order among the others.
  const auto routed = std::find_if(events.rows.begin(), events.rows.end(),
                                   [](const StatusRow& r) { return r.acao == "Blocos Salvos."; });
  const auto c100 = std::find_if(events.rows.begin(), events.rows.end(),
                                 [](const StatusRow& r) { return r.acao.rfind("EFD C100 Importado. ", 0) == 0; });
  const auto c190 = std::find_if(events.rows.begin(), events.rows.end(),
                                 [](const StatusRow& r) { return r.acao.rfind("EFD C190 Importado. ", 0) == 0; });
  EXPECT_LT(routed, c100);
  EXPECT_LT(c100, failed);
  EXPECT_LT(failed, c190);
  EXPECT_TRUE(events.hasRow("E", "Importação desfeita: nenhum dado do(s) arquivo(s) ficou gravado."));
  EXPECT_EQ(tables(data.session(), {"EFD_"}), (std::map<std::string, TableState>{}));
  EXPECT_EQ(data.session().scalar("select count(*) from IMPORT_JOURNAL where STATE = 'O'"), "0");
  EXPECT_TRUE(fs::exists(data.folder().file("EFD/EFD_C170.efd")));
  EXPECT_EQ(data.module().loadPool().inUse(), 0);
}

}  // namespace
}  // namespace kalvix
