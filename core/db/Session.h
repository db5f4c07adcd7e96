#pragma once
// One attachment to the database. Everything that reaches the database goes
// through one: statements, queries, metadata and (through BulkLoader) bulk
// inserts. Texts in and out are UTF-8; the attachment itself speaks WIN1252.
//
// A session holds no transaction of its own: a statement either runs in the
// Transaction its caller hands it or in one of its own, committed at once.
// Each thread that works on the database for long (an import, an export)
// uses an attachment of its own (DataModule::borrow), so that one job's
// statements never wait behind another's on the same attachment.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/common/Error.h"
#include "core/db/Transaction.h"
#include "core/db/ValueText.h"

namespace Firebird {
class IAttachment;
class ITransaction;
class IStatement;
class IResultSet;
class IMessageMetadata;
class IUtil;
}  // namespace Firebird

namespace kalvix {

class FirebirdClient;
class Session;

// True when `database` names a database reached through a Firebird server
// ("host:/path/UPDATE.FDB", "host/3050:/path", "inet://host/path", "[::1]:/path"),
// false for a file the embedded engine opens ("/path/UPDATE.FDB", "DB/UPDATE.FDB").
bool isServerDatabase(const std::string& database);

struct ConnectionSettings {
  // A local file (embedded engine) or "host:/path/UPDATE.FDB" (a server).
  std::string database;
  std::string user = "SYSDBA";
  // Only a server checks it. Never shown: texts that may carry it pass
  // through hidePassword before they are shown or written.
  std::string password;

  bool server() const { return isServerDatabase(database); }
  // `text` with every occurrence of the password masked.
  std::string hidePassword(std::string text) const;
};

// Why an attachment could not be made, for a message that says what to check.
enum class AttachProblem {
  Other,
  Login,        // the server refused the user name or the password
  Unreachable,  // no server answered at the host and port named
  NotFound,     // the server has no database at that path
};

class AttachError : public KalvixError {
 public:
  AttachError(AttachProblem problem, KalvixError error)
      : KalvixError(std::move(error)), problem_(problem) {}
  AttachProblem problem() const { return problem_; }

 private:
  AttachProblem problem_;
};

// The engine refused a change because another transaction holds the row (a
// no-wait transaction meets this at once; a waiting one once the holder has
// committed a change of the same row).
class ConflictError : public KalvixError {
 public:
  using KalvixError::KalvixError;
};

enum class ColumnKind { Integer, Decimal, Float, Text, Date, Time, Timestamp, Boolean, Blob, Other };

// The kind of a column of the engine's type (SQL_*, nullable bit ignored)
// and scale (negative for decimals).
ColumnKind columnKind(unsigned sqlType, int scale);

struct ColumnInfo {
  std::string name;  // alias as the statement gives it
  ColumnKind kind = ColumnKind::Other;
  int scale = 0;            // decimals of a Decimal column
  unsigned length = 0;      // bytes of a text column
  bool numeric() const {
    return kind == ColumnKind::Integer || kind == ColumnKind::Decimal || kind == ColumnKind::Float;
  }
};

// A forward-only result of one SELECT. Opened without a transaction it holds
// a read transaction of its own, committed when the cursor is destroyed;
// opened in a caller's Transaction it must not outlive that transaction.
class Cursor {
 public:
  ~Cursor();
  Cursor(const Cursor&) = delete;
  Cursor& operator=(const Cursor&) = delete;

  const std::vector<ColumnInfo>& columns() const { return columns_; }
  bool next();
  bool isNull(std::size_t column) const;
  // The value as text: numbers with '.', dates dd/mm/yyyy, timestamps
  // dd/mm/yyyy hh:mm:ss; empty for NULL.
  std::string text(std::size_t column) const;
  std::optional<std::string> value(std::size_t column) const;
  // Numeric value (scaled decimals become doubles); 0 for NULL or text.
  double number(std::size_t column) const;
  std::int64_t integer(std::size_t column) const;  // unscaled value of integer kinds
  CalendarDate date(std::size_t column) const;

 private:
  friend class Session;
  Cursor(Session& session, Firebird::ITransaction* ownTransaction,
         Firebird::ITransaction* transaction, Firebird::IStatement* statement,
         Firebird::IResultSet* results, Firebird::IMessageMetadata* meta);
  struct Field {
    unsigned type, offset, nullOffset, length;
    int scale;
  };

