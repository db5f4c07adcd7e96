#pragma once
// The program's data module: the data folder, the one database session and
// the small services every window and worker uses on it.

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "core/app/DatabaseBorrow.h"
#include "core/common/Error.h"
#include "core/db/LoadPool.h"
#include "core/db/Session.h"
#include "core/shell/DataFolder.h"

namespace kalvix {

class MessageSink;
struct RecentQuery;

inline constexpr const char* kDatabaseInUseMessage =
    "O Arquivo esta sendo usado por outro processo. Feche todos os aplicativos e tente novamente!";
inline constexpr const char* kDatabaseMissingMessage = "O banco de dados não foi encontrado.";
inline constexpr const char* kDatabaseReadOnlyMessage =
    "O banco de dados está somente para leitura: o programa não pode gravar nele.";

inline constexpr const char* kLoginRefusedMessage = "O servidor Firebird recusou o usuário ou a senha.";
inline constexpr const char* kServerUnreachableMessage = "Não foi possível conectar ao servidor Firebird.";
inline constexpr const char* kServerDatabaseMissingMessage = "O banco de dados não foi encontrado no servidor.";
inline constexpr const char* kServerOpenFailedMessage = "O servidor Firebird não abriu o banco de dados.";

// The server credentials may come from the environment instead of
// "confDB.ini"; they apply to server databases only (the embedded file
// keeps its user whatever the environment says).
inline constexpr const char* kUserVariable = "KALVIX_DB_USER";
inline constexpr const char* kPasswordVariable = "KALVIX_DB_PASSWORD";

// Why a database would not open: missing, read-only, or (anything else) in
// use by another process, with the engine's words as hint.
KalvixError openFailure(const std::string& database, const std::string& engineText);
// The same for an attachment refused by a server: the user or password
// (saying where each comes from), a server that does not answer, a path the
// server does not have, or the engine's words.
KalvixError serverOpenFailure(const ConnectionSettings& settings, const AttachError& error);

// Connection settings of a data folder: "confDB.ini", section Database
// (keys User, Password, Path). Path defaults to the folder's UPDATE.FDB;
// it may name a server database ("host:/path/UPDATE.FDB"), whose user and
// password KALVIX_DB_USER and KALVIX_DB_PASSWORD replace when set.
ConnectionSettings connectionSettings(const DataFolder& folder);

class DataModule {
 public:
  // Loads the client library of the folder and opens its database. Throws
  // KalvixError(Setup) with the client-library message, a missing or a
  // read-only database, or KalvixError(Database) with kDatabaseInUseMessage
  // (the engine's own text as hint); a server's refusal as serverOpenFailure
  // words it. A "confDB.ini" holding a password that others may read is
  // made the owner's only, and the user told. Then undoes imports a kill or
  // a lost server left open (see ImportJournal). Writes "InitialDir.conf"
  // when it is absent.
  static std::unique_ptr<DataModule> open(const DataFolder& folder, MessageSink& messages);

  const DataFolder& folder() const { return folder_; }
  const std::filesystem::path& dirSYS() const { return folder_.dirSYS(); }
  // The attachment of the calling thread: the one it borrowed (borrow,
  // borrowAlone) while the borrow lives, else the module's own.
  Session& session();
  // The browsing attachment, opened on first use: read-only, read
  // committed, never waiting, so reading a table never blocks an import
  // nor waits for one.
  Session& readSession();

  // Lends the calling thread an attachment of its own under `holder`, the
  // name a window shows ("Importação EFD", "Exportação"). `stop` (the
  // job's own token) passes to the borrow's stopToken(). Refused with
  // DatabaseBusyError while a job that runs alone holds the database.
  DatabaseBorrow borrow(std::string holder, std::stop_token stop = {});
  // The same for a job that must run alone ("Limpeza de dados"): refused
  // with DatabaseBusyError, naming them, while any other job holds the
  // database. Nested in a borrow of the same thread it is part of that job.
  DatabaseBorrow borrowAlone(std::string holder, std::stop_token stop = {});
  // Who holds the database now, in the order they borrowed it.
  std::vector<DatabaseHolder> holders() const;
  MessageSink& messages() { return messages_; }
  // The attachments the bulk loads of every job share ("confDB.ini",
  // section Carga, key Conexoes; the number of cores by default).
  LoadPool& loadPool() { return loadPool_; }

  // Runs one statement: tipo "O" (any case) opens it and leaves the rows in
  // `rows` when given, "E" executes it, anything else runs nothing. On a
  // failure saves the statement to "SQL-ERRO.TXT", shows
  // " Erro ao executar sql = <message>" and returns false. A stop of the
  // job (KalvixError(Stopped)) is thrown on, never reported as an error.
  bool ExecSQL(const std::string& sql, const std::string& tipo, QueryResult* rows = nullptr);
  // The same inside the caller's transaction (of this thread's session).
  bool ExecSQL(Transaction& transaction, const std::string& sql, const std::string& tipo,
               QueryResult* rows = nullptr);

  // Greatest value of a column, 0 for an empty table. Names come from the
  // program only; errors reach the caller.
  // routine: MaxCODIGO
  std::int64_t maxCode(const std::string& field, const std::string& table);

  // Remembers the folder of `fileDir` for import kind `layout` (0..6).
  // routine: SaveInitalDir
  void saveInitialDir(int layout, const std::string& fileDir);
  // The remembered folder, or the default start folder.
  // routine: LoadInitalDir
  std::string loadInitialDir(int layout);

  // Records that catalogue query `nome` of group `layout` has just run and
  // tells the listener the new list (newest first, at most 15 names). Two
  // empty strings only refresh the listener.
  void ControleConsultas(const std::string& layout, const std::string& nome);
  // Puts the recent-queries list back as `entries` and tells the listener
  // (a run the user stopped leaves the list as it was).
  void restoreRecentQueries(const std::vector<RecentQuery>& entries);
  void setRecentQueriesListener(std::function<void(const std::vector<std::string>&)> listener);

  // Tables and views of the user, as read when the session opened.
  const std::vector<std::string>& list_tables() const { return listTables_; }

 private:
  DataModule(DataFolder folder, std::unique_ptr<Session> session, MessageSink& messages);
  bool execSql(Transaction* transaction, const std::string& sql, const std::string& tipo, QueryResult* rows);

  DataFolder folder_;
  std::unique_ptr<Session> session_;
  std::mutex readMutex_;
  std::unique_ptr<Session> readSession_;
  std::unique_ptr<DatabaseLender> lender_;  // ends before the attachments above
  LoadPool loadPool_;
  MessageSink& messages_;
  std::vector<std::string> listTables_;
  std::mutex fileMutex_;
  std::function<void(const std::vector<std::string>&)> recentListener_;
};

}  // namespace kalvix
