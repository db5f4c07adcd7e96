#include "core/common/Cores.h"

#include <cerrno>
#include <thread>

#ifdef __linux__
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace kalvix {

int usableCores() {
#ifdef __linux__
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int allowed = CPU_COUNT(&set);
    if (allowed > 0) return allowed;
  }
#endif
  const unsigned all = std::thread::hardware_concurrency();
  return all > 0 ? static_cast<int>(all) : 1;
}

void lowerThreadPriority() {
#ifdef __linux__
  // On Linux a nice value belongs to the thread named by its id. Ten steps
  // down: a busy core then gives such a thread about a tenth of its time.
  constexpr int kNicer = 10;
  const auto thread = static_cast<id_t>(gettid());
  errno = 0;
  const int now = getpriority(PRIO_PROCESS, thread);
  if (errno == 0 && now < kNicer) setpriority(PRIO_PROCESS, thread, kNicer);
#endif
}

}  // namespace kalvix
