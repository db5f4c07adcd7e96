#include "gui/common/JobRunner.h"

#include <exception>

#include "core/common/Error.h"

namespace kalvix::gui {

JobRunner::JobRunner(QObject* parent) : QObject(parent) {}

JobRunner::~JobRunner() {
  if (worker_.joinable()) {
    worker_.request_stop();
    worker_.join();
  }
}

bool JobRunner::start(Job job, Done done) {
  if (busy_) return false;
  if (worker_.joinable()) worker_.join();  // the previous job has returned already
  busy_ = true;
  emit busyChanged(true);
  // The destructor joins the worker before the object goes, so `this` is
  // valid for the whole job; a finish posted after that is dropped by Qt.
  worker_ = std::jthread([this, job = std::move(job), done = std::move(done)](std::stop_token stop) {
    JobOutcome outcome;
    try {
      job(stop);
    } catch (const KalvixError& e) {
      outcome.kind = e.kind() == ErrorKind::Stopped ? JobOutcome::Kind::Stopped : JobOutcome::Kind::Failed;
      outcome.message = e.kind() == ErrorKind::Stopped ? e.message() : describe(e);
    } catch (const std::exception& e) {
      outcome.kind = JobOutcome::Kind::Failed;
      outcome.message = e.what();
    }
    postToUi(this, [this, outcome, done] { finish(outcome, done); });
  });
  return true;
}

void JobRunner::requestStop() {
  if (worker_.joinable()) worker_.request_stop();
}

void JobRunner::wait() {
  if (worker_.joinable()) worker_.join();
}

void JobRunner::finish(const JobOutcome& outcome, const Done& done) {
  busy_ = false;
  emit busyChanged(false);
  if (done) done(outcome);
}

}  // namespace kalvix::gui
