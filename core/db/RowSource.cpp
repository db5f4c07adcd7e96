#include "core/db/RowSource.h"

#include <firebird/Interface.h>

#include <atomic>
#include <cctype>
#include <cstring>

#include "core/db/FbGuard.h"
#include "core/db/FirebirdClient.h"
#include "core/db/RowSourceFetch.h"
#include "core/db/RowSourceSplit.h"
#include "core/db/Session.h"
#include "core/db/SqlText.h"

namespace kalvix {
using namespace Firebird;
using rowsource::kRead;

// `ended` is declared before `thread` so that it outlives it: members are destroyed in reverse
// order, and the thread is joined while the flag it sets still exists.
struct RowSource::Read {
  std::atomic<bool> ended{false};
  std::jthread thread;
};

namespace {

// The statement counted: trailing blanks and semicolons removed, and the
// closing parenthesis on a line of its own (a trailing "--" comment).
std::string countStatement(const std::string& sql) {
  // "select * from T; " becomes "select * from T" between the parentheses; a semicolon left inside
  // them would be a syntax error.
  std::size_t end = sql.size();
  while (end > 0 && (std::isspace(static_cast<unsigned char>(sql[end - 1])) || sql[end - 1] == ';')) --end;
  return "select count(*) from (\n" + sql.substr(0, end) + "\n)";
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

std::uint64_t RowSource::open(std::string sql) { return start({std::move(sql), std::nullopt}); }

std::uint64_t RowSource::open(TableRead read) { return start({{}, std::move(read)}); }

std::uint64_t RowSource::start(Request request) {
  reapEnded();
  if (current_) {
    current_->thread.request_stop();
    retired_.push_back(std::move(current_));
  }
  std::uint64_t token = 0;
  {
    std::lock_guard lock(mutex_);
    token = ++token_;
    queue_.clear();
    spare_.clear();
    status_ = RowSourceStatus{};
    status_.token = token;
    status_.state = RowSourceState::Running;
  }
  changed_.notify_all();
  current_ = std::make_unique<Read>();
  Read* read = current_.get();
  read->thread = std::jthread([this, token, read, request = std::move(request)](std::stop_token stop) {
    fetch(stop, token, request);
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

void RowSource::fetch(std::stop_token stop, std::uint64_t token, const Request& request) {
  bool completed = false;
  std::optional<KalvixError> error;
  try {
    std::string sql = request.sql;
    if (request.table) {
      sql = "select * from " + checkedIdentifier(request.table->table);
      if (!request.table->condition.empty()) sql += " where " + request.table->condition;
    }
    auto reader = session_.openAnother({.readOnly = true});
    // A stop also ends a statement that works for minutes before its first row.
    InterruptOnStop cancel(*reader, stop);
    // Counting starts once the first chunk is out, so that it never delays
    // the first rows; it ends (stopped) with the fetch.
    std::jthread counter;
    const auto published = [&] {
      if (options_.countRows && !counter.joinable())
        counter = std::jthread([this, stop, token, &sql](std::stop_token own) { count(stop, own, token, sql); });
    };
    const unsigned readers =
        request.table ? rowsource::tableReaders(*reader, request.table->table, options_.tableReaders) : 1;
    setReaders(token, readers);
    if (readers > 1) {
      rowsource::ChunkOutlet outlet{
          .columns = [&](RowChunk::Columns columns) { setColumns(token, std::move(columns)); },
          .newChunk = [&](std::int64_t firstRow,
                          const RowChunk::Columns& columns) { return newChunk(token, firstRow, columns); },
          .publish =
              [&](RowChunk&& chunk) {
                if (!publish(stop, std::move(chunk))) return false;
                published();
                return true;
              },
      };
      completed = rowsource::readTableSplit(*reader, stop, request.table->table, request.table->condition, readers,
                                            options_.chunkRows, outlet) &&
                  !stop.stop_requested();
    } else {
      completed = fetchOne(*reader, stop, token, sql, published);
    }
  } catch (const FbException& e) {
    if (!stop.stop_requested()) error = session_.databaseError(session_.client().formatStatus(e.getStatus()));
  } catch (const KalvixError& e) {
    if (!stop.stop_requested()) error = e;
  } catch (const std::exception& e) {
    if (!stop.stop_requested())
      error = KalvixError(ErrorKind::Database, std::string("Falha ao ler o resultado: ") + e.what());
  } catch (...) {
    if (!stop.stop_requested()) error = KalvixError(ErrorKind::Database, "Falha ao ler o resultado.");
  }
  if (error) {
    finish(token, RowSourceState::Failed, std::move(error));
  } else {
    finish(token, completed ? RowSourceState::Finished : RowSourceState::Stopped);
  }
}

bool RowSource::fetchOne(Session& reader, std::stop_token stop, std::uint64_t token, const std::string& sql,
                         const std::function<void()>& published) {
  fb::Status status(session_.client().master());
  Transaction transaction(reader, kRead);
  fb::Ref<IStatement> statement(rowsource::prepareSelect(reader, transaction.raw(), sql));
  fb::Ref<IMessageMetadata> meta(statement->getOutputMetadata(&status));
  const rowsource::MessageColumns described = rowsource::describeColumns(meta.get(), reader, meta->getCount(&status));
  setColumns(token, described.columns);

  fb::Ref<IResultSet> results(statement->openCursor(&status, transaction.raw(), nullptr, nullptr, meta.get(), 0));
  std::vector<unsigned char> message(meta->getMessageLength(&status));
  std::int64_t firstRow = 0;
  for (bool more = true; more && !stop.stop_requested();) {
    RowChunk chunk = newChunk(token, firstRow, described.columns);
    std::size_t rows = 0;
    while (rows < options_.chunkRows && !stop.stop_requested()) {
      if (results->fetchNext(&status, message.data()) != IStatus::RESULT_OK) {
        more = false;
        break;
      }
      rowsource::storeRow(chunk, described.fields, message.data(), reader, transaction.raw());
      ++rows;
    }
    if (stop.stop_requested()) break;
    if (rows > 0 && !publish(stop, std::move(chunk))) break;
    published();
    firstRow += static_cast<std::int64_t>(rows);
  }
  if (stop.stop_requested()) return false;
  results->close(&status);
  results.release();
  transaction.commit();
  return true;
}

void RowSource::count(std::stop_token readStop, std::stop_token ownStop, std::uint64_t token,
                      const std::string& sql) {
  // The count only tells the reader the total early: when it fails, the
  // total is known at the end of the read anyway.
  try {
    auto counter = session_.openAnother({.readOnly = true});
    InterruptOnStop cancelRead(*counter, readStop);
    InterruptOnStop cancelOwn(*counter, ownStop);
    if (readStop.stop_requested() || ownStop.stop_requested()) return;
    fb::Status status(session_.client().master());
    Transaction transaction(*counter, kRead);
    fb::Ref<IStatement> statement(rowsource::prepareSelect(*counter, transaction.raw(), countStatement(sql)));
    fb::Ref<IMessageMetadata> meta(statement->getOutputMetadata(&status));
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

void RowSource::setReaders(std::uint64_t token, unsigned readers) {
  std::lock_guard lock(mutex_);
  if (token == token_) status_.readers = readers;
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
