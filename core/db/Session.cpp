/*
 * Turns SQL text into Firebird calls on one attachment and turns the rows and failures that come
 * back into the program's own types. Text is converted from UTF-8 to WIN1252 on the way in and
 * back on the way out. A statement without a caller's transaction gets one from startRaw, and both
 * openCursor forms meet in openIn, whose Cursor decodes each fetched row from a single buffer.
 * Engine failures after attaching pass through rethrowDatabaseError, while failures to attach
 * become an AttachError. A Cursor keeps a reference to its Session, so the session must outlive
 * it.
 */
#include "core/db/Session.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <cerrno>
#include <stdexcept>
#include <fcntl.h>
#include <unistd.h>

#include "core/common/Encoding.h"
#include "core/common/DiskSpace.h"
#include "core/common/Error.h"
#include "core/common/Stop.h"
#include "core/db/FbGuard.h"
#include "core/db/FirebirdClient.h"
#include "core/db/SqlText.h"
#include "core/db/ValueText.h"

namespace kalvix {
using namespace Firebird;

namespace {

// Builds the byte list startTransaction expects: the version byte comes first, then access mode,
// isolation and lock handling. Read committed takes two bytes, because rec_version is what lets a
// reader take the last committed version of a row while another transaction has a newer one
// pending.
std::vector<unsigned char> transactionParameters(const TransactionOptions& options) {
  std::vector<unsigned char> tpb = {isc_tpb_version3,
                                    static_cast<unsigned char>(options.readOnly ? isc_tpb_read : isc_tpb_write)};
  if (options.isolation == Isolation::Snapshot) {
    tpb.push_back(isc_tpb_concurrency);
  } else {
    tpb.push_back(isc_tpb_read_committed);
    tpb.push_back(isc_tpb_rec_version);
  }
  tpb.push_back(static_cast<unsigned char>(options.wait ? isc_tpb_wait : isc_tpb_nowait));
  if (options.noAutoUndo) tpb.push_back(isc_tpb_no_auto_undo);
  return tpb;
}

// The transaction a statement run without one gets: a read-only session
// reads without ever waiting.
TransactionOptions ownTransaction(bool readOnlyStatement, bool readOnlySession) {
  // A read-only session overrides what the statement asks for. For example, execute on such a
  // session gets readOnly true and wait false, while a cursor on a writable session gets readOnly
  // true and wait true.
  TransactionOptions options;
  options.readOnly = readOnlyStatement || readOnlySession;
  options.wait = !readOnlySession;
  return options;
}

// The caller owns the returned builder and must hold it in a Ref. Session::create adds its own
// entries to the same builder, so what is set here applies both to attaching and to creating.
IXpbBuilder* connectionParameters(IMaster* master, ThrowStatusWrapper* status,
                                  const ConnectionSettings& settings) {
  IXpbBuilder* dpb = master->getUtilInterface()->getXpbBuilder(status, IXpbBuilder::DPB, nullptr, 0);
  dpb->insertString(status, isc_dpb_user_name, settings.user.c_str());
  if (!settings.password.empty()) dpb->insertString(status, isc_dpb_password, settings.password.c_str());
  dpb->insertString(status, isc_dpb_lc_ctype, "WIN1252");
  // A server that does not answer is reported in seconds, not after the
  // engine's three minutes.
  if (settings.server()) dpb->insertInt(status, isc_dpb_connect_timeout, 15);
  return dpb;
}

// Only `text` is folded to lower case, so `prefix` must already be lower case or it can never
// match.
bool startsWithNoCase(const std::string& text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  return true;
}

}  // namespace

// ---------------------------------------------------------------- Session

bool isServerDatabase(const std::string& database) {
  for (const std::string_view protocol : {"inet://", "inet4://", "inet6://", "wnet://", "xnet://"})
    if (startsWithNoCase(database, protocol)) return true;
  // A leading double backslash is a network share path, and a leading bracket opens an IPv6 host
  // such as "[::1]:/path", whose first colon lies inside the address.
  if (database.rfind("\\\\", 0) == 0 || database.rfind("[", 0) == 0) return true;
  const auto colon = database.find(':');
  // No colon, or a drive letter ("C:\\..."): a local file.
  if (colon == std::string::npos || colon <= 1) return false;
  // The colon is at position 2 or later here, so the host part is not empty and front() is valid.
  // "host/3050:/path" has one slash before the colon and counts as a server; "data/old/a:b.fdb"
  // has two and counts as a local file.
  const std::string_view host(database.data(), colon);
  // A local path that happens to hold a colon ("/data/a:b/UPDATE.FDB").
  if (host.front() == '/' || host.front() == '.' || host.front() == '\\') return false;
  // "host" or "host/port".
  return std::count(host.begin(), host.end(), '/') <= 1;
}

std::string ConnectionSettings::hidePassword(std::string text) const {
  if (password.empty()) return text;
  // The search resumes after the four mask characters, not at their start. With the password "*",
  // "a*b" becomes "a****b" and the loop ends; resuming inside the mask would match it again
  // without end.
  for (std::size_t at = text.find(password); at != std::string::npos; at = text.find(password, at + 4))
    text.replace(at, password.size(), "****");
  return text;
}

namespace {
// The file the embedded engine opens; empty for a server database.
std::filesystem::path localFile(const std::string& database) {
  if (isServerDatabase(database)) return {};
  // The path is made absolute once, when the session is built, so a later change of working
  // directory does not alter which file syncToDisk opens.
  return std::filesystem::absolute(database);
}

// Walks the engine's status vector, a list of tagged entries closed by isc_arg_end. An entry takes
// two slots, a tag and a value, except isc_arg_cstring, which takes three (tag, length, pointer);
// a wrong step would read values as tags.
bool statusHas(IStatus* status, intptr_t code) {
  for (const intptr_t* v = status->getErrors(); v && v[0] != isc_arg_end;
       v += (v[0] == isc_arg_cstring) ? 3 : 2)
    if (v[0] == isc_arg_gds && v[1] == code) return true;
  return false;
}

// "No such file": the engine's own errno, or (through a server) the text the
// server put in its place.
bool missingFile(IStatus* status) {
  for (const intptr_t* v = status->getErrors(); v && v[0] != isc_arg_end;
       v += (v[0] == isc_arg_cstring) ? 3 : 2) {
    if (v[0] == isc_arg_unix && v[1] == ENOENT) return true;
    if (v[0] == isc_arg_interpreted) {
      const std::string_view text(reinterpret_cast<const char*>(v[1]));
      // The comparison with strerror covers a system whose messages are not in English, where the
      // fixed phrase would not be found.
      if (text.find("No such file") != std::string_view::npos || text == std::strerror(ENOENT)) return true;
    }
  }
  return false;
}

// The tests run from specific to general. isc_io_error alone covers many file failures, so it
// means NotFound only when the vector also says the file is missing; a file that exists but cannot
// be opened ends as Other.
AttachProblem attachProblem(IStatus* status) {
  if (statusHas(status, isc_login) || statusHas(status, isc_login_error)) return AttachProblem::Login;
  if (statusHas(status, isc_network_error) || statusHas(status, isc_net_connect_err) ||
      statusHas(status, isc_net_connect_listen_err))
    return AttachProblem::Unreachable;
  if (statusHas(status, isc_io_error) && missingFile(status)) return AttachProblem::NotFound;
  return AttachProblem::Other;
}

AttachError attachError(FirebirdClient& client, const FbException& e, const ConnectionSettings& settings) {
  // The password is masked before the text enters the exception, so whoever shows or logs the
  // error needs no masking of its own.
  const std::string text = settings.hidePassword(client.formatStatus(e.getStatus()));
  return AttachError(attachProblem(e.getStatus()), KalvixError(ErrorKind::Database, text, {settings.database}));
}

// Two threads attaching at the same instant can stall the embedded engine
// for about a second: attachments are made in turn.
std::mutex attachMutex;
}  // namespace

// databaseFile_ is computed from the member settings_, since the parameter has been moved from by
// then. This relies on settings_ being declared before databaseFile_ in the class.
Session::Session(FirebirdClient& client, IAttachment* attachment, ConnectionSettings settings,
                 SessionOptions options)
    : client_(client),
      attachment_(attachment),
      settings_(std::move(settings)),
      options_(options),
      databaseFile_(localFile(settings_.database)) {}

// The options are not inherited: calling this on a read-only session without arguments gives a
// writable one.
std::unique_ptr<Session> Session::openAnother(SessionOptions options) const {
  return open(client_, settings_, options);
}

namespace {
// The engine's words for an attachment whose server went away (network
// errors, a server shut down under it).
bool mentionsLostConnection(const std::string& text) {
  // These are matched against the engine's formatted English text, so a message worded differently
  // is treated as an ordinary database error.
  for (const char* words : {"Error writing data to the connection", "Error reading data from the connection",
                            "connection shutdown", "Connection lost to database", "Unable to complete network request"})
    if (text.find(words) != std::string::npos) return true;
  return false;
}
}  // namespace

// The cases are tried in order: lost server, full disk, everything else. `where` is used if it
// names a file, otherwise the first two cases supply their own location. They also supply their
// own advice, so `hint` reaches the user only in the last case.
KalvixError Session::databaseError(const std::string& engineText, ErrorLocation where,
                                   std::string hint) const {
  if (settings_.server() && mentionsLostConnection(engineText))
    return KalvixError(ErrorKind::Database,
                       "A conexão com o servidor do banco de dados foi perdida (" + engineText + ")",
                       where.file.empty() ? ErrorLocation{settings_.database} : std::move(where),
                       "Verifique se o servidor está no ar e repita a operação.");
  if (mentionsDiskFull(engineText)) {
    const auto full = diskFullError(databaseFile_.empty() ? std::filesystem::current_path() : databaseFile_,
                                    "no banco de dados");
    return KalvixError(ErrorKind::Io, full.message(), where.file.empty() ? full.where() : where,
                       full.hint());
  }
  return KalvixError(ErrorKind::Database, engineText, std::move(where), std::move(hint));
}

void Session::syncToDisk() {
  if (databaseFile_.empty()) return;
  // fsync works on the file, not on the descriptor that wrote to it, so a separate read-only
  // descriptor is enough to flush pages written by the engine.
  const int fd = ::open(databaseFile_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;  // a database we cannot open ourselves is the engine's to keep
  const int rc = ::fsync(fd);
  // errno is saved before close, which may overwrite it.
  const int err = errno;
  ::close(fd);
  if (rc != 0) {
    if (err == ENOSPC || err == EDQUOT) throw diskFullError(databaseFile_, "no banco de dados");
    throw KalvixError(ErrorKind::Io, std::string("Não foi possível gravar o banco de dados no disco: ") +
                                         std::strerror(err),
                      {databaseFile_.string()}, "Verifique o disco e repita a operação.");
  }
}

// A successful detach also gives up the interface; after a failed one the reference is still held
// and has to be released here. The failure is swallowed because a destructor must not throw.
Session::~Session() {
  if (!attachment_) return;  // dropped
  fb::Status status(client_.master());
  try {
    attachment_->detach(&status);
  } catch (const FbException&) {
    attachment_->release();
  }
}

void Session::dropDatabase() {
  fb::Status status(client_.master());
  try {
    attachment_->dropDatabase(&status);
    // Cleared only after the drop succeeded, so the destructor and interrupt skip an attachment
    // that no longer exists. When the engine refuses, the pointer stays and the session can go on
    // being used.
    attachment_ = nullptr;
  } catch (const FbException&) {
    rethrowDatabaseError();
  }
}

IUtil* Session::util() { return client_.master()->getUtilInterface(); }

void Session::interrupt() {
  if (!attachment_) return;  // dropped
  fb::Status status(client_.master());
  try {
    attachment_->cancelOperation(&status, fb_cancel_raise);
  } catch (const FbException&) {
    // Nothing running (or already stopping): there is nothing to stop.
  }
}

// The callback runs on the thread that requests the stop, or right here in the constructor if the
// stop was already requested. It holds the session by reference, so the session must outlive this
// object; destroying the object waits for a callback running on another thread.
InterruptOnStop::InterruptOnStop(Session& session, std::stop_token stop)
    : callback_(std::move(stop), [&session] { session.interrupt(); }) {}

// Must be called from inside a catch block: the bare throw below picks up the exception being
// handled, and with none active it would terminate the program. An exception that is not an
// FbException passes through unchanged.
void Session::rethrowDatabaseError(const std::string& context) {
  try {
    throw;
  } catch (const FbException& e) {
    // Cancellation is tested first so that an interrupted statement is reported as stopped and not
    // as a database failure. Conflicts come next, so callers can catch ConflictError apart from
    // other errors and, for instance, retry.
    if (fb::wasCancelled(e.getStatus())) throw stoppedError();
    std::string text = client_.formatStatus(e.getStatus());
    if (!context.empty()) text = context + "\n" + text;
    if (statusHas(e.getStatus(), isc_lock_conflict) || statusHas(e.getStatus(), isc_update_conflict) ||
        statusHas(e.getStatus(), isc_deadlock))
      throw ConflictError(ErrorKind::Database, text);
    throw databaseError(text);
  }
}

std::unique_ptr<Session> Session::open(FirebirdClient& client, const ConnectionSettings& settings,
                                       SessionOptions options) {
  IMaster* master = client.master();
  fb::Status status(master);
  try {
    fb::Ref<IProvider> provider(master->getDispatcher());
    fb::Ref<IXpbBuilder> dpb(connectionParameters(master, &status, settings));
    const std::string path = utf8ToWin1252(settings.database);
    // Taken only once the parameters and path are ready, so other threads wait just for the attach
    // itself. It is released on return or when the attach throws.
    std::lock_guard lock(attachMutex);
    IAttachment* attachment = provider->attachDatabase(&status, path.c_str(),
                                                       dpb->getBufferLength(&status),
                                                       dpb->getBuffer(&status));
    return std::unique_ptr<Session>(new Session(client, attachment, settings, options));
  } catch (const FbException& e) {
    throw attachError(client, e, settings);
  }
}

// Differs from open in the entries that shape a new file: page size, default character set, SQL
// dialect and whether the engine forces its writes to disk. The resulting session is always
// writable.
std::unique_ptr<Session> Session::create(FirebirdClient& client, const ConnectionSettings& settings,
                                         int pageSize, bool forcedWrites) {
  IMaster* master = client.master();
  fb::Status status(master);
  try {
    fb::Ref<IProvider> provider(master->getDispatcher());
    fb::Ref<IXpbBuilder> dpb(connectionParameters(master, &status, settings));
    dpb->insertInt(&status, isc_dpb_page_size, pageSize);
    dpb->insertString(&status, isc_dpb_set_db_charset, "WIN1252");
    dpb->insertInt(&status, isc_dpb_sql_dialect, 3);
    dpb->insertInt(&status, isc_dpb_force_write, forcedWrites ? 1 : 0);
    const std::string path = utf8ToWin1252(settings.database);
    IAttachment* attachment = provider->createDatabase(&status, path.c_str(),
                                                       dpb->getBufferLength(&status),
                                                       dpb->getBuffer(&status));
    return std::unique_ptr<Session>(new Session(client, attachment, settings, SessionOptions{}));
  } catch (const FbException& e) {
    const std::string text = client.formatStatus(e.getStatus());
    // Only a local database can be blamed on a disk of this machine. With a server the full disk
    // is elsewhere, so the engine's text goes out as an AttachError.
    if (mentionsDiskFull(text) && !settings.server()) throw diskFullError(settings.database, "o banco de dados novo");
    throw attachError(client, e, settings);
  }
}

// Returns a bare handle that the caller must end or release. The cursor path passes it to a
// Cursor, and run holds it in a Ref.
ITransaction* Session::startRaw(const TransactionOptions& options) {
  fb::Status status(client_.master());
  const auto tpb = transactionParameters(options);
  try {
    return attachment_->startTransaction(&status, static_cast<unsigned>(tpb.size()), tpb.data());
  } catch (const FbException&) {
    rethrowDatabaseError();
  }
}

// The two failures differ in kind: another session's transaction is a programming mistake and
// gives a logic_error, while an ended one gives a KalvixError with advice. Sessions are compared
// by address, so a second session on the same database is refused too.
void Session::requireOwn(const Transaction& transaction) const {
  if (&transaction.session() != this)
    throw std::logic_error("a transaction of another attachment was handed to this session");
  if (!transaction.active())
    throw KalvixError(ErrorKind::Database, "A transação já foi encerrada.", {},
                      "Inicie uma transação nova para este comando.");
}

void Session::execute(const std::string& sql) {
  Transaction transaction(*this, ownTransaction(false, options_.readOnly));
  execute(transaction, sql);
  // Reached only when the statement succeeded; a failure leaves by exception before anything is
  // committed.
  transaction.commit();
}

void Session::execute(Transaction& transaction, const std::string& sql) {
  requireOwn(transaction);
  const std::string text = utf8ToWin1252(sql);
  fb::Status status(client_.master());
  try {
    // The null arguments mean no input parameters and no output row, so every value must already
    // be written into the SQL text.
    attachment_->execute(&status, transaction.raw(), 0, text.c_str(), fb::kDialect, nullptr, nullptr,
                         nullptr, nullptr);
  } catch (const FbException&) {
    rethrowDatabaseError();
  }
}

std::unique_ptr<Cursor> Session::openCursor(const std::string& sql) {
  // The same handle is passed twice below: once as the transaction to read in, once as the one the
  // cursor has to end.
  ITransaction* own = startRaw(ownTransaction(true, options_.readOnly));
  return openIn(own, own, sql);
}

std::unique_ptr<Cursor> Session::openCursor(Transaction& transaction, const std::string& sql) {
  requireOwn(transaction);
  // A null owner tells the cursor to leave the caller's transaction open when it is destroyed.
  return openIn(nullptr, transaction.raw(), sql);
}

// Opens the cursor in `transaction`; `own`, when given, is that same
// transaction and passes to the cursor (ended here when opening fails).
std::unique_ptr<Cursor> Session::openIn(ITransaction* own, ITransaction* transaction, const std::string& sql) {
  const std::string text = utf8ToWin1252(sql);
  fb::Status status(client_.master());
  fb::Ref<IStatement> statement;
  fb::Ref<IMessageMetadata> meta;
  try {
    statement.reset(attachment_->prepare(&status, transaction, 0, text.c_str(), fb::kDialect,
                                         IStatement::PREPARE_PREFETCH_METADATA));
    // The same metadata goes to the engine when the cursor is opened and to Cursor, so the offsets
    // Cursor reads with match the layout in which rows are delivered.
    meta.reset(statement->getOutputMetadata(&status));
    IResultSet* results = statement->openCursor(&status, transaction, nullptr, nullptr, meta.get(), 0);
    // Until this point the Refs free the statement and metadata on failure; release() hands both
    // over to the Cursor, whose destructor releases them.
    return std::unique_ptr<Cursor>(
        new Cursor(*this, own, transaction, statement.release(), results, meta.release()));
  } catch (const FbException&) {
    // A transaction started for this cursor has no other owner, so it is ended before the error
    // leaves. The inner catch is finished by the time rethrowDatabaseError runs, so that call
    // still sees the original failure and not one from the rollback.
    if (own) {
      try {
        own->rollback(&status);
      } catch (const FbException&) {
        own->release();
      }
    }
    rethrowDatabaseError();
  }
}

// Finds out what the statement is by preparing it without running it, then hands the original text
// to openCursor or execute, which prepares it again. A syntax error is therefore raised before
// anything has run.
std::unique_ptr<Cursor> Session::run(const std::string& sql) {
  const std::string text = utf8ToWin1252(sql);
  unsigned type = 0;
  {
    fb::Status status(client_.master());
    try {
      fb::Ref<ITransaction> probe(startRaw(ownTransaction(true, options_.readOnly)));
      fb::Ref<IStatement> statement(attachment_->prepare(&status, probe.get(), 0, text.c_str(),
                                                         fb::kDialect, 0));
      type = statement->getType(&status);
      // A successful free or commit already disposes of the interface, so release() follows to
      // keep the Ref from dropping it a second time. The probe is fully ended before the real
      // statement starts.
      statement->free(&status);
      statement.release();
      probe->commit(&status);
      probe.release();
    } catch (const FbException&) {
      rethrowDatabaseError();
    }
  }
  if (type == isc_info_sql_stmt_select || type == isc_info_sql_stmt_select_for_upd)
    return openCursor(sql);
  execute(sql);
  return nullptr;
}

namespace {

// Copies the whole result into memory, with nullopt for NULL; a large result is better read row by
// row through a Cursor.
QueryResult readAll(Cursor& cursor) {
  QueryResult result;
  result.columns = cursor.columns();
  while (cursor.next()) {
    auto& row = result.rows.emplace_back();
    row.reserve(result.columns.size());
    for (std::size_t i = 0; i < result.columns.size(); ++i) row.push_back(cursor.value(i));
  }
  return result;
}

std::optional<std::string> firstValue(Cursor& cursor) {
  // next() has to come first, since the buffer holds no row before the first fetch. A missing row
  // and a NULL value give the same nullopt.
  if (!cursor.next() || cursor.columns().empty()) return std::nullopt;
  return cursor.value(0);
}

}  // namespace

// The temporary cursor lives until the end of the full expression, so it is open throughout
// readAll and its own transaction ends just before the result is returned.
QueryResult Session::query(const std::string& sql) { return readAll(*openCursor(sql)); }

QueryResult Session::query(Transaction& transaction, const std::string& sql) {
  return readAll(*openCursor(transaction, sql));
}

std::optional<std::string> Session::scalar(const std::string& sql) { return firstValue(*openCursor(sql)); }

std::optional<std::string> Session::scalar(Transaction& transaction, const std::string& sql) {
  return firstValue(*openCursor(transaction, sql));
}

std::vector<std::string> Session::tableNames() {
  std::vector<std::string> names;
  // The catalogue stores names padded with blanks, hence the trim. A NULL system flag is counted
  // as 0, a user's relation.
  auto cursor = openCursor(
      "select trim(rdb$relation_name) from rdb$relations "
      "where coalesce(rdb$system_flag, 0) = 0 order by rdb$relation_name");
  while (cursor->next()) names.push_back(cursor->text(0));
  return names;
}

std::vector<std::string> Session::columnNames(const std::string& table) {
  std::vector<std::string> names;
  // The name is upper-cased because unquoted identifiers are stored that way: "clientes" finds
  // CLIENTES, but a table created with a quoted mixed-case name is not found. An unknown table
  // gives an empty list, not an error.
  auto cursor = openCursor(
      "select trim(rdb$field_name) from rdb$relation_fields where rdb$relation_name = " +
      quoteLiteral(toUpperAscii(table)) + " order by rdb$field_position");
  while (cursor->next()) names.push_back(cursor->text(0));
  return names;
}

// ----------------------------------------------------------------- Cursor

ColumnKind columnKind(unsigned sqlType, int scale) {
  // The lowest bit of an engine type only says that the column may be NULL, so it is cleared
  // before comparing. An integer type with scale -2 is a Decimal; with scale 0 it is an Integer.
  switch (sqlType & ~1u) {
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64:
      return scale < 0 ? ColumnKind::Decimal : ColumnKind::Integer;
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
      return ColumnKind::Float;
    case SQL_TEXT:
    case SQL_VARYING:
      return ColumnKind::Text;
    case SQL_TYPE_DATE:
      return ColumnKind::Date;
    case SQL_TYPE_TIME:
      return ColumnKind::Time;
    case SQL_TIMESTAMP:
      return ColumnKind::Timestamp;
    case SQL_BOOLEAN:
      return ColumnKind::Boolean;
    case SQL_BLOB:
      return ColumnKind::Blob;
    default:
      return ColumnKind::Other;
  }
}

// Takes over the statement, results and metadata, plus the transaction if `ownTransaction` is
// given. The column layout is read once here, so fetching and decoding need only the stored
// offsets.
Cursor::Cursor(Session& session, ITransaction* ownTransaction, ITransaction* transaction,
               IStatement* statement, IResultSet* results, IMessageMetadata* meta)
    : session_(session),
      ownTransaction_(ownTransaction),
      transaction_(transaction),
      statement_(statement),
      results_(results),
      meta_(meta) {
  fb::Status status(session_.client().master());
  const unsigned count = meta_->getCount(&status);
  buffer_.resize(meta_->getMessageLength(&status));
  for (unsigned i = 0; i < count; ++i) {
    Field f{meta_->getType(&status, i) & ~1u, meta_->getOffset(&status, i),
            meta_->getNullOffset(&status, i), meta_->getLength(&status, i),
            meta_->getScale(&status, i)};
    ColumnInfo info;
    info.name = win1252ToUtf8(meta_->getAlias(&status, i));
    // The engine gives decimals as a negative scale, and ColumnInfo shows them as a positive
    // count: -2 becomes 2. Field keeps the engine's sign, which number() and text() depend on.
    info.scale = -f.scale;
    info.length = f.length;
    info.kind = columnKind(f.type, f.scale);
    columns_.push_back(std::move(info));
    fields_.push_back(f);
  }
}

// The order matters: the result set is closed and the statement released before the transaction
// they worked in is committed. As in ~Session, a failed close or commit falls back to release and
// nothing is thrown.
Cursor::~Cursor() {
  fb::Status status(session_.client().master());
  try {
    results_->close(&status);
  } catch (const FbException&) {
    results_->release();
  }
  meta_->release();
  statement_->release();
  if (ownTransaction_) {
    try {
      ownTransaction_->commit(&status);
    } catch (const FbException&) {
      ownTransaction_->release();
    }
  }
}

bool Cursor::next() {
  fb::Status status(session_.client().master());
  try {
    // Each fetch overwrites the same buffer, so values of the previous row must be read before
    // this call. Any result other than RESULT_OK, such as the end of the rows, gives false.
    return results_->fetchNext(&status, buffer_.data()) == IStatus::RESULT_OK;
  } catch (const FbException&) {
    session_.rethrowDatabaseError();
  }
}

bool Cursor::isNull(std::size_t column) const {
  // at() checks the index and throws out_of_range. The typed readers call isNull first, which is
  // why they can then use fields_[column] unchecked.
  const auto& f = fields_.at(column);
  return *reinterpret_cast<const short*>(buffer_.data() + f.nullOffset) != 0;
}

// Integer kinds come back as stored, without applying the scale: 12.34 in a column with two
// decimals gives 1234. Other kinds go through number() and lose their fraction, so 2.9 gives 2.
std::int64_t Cursor::integer(std::size_t column) const {
  if (isNull(column)) return 0;
  const auto& f = fields_[column];
  const unsigned char* p = buffer_.data() + f.offset;
  switch (f.type) {
    case SQL_SHORT: {
      std::int16_t v;
      // Values are copied out with memcpy because the buffer is plain bytes and gives no typed
      // object to read through a cast pointer.
      std::memcpy(&v, p, sizeof v);
      return v;
    }
    case SQL_LONG: {
      std::int32_t v;
      std::memcpy(&v, p, sizeof v);
      return v;
    }
    case SQL_INT64: {
      std::int64_t v;
      std::memcpy(&v, p, sizeof v);
      return v;
    }
    case SQL_BOOLEAN:
      return *p ? 1 : 0;
    default:
      return static_cast<std::int64_t>(number(column));
  }
}

double Cursor::number(std::size_t column) const {
  if (isNull(column)) return 0;
  const auto& f = fields_[column];
  const unsigned char* p = buffer_.data() + f.offset;
  switch (f.type) {
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64:
      // integer() handles these three types itself, so the two methods cannot call each other
      // endlessly. A stored 1234 with scale -2 becomes 1234 * 10^-2, about 12.34 as a double;
      // text() gives the exact decimals.
      return static_cast<double>(integer(column)) * std::pow(10.0, f.scale);
    case SQL_FLOAT: {
      float v;
      std::memcpy(&v, p, sizeof v);
      return v;
    }
    case SQL_DOUBLE:
    case SQL_D_FLOAT: {
      double v;
      std::memcpy(&v, p, sizeof v);
      return v;
    }
    default: {
      const std::string t = text(column);
      double v = 0;
      // Parsing stops at the first character that does not fit, so "12abc" gives 12, and text that
      // does not begin with a number leaves v at 0.
      std::from_chars(t.data(), t.data() + t.size(), v);
      return v;
    }
  }
}

// Parts the column does not have stay 0: a date column has no time and a time column has no date.
// NULL returns a default CalendarDate, and fractions of a second are decoded but dropped.
CalendarDate Cursor::date(std::size_t column) const {
  CalendarDate d;
  if (isNull(column)) return d;
  const auto& f = fields_[column];
  const unsigned char* p = buffer_.data() + f.offset;
  IUtil* util = session_.util();
  unsigned y = 0, m = 0, day = 0, h = 0, mi = 0, s = 0, frac = 0;
  if (f.type == SQL_TYPE_DATE) {
    ISC_DATE v;
    std::memcpy(&v, p, sizeof v);
    util->decodeDate(v, &y, &m, &day);
  } else if (f.type == SQL_TIMESTAMP) {
    ISC_TIMESTAMP v;
    std::memcpy(&v, p, sizeof v);
    util->decodeDate(v.timestamp_date, &y, &m, &day);
    util->decodeTime(v.timestamp_time, &h, &mi, &s, &frac);
  } else if (f.type == SQL_TYPE_TIME) {
    ISC_TIME v;
    std::memcpy(&v, p, sizeof v);
    util->decodeTime(v, &h, &mi, &s, &frac);
  }
  d.year = static_cast<int>(y);
  d.month = static_cast<int>(m);
  d.day = static_cast<int>(day);
  d.hours = static_cast<int>(h);
  d.minutes = static_cast<int>(mi);
  d.seconds = static_cast<int>(s);
  return d;
}

// Keeps NULL apart from an empty string, which text() alone cannot do.
std::optional<std::string> Cursor::value(std::size_t column) const {
  if (isNull(column)) return std::nullopt;
  return text(column);
}

std::string Cursor::text(std::size_t column) const {
  if (isNull(column)) return {};
  const auto& f = fields_[column];
  const unsigned char* p = buffer_.data() + f.offset;
  switch (f.type) {
    case SQL_VARYING: {
      // A VARYING value starts with a two-byte length and its characters follow; bytes past that
      // length are not part of the value.
      std::uint16_t len;
      std::memcpy(&len, p, sizeof len);
      return win1252ToUtf8(std::string_view(reinterpret_cast<const char*>(p + 2), len));
    }
    case SQL_TEXT: {
      // CHAR values arrive padded with blanks to the full column length, so "AB" in a five-byte
      // column is stored as "AB   ". Trailing blanks are cut here, even ones that were entered;
      // VARYING keeps its own.
      std::string_view raw(reinterpret_cast<const char*>(p), f.length);
      while (!raw.empty() && raw.back() == ' ') raw.remove_suffix(1);
      return win1252ToUtf8(raw);
    }
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64:
      return formatScaled(integer(column), f.scale);
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_D_FLOAT: {
      char b[64];
      // Without a precision, to_chars writes the shortest text that reads back as the same double,
      // always with '.', whatever the locale.
      auto r = std::to_chars(b, b + sizeof b, number(column));
      return std::string(b, r.ptr);
    }
    case SQL_BOOLEAN:
      return *p ? "true" : "false";
    case SQL_TYPE_DATE: {
      return formatDate(date(column));
    }
    case SQL_TYPE_TIME: {
      return formatTime(date(column));
    }
    case SQL_TIMESTAMP: {
      return formatTimestamp(date(column));
    }
    case SQL_BLOB: {
      fb::Status status(session_.client().master());
      ISC_QUAD id;
      // The row holds only the blob's id; the content is fetched separately, in the transaction
      // the cursor reads in, which must therefore still be active.
      std::memcpy(&id, p, sizeof id);
      std::string out;
      try {
        fb::Ref<IBlob> blob(session_.attachment()->openBlob(&status, transaction_, &id, 0, nullptr));
        char chunk[16384];
        for (;;) {
          unsigned got = 0;
          // A segment longer than the chunk arrives in several pieces, so only RESULT_NO_DATA ends
          // the loop and each piece is appended by its reported length.
          const int rc = blob->getSegment(&status, sizeof chunk, chunk, &got);
          if (rc == IStatus::RESULT_NO_DATA) break;
          out.append(chunk, got);
        }
        blob->close(&status);
        blob.release();
      } catch (const FbException&) {
        session_.rethrowDatabaseError();
      }
      return win1252ToUtf8(out);
    }
    default:
      // A type not handled above reads as empty text; value() still tells it from NULL, because it
      // checks isNull first.
      return {};
  }
}

}  // namespace kalvix
