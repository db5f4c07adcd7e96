#pragma once
// A question a worker puts to the user: the asking runs on the UI thread
// (a dialog), the worker waits for the answer. The wait ends with
// KalvixError(Stopped) when the job is stopped, or when the window that
// was to ask is gone before it could (its posted call is then dropped),
// so a worker never waits for a window that will not answer.

#include <QObject>
#include <chrono>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <stop_token>

#include "core/common/Stop.h"
#include "gui/common/JobRunner.h"

namespace kalvix::gui {

template <typename Answer>
Answer askOnUi(QObject* context, const std::stop_token& stop, std::function<Answer()> ask) {
  auto promise = std::make_shared<std::promise<Answer>>();
  std::future<Answer> future = promise->get_future();
  postToUi(context, [promise, ask = std::move(ask)] {
    try {
      promise->set_value(ask());
    } catch (...) {
      promise->set_exception(std::current_exception());
    }
  });
  using namespace std::chrono_literals;
  while (future.wait_for(50ms) != std::future_status::ready) throwIfStopped(stop);
  try {
    return future.get();
  } catch (const std::future_error&) {
    throw stoppedError();  // the window went away without asking
  }
}

}  // namespace kalvix::gui
