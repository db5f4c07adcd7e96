/*
 * Runs a SELECT on a background thread with its own attachment and hands the rows over in chunks
 * through a bounded queue. open() gives each read a new token; fetch() fills chunks, publish()
 * queues them, waitChunk() takes them out and recycle() gives their memory back. Token, queue,
 * spare chunks and status are shared under mutex_, and whatever arrives with an older token is
 * dropped. changed_ wakes both sides: the taker when a chunk or the end comes, the fetch when
 * there is room. current_ and retired_ have no lock, so open(), stop() and destruction must not
 * overlap.
 */
#include "core/db/RowSource.h"

#include <firebird/Interface.h>

#include <atomic>
#include <bit>
#include <cctype>
#include <cstring>

#include "core/common/Encoding.h"
#include "core/db/FbGuard.h"
#include "core/db/FirebirdClient.h"
#include "core/db/Session.h"

namespace kalvix {
using namespace Firebird;

// `ended` is declared before `thread` so that it outlives it: members are destroyed in reverse
// order, and the thread is joined while the flag it sets still exists.
struct RowSource::Read {
  std::atomic<bool> ended{false};
  std::jthread thread;
};

namespace {

// Read only, read committed on the newest committed versions, never waiting
// for a lock: a reader neither blocks a writer nor waits for one. Ended on
// every path: committed when the read completes, rolled back otherwise (an
// attachment with a transaction left open cannot detach).
constexpr TransactionOptions kRead{.readOnly = true, .isolation = Isolation::ReadCommitted, .wait = false};

// Prepares `sql` and refuses anything but a SELECT (a procedure call, a
// change or a definition never runs through a reader).
IStatement* prepareSelect(Session& session, ITransaction* transaction, const std::string& sql) {
  fb::Status status(session.client().master());
  const std::string text = utf8ToWin1252(sql);
  // Length 0 tells the engine that the text ends at its terminating zero. The prefetch flags bring
  // type and metadata along with the prepare, ready for the calls that follow.
  fb::Ref<IStatement> statement(session.attachment()->prepare(
      &status, transaction, 0, text.c_str(), fb::kDialect,
      IStatement::PREPARE_PREFETCH_METADATA | IStatement::PREPARE_PREFETCH_TYPE));
  if (statement->getType(&status) != isc_info_sql_stmt_select)
    throw KalvixError(ErrorKind::Input, "O comando não é uma consulta: aqui só se abre um SELECT.", {},
                      "Escreva um único comando SELECT, sem alterar dados.");
  // Ownership passes to the caller, which must hold the statement in a Ref of its own. When the
  // check above throws, the Ref here releases it.
  return statement.release();
}

// The statement counted: trailing blanks and semicolons removed, and the
// closing parenthesis on a line of its own (a trailing "--" comment).
std::string countStatement(const std::string& sql) {
  // "select * from T; " becomes "select * from T" between the parentheses; a semicolon left inside
  // them would be a syntax error.
  std::size_t end = sql.size();
  while (end > 0 && (std::isspace(static_cast<unsigned char>(sql[end - 1])) || sql[end - 1] == ';')) --end;
  return "select count(*) from (\n" + sql.substr(0, end) + "\n)";
}

// Where one column lies in the fetched message: byte offsets of value and NULL indicator, the type
// without its nullable bit, and the length in bytes.
struct Field {
  unsigned type, offset, nullOffset, length;
};

// The message carries only the blob's 8-byte id; the content is fetched separately, within the
// transaction that read the row.
std::string readBlob(Session& session, ITransaction* transaction, const unsigned char* id) {
  fb::Status status(session.client().master());
  ISC_QUAD quad;
  std::memcpy(&quad, id, sizeof quad);
  fb::Ref<IBlob> blob(session.attachment()->openBlob(&status, transaction, &quad, 0, nullptr));
  std::string bytes;
  char segment[16384];
  for (;;) {
    unsigned got = 0;
    // A segment longer than the buffer arrives in pieces: 40000 bytes come as 16384, 16384 and
    // 7232. Each piece is appended, and only RESULT_NO_DATA ends the loop, since errors are
    // thrown.
    if (blob->getSegment(&status, sizeof segment, segment, &got) == IStatus::RESULT_NO_DATA) break;
    bytes.append(segment, got);
  }
  blob->close(&status);
  // A successful close() has already released the interface, so the Ref must let go of it or it
  // would be released twice. If close() throws, the Ref still cleans up.
  blob.release();
  return bytes;
}

// Copies the fetched message into the chunk's next row.
void storeRow(RowChunk& chunk, const std::vector<Field>& fields, const unsigned char* message,
              Session& session, ITransaction* transaction) {
  chunk.beginRow();
  for (std::size_t c = 0; c < fields.size(); ++c) {
    const Field& f = fields[c];
    std::int16_t null;
    // Values are copied out with memcpy because the message is a plain byte buffer. A NULL
    // indicator other than 0 means NULL, and the value bytes are then ignored.
    std::memcpy(&null, message + f.nullOffset, sizeof null);
    if (null) {
      chunk.setNull(c);
      continue;
    }
    const unsigned char* p = message + f.offset;
    switch (f.type) {
      // A VARCHAR starts with a 2-byte length, followed by that many bytes of text.
      case SQL_VARYING: {
        std::uint16_t length;
        std::memcpy(&length, p, sizeof length);
        chunk.setText(c, {reinterpret_cast<const char*>(p + 2), length});
        break;
      }
      // CHAR values come padded with blanks to the full column length. A value of blanks only
      // becomes an empty text, not NULL.
      case SQL_TEXT: {
        std::string_view raw(reinterpret_cast<const char*>(p), f.length);
        while (!raw.empty() && raw.back() == ' ') raw.remove_suffix(1);
        chunk.setText(c, raw);
        break;
      }
      case SQL_SHORT: {
        std::int16_t v;
        std::memcpy(&v, p, sizeof v);
        // Widened as a signed value first, so that -5 reads back as -5 through
        // RowChunk::integer(); going through an unsigned 16-bit value would give 65531.
        chunk.setCell(c, static_cast<std::uint64_t>(static_cast<std::int64_t>(v)));
        break;
      }
      case SQL_LONG:
      case SQL_TYPE_DATE: {
        std::int32_t v;
        std::memcpy(&v, p, sizeof v);
        chunk.setCell(c, static_cast<std::uint64_t>(static_cast<std::int64_t>(v)));
        break;
      }
      case SQL_INT64: {
        std::int64_t v;
        std::memcpy(&v, p, sizeof v);
        chunk.setCell(c, static_cast<std::uint64_t>(v));
        break;
      }
      case SQL_TYPE_TIME: {
        std::uint32_t v;
        std::memcpy(&v, p, sizeof v);
        chunk.setCell(c, v);
        break;
      }
      case SQL_TIMESTAMP: {
        ISC_TIMESTAMP v;
        std::memcpy(&v, p, sizeof v);
        // Date in the upper 32 bits, time in the lower, as RowChunk::date() takes them apart. The
        // casts to unsigned keep a negative day number from spreading its sign.
        chunk.setCell(c, (static_cast<std::uint64_t>(static_cast<std::uint32_t>(v.timestamp_date)) << 32) |
                             static_cast<std::uint32_t>(v.timestamp_time));
        break;
      }
      case SQL_FLOAT: {
        float v;
        std::memcpy(&v, p, sizeof v);
        // Stored as a double, because RowChunk::number() reads every Float cell as one.
        chunk.setCell(c, std::bit_cast<std::uint64_t>(static_cast<double>(v)));
        break;
      }
      case SQL_DOUBLE:
      case SQL_D_FLOAT: {
        double v;
        std::memcpy(&v, p, sizeof v);
        chunk.setCell(c, std::bit_cast<std::uint64_t>(v));
        break;
      }
      case SQL_BOOLEAN:
        chunk.setCell(c, *p ? 1 : 0);
        break;
      case SQL_BLOB:
        chunk.setText(c, readBlob(session, transaction, p));
        break;
      default:
        chunk.setCell(c, 0);  // a kind a grid cannot show: an empty cell
    }
  }
}

}  // namespace

RowSource::RowSource(Session& session, RowSourceOptions options)
    : session_(session), options_(std::move(options)) {
  // With 0 rows per chunk the inner loop of fetch() would never fetch, and the outer one would
  // never see the end of the result.
  if (options_.chunkRows == 0) options_.chunkRows = 1;
}

RowSource::~RowSource() {
  // All reads are told to stop before the first join, so they wind down side by side and not one
  // after another. The joins must happen here, while the members the threads use still exist.
  if (current_) current_->thread.request_stop();
  for (auto& read : retired_) read->thread.request_stop();
  current_.reset();  // joins: the threads end promptly once stopped
  retired_.clear();
}

// Does not wait for the previous read: that one is asked to stop and set aside in retired_, where
// a later call removes it once it has ended.
std::uint64_t RowSource::open(std::string sql) {
  reapEnded();
  if (current_) {
    current_->thread.request_stop();
    retired_.push_back(std::move(current_));
  }
  std::uint64_t token = 0;
  {
    std::lock_guard lock(mutex_);
    // Token, queue and status change under one lock, so the old read can add nothing between them.
    // Spare chunks go too, as they may have other columns.
    token = ++token_;
    queue_.clear();
    spare_.clear();
    status_ = RowSourceStatus{};
    status_.token = token;
    status_.state = RowSourceState::Running;
  }
  changed_.notify_all();
  current_ = std::make_unique<Read>();
  // The thread keeps this plain pointer because current_ may be moved to retired_ while it runs;
  // the Read itself stays at its address.
  Read* read = current_.get();
  read->thread = std::jthread([this, token, read, sql = std::move(sql)](std::stop_token stop) {
    fetch(stop, token, sql);
    read->ended = true;
  });
  return token;
}

// Only asks: the status becomes Stopped when fetch() has wound down. Chunks already queued can
// still be taken.
void RowSource::stop() {
  if (current_) current_->thread.request_stop();
}

void RowSource::reapEnded() {
  // Erasing a Read joins its thread. `ended` is the last thing the thread sets, so the join does
  // not hold up the caller.
  retired_.remove_if([](const std::unique_ptr<Read>& read) { return read->ended.load(); });
}

bool RowSource::isCurrent(std::uint64_t token) const {
  std::lock_guard lock(mutex_);
  return token == token_;
}

// A timeout of 0 tests the condition once and does not sleep.
std::optional<RowChunk> RowSource::takeChunk() { return waitChunk(std::chrono::milliseconds(0)); }

// Chunks still queued are handed out even after the read has ended. No chunk means either that the
// time ran out or that the read is over and the queue empty; status() tells which.
std::optional<RowChunk> RowSource::waitChunk(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, timeout,
                    [&] { return !queue_.empty() || status_.state != RowSourceState::Running; });
  if (queue_.empty()) return std::nullopt;
  RowChunk chunk = std::move(queue_.front());
  queue_.pop_front();
  lock.unlock();
  changed_.notify_all();  // room for the fetch to go on
  return chunk;
}

