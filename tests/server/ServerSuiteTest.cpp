// The program against a real Firebird server: a database built through the
// server, every layout imported, queries, exports, clearing and removal of
// repeated imports, clients importing at once, and a server that stops
// under an import.

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <thread>

#include "bench/cte/CteSamples.h"
#include "bench/sped/generator/SpedGenerator.h"
#include "core/app/DataModule.h"
#include "core/common/TextFile.h"
#include "tests/server/ServerEnvironment.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TestDataFolder.h"

namespace kalvix {
namespace {
namespace fs = std::filesystem;
using test::ServerDataFolder;
using test::ServerEnvironment;

const fs::path kData = fs::path(KALVIX_SOURCE_DIR) / "tests" / "data";
const fs::path kSharedFixtures = "/work/shared/fixtures";

std::string scalar(Session& s, const std::string& sql) { return s.scalar(sql).value_or("<null>"); }

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Every input of every layout the repository has: the SPED samples, the NF-e
// and CT-e folders (the shared fixtures' NF-e too, when present) and a
// SINTEGRA file made here.
std::vector<std::vector<std::string>> everyLayoutImport(const fs::path& work) {
  samples::SintegraFileOptions sintegra;
  sintegra.invoices = 3;
  sintegra.days = 2;
  const fs::path sintegraFile = work / "sintegra.txt";
  writeFileAtomically(sintegraFile, samples::sintegraFile(sintegra));
  const fs::path nfe = work / "nfe";
  fs::create_directories(nfe);
  for (const fs::path& source : {kData / "nfe", kSharedFixtures / "nfe"}) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(source, ec))
      fs::copy_file(entry.path(), nfe / entry.path().filename(), fs::copy_options::skip_existing);
  }
  return {
      {"import", "efd", (kData / "sped/efd_icms_ipi_exemplo.txt").string()},
      {"import", "epc", "--yes", (kData / "sped/efd_contribuicoes_exemplo.txt").string()},
      {"import", "ecd", "--yes", (kData / "sped/ecd_exemplo.txt").string()},
      {"import", "ecf", "--yes", (kData / "sped/ecf_exemplo.txt").string()},
      {"import", "nfe", nfe.string()},
      {"import", "cte", (kData / "cte").string()},
      {"import", "sintegra", sintegraFile.string()},
  };
}

// Rows per register table (tables with a batch column), from one client.
std::map<std::string, std::string> rowsPerTable(Session& s) {
  std::map<std::string, std::string> rows;
  const QueryResult tables = s.query(
      "select trim(r.rdb$relation_name) from rdb$relations r join rdb$relation_fields f "
      "on f.rdb$relation_name = r.rdb$relation_name and f.rdb$field_name = 'LOTE_IMPORT' "
      "where coalesce(r.rdb$system_flag, 0) = 0 and r.rdb$view_blr is null");
  for (const auto& row : tables.rows) rows[*row[0]] = scalar(s, "select count(*) from " + *row[0]);
  return rows;
}

std::unique_ptr<DataModule> openModule(const std::string& dir, MessageSink& messages) {
  return DataModule::open(DataFolder(dir), messages);
}

// Built by the server (its file, its user, forced writes on as a shared
// database needs), the whole catalogue runs on it, and every layout imports
// into it exactly what it imports into the embedded database.
TEST(Server, ADatabaseBuiltThroughTheServerRunsTheCatalogueAndTakesEveryLayoutAsTheEmbeddedOneDoes) {
  ServerDataFolder server("");
  ASSERT_EQ(server.init().code, 0);
  EXPECT_TRUE(contains(server.init().out, "no servidor " + server.database())) << server.init().out;
  EXPECT_TRUE(fs::exists(server.database().substr(server.database().find(':') + 1)));
  EXPECT_EQ(server.scalar("select mon$forced_writes from mon$database"), "1");
  EXPECT_EQ(server.scalar("select trim(mon$owner) from mon$database"), ServerEnvironment::get().user());
  EXPECT_EQ(server.scalar("select trim(mon$remote_protocol) from mon$attachments where mon$attachment_id = "
                          "current_connection"),
            "TCPv4");

  const auto check = server.kalvix({"catalogue", "check", "--source", (fs::path(KALVIX_SOURCE_DIR) / "catalogue").string()});
  EXPECT_EQ(check.code, 0) << check.out << check.err;
  EXPECT_FALSE(contains(check.out, "FALHA")) << check.out;

  test::TestDataFolder embedded;
  const std::string embeddedDir = embedded.dir().string();
  embedded.closeModule();
  for (const auto& args : everyLayoutImport(embedded.dir().parent_path())) {
    SCOPED_TRACE(args[1]);
    const auto viaServer = server.kalvix(args);
    auto local = args;
    local.insert(local.begin(), {"--data-dir", embeddedDir});
    const auto embeddedRun = test::runKalvix(local);
    // The NF-e folder holds files that are not NF-e: both end "with errors".
    EXPECT_EQ(viaServer.code, args[1] == "nfe" ? 1 : 0) << viaServer.out << viaServer.err;
    EXPECT_EQ(viaServer.code, embeddedRun.code) << embeddedRun.out << embeddedRun.err;
  }

  RecordingMessages messages;
  auto module = openModule(server.dir(), messages);
  const auto onServer = rowsPerTable(module->session());
  const auto onEmbedded = rowsPerTable(embedded.session());
  EXPECT_EQ(onServer, onEmbedded);
  for (const char* table : {"EFD_C170", "EPC_C601", "ECD_I050", "ECF_0000", "NFE_PRODUTOS", "CTE_CABECALHO",
                            "SINTEGRA_54"})
    EXPECT_NE(onServer.at(table), "0") << table << " is empty: that layout imported nothing";
  EXPECT_EQ(scalar(module->session(), "select count(*) from IMPORT_JOURNAL where STATE <> 'C'"), "0");
}

