#pragma once
// One long job at a time on a worker thread, so the window only draws.
//
// The job is a function of a stop token. It runs on a std::jthread and
// reports to the window only through postToUi (queued, never waited for).
// When it returns, `done` runs on the UI thread with its outcome. A
// KalvixError(Stopped) is the job's own outcome "stopped", any other
// exception is "failed" with the text to show.
//
// Destroying the runner requests a stop and waits for the worker; what the
// job posted afterwards to objects already gone is dropped by Qt.

#include <QObject>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>

namespace kalvix::gui {

struct JobOutcome {
  enum class Kind { Finished, Stopped, Failed };
  Kind kind = Kind::Finished;
  std::string message;  // the failure or the stop, as the user reads it
};

// Runs `call` on the thread of `context` (the UI thread for a widget)
// without waiting; dropped when `context` is destroyed first.
template <typename Call>
void postToUi(QObject* context, Call&& call) {
  QMetaObject::invokeMethod(context, std::forward<Call>(call), Qt::QueuedConnection);
}

class JobRunner : public QObject {
  Q_OBJECT
 public:
  using Job = std::function<void(std::stop_token)>;
  using Done = std::function<void(const JobOutcome&)>;

  explicit JobRunner(QObject* parent = nullptr);
  ~JobRunner() override;

  bool busy() const { return busy_; }
  // Starts `job` unless one is running (then returns false). `done` runs on
  // the UI thread after the job has returned.
  bool start(Job job, Done done = {});
  // Asks the running job to stop; returns at once.
  void requestStop();
  // Waits for the running job (tests, closing the program).
  void wait();
  // The thread the job runs on (the last one's after it has returned).
  std::thread::id workerId() const { return worker_.get_id(); }

 signals:
  void busyChanged(bool busy);

 private:
  void finish(const JobOutcome& outcome, const Done& done);

  std::jthread worker_;
  bool busy_ = false;
};

}  // namespace kalvix::gui
