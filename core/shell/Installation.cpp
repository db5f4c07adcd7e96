#include "core/shell/Installation.h"

#include "core/common/DiskSpace.h"
#include "core/common/Error.h"
#include "core/common/TextFile.h"
#include "core/app/DataModule.h"
#include "core/db/SchemaVersion.h"
#include "core/db/FirebirdClient.h"
#include "core/db/SchemaStatements.h"
#include "core/db/Session.h"
#include "core/db/StagingProcedure.h"
#include "core/maintenance/ImportJournal.h"
#include "core/export/ModelSources.h"
#include "core/shell/DatabaseHold.h"
#include "core/shell/ShippedCatalogue.h"
#include "core/shell/ShippedFiles.h"
#include "core/shell/Workspace.h"

namespace kalvix {
namespace fs = std::filesystem;

namespace {

const std::vector<fs::path>& libraryFolders() {
  static const std::vector<fs::path> folders = {"/usr/lib/x86_64-linux-gnu", "/usr/lib/aarch64-linux-gnu",
                                                "/usr/lib64", "/usr/lib"};
  return folders;
}

// Our engine settings. The folder FB of the data folder is the engine's
// root: these settings apply to this program only.
constexpr const char* kFirebirdConf =
    "# Engine settings of the embedded database of this data folder.\n"
    "# Written by 'kalvix db init'; links beside this file point at the\n"
    "# engine installed on the machine.\n"
    "ServerMode = Super\n"
    "DefaultDbCachePages = 2048\n"
    "ExternalFileAccess = None\n"
    "UdfAccess = None\n"
    "RemoteBindAddress = localhost\n";

// The engine's plugin settings for this root: its own, so that the UDR
// engine looks for routine modules in FB/udr (the installed settings name
// the system's plugin folder, where the program puts nothing).
constexpr const char* kPluginsConf =
    "# Engine plugins of the embedded database of this data folder.\n"
    "# Written by the program: routine modules (the staging reader) live in\n"
    "# the folder udr beside this file.\n"
    "Plugin = UDR {\n"
    "\tModule = $(dir_plugins)/udr_engine\n"
    "\tConfig = UDR_config\n"
    "}\n"
    "\n"
    "Config = UDR_config {\n"
    "\tpath = $(root)/udr\n"
    "}\n";

void link(const fs::path& target, const fs::path& name) {
  std::error_code ec;
  if (fs::is_symlink(name, ec) || fs::exists(name, ec)) {
    if (fs::is_symlink(name, ec) && fs::read_symlink(name, ec) == target) return;
    fs::remove_all(name, ec);
  }
  fs::create_symlink(target, name, ec);
  if (ec)
    throw KalvixError(ErrorKind::Setup, "Não foi possível criar o vínculo " + name.string() + ": " +
                                            ec.message());
}

bool sameBytes(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  if (!fs::is_regular_file(b, ec) || fs::is_symlink(b, ec) || fs::file_size(a, ec) != fs::file_size(b, ec))
    return false;
  return readFileBytes(a) == readFileBytes(b);
}

// Writes through a new file and a rename: a running engine may have the old
// one mapped, and rewriting it in place would corrupt that mapping.
void replaceWith(const fs::path& source, const fs::path& target) {
  fs::path temp = target;
  temp += ".new";
  fs::copy_file(source, temp, fs::copy_options::overwrite_existing);
  fs::rename(temp, target);
}

// The staging reader's module in FB/udr and the plugin settings that make
// the engine look there. The module must be a real file: loaded through a
// link the engine does not find its entry point. Without a module (a
// program built without it) the loads go row by row.
void prepareStagingReaderModule(const fs::path& root) {
  const fs::path plugins = root / "plugins.conf";
  std::error_code ec;
  if (fs::is_symlink(plugins, ec)) fs::remove(plugins, ec);
  if (!fs::exists(plugins, ec) || readFileBytes(plugins) != kPluginsConf) writeFileAtomically(plugins, kPluginsConf);
  const auto module = shippedStagingReader();
  if (!module) return;
  const fs::path udr = root / "udr";
  if (fs::is_symlink(udr, ec)) fs::remove(udr, ec);
  fs::create_directories(udr);
  const fs::path target = udr / module->filename();
  if (!sameBytes(*module, target)) replaceWith(*module, target);
}

void prepareEngineRoot(const DataFolder& folder) {
  const fs::path root = folder.firebirdRoot();
  fs::create_directories(root);
  const fs::path engine = installedEngineRoot();
  link(installedClientLibrary(), folder.clientLibrary());
  for (const char* name : {"plugins", "firebird.msg", "lib"})
    if (fs::exists(engine / name)) link(engine / name, root / name);
  // The character-set module must be a real file under the root: loaded
  // through a link, the engine resolves it to the installed root, does not
  // accept it as ours, and WIN1252 attachments fail ("CHARACTER SET WIN1252
  // is not defined").
  const fs::path intl = root / "intl";
  std::error_code ec;
  if (fs::is_symlink(intl, ec)) fs::remove(intl, ec);
  fs::create_directories(intl);
  for (const auto& entry : fs::directory_iterator(engine / "intl")) {
    const fs::path source = fs::canonical(entry.path());
    const fs::path target = intl / entry.path().filename();
    if (fs::exists(target, ec) && fs::file_size(target, ec) == fs::file_size(source, ec)) continue;
    replaceWith(source, target);
  }
  const fs::path conf = root / "firebird.conf";
  if (!fs::exists(conf)) writeFileAtomically(conf, kFirebirdConf);
  prepareStagingReaderModule(root);
}

}  // namespace

const std::vector<std::string>& dataFolderSubfolders() {
  static const std::vector<std::string> names = {"EFD", "EPC",      "ECD",     "ECF",    "NFe",
                                                 "CTe", "Sintegra", "Exports", "Modelos", "Layouts"};
  return names;
}

fs::path installedEngineRoot() {
  for (const auto& lib : libraryFolders()) {
    const fs::path root = lib / "firebird" / "3.0";
    if (fs::exists(root / "plugins")) return root;
  }
  throw KalvixError(ErrorKind::Setup, "O servidor Firebird 3 não está instalado.", {},
                    "Instale os pacotes firebird3.0-server-core e libfbclient2 (scripts/setup.sh).");
}

fs::path installedClientLibrary() {
  for (const auto& lib : libraryFolders())
    for (const char* name : {"libfbclient.so.2", "libfbclient.so"})
      if (fs::exists(lib / name)) return lib / name;
  throw KalvixError(ErrorKind::Setup, kMissingClientMessage, {},
                    "Instale o pacote libfbclient2 (scripts/setup.sh).");
}

namespace {
InstallReport prepare(const DataFolder& folder, const InstallOptions& options);
void prepareFolders(const DataFolder& folder);

// The file is written under a temporary name and renamed: a copy that
// stops half-way never looks complete.
void copyWhole(const fs::path& source, const fs::path& target) {
  fs::path temp = target;
  temp += ".new";
  fs::copy_file(source, temp, fs::copy_options::overwrite_existing);
  fs::rename(temp, target);
}
}  // namespace

bool databaseExists(const DataFolder& folder) {
  const ConnectionSettings settings = connectionSettings(folder);
  std::error_code ec;
  if (!settings.server()) return fs::exists(settings.database, ec);
  FirebirdClient& client = FirebirdClient::load(folder.clientLibrary(), folder.firebirdRoot());
  try {
    Session::open(client, settings);
    return true;
  } catch (const AttachError& e) {
    if (e.problem() == AttachProblem::NotFound) return false;
    throw serverOpenFailure(settings, e);
  }
}

void refreshEngineRoot(const DataFolder& folder) {
  std::error_code ec;
  if (!fs::is_directory(folder.firebirdRoot(), ec)) return;
  try {
    prepareEngineRoot(folder);
  } catch (const std::exception&) {
    // The folder keeps what it had; the attachment reports the cause.
  }
}

std::size_t installShippedModelsAndDocuments(const DataFolder& folder) {
  std::size_t written = 0;
  std::error_code ec;
  const fs::path models = folder.file("Modelos");
  fs::create_directories(models);
  for (const auto& model : productModels()) {
    const fs::path file = models / model.file;
    if (fs::exists(file, ec)) continue;
    writeProductModel(model.file, file);
    ++written;
  }
  if (const auto documents = shippedDocuments()) {
    const fs::path layouts = folder.file("Layouts");
    fs::create_directories(layouts);
    for (const auto& entry : fs::directory_iterator(*documents)) {
      if (!entry.is_regular_file()) continue;
      const fs::path target = layouts / entry.path().filename();
      if (fs::exists(target, ec)) continue;
      copyWhole(entry.path(), target);
      ++written;
    }
  }
  return written;
}

ReadyReport ensureDataFolderReady(const DataFolder& folder) {
  ReadyReport report;
  std::error_code ec;
  const bool elsewhere =
      IniFile::load(folder.file(DataFolder::kConfDb)).get("Database", "Path").has_value();
  const bool fresh = !elsewhere && !fs::exists(folder.database(), ec);
  const auto sources = shippedCatalogueSources();
  if (fresh) {
    report.createdDatabase = prepareDataFolder(folder).createdDatabase;
    report.notes.push_back("Pasta de dados criada: " + folder.dirSYS().string());
  } else if (!elsewhere) {
    prepareDataFolder(folder);  // completes folders and links, keeps the data
  }
  // A folder without a catalogue gets the program's; one the program
  // installed is brought up to date; any other is left alone.
  const bool noCatalogue = !fs::exists(folder.file(DataFolder::kCatalogue), ec) &&
                           !fs::exists(folder.file(kCatalogueRecord), ec);
  if (!sources) {
    if (noCatalogue)
      report.notes.push_back(
          "As fontes do catálogo de consultas não foram encontradas junto do programa; o catálogo "
          "não foi gerado. Reinstale o programa.");
  } else if (noCatalogue) {
    try {
      report.catalogueEntries = installShippedCatalogue(folder, *sources);
    } catch (const KalvixError& e) {
      report.notes.push_back("Não foi possível gerar o catálogo de consultas: " + describe(e));
    }
  } else {
    const CatalogueUpdate update = updateShippedCatalogue(folder, sources);
    if (update.outcome == CatalogueUpdateOutcome::Updated) report.catalogueEntries = update.entries;
    if (!update.message.empty()) report.notes.push_back(update.message);
  }
  try {
    installShippedModelsAndDocuments(folder);
  } catch (const fs::filesystem_error& e) {
    report.notes.push_back(std::string("Não foi possível copiar os modelos e documentos do programa para a "
                                       "pasta de dados: ") + e.what());
  } catch (const KalvixError& e) {
    report.notes.push_back("Não foi possível copiar os modelos e documentos do programa para a pasta de "
                           "dados: " + describe(e));
  }
  return report;
}

void prepareDataFolderWithoutDatabase(const DataFolder& folder) {
  try {
    prepareFolders(folder);
  } catch (const fs::filesystem_error& e) {
    throw KalvixError(ErrorKind::Io, std::string("Não foi possível preparar a pasta de dados: ") + e.what(),
                      {e.path1().string()}, "Verifique as permissões e o espaço em disco.");
  }
}

InstallReport prepareDataFolder(const DataFolder& folder, const InstallOptions& options) {
  try {
    return prepare(folder, options);
  } catch (const fs::filesystem_error& e) {
    if (e.code() == std::errc::no_space_on_device)
      throw diskFullError(e.path1().empty() ? folder.dirSYS() : e.path1(), "a pasta de dados");
    throw KalvixError(ErrorKind::Io, std::string("Não foi possível preparar a pasta de dados: ") + e.what(),
                      {e.path1().string()}, "Verifique as permissões e o espaço em disco.");
  }
}

namespace {

// The product's tables, indexes, journal and schema fingerprint.
void buildSchema(Session& session, InstallReport& report) {
  // Tables are committed before the indexes that refer to them.
  {
    auto transaction = std::make_unique<Transaction>(session);
    bool creatingTables = true;
    for (const auto& statement : schema::statements()) {
      const bool table = statement.rfind("CREATE TABLE", 0) == 0;
      if (creatingTables && !table) {
        transaction->commit();
        transaction = std::make_unique<Transaction>(session);
        creatingTables = false;
      }
      session.execute(*transaction, statement);
      if (table) ++report.tables;
    }
    transaction->commit();
  }
  ensureJournal(session);
  recordSchemaFingerprint(session);
}

// A database named by a server path is made by that server (the file is the
// server's, owned by the user attaching). It cannot be built aside and
// renamed: a build that fails is dropped instead, so no half-built database
// ever looks ready. Replacing one drops it first, which the server refuses
// while anyone else is attached.
void createOnServer(const DataFolder& folder, const ConnectionSettings& settings, const InstallOptions& options,
                    InstallReport& report) {
  FirebirdClient& client = FirebirdClient::load(folder.clientLibrary(), folder.firebirdRoot());
  const ErrorLocation where{settings.database};
  std::unique_ptr<Session> existing;
  try {
    existing = Session::open(client, settings);
  } catch (const AttachError& e) {
    if (e.problem() != AttachProblem::NotFound) throw serverOpenFailure(settings, e);
  }
  if (existing) {
    if (!options.replaceDatabase) return;
    try {
      existing->dropDatabase();
    } catch (const KalvixError& e) {
      throw KalvixError(ErrorKind::Setup, "O banco de dados do servidor está em uso e não pôde ser recriado.",
                        where, "Feche o programa nos outros computadores que usam este banco e tente de novo. (" +
                                   e.message() + ")");
    }
  }
  std::unique_ptr<Session> session;
  try {
    session = Session::create(client, settings, options.pageSize, options.forcedWrites);
  } catch (const AttachError& e) {
    if (e.problem() == AttachProblem::Login || e.problem() == AttachProblem::Unreachable)
      throw serverOpenFailure(settings, e);
    throw KalvixError(ErrorKind::Setup, "O servidor Firebird não criou o banco de dados.", where,
                      "Confira o caminho em Path (é o caminho no servidor, numa pasta que o servidor pode "
                      "usar) e se o usuário pode criar bancos. (" + e.message() + ")");
  }
  try {
    buildSchema(*session, report);
  } catch (...) {
    try {
      session->dropDatabase();
    } catch (const KalvixError&) {
      // The server keeps the half-built file; 'db init --force' replaces it.
    }
    throw;
  }
  report.createdDatabase = true;
}

void prepareFolders(const DataFolder& folder) {
  fs::create_directories(folder.dirSYS());
  for (const auto& name : dataFolderSubfolders()) fs::create_directories(folder.file(name));
  prepareEngineRoot(folder);
  ensureInitialDirFile(folder);
}

InstallReport prepare(const DataFolder& folder, const InstallOptions& options) {
  InstallReport report;
  prepareFolders(folder);
  report.clientLibrary = folder.clientLibrary();

  const ConnectionSettings named = connectionSettings(folder);
  if (named.server()) {
    createOnServer(folder, named, options, report);
    return report;
  }
  const fs::path database = folder.database();
  if (fs::exists(database) && !options.replaceDatabase) return report;

  // Built under a temporary name and renamed when complete: a build that
  // stops half-way (a full disk, a kill) never leaves a database that looks
  // ready, and --force replaces the old one only with a whole new one.
  fs::path building = database;
  building += ".new";
  FirebirdClient& client = FirebirdClient::load(folder.clientLibrary(), folder.firebirdRoot());
  ConnectionSettings settings = named;
  // A database someone uses is never replaced; the old one stays held here
  // until the new one has taken its place.
  std::unique_ptr<Session> held;
  if (fs::exists(database)) {
    ConnectionSettings old = settings;
    old.database = database.string();
    held = holdForReplacement(client, old);
  }
  std::error_code ec;
  fs::remove(building, ec);
  settings.database = building.string();
  try {
    auto session = Session::create(client, settings, options.pageSize, options.forcedWrites);
    buildSchema(*session, report);
    // The engine-side staging reader serves only the embedded engine.
    prepareStagingReader(*session);
    session->syncToDisk();
    session.reset();
    fs::rename(building, database);
    held.reset();  // detaches from the old file, which no name leads to any more
  } catch (...) {
    fs::remove(building, ec);
    throw;
  }
  report.createdDatabase = true;
  return report;
}

}  // namespace
}  // namespace kalvix
