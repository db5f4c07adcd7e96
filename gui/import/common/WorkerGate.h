#pragma once
// Holds an import's worker at a chosen event until released, so a window
// can be looked at in the middle of a real import (screenshot runs, tests).
// Give tap() to ImportWindow::setWorkerTap; the gate holds once, at the
// first event `at` accepts, before that event reaches the window. It must
// outlive the job, and releases the worker when it goes.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

#include "core/common/ImportEvents.h"

namespace kalvix::gui {

class WorkerGate {
 public:
  using Match = std::function<bool(const ImportEvent&)>;
  explicit WorkerGate(Match at, std::chrono::seconds longest = std::chrono::seconds(120))
      : at_(std::move(at)), longest_(longest) {}
  ~WorkerGate() { release(); }
  WorkerGate(const WorkerGate&) = delete;
  WorkerGate& operator=(const WorkerGate&) = delete;

  std::function<void(const ImportEvent&)> tap() {
    return [this](const ImportEvent& event) {
      std::unique_lock lock(mutex_);
      if (reached_ || released_ || !at_(event)) return;
      reached_ = true;
      changed_.wait_for(lock, longest_, [this] { return released_; });
    };
  }
  bool reached() const {
    std::lock_guard lock(mutex_);
    return reached_;
  }
  void release() {
    {
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    changed_.notify_all();
  }

 private:
  Match at_;
  std::chrono::seconds longest_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool reached_ = false;
  bool released_ = false;
};

// Matches the `nth` row added whose action contains `text`.
inline WorkerGate::Match atRow(std::string text, int nth = 1) {
  return [text = std::move(text), nth, seen = 0](const ImportEvent& event) mutable {
    const auto* added = std::get_if<event::RowAdded>(&event);
    if (!added || added->row.acao.find(text) == std::string::npos) return false;
    return ++seen >= nth;
  };
}

}  // namespace kalvix::gui
