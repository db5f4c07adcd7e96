#pragma once
// How many processor cores this process may run on.

namespace kalvix {

// The cores the process is allowed to use (a process pinned to two cores by
// `taskset` gets 2 on a machine of 16); at least 1.
int usableCores();

}  // namespace kalvix
