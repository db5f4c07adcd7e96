/*
 * Derives from a table's columns an external (UDR) procedure that returns rows of the same layout
 * from a staging file, and keeps it declared in the database. stagingShape() builds the
 * declaration and a signature of it; the signature is stored as the procedure's entry point, where
 * stagingProcedureCurrent() later compares it. prepareStagingReader() declares the procedures of a
 * local database in one pass, and declareStagingProcedure() replaces a single one. The last two
 * functions tell whether the reader may open a given file and whether an engine error means its
 * module is missing.
 */
#include "core/db/StagingProcedure.h"

#include <cstdio>

#include "core/common/DiagnosticLog.h"
#include "core/common/Error.h"
#include "core/db/FbGuard.h"
#include "core/db/FirebirdClient.h"
#include "core/db/Session.h"
#include "core/db/SqlText.h"

namespace kalvix {
using namespace Firebird;
namespace fs = std::filesystem;

namespace {

// The module (udr/, installed as FB/udr/libkalvix_udr.so) and its routine.
// The entry point's third part, which the routine ignores, records what
// the procedure was declared from.
constexpr const char* kEntryPoint = "kalvix_udr!readStaging!";
// Bumped when the inputs or the routine's contract change, so that every
// procedure is declared again.
constexpr const char* kSignatureVersion = "1-";
constexpr std::size_t kMaxName = 31;

// The result ends up in procedure names and stored signatures, so changing the arithmetic renames
// the procedures of long tables and makes stored signatures stale.
std::uint64_t fnv1a(std::string_view text) {
  std::uint64_t hash = 1469598103934665603ull;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  return hash;
}

std::string hex(std::uint64_t value, int digits) {
  char text[17];
  std::snprintf(text, sizeof text, "%0*llx", digits, static_cast<unsigned long long>(value));
  return text;
}

// Character sets whose texts the reader passes as the file's bytes: one
// byte a character, as the attachment (WIN1252) hands them to the engine.
const char* charSetName(unsigned id) {
  switch (id) {
    case 0:
      return "NONE";
    case 1:
      return "OCTETS";
    case 2:
      return "ASCII";
    case 53:
      return "WIN1252";
    default:
      return nullptr;
  }
}

std::string scaled(const char* integer, int precision, int scale) {
  // Firebird gives scales as negative powers of ten: an SQL_LONG with scale -2 becomes numeric(9,
  // 2). The precisions 4, 9 and 18 are the largest whose numeric is still stored in a smallint,
  // integer or bigint, so the message layout stays that of the column.
  if (scale == 0) return integer;
  return "numeric(" + std::to_string(precision) + ", " + std::to_string(-scale) + ")";
}

// The declaration of one output with the message layout the column has;
// empty when the reader cannot fill it.
std::string outputType(const staging::Slot& slot) {
  switch (slot.type) {
    case SQL_VARYING:
    case SQL_TEXT: {
      const char* charSet = charSetName(slot.charSet);
      // A text column in another character set, or of length zero, yields an empty type, which
      // makes stagingShape() mark the whole table as not loadable.
      if (!charSet || slot.length == 0) return {};
      return std::string(slot.type == SQL_VARYING ? "varchar(" : "char(") + std::to_string(slot.length) +
             ") character set " + charSet;
    }
    case SQL_SHORT:
      return scaled("smallint", 4, slot.scale);
    case SQL_LONG:
      return scaled("integer", 9, slot.scale);
    case SQL_INT64:
      return scaled("bigint", 18, slot.scale);
    case SQL_FLOAT:
      return slot.scale == 0 ? "float" : "";
    case SQL_DOUBLE:
      return slot.scale == 0 ? "double precision" : "";
    case SQL_TYPE_DATE:
      return "date";
    case SQL_TYPE_TIME:
      return "time";
    case SQL_TIMESTAMP:
      return "timestamp";
    case SQL_BOOLEAN:
      return "boolean";
    default:
      return {};
  }
}

std::string quotedName(const std::string& name) {
  std::string quoted = "\"";
  for (char c : name) {
    // A quote inside the name is doubled so that it cannot end the quoted identifier: a"b becomes
    // "a""b".
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

}  // namespace

std::string stagingProcedureName(const std::string& table) {
  const std::string upper = toUpperAscii(table);
  const std::string name = "LOAD$" + upper;
  // A table name of 26 characters gives exactly 31 with the prefix and is kept whole. From 27 on,
  // the first 17 characters are followed by a hash of the full name, which tells apart long names
  // that begin alike.
  if (name.size() <= kMaxName) return name;
  return "LOAD$" + upper.substr(0, kMaxName - 5 - 9) + "_" + hex(fnv1a(upper), 8);
}

StagingShape stagingShape(Session& session, Transaction& transaction, const std::string& table) {
  StagingShape shape;
  shape.table = checkedIdentifier(table);
  shape.procedure = stagingProcedureName(table);
  fb::Status status(session.client().master());
  try {
    // checkedIdentifier() has already thrown for anything but a plain identifier, so the name can
    // go into the text as it is. The statement is prepared but not executed: only its output
    // metadata is wanted.
    const std::string sql = "select * from " + table;
    fb::Ref<IStatement> statement(
        session.attachment()->prepare(&status, transaction.raw(), 0, sql.c_str(), fb::kDialect, 0));
    fb::Ref<IMessageMetadata> meta(statement->getOutputMetadata(&status));
    shape.slots = staging::slotsOf(meta.get(), &status);
    for (unsigned i = 0; i < shape.slots.size(); ++i) shape.columns.emplace_back(meta->getField(&status, i));
    statement->free(&status);
    statement.release();
  } catch (const FbException&) {
    session.rethrowDatabaseError();
  }
  std::string outputs;
  shape.loadable = !shape.slots.empty();
  for (std::size_t i = 0; i < shape.slots.size(); ++i) {
    const std::string type = outputType(shape.slots[i]);
    if (type.empty()) shape.loadable = false;
    outputs += (i ? ", " : "") + quotedName(shape.columns[i]) + " " + type;
  }
  // One column without a type is enough to end here, with signature and declaration left empty.
  // Callers must check loadable before using either.
  if (!shape.loadable) return shape;
  const std::string declared = "create or alter procedure " + shape.procedure +
                               " (STAGING$FILE varchar(4000) character set OCTETS, STAGING$START bigint, "
                               "STAGING$LINE bigint, STAGING$LINES bigint, STAGING$SOURCE_LAST smallint) returns (" +
                               outputs + ")";
  // The hash covers the name, inputs and outputs, so a column added, retyped or reordered gives a
  // new signature. The external name clause stays out of it because it contains the signature
  // itself.
  shape.signature = kEntryPoint + (kSignatureVersion + hex(fnv1a(declared), 16));
  shape.declaration = declared + " external name '" + shape.signature + "' engine udr";
  return shape;
}

bool stagingProcedureCurrent(Session& session, Transaction& transaction, const StagingShape& shape) {
  const auto entryPoint =
      session.scalar(transaction, "select trim(rdb$entrypoint) from rdb$procedures where rdb$procedure_name = " +
                                      quoteLiteral(shape.procedure) + " and rdb$engine_name = 'UDR'");
  // A procedure that does not exist gives no value and counts as not current, just like one
  // declared from an older table layout.
  return entryPoint && *entryPoint == shape.signature;
}

void declareStagingProcedure(Session& session, const StagingShape& shape) {
  Transaction transaction(session);
  // "create or alter" lets the same statement serve a new procedure and an outdated one. Firebird
  // completes such changes at commit, so a call to the procedure belongs after this function
  // returns.
  session.execute(transaction, shape.declaration);
  transaction.commit();
}

std::size_t ensureStagingProcedures(Session& session) {
  if (session.databaseFile().empty() || session.readOnly()) return 0;
  Transaction transaction(session);
  const auto declared =
      session.scalar(transaction, "select count(*) from rdb$procedures where rdb$procedure_name starting with 'LOAD$'");
  // One procedure with the prefix is enough to skip the pass: this is the first-time setup and
  // does not refresh outdated declarations.
  if (declared && *declared != "0") return 0;
  const QueryResult tables =
      session.query(transaction,
                    "select trim(rdb$relation_name) from rdb$relations where coalesce(rdb$system_flag, 0) = 0 "
                    "and rdb$view_blr is null and coalesce(rdb$relation_type, 0) = 0 order by 1");
  std::size_t count = 0;
  for (const auto& row : tables.rows) {
    // stagingShape() throws on a name that needs quoting, which would end the pass for all the
    // tables after it.
    if (!row[0] || !isIdentifier(*row[0])) continue;
    const StagingShape shape = stagingShape(session, transaction, *row[0]);
    if (!shape.loadable) continue;
    session.execute(transaction, shape.declaration);
    ++count;
  }
  // One commit covers the whole pass. If a declaration throws, it is not reached, so a partial set
  // is not committed and then mistaken for a finished setup by the count above.
  transaction.commit();
  return count;
}

void prepareStagingReader(Session& session) {
  // A server database (no local file) loads row by row: the server would
  // look for the module in its own folders and read paths of its own.
  if (session.databaseFile().empty()) return;
  // The reader only speeds loads up, so a KalvixError here is logged and not passed on; other
  // exceptions still reach the caller.
  try {
    ensureStagingProcedures(session);
  } catch (const KalvixError& e) {
    appendDiagnostic(
        session.databaseFile().parent_path() / kDiagnosticLog,
        "Procedimentos do leitor de arquivos de carga não criados; as cargas seguem linha a linha: " + e.message());
  }
}

bool readableByStagingReader(const Session& session, const fs::path& file) {
  const fs::path& database = session.databaseFile();
  if (database.empty()) return false;
  std::error_code ec;
  // The reader refuses a link as the file itself; one in the folders above
  // is resolved like any path.
  if (fs::is_symlink(file, ec) || !fs::is_regular_file(file, ec)) return false;
  const fs::path folder = fs::canonical(file, ec).parent_path();
  if (ec) return false;
  const fs::path data = fs::canonical(database.parent_path(), ec);
  if (ec) return false;
  // The file must lie directly in one of the staging folders beside the database; a subfolder of
  // one does not match. Both paths are resolved first, so different spellings of the same folder
  // compare equal.
  for (const char* name : staging::kStagingFolders)
    if (folder == data / name) return true;
  return false;
}

bool mentionsMissingReader(const std::string& engineText) {
  // These are fragments of the engine's English messages, matched by case anywhere in the text; an
  // error with none of them counts as a different failure.
  for (const char* text : {"UDR module not loaded", "External engine UDR not found", "UDR plugin entry point"})
    if (engineText.find(text) != std::string::npos) return true;
  return false;
}

}  // namespace kalvix
