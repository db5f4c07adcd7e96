// A thread that gives way for cores does so alone: the process, and the
// threads that were already running, keep their priority; threads it
// starts afterwards inherit it.

#include <gtest/gtest.h>

#include <thread>

#include "core/common/Cores.h"

#ifdef __linux__
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace kalvix {
namespace {

#ifdef __linux__
int threadPriority() { return getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())); }

TEST(Cores, ALoweredThreadLowersItselfAndWhatItStartsOnly) {
  const int before = threadPriority();
  int lowered = before, child = before, sibling = before;
  std::thread worker([&] {
    lowerThreadPriority();
    lowered = threadPriority();
    std::thread([&] { child = threadPriority(); }).join();
  });
  worker.join();
  std::thread([&] { sibling = threadPriority(); }).join();
  EXPECT_GT(lowered, before);
  EXPECT_EQ(child, lowered);
  EXPECT_EQ(sibling, before);
  EXPECT_EQ(threadPriority(), before);
}
#endif

}  // namespace
}  // namespace kalvix
