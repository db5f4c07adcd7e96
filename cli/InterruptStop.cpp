#include "cli/InterruptStop.h"

#include <pthread.h>
#include <unistd.h>

namespace kalvix::cli {

InterruptStop::InterruptStop() {
  sigemptyset(&signals_);
  sigaddset(&signals_, SIGINT);
  sigaddset(&signals_, SIGUSR1);  // wakes the waiter when the program ends
  pthread_sigmask(SIG_BLOCK, &signals_, nullptr);
  waiter_ = std::jthread([this] {
    int signal = 0;
    while (sigwait(&signals_, &signal) == 0) {
      if (signal != SIGINT) return;
      if (source_.stop_requested()) _exit(130);  // second Ctrl+C: the user insists
      source_.request_stop();
    }
  });
}

InterruptStop::~InterruptStop() {
  pthread_kill(waiter_.native_handle(), SIGUSR1);
  waiter_.join();
}

}  // namespace kalvix::cli