// What a team member does after importing: catalogue queries with their
// workbooks, an export, removal of a repeated import, clearing by batch
// and of everything.
TEST(Server, QueriesExportsRemovalOfRepeatedImportsAndClearingWorkThroughTheServer) {
  ServerDataFolder server;
  const std::string efd = (kData / "sped/efd_icms_ipi_exemplo.txt").string();
  ASSERT_EQ(server.kalvix({"import", "efd", efd}).code, 0);
  ASSERT_EQ(server.kalvix({"import", "epc", "--yes", (kData / "sped/efd_contribuicoes_exemplo.txt").string()}).code, 0);
  const std::string once = server.scalar("select count(*) from EFD_C170");

  const auto query = server.kalvix({"query", "run", "SPED Fiscal",
                                    "Levantamento quantitativo de estoques por item (H010, C170, C425 e NF-e)",
                                    "--param", "DT_INVENTARIO_INICIAL=31/12/2007", "--param",
                                    "DT_INVENTARIO_FINAL=30/06/2008", "--yes"});
  EXPECT_EQ(query.code, 0) << query.out << query.err;
  EXPECT_TRUE(contains(query.out, ".xlsx")) << query.out;

  const auto exported = server.kalvix({"export", "select * from EFD_C170", "itens.TXT"});
  EXPECT_EQ(exported.code, 0) << exported.out << exported.err;
  const fs::path text = fs::path(server.dir()) / "Exports" / "itens.TXT";
  ASSERT_TRUE(fs::exists(text));
  EXPECT_TRUE(fs::exists(fs::path(server.dir()) / "Exports" / "itens.xlsx"));
  EXPECT_EQ(readLinesWin1252(text).size(), std::stoul(once) + 1) << "a header line and one line per row";

  // The same file again, then its removal as a repeated import.
  ASSERT_EQ(server.kalvix({"import", "efd", efd}).code, 0);
  EXPECT_EQ(server.scalar("select count(*) from EFD_C170"), std::to_string(2 * std::stoul(once)));
  const auto dedupe = server.kalvix({"dedupe", "efd"});
  EXPECT_EQ(dedupe.code, 0) << dedupe.out << dedupe.err;
  EXPECT_EQ(server.scalar("select count(*) from EFD_C170"), once);
  EXPECT_EQ(server.scalar("select count(distinct LOTE_IMPORT) from EFD_0000"), "1");

  const std::string batch = server.scalar("select max(LOTE_IMPORT) from EPC_0000");
  const auto cleared = server.kalvix({"clear", "epc", "--batch", batch});
  EXPECT_EQ(cleared.code, 0) << cleared.out << cleared.err;
  EXPECT_EQ(server.scalar("select count(*) from EPC_C170"), "0");
  EXPECT_EQ(server.scalar("select count(*) from EFD_C170"), once);
  const auto all = server.kalvix({"clear", "--all"});
  EXPECT_EQ(all.code, 0) << all.out << all.err;
  EXPECT_EQ(server.scalar("select count(*) from EFD_C170"), "0");
}

struct GeneratedFile {
  std::string layout;
  fs::path path;
  spedgen::GeneratorStats stats;
};

