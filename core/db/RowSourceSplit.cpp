#include "core/db/RowSourceSplit.h"

#include <firebird/Interface.h>

#include <algorithm>
#include <bit>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "core/common/Error.h"
#include "core/db/FbGuard.h"
#include "core/db/FirebirdClient.h"
#include "core/db/RowSourceFetch.h"
#include "core/db/Session.h"
#include "core/db/SqlText.h"

namespace kalvix::rowsource {
using namespace Firebird;

namespace {

// RDB$DB_KEY of a table row, as the engine lays it out: on a little-endian
// machine the relation (2 bytes), a reserved byte, the fifth byte of the
// record number, then its low four bytes in the machine's order; on a
// big-endian one the fifth byte, the reserved byte and the relation come
// first. Record numbers grow along a scan of the table's storage.
constexpr bool kLittleEndian = std::endian::native == std::endian::little;
constexpr unsigned kKeyBytes = 8;
// The byte of record-number bits 16..23, counted from 1 as SUBSTRING does:
// it changes every 65,536 record numbers, a stretch of a few dozen pages.
constexpr int kStretchBytePosition = kLittleEndian ? 7 : 6;

std::uint64_t recordNumber(const unsigned char* key) {
  std::uint32_t low = 0;
  std::memcpy(&low, key + 4, sizeof low);
  const unsigned high = kLittleEndian ? key[3] : key[0];
  return (std::uint64_t{high} << 32) | low;
}

// Rows a reader fetches before it hands them over: few at first, so that
// the merge soon knows where every reader is, then more per hand-over.
constexpr std::size_t kFirstSegmentRows = 256;
constexpr std::size_t kSegmentRows = 4096;
// Fetched rows a reader may hold ahead of the merge. A reader whose stretch
// is being merged must not be waited for by the others, which fill theirs
// meanwhile: this holds several stretches of a wide table.
constexpr std::size_t kAheadBytes = std::size_t{4} << 20;

std::string readerStatement(const std::string& table, const std::string& condition, unsigned reader,
                            unsigned readers) {
  const std::string& name = checkedIdentifier(table);
  const std::string key = name + ".RDB$DB_KEY";
  // The stretch test first: a reader evaluates the filter only on its rows.
  std::string sql = "select " + name + ".*, " + key + " from " + name + " where mod(ascii_val(substring(" + key +
                    " from " + std::to_string(kStretchBytePosition) + " for 1)), " + std::to_string(readers) +
                    ") = " + std::to_string(reader);
  if (!condition.empty()) sql += " and (" + condition + ")";
  return sql;
}

// Rows of one reader in the order it fetched them, with their record numbers.
struct Segment {
  RowChunk rows;
  std::vector<std::uint64_t> keys;
};

class SplitRead {
 public:
  SplitRead(Session& first, std::stop_token stop, const std::string& table, const std::string& condition,
            unsigned readers, std::size_t chunkRows, ChunkOutlet& outlet)
      : first_(first), stop_(std::move(stop)), chunkRows_(chunkRows), outlet_(outlet) {
    for (unsigned i = 0; i < readers; ++i) {
      readers_.push_back(std::make_unique<Reader>());
      readers_.back()->statement = readerStatement(table, condition, i, readers);
    }
  }

  ~SplitRead() {
    for (auto& reader : readers_) reader->thread.request_stop();
    changed_.notify_all();
    for (auto& reader : readers_)
      if (reader->thread.joinable()) reader->thread.join();
  }

  SplitRead(const SplitRead&) = delete;
  SplitRead& operator=(const SplitRead&) = delete;

  bool run() {
    // Attachments are made in turn (Session::open), the first reader's
    // first: its rows open the table.
    for (unsigned i = 0; i < readers_.size(); ++i)
      readers_[i]->thread = std::jthread([this, i](std::stop_token own) { read(own, i); });
    std::stop_callback stopReaders(stop_, [this] {
      for (auto& reader : readers_) reader->thread.request_stop();
    });
    const bool merged = merge();
    for (auto& reader : readers_) reader->thread.request_stop();
    changed_.notify_all();
    for (auto& reader : readers_) reader->thread.join();
    if (!merged && !stop_.stop_requested()) {
      // A reader failed (or the chunk was refused): the first failure is the read's.
      for (auto& reader : readers_)
        if (reader->error) throw *reader->error;
    }
    return merged;
  }

 private:
  struct Reader {
    std::string statement;
    std::deque<Segment> ready;  // fetched, not yet merged
    std::size_t readyBytes = 0;
    std::vector<Segment> spare;  // merged, back for reuse
    bool ended = false;
    std::optional<KalvixError> error;
    std::jthread thread;
  };

