#pragma once
// A staging file that is still being written, as a load that follows it
// sees it: how many whole lines are on disk so far, and whether the writer
// has finished. The writer (StagingFile) publishes after each flush; the
// load waits for lines, reads only those, and ends at the final count.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stop_token>

namespace kalvix {

class StagingGrowth {
 public:
  struct State {
    std::int64_t lines = 0;  // whole lines on disk
    bool final = false;      // the writer closed the file
    bool complete = false;   // ... and every line reached it (false: a write failed)
  };

  // Writer: `lines` whole lines are on disk now.
  void publish(std::int64_t lines) {
    {
      std::lock_guard lock(mutex_);
      state_.lines = lines;
    }
    changed_.notify_all();
  }
  // Writer: the file is closed with `lines` lines; `complete` false when it
  // could not be written in full (it is then deleted, never loaded).
  void finish(std::int64_t lines, bool complete) {
    {
      std::lock_guard lock(mutex_);
      state_ = {lines, true, complete};
    }
    changed_.notify_all();
  }

  // Load: waits until at least `lines` lines are on disk, the file is final
  // or `stop` is requested, and says how things stand.
  State waitFor(std::int64_t lines, std::stop_token stop) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, stop, [&] { return state_.final || state_.lines >= lines; });
    return state_;
  }

  State current() const {
    std::lock_guard lock(mutex_);
    return state_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable_any changed_;
  State state_;
};

}  // namespace kalvix
