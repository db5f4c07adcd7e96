#pragma once
// Core's import events, posted on the worker, delivered to the window on
// the UI thread. post() only queues and returns: it never waits for the
// window, and the window never waits for the worker. Events keep their
// order; a progress report, or a change of the same row, that follows one
// not yet delivered replaces it (the window needs only the newest).
//
// Each delivery hands over what was queued up to then and returns to the
// event loop, so a fast worker cannot keep the window from painting.
// The adapter must outlive the job that posts to it (the window joins its
// worker before it goes).

#include <QObject>
#include <functional>
#include <mutex>
#include <vector>

#include "core/common/ImportEvents.h"

namespace kalvix::gui {

class ImportEventAdapter : public QObject, public ImportEventSink {
  Q_OBJECT
 public:
  using Handler = std::function<void(const ImportEvent&)>;

  // `handler` runs on the adapter's thread (the UI thread), one event at a time.
  explicit ImportEventAdapter(Handler handler, QObject* parent = nullptr);

  // Any thread.
  void post(const ImportEvent& event) override;

  // Runs on the posting thread before the event is queued: screenshot runs
  // and tests hold the worker at a chosen event to look at a window in the
  // middle of an import. Set it while no job runs.
  using WorkerTap = std::function<void(const ImportEvent&)>;
  void setWorkerTap(WorkerTap tap) { tap_ = std::move(tap); }

  // Delivers what is queued now (the UI thread).
  void deliver();

 private:
  Handler handler_;
  WorkerTap tap_;
  std::mutex mutex_;
  std::vector<ImportEvent> queue_;
  bool scheduled_ = false;   // a delivery is posted and has not taken the queue
  bool delivering_ = false;  // UI thread only
  bool missed_ = false;      // a delivery came while one ran (a nested event loop)
};

}  // namespace kalvix::gui