  // The readers' rows in record-number order, in chunks of chunkRows_.
  // False when stopped, refused or a reader failed.
  bool merge() {
    const std::size_t n = readers_.size();
    std::vector<std::optional<Segment>> current(n);
    std::vector<std::size_t> position(n, 0);
    std::optional<RowChunk> out;
    std::int64_t firstRow = 0;
    for (;;) {
      if (!headOfEveryReader(current, position)) return false;
      // The reader with the lowest record number goes on until another
      // reader's next row comes first.
      std::size_t lowest = n;
      std::uint64_t lowestKey = std::numeric_limits<std::uint64_t>::max();
      std::uint64_t bound = lowestKey;
      for (std::size_t r = 0; r < n; ++r) {
        if (!current[r]) continue;
        const std::uint64_t key = current[r]->keys[position[r]];
        if (key < lowestKey) {
          bound = lowestKey;
          lowestKey = key;
          lowest = r;
        } else if (key == lowestKey) {
          // The stretches no longer part the rows: better no rows than wrong ones.
          throw KalvixError(ErrorKind::Database, "A leitura da tabela em partes recebeu a mesma linha duas vezes.",
                            {}, "Abra a tabela de novo; se repetir, informe o suporte.");
        } else if (key < bound) {
          bound = key;
        }
      }
      if (lowest == n) break;  // every reader has ended
      Segment& segment = *current[lowest];
      std::size_t at = position[lowest];
      std::size_t end = at + 1;
      while (end < segment.keys.size() && segment.keys[end] < bound) ++end;
      position[lowest] = end;
      while (at < end) {
        if (!out) out.emplace(outlet_.newChunk(firstRow, segment.rows.sharedColumns()));
        const std::size_t take = std::min(end - at, chunkRows_ - out->rowCount());
        out->appendRows(segment.rows, at, take);
        at += take;
        if (out->rowCount() == chunkRows_) {
          firstRow += static_cast<std::int64_t>(chunkRows_);
          RowChunk full = std::move(*out);
          out.reset();
          if (!outlet_.publish(std::move(full))) return false;
        }
      }
    }
    if (out && out->rowCount() > 0 && !outlet_.publish(std::move(*out))) return false;
    return true;
  }

  // Gives every reader a current segment with rows left, or none when the
  // reader has ended with nothing more; merged segments go back to their
  // reader. Waits for readers still fetching. False on a stop or a failure.
  bool headOfEveryReader(std::vector<std::optional<Segment>>& current, std::vector<std::size_t>& position) {
    std::unique_lock lock(mutex_);
    for (std::size_t r = 0; r < readers_.size(); ++r) {
      if (current[r] && position[r] < current[r]->keys.size()) continue;
      Reader& reader = *readers_[r];
      if (current[r]) {
        if (reader.spare.size() < 2) reader.spare.push_back(std::move(*current[r]));
        current[r].reset();
        position[r] = 0;
      }
      changed_.wait(lock, stop_, [&] { return failed_ || !reader.ready.empty() || reader.ended; });
      if (stop_.stop_requested() || failed_) return false;
      if (reader.ready.empty()) continue;  // ended
      reader.readyBytes -= reader.ready.front().rows.bytes();
      current[r] = std::move(reader.ready.front());
      reader.ready.pop_front();
      changed_.notify_all();  // room for the reader to go on
    }
    return true;
  }

  Segment takeSpare(Reader& reader, const RowChunk::Columns& columns, std::size_t rows) {
    {
      std::lock_guard lock(mutex_);
      if (!reader.spare.empty()) {
        Segment segment = std::move(reader.spare.back());
        reader.spare.pop_back();
        segment.rows.reuse(0, 0);
        segment.keys.clear();
        return segment;
      }
    }
    Segment segment{RowChunk(0, 0, columns, rows), {}};
    segment.keys.reserve(rows);
    return segment;
  }

  bool hand(std::stop_token own, Reader& reader, Segment&& segment) {
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, own, [&] { return reader.ready.size() < 2 || reader.readyBytes < kAheadBytes; });
      if (own.stop_requested()) return false;
      reader.readyBytes += segment.rows.bytes();
      reader.ready.push_back(std::move(segment));
    }
    changed_.notify_all();
    return true;
  }

  void read(std::stop_token own, unsigned index) {
    Reader& self = *readers_[index];
    std::optional<KalvixError> error;
    try {
      std::unique_ptr<Session> opened;
      if (index > 0 && !own.stop_requested()) opened = first_.openAnother({.readOnly = true});
      Session& session = index == 0 ? first_ : *opened;
      if (!own.stop_requested()) {
        InterruptOnStop cancel(session, own);
        fetchRows(own, self, session, index == 0);
      }
    } catch (const FbException& e) {
      if (!own.stop_requested()) error = first_.databaseError(first_.client().formatStatus(e.getStatus()));
    } catch (const KalvixError& e) {
      if (!own.stop_requested()) error = e;
    } catch (const std::exception& e) {
      if (!own.stop_requested())
        error = KalvixError(ErrorKind::Database, std::string("Falha ao ler o resultado: ") + e.what());
    } catch (...) {
      if (!own.stop_requested()) error = KalvixError(ErrorKind::Database, "Falha ao ler o resultado.");
    }
    {
      std::lock_guard lock(mutex_);
      self.ended = true;
      if (error) {
        self.error = std::move(error);
        failed_ = true;
      }
    }
    changed_.notify_all();
  }

