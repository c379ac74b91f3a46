// The number of processors this process may run on.
#pragma once

namespace tamrix::sys {

// How many processors the calling thread may be scheduled on: on Linux the processors of its
// affinity mask (a process started under taskset, or in a container limited to some processors,
// sees only those); on macOS, which has no such mask, the processors the system makes available
// to run threads now (fewer than the machine has when power management parks some). Never less
// than 1.
int available_processors();

}  // namespace tamrix::sys
