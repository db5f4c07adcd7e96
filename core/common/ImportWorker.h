#pragma once
// The worker thread of an import. The window (or the terminal) creates it
// with the job, starts it and may ask whether it is still running; the job
// reports only through its ImportObserver.

#include <atomic>
#include <exception>
#include <functional>
#include <thread>

namespace kalvix {

class ImportWorker {
 public:
  explicit ImportWorker(std::function<void()> job) : job_(std::move(job)) {}
  ~ImportWorker() { join(); }
  ImportWorker(const ImportWorker&) = delete;
  ImportWorker& operator=(const ImportWorker&) = delete;

  void start() {
    running_ = true;
    thread_ = std::thread([this] {
      try {
        job_();
      } catch (...) {
        error_ = std::current_exception();
      }
      running_ = false;
    });
  }
  void join() {
    if (thread_.joinable()) thread_.join();
  }
  bool running() const { return running_; }
  // The exception that escaped the job, if any (jobs report their own
  // failures as status rows; this is for programming errors).
  std::exception_ptr error() const { return error_; }

 private:
  std::function<void()> job_;
  std::thread thread_;
  std::atomic<bool> running_{false};
  std::exception_ptr error_;
};

}  // namespace kalvix
