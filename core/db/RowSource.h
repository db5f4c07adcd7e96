#pragma once
// Reads the result of one SELECT in chunks on a thread of its own, for a
// grid that pages through a big table or a writer that streams it out.
//
// Each read uses read-only attachments of its own (one to fetch, one to
// count the rows in parallel; SessionOptions::readOnly), opened with the
// settings of the session it is given, with read-only, read-committed,
// no-wait transactions, so browsing never blocks an import nor waits for
// one. Every open() starts a
// new read under a new token; chunks of an earlier read are dropped, so a
// reader that reset its query never sees old rows. A stop ends the read
// promptly, also inside a statement that runs long (the engine is asked to
// cancel it), and nothing thrown ever leaves the threads: failures arrive
// through status().error.
//
// A plain read of a wide table (open(TableRead)) is split over several
// attachments on a machine with processors to spare (RowSourceSplit.h):
// the same rows in the same order as one scan, fetched about twice as fast.
// Memory still grows only with the rows read: each attachment holds a few
// megabytes ahead of the merge, then waits like the read does.
//
//   RowSource source(session, {.changed = [&] { post to the UI thread }});
//   const auto token = source.open(TableRead{"EFD_C170"});
//   ... on each change: while (auto chunk = source.takeChunk()) append it.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/common/Error.h"
#include "core/db/RowChunk.h"

namespace kalvix {

class Session;

struct RowSourceOptions {
  std::size_t chunkRows = 100000;
  // Chunks read ahead of the reader before the fetch waits for it to take
  // some (bounds memory on a table nobody scrolls to the end); 0: no limit.
  std::size_t chunksAhead = 4;
  bool countRows = true;
  // Attachments a plain table read (open(TableRead)) is split over; 0: as
  // many as suit the table and the machine (one per ten columns, up to
  // four), 1: one scan.
  unsigned tableReaders = 0;
  // Called on a worker thread whenever a chunk, the row count or the end of
  // a read arrives. It must not block: post a notice to the reader's thread.
  std::function<void()> changed;
};

enum class RowSourceState { Idle, Running, Finished, Stopped, Failed };

struct RowSourceStatus {
  std::uint64_t token = 0;
  RowSourceState state = RowSourceState::Idle;
  RowChunk::Columns columns;              // once the statement is prepared
  std::int64_t rowsRead = 0;              // rows handed over in chunks so far
  std::optional<std::int64_t> rowCount;   // rows of the whole result, once known
  unsigned readers = 0;                   // attachments fetching the rows, once started
  std::optional<KalvixError> error;       // set when state is Failed
};

// Every row of one table, or those a condition keeps, in the table's own
// order: "select * from TABLE [where CONDITION]".
struct TableRead {
  std::string table;      // a name from the database's list of tables
  std::string condition;  // on the table's columns, built by FilteredSql.h; empty: every row
};

class RowSource {
 public:
  explicit RowSource(Session& session, RowSourceOptions options = {});
  ~RowSource();  // stops every read and waits for its threads
  RowSource(const RowSource&) = delete;
  RowSource& operator=(const RowSource&) = delete;

  // Starts reading `sql`, which must be one SELECT. An earlier read is
  // stopped and its chunks dropped. Returns at once with the new token;
  // attaching, preparing and fetching happen on the read's thread.
  std::uint64_t open(std::string sql);
  // The same for a plain read of a table, which may be split (see above).
  std::uint64_t open(TableRead read);
  // Stops the current read (state Stopped once its thread has ended);
  // chunks already taken stay valid.
  void stop();

  // True for the token of the current read: a reader that receives chunks
  // through a queue of its own drops the others.
  bool isCurrent(std::uint64_t token) const;
  // The next chunk of the current read, in order, without waiting.
  std::optional<RowChunk> takeChunk();
  // Hands a chunk the reader is done with back, so that its memory holds
  // later rows of the same read (a reader that streams rows out; a grid
  // that keeps its chunks never calls it).
  void recycle(RowChunk&& chunk);
  // The same, waiting up to `timeout` while the read is still running.
  std::optional<RowChunk> waitChunk(std::chrono::milliseconds timeout);
  // Waits up to `timeout` for the current read to end; true when it has.
  bool waitEnded(std::chrono::milliseconds timeout);
  RowSourceStatus status() const;

 private:
  struct Read;
  struct Request {
    std::string sql;
    std::optional<TableRead> table;
  };
  std::uint64_t start(Request request);
  void fetch(std::stop_token stop, std::uint64_t token, const Request& request);
  bool fetchOne(Session& reader, std::stop_token stop, std::uint64_t token, const std::string& sql,
                const std::function<void()>& published);
  void count(std::stop_token readStop, std::stop_token ownStop, std::uint64_t token,
             const std::string& sql);
  bool publish(std::stop_token stop, RowChunk&& chunk);
  RowChunk newChunk(std::uint64_t token, std::int64_t firstRow, const RowChunk::Columns& columns);
  void setColumns(std::uint64_t token, RowChunk::Columns columns);
  void setReaders(std::uint64_t token, unsigned readers);
  void setCount(std::uint64_t token, std::int64_t rows);
  void finish(std::uint64_t token, RowSourceState state, std::optional<KalvixError> error = {});
  void notifyChanged();
  void reapEnded();

  Session& session_;
  RowSourceOptions options_;
  mutable std::mutex mutex_;
  std::condition_variable_any changed_;
  std::uint64_t token_ = 0;
  std::deque<RowChunk> queue_;
  std::vector<RowChunk> spare_;  // recycled chunks of the current read
  RowSourceStatus status_;
  std::unique_ptr<Read> current_;
  std::list<std::unique_ptr<Read>> retired_;  // stopped reads whose threads are ending
};

}  // namespace kalvix