void RowSource::recycle(RowChunk&& chunk) {
  std::lock_guard lock(mutex_);
  // Only chunks of the current read are kept, since reuse() needs the same columns. With
  // chunksAhead 2 up to three spares are held; a chunk not accepted stays with the caller.
  if (chunk.token() == token_ && spare_.size() <= options_.chunksAhead) spare_.push_back(std::move(chunk));
}

RowChunk RowSource::newChunk(std::uint64_t token, std::int64_t firstRow, const RowChunk::Columns& columns) {
  {
    std::lock_guard lock(mutex_);
    // The token is compared again because a newer read may have filled spare_ meanwhile, with
    // chunks of other columns.
    if (!spare_.empty() && spare_.back().token() == token) {
      RowChunk chunk = std::move(spare_.back());
      spare_.pop_back();
      chunk.reuse(token, firstRow);
      return chunk;
    }
  }
  // Built outside the lock, so that reserving the memory does not hold up the taker.
  return RowChunk(token, firstRow, columns, options_.chunkRows);
}

// Ended does not mean emptied: chunks may still be queued. With a limit on chunksAhead someone
// must keep taking chunks, or a result longer than the queue never ends and this only times out.
bool RowSource::waitEnded(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] {
    return status_.state != RowSourceState::Running;
  });
}

