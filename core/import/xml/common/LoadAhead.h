#pragma once
// The loads of one block running on a thread of their own while the
// import's thread scans and converts the next block: at most one block at a
// time, so the import's attachment is never used by two threads at once.
// The loads touch no grid; the import shows what they did once it has
// waited for them, in the order the rows would have changed.
//
//   LoadAhead<Loads> ahead;
//   ahead.start([&] { return loadBlock(session, block, stop); });
//   ... convert the next block ...
//   Loads done = ahead.wait();   // rethrows what the loads threw (a stop)

#include <functional>
#include <future>

namespace kalvix::xml {

template <class Result>
class LoadAhead {
 public:
  LoadAhead() = default;
  ~LoadAhead() { abandon(); }
  LoadAhead(const LoadAhead&) = delete;
  LoadAhead& operator=(const LoadAhead&) = delete;

  bool running() const { return running_.valid(); }
  // Starts `loads` on a thread of its own; the previous ones must have been
  // waited for.
  void start(std::function<Result()> loads) { running_ = std::async(std::launch::async, std::move(loads)); }
  // Waits for the loads and returns what they did, or rethrows.
  Result wait() {
    std::future<Result> done = std::move(running_);
    return done.get();
  }
  // Waits for the loads and forgets them (the import is ending anyway: a
  // stop or an error undoes what they loaded, on the same attachment,
  // which must be free by then).
  void abandon() noexcept {
    if (!running_.valid()) return;
    running_.wait();
    running_ = {};
  }

 private:
  std::future<Result> running_;
};

}  // namespace kalvix::xml
