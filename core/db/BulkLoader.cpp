#include "core/db/BulkLoader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <fstream>
#include <limits>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <vector>

#include "core/common/DiagnosticLog.h"
#include "core/common/DiskSpace.h"
#include "core/common/Encoding.h"
#include "core/common/Error.h"
#include "core/common/Stop.h"
#include "core/db/FbGuard.h"
#include "core/db/FirebirdClient.h"
#include "core/db/Session.h"
#include "core/db/SqlText.h"
#include "core/db/StagingGrowth.h"
#include "core/db/StagingProcedure.h"
#include "core/db/StagingRow.h"

namespace kalvix {
using namespace Firebird;
namespace fs = std::filesystem;

namespace {

// Rows between two looks at the stop token: cheap, and far below the
// half second a stop may take.
constexpr std::int64_t kStopCheckEvery = 4096;

// Lines one statement of the staging reader takes. A statement that fails
// or is stopped first undoes its own rows one by one (the transaction's
// rows need no undo: it keeps no undo log), so the chunk bounds how long a
// stop takes; the statements in between cost nothing measurable.
constexpr std::int64_t kReaderChunkLines = 100000;
// A file still being written is read once this many more lines are on disk
// (or it is finished): about 5 MB of staging file a statement.
constexpr std::int64_t kFollowedChunkLines = 20000;

class FileDescriptor {
 public:
  explicit FileDescriptor(const fs::path& file) : fd_(::open(file.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

KalvixError unreadable(const fs::path& file, int error) {
  return KalvixError(
      ErrorKind::Io, "Não foi possível ler o arquivo de carga.", {file.string()},
      std::string("O sistema diz: ") + std::strerror(error) + ". Verifique o arquivo e importe novamente.");
}

// A value as the message shows it: quoted, cut to a length a message can
// carry (a 10 MB field is never echoed whole).
std::string quotedValue(std::string_view raw) {
  constexpr std::size_t kShown = 60;
  // Cut before the conversion: a WIN1252 character is one byte, so the cut cannot split one, as it
  // could in UTF-8. A value of 100 characters shows 60 and then the total.
  std::string shown = win1252ToUtf8(raw.substr(0, kShown));
  if (raw.size() > kShown) shown += "… (" + std::to_string(raw.size()) + " caracteres)";
  return "'" + shown + "'";
}

// Where a line's fault is: the user's file and line when the importer
// wrote them (the last field, the batch's source), else the staging file.
ErrorLocation placeOf(const LoadOptions& options, const fs::path& file, std::string_view line, std::int64_t lineNo,
                      std::int64_t sourceLine, std::string column = {}) {
  if (options.sourceOf && sourceLine > 0) {
    std::string source = options.sourceOf(staging::batchOf(line));
    if (!source.empty()) return {std::move(source), sourceLine, std::move(column)};
  }
  return {file.string(), lineNo, std::move(column)};
}

KalvixError badValue(const std::string& table, const std::vector<std::string>& columns, std::size_t column,
                     std::string_view field, const std::string& why, const LoadOptions& options, const fs::path& file,
                     std::string_view line, std::int64_t lineNo, std::int64_t sourceLine) {
  const std::string name = columns[std::min(column, columns.size() - 1)];
  return KalvixError(ErrorKind::Input,
                     "Valor inválido na tabela " + table + ": " + quotedValue(field) + " " + why + ".",
                     placeOf(options, file, line, lineNo, sourceLine, name),
                     "Corrija o valor no arquivo de origem e importe novamente.");
}

// Rows in the file, from its size and the length of its first lines.
std::int64_t estimateRows(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string sample(64 * 1024, '\0');
  in.read(sample.data(), static_cast<std::streamsize>(sample.size()));
  sample.resize(static_cast<std::size_t>(in.gcount()));
  const auto lines = std::count(sample.begin(), sample.end(), '\n');
  if (lines == 0) return 0;
  const auto size = static_cast<std::int64_t>(fs::file_size(file));
  return size / static_cast<std::int64_t>(sample.size() / static_cast<std::size_t>(lines));
}

// Rows the load will bring: a file still being written is known only by
// what its writer says will come.
std::int64_t expectedRows(const fs::path& file, const LoadOptions& options) {
  return options.growth ? options.expectedRows : estimateRows(file);
}

// Waits for the writer of a file still being written to finish it. A file
// it could not finish is never loaded: the load ends as stopped.
void waitForEnd(StagingGrowth& growth, const std::stop_token& stop) {
  const StagingGrowth::State state = growth.waitFor(std::numeric_limits<std::int64_t>::max(), stop);
  throwIfStopped(stop);
  if (!state.complete) throw stoppedError();
}

// Switches off the table's plain (non-constraint) indexes for a big load
// and rebuilds them when it goes, whatever happened in between. An index the
// engine will not switch off (in use elsewhere) simply stays live.
class DeferredIndexes {
 public:
  DeferredIndexes(Session& session, const std::string& table, std::int64_t estimate, std::int64_t fromRows,
                  std::stop_token stop)
      : session_(session), stop_(std::move(stop)) {
    // Indexes a stopped load left off are rebuilt with this load's.
    const QueryResult inactive = session_.query(
        "select trim(i.rdb$index_name) from rdb$indices i where i.rdb$relation_name = " + quoteLiteral(table) +
        " and i.rdb$index_inactive = 1 and coalesce(i.rdb$unique_flag, 0) = 0 and i.rdb$foreign_key is null");
    for (const auto& row : inactive.rows)
      if (row[0] && isIdentifier(*row[0])) names_.push_back(*row[0]);
    if (fromRows <= 0 || estimate < fromRows) return;
    const auto present = session_.scalar("select count(*) from (select first " + std::to_string(estimate) +
                                         " 1 as X from " + table + ")");
    if (present && std::stoll(*present) >= estimate) return;
    const QueryResult indexes = session_.query(
        "select trim(i.rdb$index_name) from rdb$indices i where i.rdb$relation_name = " + quoteLiteral(table) +
        " and coalesce(i.rdb$index_inactive, 0) = 0 and coalesce(i.rdb$unique_flag, 0) = 0"
        " and i.rdb$foreign_key is null and not exists (select 1 from rdb$relation_constraints c"
        " where c.rdb$index_name = i.rdb$index_name)");
    for (const auto& row : indexes.rows) {
      if (!row[0] || !isIdentifier(*row[0])) continue;
      try {
        session_.execute("alter index " + *row[0] + " inactive");
        names_.push_back(*row[0]);
      } catch (const KalvixError&) {
      }
    }
  }
  // Rebuilds the indexes switched off; a failure (a full disk) is the
  // load's failure. The journal rebuilds what stays inactive at next open.
  void restore() {
    auto names = std::move(names_);
    names_.clear();
    for (const auto& name : names) session_.execute("alter index " + name + " active");
  }
  // A stopped load leaves them off: rebuilding them now would read every
  // row the stop just threw away (seconds for a big load). The next load of
  // the table, or the next opening of the data folder, rebuilds them.
  ~DeferredIndexes() {
    if (stop_.stop_requested()) return;
    for (const auto& name : names_) {
      try {
        session_.execute("alter index " + name + " active");
      } catch (const KalvixError&) {
        // Left inactive the data is whole and only queries are slower; the
        // next opening of the data folder rebuilds it.
      }
    }
  }
  DeferredIndexes(const DeferredIndexes&) = delete;
  DeferredIndexes& operator=(const DeferredIndexes&) = delete;

 private:
  Session& session_;
  std::stop_token stop_;
  std::vector<std::string> names_;
};

// ------------------------------------------------------------- row inserts

class SessionBlobs : public staging::BlobWriter {
 public:
  SessionBlobs(Session& session, ITransaction* transaction) : session_(session), transaction_(transaction) {}
  void write(unsigned char* at, std::string_view value) override {
    fb::Status status(session_.client().master());
    ISC_QUAD id;
    fb::Ref<IBlob> blob(session_.attachment()->createBlob(&status, transaction_, &id, 0, nullptr));
    for (std::size_t from = 0; from < value.size(); from += 32768) {
      const auto part = value.substr(from, 32768);
      blob->putSegment(&status, static_cast<unsigned>(part.size()), part.data());
    }
    blob->close(&status);
    blob.release();
    std::memcpy(at, &id, sizeof id);
  }

 private:
  Session& session_;
  ITransaction* transaction_;
};

LoadResult loadRows(Session& session, const fs::path& file, const std::string& table,
                    const std::vector<std::string>& columns, const LoadOptions& options) {
  LoadResult result;
  const FileDescriptor fd(file);
  if (fd.get() < 0) throw unreadable(file, errno);
  staging::LineReader reader(fd.get());

  std::string sql = "insert into " + table + " values (";
  for (std::size_t i = 0; i < columns.size(); ++i) sql += i ? ",?" : "?";
  sql += ")";

  // The file loads whole or not at all: any failure rolls the load's
  // transaction back, which ends it exactly once.
  fb::Status status(session.client().master());
  Transaction load(session, {.noAutoUndo = true});
  ITransaction* transaction = load.raw();
  IUtil* util = session.util();
  std::int64_t lineNo = 0;
  std::int64_t sourceLine = 0;
  std::string_view line;
  try {
    fb::Ref<IStatement> statement(session.attachment()->prepare(&status, transaction, 0, sql.c_str(), fb::kDialect,
                                                                IStatement::PREPARE_PREFETCH_METADATA));
    fb::Ref<IMessageMetadata> meta(statement->getInputMetadata(&status));
    const std::vector<staging::Slot> slots = staging::slotsOf(meta.get(), &status);
    std::vector<unsigned char> buffer(meta->getMessageLength(&status), 0);
    SessionBlobs blobs(session, transaction);

    while (reader.next(line)) {
      ++lineNo;
      if (lineNo % kStopCheckEvery == 0) throwIfStopped(options.stop);
      if (line.empty()) continue;
      const staging::LineFields parts = staging::splitLine(line, options.lastFieldIsSourceLine);
      sourceLine = parts.sourceLine;
      try {
        if (staging::writeRow(slots, buffer.data(), parts.fields, util, &blobs)) ++result.surplusLines;
      } catch (const staging::FieldError& e) {
        throw badValue(table, columns, e.column, e.field, e.message, options, file, line, lineNo, sourceLine);
      }
      try {
        statement->execute(&status, transaction, meta.get(), buffer.data(), nullptr, nullptr);
      } catch (const FbException& e) {
        if (fb::wasCancelled(e.getStatus())) throw stoppedError();
        const std::string engine = session.client().formatStatus(e.getStatus());
        if (mentionsDiskFull(engine)) throw session.databaseError(engine);
        throw KalvixError(ErrorKind::Database, "A tabela " + table + " recusou a linha: " + engine,
                          placeOf(options, file, line, lineNo, sourceLine),
                          "Corrija a linha no arquivo de origem e importe novamente.");
      }
      ++result.rows;
    }
    if (reader.error() != 0) throw unreadable(file, reader.error());
    statement->free(&status);
    statement.release();
  } catch (const FbException& e) {
    const std::string engine = session.client().formatStatus(e.getStatus());
    load.rollback();
    if (fb::wasCancelled(e.getStatus())) throw stoppedError();
    throw session.databaseError(engine, {file.string(), lineNo});
  } catch (...) {
    load.rollback();
    throw;
  }
  load.commit();
  return result;
}

// ---------------------------------------------------------- staging reader

// Databases (by file) whose engine could not load the reader in this
// process: their loads go row by row without trying again.
std::mutex readerMutex;
std::set<std::string> readerMissing;

fs::path logOf(const Session& session) { return session.databaseFile().parent_path() / kDiagnosticLog; }

bool readerMissingFor(const Session& session) {
  std::lock_guard lock(readerMutex);
  return readerMissing.count(session.databaseFile().string()) > 0;
}

void noteFallback(const Session& session, const fs::path& file, const std::string& table, const std::string& why) {
  if (mentionsMissingReader(why)) {
    std::lock_guard lock(readerMutex);
    if (!readerMissing.insert(session.databaseFile().string()).second) return;
  }
  appendDiagnostic(logOf(session), "Carga de " + file.string() + " em " + table +
                                       " linha a linha: o leitor de arquivos de carga do motor não carregou: " + why);
}

bool liveIndexes(Session& session, const std::string& table) {
  const auto live =
      session.scalar("select count(*) from rdb$indices where rdb$relation_name = " + quoteLiteral(toUpperAscii(table)) +
                     " and coalesce(rdb$index_inactive, 0) = 0");
  return live && *live != "0";
}

// Measured (scripts/bench-udr.sh: EFD C170 rows, medians of five
// interleaved runs, three runs of the bench): over 1,000,000 rows the
// reader loads 1.41-1.42x as fast as row inserts into a table without
// indexes and 1.29-1.32x with its indexes deferred, but only 1.20-1.21x
// into live indexes, whose upkeep costs both alike. It also costs about
// 0.6 ms more a file (describing the table, checking its procedure,
// reading its counts): one line loads in 1.3 ms against 0.7 ms, 500 lines
// 1.18x as fast, 5,000 lines 1.35x (without indexes). So the automatic
// choice takes it for files of at least this many estimated rows into a
// table none of whose indexes is live during the load.
constexpr std::int64_t kReaderFromRows = 2000;

bool useReader(Session& session, const fs::path& file, const std::string& table, const LoadOptions& options) {
  if (options.method == LoadMethod::RowInserts) return false;
  if (!readableByStagingReader(session, file) || readerMissingFor(session)) return false;
  if (options.method == LoadMethod::StagingReader) return true;
  return expectedRows(file, options) >= kReaderFromRows && !liveIndexes(session, table);
}

// What the routine says at the end of each chunk (ReadStaging.cpp).
struct ChunkEnd {
  std::int64_t nextByte = 0, nextLine = 0, rows = 0, surplus = 0;
  bool done = false;
};

std::optional<ChunkEnd> parseChunkEnd(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::int64_t values[5];
  const char* at = text->data();
  const char* last = text->data() + text->size();
  for (std::int64_t& value : values) {
    while (at < last && *at == ' ') ++at;
    const auto [next, ec] = std::from_chars(at, last, value);
    if (ec != std::errc()) return std::nullopt;
    at = next;
  }
  return ChunkEnd{values[0], values[1], values[2], values[3], values[4] != 0};
}

template <typename T>
void put(std::vector<unsigned char>& buffer, const staging::Slot& slot, T value) {
  std::memcpy(buffer.data() + slot.offset, &value, sizeof value);
  *reinterpret_cast<short*>(buffer.data() + slot.nullOffset) = 0;
}

// The bad value the routine named ("linha L (byte B, campo F) do arquivo
// de carga"), as the row path would have reported it: the field is read
// again from the file and converted by the same code, so the message and
// its place are the same. Nullopt when the text names no field or the
// field converts after all.
std::optional<KalvixError> fieldErrorOf(const std::string& engineText, Session& session, const StagingShape& shape,
                                        const std::vector<std::string>& columns, const fs::path& file,
                                        const LoadOptions& options) {
  static const std::regex marker(R"(linha (\d+) \(byte (\d+), campo (\d+)\) do arquivo de carga)");
  std::smatch found;
  if (!std::regex_search(engineText, found, marker)) return std::nullopt;
  const std::int64_t lineNo = std::stoll(found[1]);
  const std::uint64_t byte = std::stoull(found[2]);
  const std::size_t field = std::stoul(found[3]);
  if (field == 0 || field > shape.slots.size()) return std::nullopt;
  const FileDescriptor fd(file);
  if (fd.get() < 0) return std::nullopt;
  staging::LineReader reader(fd.get(), byte);
  std::string_view line;
  if (!reader.next(line)) return std::nullopt;
  const staging::LineFields parts = staging::splitLine(line, options.lastFieldIsSourceLine);
  std::string_view value = parts.fields;
  for (std::size_t k = 1; k < field; ++k) {
    const auto bar = value.find('|');
    if (bar == std::string_view::npos) return std::nullopt;
    value.remove_prefix(bar + 1);
  }
  value = value.substr(0, value.find('|'));
  staging::Slot slot = shape.slots[field - 1];
  std::vector<unsigned char> scratch(slot.length + 16);
  slot.nullOffset = 0;
  slot.offset = 8;
  try {
    staging::writeField(slot, scratch.data(), value, session.util());
  } catch (const staging::ConversionError& e) {
    return badValue(shape.table, columns, field - 1, value, e.message, options, file, line, lineNo, parts.sourceLine);
  }
  return std::nullopt;
}

// Loads the file through the staging reader. Nullopt when it could not
// (noted in the log; nothing of the file stays), for the row path to load
// it; a bad value, a stop or a full disk end the load as the row path
// would end it.
std::optional<LoadResult> loadThroughReader(Session& session, const fs::path& file, const std::string& table,
                                            const std::vector<std::string>& columns, const LoadOptions& options) {
  StagingShape shape;
  try {
    Transaction look(session, {.readOnly = true});
    shape = stagingShape(session, look, table);
    const bool current = shape.loadable && stagingProcedureCurrent(session, look, shape);
    look.commit();
    if (!shape.loadable) return std::nullopt;  // a blob or a wide character set: row by row, as planned
    if (!current) declareStagingProcedure(session, shape);
  } catch (const KalvixError& e) {
    if (isStop(e)) throw;
    noteFallback(session, file, table, e.message());
    return std::nullopt;
  }

  LoadResult result;
  result.method = LoadMethod::StagingReader;
  const std::string path = fs::absolute(file).string();
  const std::string sql = "insert into " + table + " select * from " + shape.procedure + "(?, ?, ?, ?, ?)";
  fb::Status status(session.client().master());
  Transaction load(session, {.noAutoUndo = true});
  std::string why;
  try {
    fb::Ref<IStatement> statement(session.attachment()->prepare(&status, load.raw(), 0, sql.c_str(), fb::kDialect, 0));
    fb::Ref<IMessageMetadata> meta(statement->getInputMetadata(&status));
    const std::vector<staging::Slot> in = staging::slotsOf(meta.get(), &status);
    std::vector<unsigned char> buffer(meta->getMessageLength(&status), 0);
    if (in.size() != 5 || in[0].type != SQL_VARYING || in[1].type != SQL_INT64 || in[2].type != SQL_INT64 ||
        in[3].type != SQL_INT64 || in[4].type != SQL_SHORT) {
      why = "o procedimento " + shape.procedure + " não tem as entradas do leitor";
    } else if (path.size() > in[0].length) {
      why = "o caminho do arquivo não cabe na entrada do procedimento " + shape.procedure;
    } else {
      const auto length = static_cast<std::uint16_t>(path.size());
      std::memcpy(buffer.data() + in[0].offset, &length, sizeof length);
      std::memcpy(buffer.data() + in[0].offset + 2, path.data(), path.size());
      *reinterpret_cast<short*>(buffer.data() + in[0].nullOffset) = 0;
      // Flags (udr/ReadStaging.cpp): 1 the user's line number ends each
      // line, 2 the rows may be converted ahead on a thread.
      put<std::int16_t>(buffer, in[4],
                        static_cast<std::int16_t>((options.lastFieldIsSourceLine ? 1 : 0) |
                                                  (options.convertAhead ? 2 : 0)));
      // The engine stops the statement it is running when the job stops.
      InterruptOnStop interrupt(session, options.stop);
      ChunkEnd at;
      while (why.empty()) {
        throwIfStopped(options.stop);
        std::int64_t lines = kReaderChunkLines;
        if (options.growth) {
          // Only whole lines already on disk are read, a good stretch at a
          // time: each statement costs a little of its own.
          const StagingGrowth::State state = options.growth->waitFor(at.nextLine + kFollowedChunkLines, options.stop);
          throwIfStopped(options.stop);
          if (state.final && !state.complete) throw stoppedError();
          if (state.final && at.nextLine >= state.lines) break;
          lines = std::min(lines, state.lines - at.nextLine);
        }
        put<std::int64_t>(buffer, in[3], lines);
        put<std::int64_t>(buffer, in[1], at.nextByte);
        put<std::int64_t>(buffer, in[2], at.nextLine);
        statement->execute(&status, load.raw(), meta.get(), buffer.data(), nullptr, nullptr);
        const auto inserted = static_cast<std::int64_t>(statement->getAffectedRecords(&status));
        const auto end = parseChunkEnd(
            session.scalar(load, "select rdb$get_context('USER_TRANSACTION', 'KALVIX_STAGING') from rdb$database"));
        if (!end || end->rows != inserted || (!end->done && end->nextLine <= at.nextLine)) {
          why = "o procedimento " + shape.procedure + " não informou o trecho lido";
          break;
        }
        result.rows += end->rows;
        result.surplusLines += end->surplus;
        at = *end;
        if (at.done) {
          // The routine met the end of the file: with a file still being
          // written that is right only at the writer's final count.
          const StagingGrowth::State now = options.growth ? options.growth->current() : StagingGrowth::State{};
          if (options.growth && (!now.final || at.nextLine != now.lines))
            why = "o arquivo de carga " + file.string() + " terminou antes das linhas gravadas";
          break;
        }
      }
      throwIfStopped(options.stop);
    }
    if (why.empty()) {
      statement->free(&status);
      statement.release();
    }
  } catch (const FbException& e) {
    const std::string engine = session.client().formatStatus(e.getStatus());
    load.rollback();
    if (fb::wasCancelled(e.getStatus())) throw stoppedError();
    if (mentionsDiskFull(engine)) throw session.databaseError(engine);
    if (auto bad = fieldErrorOf(engine, session, shape, columns, file, options)) throw *bad;
    noteFallback(session, file, table, engine);
    return std::nullopt;
  } catch (const KalvixError& e) {
    load.rollback();
    if (isStop(e) || e.kind() == ErrorKind::Io) throw;
    noteFallback(session, file, table, e.message());
    return std::nullopt;
  }
  if (!why.empty()) {
    load.rollback();
    noteFallback(session, file, table, why);
    return std::nullopt;
  }
  load.commit();
  return result;
}

}  // namespace

LoadResult BulkLoader::loadFile(const fs::path& file, const std::string& table, const LoadOptions& options) {
  if (!fs::exists(file)) return {};
  checkedIdentifier(table);

  throwIfStopped(options.stop);
  if (::access(file.c_str(), R_OK) != 0) throw unreadable(file, errno);

  const std::vector<std::string> columns = session_.columnNames(table);
  if (columns.empty()) {
    // Let the engine say it in its own words ("Table unknown ...").
    session_.query("select first 0 * from " + table);
    throw KalvixError(ErrorKind::Database, "Tabela inexistente: " + table, {file.string()});
  }

  DeferredIndexes deferred(session_, table, expectedRows(file, options), options.deferIndexesFromRows, options.stop);
  std::optional<LoadResult> result;
  if (useReader(session_, file, table, options)) result = loadThroughReader(session_, file, table, columns, options);
  if (!result) {
    throwIfStopped(options.stop);
    if (options.growth) waitForEnd(*options.growth, options.stop);
    result = loadRows(session_, file, table, columns, options);
  }
  deferred.restore();
  return *result;
}

}  // namespace kalvix
