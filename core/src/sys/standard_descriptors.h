// Making sure descriptors 0, 1 and 2 are open before the process opens anything of its own.
#pragma once

#include "base/result.h"

namespace tamrix::sys {

// Opens the null device on each of descriptors 0, 1 and 2 that is closed, so that the next
// descriptor the process opens (an eventfd, a lock file) can never be taken for a standard
// stream: a closed standard input then reads as end of input, a closed standard output swallows
// what is written. Fails with the error number when the null device cannot be opened there.
// Call from main before anything else opens a descriptor, while the process has one thread.
Result<void, int> open_closed_standard_descriptors();

}  // namespace tamrix::sys