RowSourceStatus RowSource::status() const {
  std::lock_guard lock(mutex_);
  return status_;
}

void RowSource::fetch(std::stop_token stop, std::uint64_t token, const std::string& sql) {
  bool completed = false;
  std::optional<KalvixError> error;
  try {
    // The order of these locals matters: they are destroyed in reverse, so cursor, counter and
    // statement go before the transaction, and the transaction before its attachment.
    auto reader = session_.openAnother({.readOnly = true});
    // A stop also ends a statement that works for minutes before its first row.
    InterruptOnStop cancel(*reader, stop);
    fb::Status status(session_.client().master());
    Transaction transaction(*reader, kRead);
    fb::Ref<IStatement> statement(prepareSelect(*reader, transaction.raw(), sql));
    // Counting starts once the first chunk is out, so that it never delays
    // the first rows; it ends (stopped) with the fetch.
    std::jthread counter;
    const auto startCounting = [&] {
      // joinable() stays true after the count has ended, so the count starts once per read however
      // often this is called. `sql` can be passed by reference because the counter is joined
      // before fetch() returns.
      if (options_.countRows && !counter.joinable())
        counter = std::jthread([this, stop, token, &sql](std::stop_token own) { count(stop, own, token, sql); });
    };

    fb::Ref<IMessageMetadata> meta(statement->getOutputMetadata(&status));
    const unsigned width = meta->getCount(&status);
    std::vector<Field> fields;
    auto columns = std::make_shared<std::vector<ColumnInfo>>();
    for (unsigned i = 0; i < width; ++i) {
      // The lowest bit of a type code marks a nullable column and is cleared, so 449 and 448 are
      // both SQL_VARYING in storeRow().
      const Field f{meta->getType(&status, i) & ~1u, meta->getOffset(&status, i),
                    meta->getNullOffset(&status, i), meta->getLength(&status, i)};
      ColumnInfo info;
      info.name = win1252ToUtf8(meta->getAlias(&status, i));
      const int scale = meta->getScale(&status, i);
      info.kind = columnKind(f.type, scale);
      // The engine gives two decimals as scale -2; ColumnInfo keeps 2.
      info.scale = -scale;
      info.length = f.length;
      fields.push_back(f);
      columns->push_back(std::move(info));
    }
    const RowChunk::Columns shared = columns;
    // Sent before the cursor opens, so the columns are known even when the first row takes long or
    // never comes.
    setColumns(token, shared);

    // Handing `meta` back makes the engine write each row in exactly the layout from which the
    // offsets in `fields` were taken.
    fb::Ref<IResultSet> results(statement->openCursor(&status, transaction.raw(), nullptr, nullptr, meta.get(), 0));
    std::vector<unsigned char> message(meta->getMessageLength(&status));
    std::int64_t firstRow = 0;
    // With 1000 rows per chunk, 2500 rows give chunks starting at 0, 1000 and 2000, the last with
    // 500 rows. Exactly 2000 rows lead to a third, empty chunk, which is not published.
    for (bool more = true; more && !stop.stop_requested();) {
      RowChunk chunk = newChunk(token, firstRow, shared);
      std::size_t rows = 0;
      while (rows < options_.chunkRows && !stop.stop_requested()) {
        if (results->fetchNext(&status, message.data()) != IStatus::RESULT_OK) {
          more = false;
          break;
        }
        storeRow(chunk, fields, message.data(), *reader, transaction.raw());
        ++rows;
      }
      // A stop in the middle of a chunk drops the rows gathered so far.
      if (stop.stop_requested()) break;
      if (rows > 0 && !publish(stop, std::move(chunk))) break;
      startCounting();
      firstRow += static_cast<std::int64_t>(rows);
    }
    if (!stop.stop_requested()) {
      // The cursor is closed before the commit that ends its transaction, and the Ref then lets
      // go, as close() has released it. After a stop this is skipped and the transaction is not
      // committed.
      results->close(&status);
      results.release();
      transaction.commit();
      completed = true;
    }
  } catch (const FbException& e) {
    // An interrupted statement also ends in an exception, so an error after a stop counts as the
    // stop and is not reported.
    if (!stop.stop_requested()) error = session_.databaseError(session_.client().formatStatus(e.getStatus()));
  } catch (const KalvixError& e) {
    if (!stop.stop_requested()) error = e;
  } catch (const std::exception& e) {
    if (!stop.stop_requested())
      error = KalvixError(ErrorKind::Database, std::string("Falha ao ler o resultado: ") + e.what());
  } catch (...) {
    if (!stop.stop_requested()) error = KalvixError(ErrorKind::Database, "Falha ao ler o resultado.");
  }
  // Reported outside the try block, when the counter is joined and cursor, transaction and
  // attachment are gone: whoever sees the read ended finds nothing of it still open.
  if (error) {
    finish(token, RowSourceState::Failed, std::move(error));
  } else {
    finish(token, completed ? RowSourceState::Finished : RowSourceState::Stopped);
  }
}

