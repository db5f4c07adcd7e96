#pragma once
// How many processor cores this process may run on, and a thread that
// yields them to the others.

namespace kalvix {

// The cores the process is allowed to use (a process pinned to two cores by
// `taskset` gets 2 on a machine of 16); at least 1.
int usableCores();

// Lowers the calling thread's scheduling priority for the rest of its life
// (without privileges it cannot be raised again): for work beside the work
// that sets how long a job lasts, which should not wait for cores while
// it runs. Threads started by it afterwards inherit the priority. Does
// nothing where the system has no per-thread priority.
void lowerThreadPriority();

}  // namespace kalvix