  Session& session_;
  Firebird::ITransaction* ownTransaction_;  // committed on destruction
  Firebird::ITransaction* transaction_;     // the one the cursor reads in
  Firebird::IStatement* statement_;
  Firebird::IResultSet* results_;
  Firebird::IMessageMetadata* meta_;
  std::vector<ColumnInfo> columns_;
  std::vector<Field> fields_;
  std::vector<unsigned char> buffer_;
};

struct QueryResult {
  std::vector<ColumnInfo> columns;
  std::vector<std::vector<std::optional<std::string>>> rows;
};

struct SessionOptions {
  // A browsing attachment: every transaction on it is read-only, read
  // committed and never waits, so it neither blocks a writer nor waits for
  // one, and nothing run on it can change the data.
  bool readOnly = false;
};

class Session {
 public:
  // Attaches to an existing database. Throws AttachError (a KalvixError of
  // kind Database) with the engine's text and the database as location.
  static std::unique_ptr<Session> open(FirebirdClient& client, const ConnectionSettings& settings,
                                       SessionOptions options = {});
  // Another attachment to the same database, with the same settings (the
  // embedded file or the server path).
  std::unique_ptr<Session> openAnother(SessionOptions options = {}) const;
  // Creates a new, empty database file (WIN1252, dialect 3) and attaches.
  // On a server the file is the server's (and owned by the user attaching).
  // Throws AttachError.
  static std::unique_ptr<Session> create(FirebirdClient& client, const ConnectionSettings& settings,
                                         int pageSize, bool forcedWrites);
  // Deletes the database (file included) and ends this attachment; refused
  // by the engine while any other attachment is open. Throws KalvixError.
  void dropDatabase();
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Runs a statement that returns no rows in a transaction of its own,
  // committed at once.
  void execute(const std::string& sql);
  // Runs it inside `transaction` (which must belong to this session).
  void execute(Transaction& transaction, const std::string& sql);
  std::unique_ptr<Cursor> openCursor(const std::string& sql);
  std::unique_ptr<Cursor> openCursor(Transaction& transaction, const std::string& sql);
  // Any statement: a cursor for one that returns rows, nullptr after
  // executing one that does not.
  std::unique_ptr<Cursor> run(const std::string& sql);
  QueryResult query(const std::string& sql);
  QueryResult query(Transaction& transaction, const std::string& sql);
  // First column of the first row; nullopt for no row or NULL.
  std::optional<std::string> scalar(const std::string& sql);
  std::optional<std::string> scalar(Transaction& transaction, const std::string& sql);

  bool readOnly() const { return options_.readOnly; }

  // Tables and views of the user, sorted by name.
  std::vector<std::string> tableNames();
  // Column names of a table in the order the database lists them.
  std::vector<std::string> columnNames(const std::string& table);

  FirebirdClient& client() { return client_; }
  // The settings this session attached with: another attachment to the same
  // database (a reader on a thread of its own) opens with them.
  const ConnectionSettings& settings() const { return settings_; }
  Firebird::IAttachment* attachment() { return attachment_; }
  Firebird::IUtil* util();

  // Asks the engine to stop the statement this attachment is running (from
  // any thread). The statement ends with KalvixError(Stopped); a session
  // that runs nothing is left as it is.
  void interrupt();

  // The database file, as the settings named it (empty for a server path).
  const std::filesystem::path& databaseFile() const { return databaseFile_; }
  // Writes the file's pages that the system still caches to the disk, so a
  // power cut after this returns loses nothing committed. Throws
  // KalvixError(Io) when the disk refuses.
  void syncToDisk();

  // Turns a Firebird failure into a KalvixError with the engine's text
  // (a full disk says so and names the disk; a row held by another
  // transaction is a ConflictError).
  [[noreturn]] void rethrowDatabaseError(const std::string& context = {});
  // The same for an engine text already formatted.
  KalvixError databaseError(const std::string& engineText, ErrorLocation where = {},
                            std::string hint = {}) const;

 private:
  friend class Transaction;
  Session(FirebirdClient& client, Firebird::IAttachment* attachment, ConnectionSettings settings,
          SessionOptions options);
  Firebird::ITransaction* startRaw(const TransactionOptions& options);
  void requireOwn(const Transaction& transaction) const;
  std::unique_ptr<Cursor> openIn(Firebird::ITransaction* own, Firebird::ITransaction* transaction,
                                 const std::string& sql);

  FirebirdClient& client_;
  Firebird::IAttachment* attachment_;
  ConnectionSettings settings_;
  SessionOptions options_;
  std::filesystem::path databaseFile_;
};

// While it lives, a stop request interrupts the statement `session` runs
// (Session::interrupt), so a statement that works for minutes ends too; the
// job itself still checks its token where it reports progress.
class InterruptOnStop {
 public:
  InterruptOnStop(Session& session, std::stop_token stop);
  InterruptOnStop(const InterruptOnStop&) = delete;
  InterruptOnStop& operator=(const InterruptOnStop&) = delete;

 private:
  std::stop_callback<std::function<void()>> callback_;
};

}  // namespace kalvix