// Three clients (processes) import at once: two files of one layout (two
// taxpayers of one month, as an EFD base holds one month) and a file of
// another layout. Nothing is lost, and the two of one layout did not give
// the same keys to their rows (each numbers them after the stored maximum,
// so they take turns).
TEST(Server, ClientsImportingAtOnceLoseNothingAndNeverShareKeys) {
  ServerDataFolder server;
  const fs::path work = test::makeTempDir("kalvix-clients");
  std::vector<GeneratedFile> files;
  for (const auto& [layout, month, seed] : {std::tuple{spedgen::Layout::Efd, 1, 11},
                                            std::tuple{spedgen::Layout::Efd, 1, 12},
                                            std::tuple{spedgen::Layout::Epc, 3, 13}}) {
    spedgen::GeneratorOptions options;
    options.layout = layout;
    options.lines = 20000;
    options.month = month;
    options.seed = static_cast<std::uint64_t>(seed);
    GeneratedFile file{spedgen::layoutName(layout), work / ("f" + std::to_string(seed) + ".txt"), {}};
    file.stats = spedgen::generateFile(options, file.path);
    files.push_back(std::move(file));
  }
  std::vector<test::ChildRun> runs(files.size());
  std::vector<std::thread> clients;
  for (std::size_t i = 0; i < files.size(); ++i)
    clients.emplace_back([&, i] {
      runs[i] = test::runKalvixProcess(
          {"--data-dir", server.dir(), "import", files[i].layout, "--yes", files[i].path.string()});
    });
  for (auto& client : clients) client.join();
  for (std::size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i].path.string());
    EXPECT_EQ(runs[i].exitCode, 0) << runs[i].out;
    EXPECT_TRUE(contains(runs[i].out, "Concluído com sucesso.")) << runs[i].out;
  }

  RecordingMessages messages;
  auto module = openModule(server.dir(), messages);
  Session& s = module->session();
  EXPECT_EQ(scalar(s, "select count(*) from IMPORT_JOURNAL where STATE = 'C'"), "3");
  for (const auto& file : files) {
    SCOPED_TRACE(file.path.string());
    const std::string prefix = file.layout == "efd" ? "EFD_" : "EPC_";
    const std::string batch =
        scalar(s, "select BATCH from IMPORT_JOURNAL where SOURCE = '" + fs::absolute(file.path).string() + "'");
    for (const char* reg : {"C100", "C170"})
      EXPECT_EQ(scalar(s, "select count(*) from " + prefix + reg + " where LOTE_IMPORT = " + batch),
                std::to_string(file.stats.count(reg)))
          << reg;
  }
  EXPECT_EQ(scalar(s, "select count(*) - count(distinct COD_C100) from EFD_C100"), "0");
  EXPECT_EQ(scalar(s, "select count(*) from EFD_C170 i join EFD_C100 c on c.COD_C100 = i.COD_C100 "
                      "where c.LOTE_IMPORT <> i.LOTE_IMPORT"),
            "0");
  std::error_code ec;
  fs::remove_all(work, ec);
}

// A server that goes away in the middle of an import (shut down, or its
// process killed): the client says the import failed and exits non-zero;
// after a restart the next client undoes what the lost import left, the
// earlier import is whole, and the next import works.
TEST(Server, AnImportWhoseServerGoesAwayFailsAndIsUndoneAfterTheRestart) {
  const fs::path work = test::makeTempDir("kalvix-lost");
  spedgen::GeneratorOptions small;
  small.lines = 300;
  const auto smallStats = spedgen::generateFile(small, work / "small.txt");
  spedgen::GeneratorOptions big;
  big.lines = 150000;
  big.month = 2;
  big.seed = 2;
  spedgen::generateFile(big, work / "big.txt");

  struct Case {
    const char* name;
    void (ServerEnvironment::*end)();
  };
  for (const Case& c : {Case{"shut down", &ServerEnvironment::stop}, Case{"killed", &ServerEnvironment::kill}}) {
    SCOPED_TRACE(c.name);
    ServerDataFolder server;
    ASSERT_EQ(server.kalvix({"import", "efd", (work / "small.txt").string()}).code, 0);
    const std::string kept = server.scalar("select max(LOTE_IMPORT) from EFD_0000");

    const auto lost = test::runKalvixProcess(
        {"--data-dir", server.dir(), "import", "efd", (work / "big.txt").string()},
        {.at = "EFD C100 Importado", .whenSeen = [&] { (ServerEnvironment::get().*c.end)(); }});
    ASSERT_TRUE(lost.signalled) << "the import ended before the server could go away:\n" << lost.out;
    EXPECT_TRUE(lost.exited);
    EXPECT_NE(lost.exitCode, 0) << lost.out;
    EXPECT_FALSE(contains(lost.out, "Concluído com sucesso.")) << lost.out;
    EXPECT_TRUE(contains(lost.out, "A conexão com o servidor do banco de dados foi perdida")) << lost.out;

    ServerEnvironment::get().start();
    {
      RecordingMessages messages;
      auto module = openModule(server.dir(), messages);
      Session& s = module->session();
      for (const char* table : {"EFD_0000", "EFD_C100", "EFD_C170"})
        EXPECT_EQ(scalar(s, std::string("select count(*) from ") + table + " where LOTE_IMPORT <> " + kept), "0")
            << table;
      EXPECT_EQ(scalar(s, "select count(*) from EFD_C170"), std::to_string(smallStats.count("C170")));
      EXPECT_EQ(scalar(s, "select count(*) from IMPORT_JOURNAL where STATE = 'O'"), "0");
      EXPECT_EQ(scalar(s, "select count(*) from IMPORT_JOURNAL where STATE = 'U'"), "1");
      EXPECT_EQ(scalar(s, "select count(*) from rdb$indices where rdb$index_inactive = 1"), "0");
      bool told = false;
      for (const auto& m : messages.messages) told |= contains(m, "Importação interrompida desfeita");
      EXPECT_TRUE(told);
    }
    const auto again = server.kalvix({"import", "efd", (work / "small.txt").string()});
    EXPECT_EQ(again.code, 0) << again.out << again.err;
    EXPECT_EQ(server.scalar("select count(*) from EFD_C170"), std::to_string(2 * smallStats.count("C170")));
  }
  std::error_code ec;
  fs::remove_all(work, ec);
}