  void fetchRows(std::stop_token own, Reader& self, Session& session, bool describes) {
    fb::Status status(session.client().master());
    Transaction transaction(session, kRead);
    fb::Ref<IStatement> statement(prepareSelect(session, transaction.raw(), self.statement));
    fb::Ref<IMessageMetadata> meta(statement->getOutputMetadata(&status));
    const unsigned count = meta->getCount(&status);
    // The record number comes last, after the table's own columns.
    const unsigned keyColumn = count - 1;
    if (count < 2 || (meta->getType(&status, keyColumn) & ~1u) != SQL_TEXT ||
        meta->getLength(&status, keyColumn) != kKeyBytes)
      throw KalvixError(ErrorKind::Database, "A tabela não informou a posição das linhas para a leitura em partes.");
    const unsigned keyOffset = meta->getOffset(&status, keyColumn);
    const MessageColumns described = describeColumns(meta.get(), session, keyColumn);
    if (describes) outlet_.columns(described.columns);

    fb::Ref<IResultSet> results(statement->openCursor(&status, transaction.raw(), nullptr, nullptr, meta.get(), 0));
    std::vector<unsigned char> message(meta->getMessageLength(&status));
    std::size_t capacity = kFirstSegmentRows;
    Segment segment = takeSpare(self, described.columns, capacity);
    while (!own.stop_requested()) {
      if (results->fetchNext(&status, message.data()) != IStatus::RESULT_OK) break;
      storeRow(segment.rows, described.fields, message.data(), session, transaction.raw());
      segment.keys.push_back(recordNumber(message.data() + keyOffset));
      if (segment.keys.size() >= capacity) {
        if (!hand(own, self, std::move(segment))) return;
        capacity = std::min(capacity * 2, kSegmentRows);
        segment = takeSpare(self, described.columns, capacity);
      }
    }
    if (own.stop_requested()) return;
    if (!segment.keys.empty() && !hand(own, self, std::move(segment))) return;
    results->close(&status);
    results.release();
    transaction.commit();
  }

  Session& first_;
  std::stop_token stop_;
  std::size_t chunkRows_;
  ChunkOutlet& outlet_;
  std::mutex mutex_;
  std::condition_variable_any changed_;
  bool failed_ = false;  // some reader failed: the read ends
  std::vector<std::unique_ptr<Reader>> readers_;
};

}  // namespace

unsigned defaultTableReaders() {
  constexpr unsigned kMostReaders = 4;
  return std::clamp(std::thread::hardware_concurrency() / 2, 1u, kMostReaders);
}

unsigned tableReaders(Session& session, const std::string& table, unsigned wanted) {
  // The engine's work per row handed out grows with the columns, the cost
  // of a split (every reader scans the whole table) does not: measured on
  // 1,000,000 rows, four readers gained nothing at 6 columns, 1.35x at 12,
  // 1.65x at 20 and 2x at 45, for two to four times the processor time.
  constexpr unsigned kColumnsPerReader = 10;
  if (wanted == 1) return 1;
  const std::string name = quoteLiteral(toUpperAscii(checkedIdentifier(table)));
  const auto columns = session.scalar(
      "select count(*) from rdb$relation_fields f join rdb$relations r on r.rdb$relation_name = f.rdb$relation_name "
      "where r.rdb$relation_name = " + name +
      " and r.rdb$view_blr is null and coalesce(r.rdb$relation_type, 0) = 0 and coalesce(r.rdb$system_flag, 0) = 0");
  const unsigned count = columns ? static_cast<unsigned>(std::stoul(*columns)) : 0;
  if (count == 0) return 1;  // not a table of its own storage
  if (wanted > 1) return wanted;
  return std::clamp(count / kColumnsPerReader, 1u, defaultTableReaders());
}

bool readTableSplit(Session& first, std::stop_token stop, const std::string& table, const std::string& condition,
                    unsigned readers, std::size_t chunkRows, ChunkOutlet& outlet) {
  SplitRead read(first, std::move(stop), table, condition, std::max(readers, 1u), std::max<std::size_t>(chunkRows, 1),
                 outlet);
  return read.run();
}

}  // namespace kalvix::rowsource