void RowSource::count(std::stop_token readStop, std::stop_token ownStop, std::uint64_t token,
                      const std::string& sql) {
  // The count only tells the reader the total early: when it fails, the
  // total is known at the end of the read anyway.
  try {
    auto counter = session_.openAnother({.readOnly = true});
    // Two stops can end the count: that of the read, and that of the counter's own thread,
    // requested when fetch() leaves its block after the last row.
    InterruptOnStop cancelRead(*counter, readStop);
    InterruptOnStop cancelOwn(*counter, ownStop);
    if (readStop.stop_requested() || ownStop.stop_requested()) return;
    fb::Status status(session_.client().master());
    Transaction transaction(*counter, kRead);
    fb::Ref<IStatement> statement(prepareSelect(*counter, transaction.raw(), countStatement(sql)));
    fb::Ref<IMessageMetadata> meta(statement->getOutputMetadata(&status));
    // The copy below takes 8 bytes, so any other result shape gives up without a count.
    if (meta->getCount(&status) != 1 || (meta->getType(&status, 0) & ~1u) != SQL_INT64) return;
    std::vector<unsigned char> message(meta->getMessageLength(&status));
    fb::Ref<IResultSet> results(statement->openCursor(&status, transaction.raw(), nullptr, nullptr, meta.get(), 0));
    if (results->fetchNext(&status, message.data()) != IStatus::RESULT_OK) return;
    std::int64_t rows = 0;
    std::memcpy(&rows, message.data() + meta->getOffset(&status, 0), sizeof rows);
    results->close(&status);
    results.release();
    transaction.commit();
    setCount(token, rows);
  } catch (...) {
  }
}

