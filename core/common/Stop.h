#pragma once
// Stopping long jobs. A job takes a std::stop_token and checks it where it
// already reports progress; a stop ends the job by throwing
// KalvixError(Stopped), which every layer lets pass as the job's own outcome.

#include <stop_token>

#include "core/common/Error.h"

namespace kalvix {

inline KalvixError stoppedError() { return KalvixError(ErrorKind::Stopped, kStoppedMessage); }

inline void throwIfStopped(const std::stop_token& stop) {
  if (stop.stop_requested()) throw stoppedError();
}

inline bool isStop(const KalvixError& e) { return e.kind() == ErrorKind::Stopped; }

}  // namespace kalvix
