/*
 * Reads and converts lines into fixed-length rows on a background thread, so that next() mostly
 * finds them ready. A pool of batches circulates: the thread takes one from free_, fills it and
 * queues it on ready_, and next() drains it and gives it back. mutex_ guards both queues and
 * halted_, while changed_ wakes whichever side is waiting. The last batch carries an End, which
 * next() publishes in end_ after that batch's rows.
 */
#include "udr/RowsAhead.h"

#include <cstring>

namespace kalvix::udr {
namespace st = kalvix::staging;

RowsAhead::RowsAhead(int fd, std::uint64_t start, std::int64_t line, std::int64_t lines, bool sourceLast,
                     const std::vector<st::Slot>& slots, unsigned length, Firebird::IUtil* util)
    : slots_(slots), length_(length), util_(util) {
  for (std::size_t i = 0; i < kBatchesAhead; ++i) {
    auto batch = std::make_unique<Batch>();
    batch->rows.resize(static_cast<std::size_t>(length_) * kBatchRows);
    free_.push_back(std::move(batch));
  }
  // Started last, because the thread uses slots_, length_ and the filled pool at once.
  thread_ = std::thread([this, reader = st::LineReader(fd, start), line, lines, sourceLast]() mutable {
    convert(std::move(reader), line, lines, sourceLast);
  });
}

RowsAhead::~RowsAhead() {
  {
    std::lock_guard lock(mutex_);
    halted_ = true;
  }
  changed_.notify_all();
  // halted_ is looked at only between batches, so this can wait while the thread finishes the
  // batch in hand.
  thread_.join();
}

std::unique_ptr<RowsAhead::Batch> RowsAhead::freeBatch() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return halted_ || !free_.empty(); });
  // Null means halted, even if batches are free; it ends the loop in convertBatches.
  if (halted_) return nullptr;
  auto batch = std::move(free_.front());
  free_.pop_front();
  batch->count = 0;
  batch->end.reset();
  return batch;
}

void RowsAhead::hand(std::unique_ptr<Batch> batch) {
  {
    std::lock_guard lock(mutex_);
    ready_.push_back(std::move(batch));
  }
  changed_.notify_all();
}

// The thread: the same reading and conversion as a fetch would do, a
// batch of rows at a time.
void RowsAhead::convert(st::LineReader reader, std::int64_t line, std::int64_t lines, bool sourceLast) {
  End end;
  std::int64_t left = lines;
  std::unique_ptr<Batch> batch = freeBatch();
  // Nothing may leave the thread: an exception here would end the whole
  // process, engine and all.
  try {
    convertBatches(reader, line, left, sourceLast, end, batch);
  } catch (const std::exception& e) {
    end.unexpected = e.what();
  } catch (...) {
    end.unexpected = "erro inesperado";
  }
  if (!batch) {
    {
      std::lock_guard lock(mutex_);
      if (halted_) return;  // nobody waits for the end
    }
    batch = std::make_unique<Batch>();  // the failure came between two batches
  }
  end.nextOffset = reader.nextOffset();
  end.nextLine = line;
  batch->end = std::move(end);
  hand(std::move(batch));
}

void RowsAhead::convertBatches(st::LineReader& reader, std::int64_t& line, std::int64_t& left, bool sourceLast,
                               End& end, std::unique_ptr<Batch>& batch) {
  std::string_view text;
  while (batch) {
    bool last = false;
    // A negative count never reaches zero, so it reads to the end of the file.
    if (left == 0) {
      last = true;
    } else if (!reader.next(text)) {
      end.readError = reader.error();
      end.endOfFile = true;
      last = true;
    } else {
      ++line;
      --left;
      // Blank lines count in line and left but give no row: three lines with one blank give two
      // rows.
      if (text.empty()) continue;
      const st::LineFields parts = st::splitLine(text, sourceLast);
      unsigned char* row = batch->rows.data() + batch->count * length_;
      try {
        if (st::writeRow(slots_, row, parts.fields, util_)) ++end.surplus;
        // Counted only after writeRow succeeds, so a row that failed halfway is never handed out,
        // while those before it are.
        ++batch->count;
      } catch (const st::FieldError& e) {
        end.failure = FieldFailure{e.column, std::string(e.field), e.message, line, reader.lineOffset()};
        last = true;
      }
    }
    if (last) return;  // the batch in hand goes with the end
    if (batch->count == kBatchRows) {
      hand(std::move(batch));
      batch = freeBatch();
    }
  }
}

const unsigned char* RowsAhead::next() {
  for (;;) {
    if (ended_) return nullptr;
    // The row stays intact only until the following call, which may recycle its batch.
    if (current_ && taken_ < current_->count) return current_->rows.data() + length_ * taken_++;
    if (current_) {
      // Taken before the batch goes back, since freeBatch() clears it.
      if (current_->end) {
        end_ = std::move(*current_->end);
        ended_ = true;
      }
      {
        std::lock_guard lock(mutex_);
        free_.push_back(std::move(current_));
      }
      changed_.notify_all();
      continue;
    }
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !ready_.empty(); });
    current_ = std::move(ready_.front());
    ready_.pop_front();
    taken_ = 0;
  }
}

}  // namespace kalvix::udr