// Holds the fetch back while the queue is full: with chunksAhead 2 the third chunk waits until one
// is taken, and 0 sets no limit. A stop or a newer token also ends the wait, and false tells
// fetch() to give up.
bool RowSource::publish(std::stop_token stop, RowChunk&& chunk) {
  const std::uint64_t token = chunk.token();
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, stop, [&] {
      return token != token_ || options_.chunksAhead == 0 || queue_.size() < options_.chunksAhead;
    });
    if (stop.stop_requested() || token != token_) return false;  // stale: dropped
    // Counted when queued, not when taken, and before the move empties the chunk.
    status_.rowsRead += static_cast<std::int64_t>(chunk.rowCount());
    queue_.push_back(std::move(chunk));
  }
  changed_.notify_all();
  // Called with the lock released, so the callback may itself call status() or takeChunk() without
  // a deadlock.
  notifyChanged();
  return true;
}

void RowSource::setColumns(std::uint64_t token, RowChunk::Columns columns) {
  {
    std::lock_guard lock(mutex_);
    if (token != token_) return;
    status_.columns = std::move(columns);
  }
  // changed_ is not signalled because no wait condition looks at the columns.
  notifyChanged();
}

void RowSource::setCount(std::uint64_t token, std::int64_t rows) {
  {
    std::lock_guard lock(mutex_);
    // A count arriving after the end is ignored, so it cannot replace the total that finish() took
    // from the rows read.
    if (token != token_ || status_.state != RowSourceState::Running) return;
    status_.rowCount = rows;
  }
  changed_.notify_all();
  notifyChanged();
}

void RowSource::finish(std::uint64_t token, RowSourceState state, std::optional<KalvixError> error) {
  {
    std::lock_guard lock(mutex_);
    // A read that a newer open() has replaced ends silently; the status already belongs to its
    // successor.
    if (token != token_) return;
    status_.state = state;
    status_.error = std::move(error);
    // What the reader received is the total, whatever the count saw.
    if (state == RowSourceState::Finished) status_.rowCount = status_.rowsRead;
  }
  changed_.notify_all();
  notifyChanged();
}

// Runs on the fetch or the counter thread, possibly on both at once, so the callback must cope
// with that. It must not destroy the RowSource, whose destructor joins these very threads.
void RowSource::notifyChanged() {
  if (options_.changed) options_.changed();
}

}  // namespace kalvix
