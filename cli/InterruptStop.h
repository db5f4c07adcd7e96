#pragma once
// Ctrl+C (SIGINT) as the user's stop: the first one asks the running job to
// stop through a std::stop_token, so it ends with its own outcome and leaves
// the database as committed; a second one ends the program at once.
//
// Construct it in main before any thread starts: it blocks SIGINT in the
// calling thread (and so in every thread started later) and waits for the
// signal on a thread of its own.

#include <csignal>
#include <stop_token>
#include <thread>

namespace kalvix::cli {

class InterruptStop {
 public:
  InterruptStop();
  ~InterruptStop();
  InterruptStop(const InterruptStop&) = delete;
  InterruptStop& operator=(const InterruptStop&) = delete;

  std::stop_token token() const { return source_.get_token(); }

 private:
  std::stop_source source_;
  sigset_t signals_{};
  std::jthread waiter_;
};

}  // namespace kalvix::cli
