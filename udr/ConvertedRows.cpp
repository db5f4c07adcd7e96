#include "udr/ConvertedRows.h"

namespace kalvix::udr {
namespace st = kalvix::staging;

ConvertedRows::ConvertedRows(int fd, std::uint64_t start, std::int64_t line, std::int64_t lines, bool sourceLast,
                             const std::vector<st::Slot>& slots, unsigned length, Firebird::IUtil* util, bool ahead)
    : slots_(slots),
      length_(length),
      util_(util),
      reader_(fd, start),
      line_(line),
      left_(lines),
      sourceLast_(sourceLast) {
  for (std::size_t i = 0; i < (ahead ? kBatchesAhead : 1); ++i) {
    auto batch = std::make_unique<Batch>();
    batch->rows.resize(static_cast<std::size_t>(length_) * kBatchRows);
    free_.push_back(std::move(batch));
  }
  if (ahead) thread_ = std::thread([this] { convertAhead(); });
}

ConvertedRows::~ConvertedRows() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    halted_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

bool ConvertedRows::fill(Batch& batch) {
  batch.count = 0;
  batch.end.reset();
  End end;
  // Nothing may leave the conversion thread: an exception there would end
  // the whole process, engine and all.
  try {
    if (!fillRows(batch)) return false;
    if (batch.end) return true;  // a bad field, a read error or the file's end
  } catch (const std::exception& e) {
    end.unexpected = e.what();
  } catch (...) {
    end.unexpected = "erro inesperado";
  }
  return endWith(batch, std::move(end));
}

bool ConvertedRows::endWith(Batch& batch, End end) {
  end.nextOffset = reader_.nextOffset();
  end.nextLine = line_;
  end.surplus = surplus_;
  batch.end = std::move(end);
  return true;
}

// The same reading and conversion a fetch would do, a batch at a time.
// True when the rows have ended: the lines asked for are read (nothing in
// batch.end yet), or batch.end says how.
bool ConvertedRows::fillRows(Batch& batch) {
  std::string_view text;
  while (batch.count < kBatchRows) {
    if (left_ == 0) return true;
    if (!reader_.next(text)) {
      End end;
      end.readError = reader_.error();
      end.endOfFile = true;
      return endWith(batch, std::move(end));
    }
    ++line_;
    --left_;
    if (text.empty()) continue;
    const st::LineFields parts = st::splitLine(text, sourceLast_);
    try {
      if (st::writeRow(slots_, batch.rows.data() + batch.count * length_, parts.fields, util_)) ++surplus_;
      ++batch.count;
    } catch (const st::FieldError& e) {
      End end;
      end.failure = FieldFailure{e.column, std::string(e.field), e.message, line_, reader_.lineOffset()};
      return endWith(batch, std::move(end));
    }
  }
  return false;
}

std::unique_ptr<ConvertedRows::Batch> ConvertedRows::freeBatch() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return halted_ || !free_.empty(); });
  if (halted_) return nullptr;
  auto batch = std::move(free_.front());
  free_.pop_front();
  return batch;
}

void ConvertedRows::hand(std::unique_ptr<Batch> batch) {
  {
    std::lock_guard lock(mutex_);
    ready_.push_back(std::move(batch));
  }
  changed_.notify_all();
}

// The thread: fills every batch the consumer has given back, until the
// rows end or the consumer goes.
void ConvertedRows::convertAhead() {
  for (;;) {
    std::unique_ptr<Batch> batch = freeBatch();
    if (!batch) return;
    const bool ended = fill(*batch);
    hand(std::move(batch));
    if (ended) return;
  }
}

const unsigned char* ConvertedRows::next() {
  for (;;) {
    if (ended_) return nullptr;
    if (current_ && taken_ < current_->count) return current_->rows.data() + length_ * taken_++;
    if (current_ && current_->end) {
      end_ = std::move(*current_->end);
      ended_ = true;
      continue;
    }
    taken_ = 0;
    if (!thread_.joinable()) {
      if (!current_) current_ = std::move(free_.front());
      fill(*current_);
      continue;
    }
    std::unique_lock lock(mutex_);
    if (current_) {
      free_.push_back(std::move(current_));
      changed_.notify_all();
    }
    changed_.wait(lock, [this] { return !ready_.empty(); });
    current_ = std::move(ready_.front());
    ready_.pop_front();
  }
}

}  // namespace kalvix::udr
