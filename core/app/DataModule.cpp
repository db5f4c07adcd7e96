/*
 * Opens a data folder's Firebird database and serves the rest of the program from it: SQL
 * execution, per-thread attachments, and small files kept in the same folder. DataModule::open
 * loads the client library, reads the settings, attaches, and repairs unfinished imports before
 * anyone receives the module; an attach failure is first turned into a message the user can act
 * on. Later statements go through session(), which picks the attachment by calling thread, so work
 * done under a borrow lands on the borrowed one. One mutex serialises access to the folder's text
 * files, while another guards the lazy opening of the browsing attachment.
 */
#include "core/app/DataModule.h"

#include <unistd.h>

#include <cstdlib>

#include "core/common/Error.h"
#include "core/common/MessageSink.h"
#include "core/common/Stop.h"
#include "core/common/TextFile.h"
#include "core/db/FirebirdClient.h"
#include "core/app/RecentQueries.h"
#include "core/db/SqlText.h"
#include "core/db/StagingProcedure.h"
#include "core/maintenance/ImportJournal.h"
#include "core/shell/Workspace.h"

namespace kalvix {
namespace fs = std::filesystem;

namespace {
constexpr const char* kReadErrorMessage = "Erro na leitura do arquivo. Reinicie o Sistema";
}

// Finds the cause by probing the file after the failure instead of parsing the engine's text. The
// existence test comes first because access() also fails on a missing file, which would then be
// reported as read-only. A server path skips both probes, since it can't be checked from this
// machine, and gets the last answer.
KalvixError openFailure(const std::string& database, const std::string& engineText) {
  const bool local = !isServerDatabase(database);
  std::error_code ec;
  if (local && !fs::exists(database, ec))
    return KalvixError(ErrorKind::Setup, kDatabaseMissingMessage, {database},
                       "Crie a pasta de dados com 'kalvix db init' ou indique a pasta certa com --data-dir.");
  // Both the file and its folder must be writable: a writable database inside a read-only folder
  // is still reported as read-only.
  if (local && (::access(database.c_str(), R_OK | W_OK) != 0 ||
                ::access(fs::path(database).parent_path().c_str(), W_OK) != 0))
    return KalvixError(ErrorKind::Setup, kDatabaseReadOnlyMessage, {database},
                       "Dê permissão de gravação ao arquivo e à sua pasta (ou copie a pasta de dados para um "
                       "disco gravável) e tente novamente.");
  return KalvixError(ErrorKind::Database, kDatabaseInUseMessage, {database}, engineText);
}

KalvixError serverOpenFailure(const ConnectionSettings& settings, const AttachError& error) {
  const ErrorLocation where{settings.database};
  switch (error.problem()) {
    case AttachProblem::Login: {
      std::string hint = "Confira o usuário \"" + settings.user + "\" (" + kUserVariable +
                         " ou User na seção [Database] do confDB.ini) e a senha (" + kPasswordVariable +
                         " ou Password na mesma seção)";
      // The ending depends on whether a password was given at all: an empty one is named as the
      // likely cause, otherwise the user is sent to the server's administrator.
      hint += settings.password.empty() ? ": nenhuma senha foi informada." : " com o administrador do servidor.";
      return KalvixError(ErrorKind::Setup, kLoginRefusedMessage, where, hint);
    }
    case AttachProblem::Unreachable:
      return KalvixError(ErrorKind::Setup, kServerUnreachableMessage, where,
                         "Verifique se o servidor está no ar e se o endereço e a porta em Path (seção "
                         "[Database] do confDB.ini) estão certos.");
    case AttachProblem::NotFound:
      return KalvixError(ErrorKind::Setup, kServerDatabaseMissingMessage, where,
                         "Confira o caminho em Path (seção [Database] do confDB.ini): é o caminho no "
                         "servidor. Um banco novo é criado com 'kalvix db init'.");
    // Leaves the switch for the general error below, which carries the engine's own words.
    case AttachProblem::Other:
      break;
  }
  return KalvixError(ErrorKind::Database, kServerOpenFailedMessage, where, error.message());
}

// Values are layered: the defaults of ConnectionSettings, then the ini keys, then the environment.
// Path is read before server() is asked, because the environment counts only for a server
// database.
ConnectionSettings connectionSettings(const DataFolder& folder) {
  const auto ini = IniFile::load(folder.file(DataFolder::kConfDb));
  ConnectionSettings settings;
  settings.database = ini.get("Database", "Path", folder.database().string());
  settings.user = ini.get("Database", "User", settings.user);
  settings.password = ini.get("Database", "Password", settings.password);
  if (settings.server()) {
    // A variable that is set but empty is ignored, so it can't blank out the user from the ini;
    // the password follows the same rule.
    if (const char* user = std::getenv(kUserVariable); user && *user) settings.user = user;
    if (const char* password = std::getenv(kPasswordVariable); password && *password)
      settings.password = password;
  }
  return settings;
}

// Initialisers run in the order the members are declared. The load pool reads folder_, not the
// parameter, which has already been moved from by then.
DataModule::DataModule(DataFolder folder, std::unique_ptr<Session> session, MessageSink& messages)
    : folder_(std::move(folder)),
      session_(std::move(session)),
      loadPool_(readLoadAttachments(folder_)),
      messages_(messages) {
  // The lender's callback keeps this raw pointer, so session_ must outlive lender_; the
  // declaration order in the class ensures that.
  Session* own = session_.get();
  lender_ = std::make_unique<DatabaseLender>([own] { return own->openAnother(); });
  listTables_ = session_->tableNames();
}

// The reference is good only as long as its source: once a borrow ends, the same thread gets the
// module's own session here, so don't keep the result across that point.
Session& DataModule::session() {
  if (Session* borrowed = lender_->sessionOfThisThread()) return *borrowed;
  return *session_;
}

Session& DataModule::readSession() {
  // Stops two first callers from opening two attachments. If opening throws, readSession_ stays
  // null and the next call tries again.
  std::lock_guard lock(readMutex_);
  if (!readSession_) readSession_ = session_->openAnother({.readOnly = true});
  return *readSession_;
}

// The final argument is the lender's alone flag: false here, true in borrowAlone.
DatabaseBorrow DataModule::borrow(std::string holder, std::stop_token stop) {
  return lender_->borrow(std::move(holder), std::move(stop), false);
}

DatabaseBorrow DataModule::borrowAlone(std::string holder, std::stop_token stop) {
  return lender_->borrow(std::move(holder), std::move(stop), true);
}

std::vector<DatabaseHolder> DataModule::holders() const { return lender_->holders(); }

std::unique_ptr<DataModule> DataModule::open(const DataFolder& folder, MessageSink& messages) {
  FirebirdClient& client = FirebirdClient::load(folder.clientLibrary(), folder.firebirdRoot());
  if (const auto warning = keepConfDbPrivate(folder)) messages.showMessage(*warning);
  const ConnectionSettings settings = connectionSettings(folder);
  std::unique_ptr<Session> session;
  // Only AttachError is translated; any other exception leaves open() unchanged.
  try {
    session = Session::open(client, settings);
  } catch (const AttachError& e) {
    if (settings.server()) throw serverOpenFailure(settings, e);
    throw openFailure(settings.database, e.message());
  }
  // The constructor is private, so std::make_unique can't be used here.
  std::unique_ptr<DataModule> module(new DataModule(folder, std::move(session), messages));
  // Before anything else touches the data: imports a kill or a power cut
  // left open are undone, indexes left off are rebuilt.
  try {
    recoverUnfinishedImports(*module);
  } catch (const KalvixError& e) {
    // The engine may attach a file it cannot write; the first write says so.
    const KalvixError why = openFailure(settings.database, e.message());
    // openFailure serves as a diagnosis here: only a read-only verdict replaces the error. With
    // any other verdict, including the one a server database always gets, the original exception
    // goes on.
    if (why.message() == kDatabaseReadOnlyMessage) throw why;
    throw;
  }
  prepareStagingReader(module->session());  // a folder made before the reader gets its procedures
  ensureInitialDirFile(folder);
  return module;
}

bool DataModule::ExecSQL(const std::string& sql, const std::string& tipo, QueryResult* rows) {
  return execSql(nullptr, sql, tipo, rows);
}

bool DataModule::ExecSQL(Transaction& transaction, const std::string& sql, const std::string& tipo,
                         QueryResult* rows) {
  return execSql(&transaction, sql, tipo, rows);
}

// Shared body of both ExecSQL overloads; a null transaction means the statement runs directly on
// the calling thread's session. An unknown tipo matches neither branch and still returns true, so
// true doesn't prove that something ran.
bool DataModule::execSql(Transaction* transaction, const std::string& sql, const std::string& tipo,
                         QueryResult* rows) {
  const std::string kind = toUpperAscii(tipo);
  Session& session = transaction ? transaction->session() : this->session();
  try {
    if (kind == "O") {
      QueryResult result = transaction ? session.query(*transaction, sql) : session.query(sql);
      // Filled only after the query succeeded; on failure the caller's rows keep their earlier
      // content.
      if (rows) *rows = std::move(result);
    } else if (kind == "E") {
      if (transaction)
        session.execute(*transaction, sql);
      else
        session.execute(sql);
    }
    return true;
  } catch (const KalvixError& e) {
    // A stop is not a failure of the statement: the job ends as stopped.
    if (isStop(e)) throw;
    // A statement may name the server's password (a user's own ALTER USER):
    // neither the file nor the message ever carries it.
    const ConnectionSettings& settings = session.settings();
    {
      // The inner scope gives the file lock back before the message is shown.
      std::lock_guard lock(fileMutex_);
      try {
        writeLinesWin1252(folder_.file(DataFolder::kSqlErro), {settings.hidePassword(sql)});
      } catch (const KalvixError&) {
        // The message below still tells the user what failed.
      }
    }
    messages_.showMessage(settings.hidePassword(" Erro ao executar sql = " + e.message()));
    return false;
  }
}

// The names are joined into the text because SQL can't bind identifiers as parameters, hence
// checkedIdentifier on both. max() over an empty table yields a single NULL, which becomes 0. The
// column must hold integers: text that std::stoll can't parse throws a standard exception, not a
// KalvixError.
std::int64_t DataModule::maxCode(const std::string& field, const std::string& table) {
  const auto value = session().scalar("select max(" + checkedIdentifier(field) + ") as maximo from " +
                                      checkedIdentifier(table));
  if (!value || value->empty()) return 0;
  return std::stoll(*value);
}

// The file holds one folder per line, and layout is the zero-based line index. A file that can't
// be read or is too short is deleted and the new folder is not saved; ensureInitialDirFile deals
// with the absent file at the next open().
void DataModule::saveInitialDir(int layout, const std::string& fileDir) {
  std::lock_guard lock(fileMutex_);
  const auto file = folder_.file(DataFolder::kInitialDir);
  const auto cut = fileDir.find_last_of('/');
  // "/data/efd/a.txt" gives "/data/efd", "/a.txt" gives "/" rather than an empty string, and
  // "a.txt" without a slash is kept whole.
  const std::string folderOfFile =
      cut == std::string::npos ? fileDir : (cut == 0 ? std::string("/") : fileDir.substr(0, cut));
  std::vector<std::string> lines;
  try {
    lines = readLinesWin1252(file);
    // The negative test must come first: cast to size_t, -1 would turn into a huge number.
    if (layout < 0 || static_cast<std::size_t>(layout) >= lines.size())
      throw KalvixError(ErrorKind::Input, kReadErrorMessage, {file.string()});
  } catch (const KalvixError&) {
    std::error_code ec;
    fs::remove(file, ec);
    messages_.showMessage(kReadErrorMessage);
    return;
  }
  lines[static_cast<std::size_t>(layout)] = folderOfFile;
  try {
    writeLinesWin1252(file, lines);
  } catch (const KalvixError& e) {
    // The file was read fine and stays as it was (written through a new
    // file): say why it could not be written, a full disk for instance.
    messages_.showMessage(e.what());
  }
}

std::string DataModule::loadInitialDir(int layout) {
  std::lock_guard lock(fileMutex_);
  const auto file = folder_.file(DataFolder::kInitialDir);
  const std::string fallback = defaultStartFolder().string();
  try {
    const auto lines = readLinesWin1252(file);
    if (layout < 0 || static_cast<std::size_t>(layout) >= lines.size())
      throw KalvixError(ErrorKind::Input, kReadErrorMessage, {file.string()});
    const std::string& dir = lines[static_cast<std::size_t>(layout)];
    std::error_code ec;
    // An empty line or a folder that no longer exists, such as an unplugged disk, quietly yields
    // the fallback and leaves the file alone; only an unreadable or short file is deleted.
    return !dir.empty() && fs::is_directory(dir, ec) ? dir : fallback;
  } catch (const KalvixError&) {
    std::error_code ec;
    fs::remove(file, ec);
    messages_.showMessage(kReadErrorMessage);
    return fallback;
  }
}

// Load, change and save happen under one lock, so two threads recording at once can't lose each
// other's entry.
void DataModule::ControleConsultas(const std::string& layout, const std::string& nome) {
  std::vector<std::string> names;
  {
    std::lock_guard lock(fileMutex_);
    const auto file = folder_.file(DataFolder::kTopConsultas);
    auto entries = loadRecentQueries(file);
    recordRecentQuery(entries, layout, nome, isoNow());
    saveRecentQueries(file, entries);
    names = recentNames(entries);
  }
  // Called after the lock is released, on the calling thread: a listener that calls back into a
  // method taking fileMutex_ would otherwise deadlock, as std::mutex is not recursive.
  if (recentListener_) recentListener_(names);
}

void DataModule::restoreRecentQueries(const std::vector<RecentQuery>& entries) {
  std::vector<std::string> names;
  {
    std::lock_guard lock(fileMutex_);
    const auto file = folder_.file(DataFolder::kTopConsultas);
    if (entries.empty()) {
      // An empty list is what a missing file reads as: leave none behind.
      std::error_code ec;
      fs::remove(file, ec);
    } else {
      saveRecentQueries(file, entries);
    }
    names = recentNames(entries);
  }
  if (recentListener_) recentListener_(names);
}

// Replaces the previous listener; passing an empty function turns the notices off, since both
// callers test it first.
void DataModule::setRecentQueriesListener(
    std::function<void(const std::vector<std::string>&)> listener) {
  recentListener_ = std::move(listener);
}

}  // namespace kalvix
