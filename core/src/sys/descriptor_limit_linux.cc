// descriptor_ceiling on Linux: the hard limit is the only bound.
#include "sys/descriptor_limit.h"

namespace tamrix::sys {

// The kernel never grants a hard limit above fs.nr_open, so a soft limit equal to the hard one
// is always accepted.
rlim_t descriptor_ceiling() { return RLIM_INFINITY; }

}  // namespace tamrix::sys
