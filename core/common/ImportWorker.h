#pragma once
// The worker thread of an import. The window (or the terminal) creates it
// with the job, starts it, may ask it to stop and may ask whether it is
// still running; the job reports only through its event sink and checks the
// stop token it is given where it reports progress.

#include <atomic>
#include <exception>
#include <functional>
#include <optional>
#include <stop_token>
#include <thread>

namespace kalvix {

class ImportWorker {
 public:
  // `outer`: a stop the worker also obeys (the command line's Ctrl+C).
  explicit ImportWorker(std::function<void(std::stop_token)> job, std::stop_token outer = {})
      : job_(std::move(job)), outer_(std::move(outer)) {}
  ~ImportWorker() { join(); }
  ImportWorker(const ImportWorker&) = delete;
  ImportWorker& operator=(const ImportWorker&) = delete;

  void start() {
    running_ = true;
    thread_ = std::jthread([this](std::stop_token stop) {
      try {
        job_(stop);
      } catch (...) {
        error_ = std::current_exception();
      }
      running_ = false;
    });
    if (outer_.stop_possible())
      forward_.emplace(outer_, std::function<void()>([this] { thread_.request_stop(); }));
  }
  // Asks the job to stop; it ends with its "stopped" outcome.
  void requestStop() { thread_.request_stop(); }
  void join() {
    if (thread_.joinable()) thread_.join();
    forward_.reset();
  }
  bool running() const { return running_; }
  // The exception that escaped the job, if any (jobs report their own
  // failures in their outcome; this is for programming errors).
  std::exception_ptr error() const { return error_; }

 private:
  std::function<void(std::stop_token)> job_;
  std::stop_token outer_;
  std::jthread thread_;
  std::optional<std::stop_callback<std::function<void()>>> forward_;
  std::atomic<bool> running_{false};
  std::exception_ptr error_;
};

}  // namespace kalvix