// The server's password never appears in what the program prints or
// writes; a refused login says what to check; a password kept in
// confDB.ini works and keeps the file its owner's only.
TEST(Server, CredentialsAreCheckedWordedAndNeverShown) {
  ServerDataFolder server;
  const std::string password = ServerEnvironment::get().password();
  struct Case {
    const char* name;
    std::string user, password, expected;
  };
  const std::vector<Case> cases = {
      {"wrong password", "", "Senha3rrada", kLoginRefusedMessage},
      {"unknown user", "NINGUEM", password, kLoginRefusedMessage},
      {"no password at all", "", "-", "nenhuma senha foi informada"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.user.empty()) setenv(kUserVariable, c.user.c_str(), 1);
    if (c.password == "-")
      unsetenv(kPasswordVariable);
    else
      setenv(kPasswordVariable, c.password.c_str(), 1);
    const auto run = server.kalvix({"tables", "EFD_C1"});
    setenv(kUserVariable, ServerEnvironment::get().user().c_str(), 1);
    setenv(kPasswordVariable, password.c_str(), 1);
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(contains(run.err, c.expected)) << run.err;
    EXPECT_TRUE(contains(run.err, kPasswordVariable)) << run.err;
    EXPECT_FALSE(contains(run.out + run.err, password));
    if (c.password != "-") EXPECT_FALSE(contains(run.out + run.err, c.password));
  }

  // No server at the port named.
  const std::string nowhere = "127.0.0.1/1:/nada/UPDATE.FDB";
  const auto unreachable = server.kalvix({"db", "server", nowhere});
  EXPECT_EQ(unreachable.code, 1);
  EXPECT_TRUE(contains(unreachable.err, kServerUnreachableMessage)) << unreachable.err;

  // The password from the file, the environment's gone; a failing statement
  // that carries it leaves it neither in SQL-ERRO.TXT nor in the message.
  unsetenv(kPasswordVariable);
  const auto saved = server.kalvix({"db", "server", server.database(), "--password-stdin"}, password + "\n");
  EXPECT_EQ(saved.code, 0) << saved.out << saved.err;
  const fs::path conf = fs::path(server.dir()) / "confDB.ini";
  EXPECT_EQ(fs::status(conf).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_FALSE(contains(saved.out + saved.err, password));
  {
    RecordingMessages messages;
    auto module = openModule(server.dir(), messages);
    EXPECT_FALSE(module->ExecSQL("alter user " + ServerEnvironment::get().user() + " password '" + password +
                                     "' firstname 'x' where 1 = 2",
                                 "E"));
    EXPECT_FALSE(contains(readFileBytes(fs::path(server.dir()) / "SQL-ERRO.TXT"), password));
    ASSERT_FALSE(messages.messages.empty());
    EXPECT_FALSE(contains(messages.messages.back(), password));
  }
  setenv(kPasswordVariable, password.c_str(), 1);
}

}  // namespace
}  // namespace kalvix
