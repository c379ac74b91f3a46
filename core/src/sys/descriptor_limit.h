// Raising the process's soft limit on open descriptors toward its hard limit.
#pragma once

#include <sys/resource.h>

namespace tamrix::sys {

// Each request may hold a connection and a vault helper's pipes at once, so the service wants
// all the descriptors it is allowed. Raises the soft RLIMIT_NOFILE to the most the process may
// ask for: the hard limit, clamped to what the platform accepts (descriptor_ceiling). Never
// lowers it. A failure leaves the limit as it was and is not reported: the service still runs,
// and waits for descriptors where it runs short. Call once, from main, in service mode. Child
// processes inherit the raised limit.
void raise_descriptor_limit();

// The soft limit that raise_descriptor_limit asks for, given the current `soft` and `hard`
// limits and the platform's `ceiling`: min(hard, ceiling), or `soft` when that is not higher.
rlim_t raised_soft_limit(rlim_t soft, rlim_t hard, rlim_t ceiling);

// The highest soft limit the platform accepts, whatever the hard limit says. On Linux the hard
// limit is itself enforced (it cannot exceed fs.nr_open), so this is RLIM_INFINITY: no clamp.
// On macOS the hard limit is often RLIM_INFINITY, and setrlimit refuses a soft limit above
// OPEN_MAX or above the kern.maxfilesperproc sysctl; this is the smaller of the two.
rlim_t descriptor_ceiling();

}  // namespace tamrix::sys
