// kalvix db init | load | sql | tables: the data folder and the database.

#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <iostream>

#include "cli/CliContext.h"
#include "cli/Commands.h"
#include "core/common/Error.h"
#include "core/db/BulkLoader.h"
#include "core/db/SqlText.h"
#include "core/queries/CatalogueBuild.h"
#include "core/queries/CatalogueScramble.h"
#include "core/shell/Installation.h"
#include "core/shell/ShippedCatalogue.h"
#include "core/shell/ShippedFiles.h"
#include "core/shell/Workspace.h"

namespace kalvix::cli {
namespace {
namespace fs = std::filesystem;

// Registers the commands that prepare a data folder, choose between its own database file and a
// server, load a staging file, run one SQL statement and list tables. The connection chosen by the
// server command is kept in the folder's configuration file, so it is normally set first and init
// then creates the database there. The load, sql and tables commands work through the session of
// the context's module. Each command keeps its option values in shared pointers, because the
// callbacks run after the registering function has returned.
void addInit(CLI::App& db, CliContext& context, int& exitCode) {
  auto* init = db.add_subcommand("init", "Prepara uma pasta de dados nova (banco, pastas e arquivos)");
  auto force = std::make_shared<bool>(false);
  // Starts from the default of InstallOptions, so the option and the installer agree when nothing
  // is typed.
  auto forcedWrites = std::make_shared<bool>(InstallOptions{}.forcedWrites);
  auto noCatalogue = std::make_shared<bool>(false);
  init->add_flag("--force", *force, "Recria o banco de dados mesmo que ele já exista");
  init->add_flag("--no-catalogue", *noCatalogue, "Não gera o catálogo de consultas nem os modelos");
  // The option itself is kept because the callback must tell a typed value from the default. On a
  // server, no option means true, while a typed "false" stays false.
  auto* forcedWritesOption =
      init->add_option("--forced-writes", *forcedWrites,
                       "Gravação síncrona das páginas do banco (true/false; padrão: false no banco local, "
                       "true num servidor)");
  init->callback([&context, &exitCode, force, forcedWrites, noCatalogue, forcedWritesOption] {
    const DataFolder folder = context.folder();
    const ConnectionSettings settings = connectionSettings(folder);
    // The client library comes from the folder's engine root, which a folder
    // only pointed at a server may not have yet.
    if (settings.server()) prepareDataFolderWithoutDatabase(folder);
    const bool existed = databaseExists(folder);
    // An existing database is replaced only with --force. Without it the command counts as failed,
    // even though the folder was completed, because no database was created.
    if (existed && !*force) {
      prepareDataFolder(folder);  // completes folders and links, keeps the data
      context.err << "O banco de dados já existe: " << settings.database
                  << "\nUse --force para recriá-lo (todos os dados importados serão apagados).\n";
      exitCode = kFailed;
      return;
    }
    InstallOptions options;
    options.replaceDatabase = *force;
    // On a server the program cannot write the file to disk itself before
    // it reports an import done: the server must, page by page.
    options.forcedWrites = forcedWritesOption->count() > 0 ? *forcedWrites : settings.server() || *forcedWrites;
    const auto started = std::chrono::steady_clock::now();
    const InstallReport report = prepareDataFolder(folder, options);
    const auto seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    context.out << "Pasta de dados pronta: " << folder.dirSYS().string() << "\n"
                << "Banco de dados criado com " << report.tables << " tabelas em " << seconds << " s"
                << (settings.server() ? " no servidor " + settings.database : std::string()) << ".\n";
    // The catalogue and the models come with the program, so a new data
    // folder is complete wherever it is made.
    if (*noCatalogue) return;
    // The database is ready by now, so missing catalogue sources give a warning and not a failed
    // command.
    const auto sources = shippedCatalogueSources();
    if (!sources)
      context.err << "Aviso: as fontes do catálogo de consultas não foram encontradas junto do programa; "
                     "o catálogo não foi gerado (use 'kalvix catalogue build --source PASTA').\n";
    else
      context.out << "Catálogo de consultas: " << installShippedCatalogue(folder, *sources)
                  << " consultas.\n";
    // Also reached when the catalogue sources were not found; only --no-catalogue skips the
    // models.
    installShippedModelsAndDocuments(folder);
  });
}

// Points the data folder at a database on a Firebird server (or back at its
// own file). The password is read from standard input, never from the
// command line (which every user of the machine can list); without one the
// server's password comes from KALVIX_DB_PASSWORD.
void addServer(CLI::App& db, CliContext& context, int& exitCode) {
  auto* server = db.add_subcommand(
      "server", "Usa um banco de dados num servidor Firebird (host/porta:/caminho/UPDATE.FDB)");
  auto path = std::make_shared<std::string>();
  auto user = std::make_shared<std::string>();
  auto passwordStdin = std::make_shared<bool>(false);
  auto local = std::make_shared<bool>(false);
  server->add_option("DATABASE", *path, "Banco no servidor, como host/porta:/caminho/no/servidor/UPDATE.FDB");
  server->add_option("--user", *user, "Usuário do servidor (ou a variável KALVIX_DB_USER)");
  server->add_flag("--password-stdin", *passwordStdin,
                   "Lê a senha da entrada padrão e a guarda no confDB.ini (legível só pelo dono); sem esta "
                   "opção a senha vem da variável KALVIX_DB_PASSWORD");
  server->add_flag("--local", *local, "Volta a usar o banco da própria pasta de dados (UPDATE.FDB)");
  server->callback([&context, &exitCode, path, user, passwordStdin, local] {
    const DataFolder folder = context.folder();
    const auto file = folder.file(DataFolder::kConfDb);
    // Exactly one of the two must be given. Both (true == true) and neither (false == false) are
    // refused; a path alone or --local alone makes the sides differ and passes.
    if (*local == !path->empty()) {
      context.err << "Informe o banco no servidor (host/porta:/caminho/UPDATE.FDB) ou --local.\n";
      exitCode = kUsage;
      return;
    }
    if (!*local && !isServerDatabase(*path)) {
      context.err << "\"" << *path << "\" não é um banco num servidor: use host:/caminho ou "
                  << "host/porta:/caminho (o caminho é o do servidor).\n";
      exitCode = kUsage;
      return;
    }
    // The folder is prepared before its configuration file is read and written, and no database is
    // created at this point.
    prepareDataFolderWithoutDatabase(folder);
    IniFile ini = IniFile::load(file);
    if (*local) {
      // All three keys go together, so no server user or password stays behind in a folder that
      // uses its own file.
      for (const char* key : {"Path", "User", "Password"}) ini.remove("Database", key);
      ini.save(file);
      context.out << "A pasta de dados volta a usar seu banco local: " << folder.database().string() << "\n";
      return;
    }
    // A password kept for another server is never sent to this one.
    if (ini.get("Database", "Path").value_or("") != *path) ini.remove("Database", "Password");
    ini.set("Database", "Path", *path);
    // Without --user, a user already stored in the file stays as it is.
    if (!user->empty()) ini.set("Database", "User", *user);
    if (*passwordStdin) {
      std::string password;
      std::getline(context.in, password);
      // getline removes the "\n" but not the "\r" of a line ended in Windows style, which would
      // otherwise become part of the password.
      if (!password.empty() && password.back() == '\r') password.pop_back();
      // Returns before the save, so an empty input leaves the file on disk unchanged, including
      // the path set above in memory.
      if (password.empty()) {
        context.err << "Nenhuma senha foi lida da entrada padrão.\n";
        exitCode = kUsage;
        return;
      }
      ini.set("Database", "Password", password);
    }
    ini.save(file);
    context.out << "A pasta de dados usa o banco " << *path << " (configuração em " << file.string() << ").\n";
    // Checked after the save, so a database that does not exist yet still leaves the folder
    // pointed at the server, ready for init to create it.
    if (databaseExists(folder))
      context.out << "Conexão com o servidor conferida: o banco existe.\n";
    else
      context.out << "O banco ainda não existe no servidor; crie-o com 'kalvix db init'.\n";
  });
}

void addLoad(CLI::App& app, CliContext& context, int& exitCode) {
  auto* load = app.add_subcommand("load", "Carrega um arquivo de carga (staging) em uma tabela");
  auto table = std::make_shared<std::string>();
  auto file = std::make_shared<std::string>();
  load->add_option("TABLE", *table, "Tabela de destino")->required();
  load->add_option("FILE", *file, "Arquivo de carga, campos separados por |")->required();
  load->callback([&context, &exitCode, table, file] {
    // Firebird stores unquoted names in upper case, so "efd_0000" must become "EFD_0000" to match.
    // Anything that is not a plain identifier is refused before it reaches the loader.
    const std::string name = toUpperAscii(*table);
    if (!isIdentifier(name)) {
      context.err << "Nome de tabela inválido: " << *table << "\n";
      exitCode = kUsage;
      return;
    }
    if (!std::filesystem::exists(*file)) {
      context.err << "Arquivo não encontrado: " << *file << "\n";
      exitCode = kFailed;
      return;
    }
    BulkLoader loader(context.module().session());
    const auto started = std::chrono::steady_clock::now();
    const LoadResult result = loader.loadFile(*file, name);
    const auto seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // Only the row count goes to standard output, so a script can capture it as a number; time,
    // rate and warnings go to the error stream.
    context.out << result.rows << "\n";
    context.err << name << ": " << result.rows << " registro(s) em " << seconds << " s";
    // Skipped when no time was measured, to avoid dividing by zero. 50000 rows in 2 s print as
    // 25000 registros/s.
    if (seconds > 0) context.err << " (" << static_cast<long long>(result.rows / seconds) << " registros/s)";
    context.err << "\n";
    if (result.surplusLines > 0)
      context.err << "Aviso: " << result.surplusLines
                  << " linha(s) com mais campos que a tabela; os campos a mais foram ignorados.\n";
  });
}

void addSql(CLI::App& app, CliContext& context, int& exitCode) {
  auto* sql = app.add_subcommand("sql", "Executa um comando SQL e mostra as linhas separadas por |");
  auto statement = std::make_shared<std::string>();
  sql->add_option("STATEMENT", *statement, "O comando SQL")->required();
  sql->callback([&context, statement] {
    auto cursor = context.module().session().run(*statement);
    // A statement that returns no rows, such as an update, has no cursor, and the next lines would
    // dereference a null one.
    if (!cursor) {
      context.out << "OK\n";
      return;
    }
    const auto& columns = cursor->columns();
    // The header line is printed even when no row follows. The separator precedes every column but
    // the first, giving "A|B|C".
    for (std::size_t i = 0; i < columns.size(); ++i) context.out << (i ? "|" : "") << columns[i].name;
    context.out << "\n";
    while (cursor->next()) {
      for (std::size_t i = 0; i < columns.size(); ++i) context.out << (i ? "|" : "") << cursor->text(i);
      context.out << "\n";
    }
  });
}

void addTables(CLI::App& app, CliContext& context, int& exitCode) {
  auto* tables = app.add_subcommand("tables", "Lista as tabelas (e o número de colunas de cada uma)");
  auto text = std::make_shared<std::string>();
  tables->add_option("TEXT", *text, "Parte do nome da tabela");
  tables->callback([&context, text] {
    Session& session = context.module().session();
    // Upper case to match the stored names. An empty text is found in every name, so leaving it
    // out lists everything.
    const std::string wanted = toUpperAscii(*text);
    // The name is trimmed because Firebird pads it with blanks. The flag filter leaves out system
    // relations and takes a null flag as 0. The left join keeps a relation without fields, for
    // which count gives 0 as it skips nulls.
    auto cursor = session.openCursor(
        "select trim(r.rdb$relation_name), count(f.rdb$field_name) from rdb$relations r "
        "left join rdb$relation_fields f on f.rdb$relation_name = r.rdb$relation_name "
        "where coalesce(r.rdb$system_flag, 0) = 0 "
        "group by r.rdb$relation_name order by r.rdb$relation_name");
    while (cursor->next()) {
      const std::string name = cursor->text(0);
      if (name.find(wanted) == std::string::npos) continue;
      context.out << name << "|" << cursor->text(1) << "\n";
    }
  });
}

}  // namespace

// Only init and server sit below "db"; load, sql and tables are added to the app itself, so they
// are typed as "kalvix sql" and not "kalvix db sql".
void registerDbCommands(CLI::App& app, CliContext& context, int& exitCode) {
  auto* db = app.add_subcommand("db", "Banco de dados e pasta de dados");
  db->require_subcommand(1);
  addInit(*db, context, exitCode);
  addServer(*db, context, exitCode);
  addLoad(app, context, exitCode);
  addSql(app, context, exitCode);
  addTables(app, context, exitCode);
}

}  // namespace kalvix::cli
