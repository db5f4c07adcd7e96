#pragma once
// The rows of one chunk of a staging file, read and converted into output
// messages a batch at a time: on the fetching thread, or ahead of it on a
// thread of their own when the load may use more than one core. The
// engine's own work per row (moving the message into its record and the
// record into the table) runs on the fetching thread; reading the file,
// splitting its lines and converting their fields is ours, and with the
// thread a second core does it meanwhile.
//
// The rows come in file order; the first field that does not convert (or
// a read error) ends them and is handed over after every row before it, so
// a statement fails where it would fail without the thread. The thread
// touches nothing of the engine: only the file, the output layout and the
// pure date and time encoders of IUtil.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/db/StagingRow.h"

namespace kalvix::udr {

class ConvertedRows {
 public:
  // A field that did not convert, kept past the reader's buffer.
  struct FieldFailure {
    std::size_t column = 0;
    std::string field;
    std::string message;
    std::int64_t line = 0;         // of the whole file
    std::uint64_t lineOffset = 0;  // byte where its line starts
  };
  // How the rows ended.
  struct End {
    std::optional<FieldFailure> failure;
    int readError = 0;       // errno of a failed read
    std::string unexpected;  // anything else that ended the conversion
    bool endOfFile = false;  // the file ended before the lines asked for
    std::uint64_t nextOffset = 0;
    std::int64_t nextLine = 0;  // lines read, of the whole file
    std::int64_t surplus = 0;   // lines with more fields than columns
  };

  // Reads `fd` (kept open by the caller while this lives) from `start`,
  // where `line` lines of the file lie before, for at most `lines` lines;
  // each row is a message of `length` bytes laid out as `slots`.
  ConvertedRows(int fd, std::uint64_t start, std::int64_t line, std::int64_t lines, bool sourceLast,
                const std::vector<staging::Slot>& slots, unsigned length, Firebird::IUtil* util, bool ahead);
  // Stops the thread, if any, and waits for it.
  ~ConvertedRows();
  ConvertedRows(const ConvertedRows&) = delete;
  ConvertedRows& operator=(const ConvertedRows&) = delete;

  // The next row's message, valid until the next call; nullptr once the
  // rows have ended (end() says how).
  const unsigned char* next();
  const End& end() const { return end_; }

 private:
  struct Batch {
    std::vector<unsigned char> rows;
    std::size_t count = 0;
    std::optional<End> end;  // the last batch carries how the rows ended
  };
  static constexpr std::size_t kBatchRows = 256;
  static constexpr std::size_t kBatchesAhead = 8;

  // Fills `batch` with the next rows; true when they have ended (the end
  // is then in the batch).
  bool fill(Batch& batch);
  bool fillRows(Batch& batch);
  // Puts `end`, with where the reading stands, in `batch`; true.
  bool endWith(Batch& batch, End end);
  void convertAhead();
  std::unique_ptr<Batch> freeBatch();
  void hand(std::unique_ptr<Batch> batch);

  // The conversion's side.
  const std::vector<staging::Slot>& slots_;
  const unsigned length_;
  Firebird::IUtil* const util_;
  staging::LineReader reader_;
  std::int64_t line_;  // lines read so far, of the whole file
  std::int64_t left_;  // lines this chunk may still read
  const bool sourceLast_;
  std::int64_t surplus_ = 0;

  // Between the two, with the thread.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::unique_ptr<Batch>> ready_, free_;
  bool halted_ = false;  // the consumer has gone: the thread ends

  // The consumer's side.
  std::unique_ptr<Batch> current_;
  std::size_t taken_ = 0;
  End end_;
  bool ended_ = false;

  std::thread thread_;  // started last, once everything above is ready
};

}  // namespace kalvix::udr
