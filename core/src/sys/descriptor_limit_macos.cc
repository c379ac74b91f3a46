// descriptor_ceiling on macOS: OPEN_MAX and the kern.maxfilesperproc sysctl.
#include <sys/sysctl.h>
#include <sys/syslimits.h>

#include <algorithm>

#include "sys/descriptor_limit.h"

namespace tamrix::sys {

// setrlimit(RLIMIT_NOFILE) fails with EINVAL for a soft limit above OPEN_MAX (setrlimit(2),
// compatibility notes: use min(OPEN_MAX, rlim_max)), and the kernel bounds every process by
// kern.maxfilesperproc as well. Programs start with a soft limit of 256 and a hard limit that is
// often RLIM_INFINITY, so asking for the hard limit as it is would always fail.
rlim_t descriptor_ceiling() {
  rlim_t ceiling = OPEN_MAX;
  int per_process = 0;
  size_t size = sizeof per_process;
  if (::sysctlbyname("kern.maxfilesperproc", &per_process, &size, nullptr, 0) == 0 &&
      per_process > 0) {
    ceiling = std::min(ceiling, static_cast<rlim_t>(per_process));
  }
  return ceiling;
}

}  // namespace tamrix::sys
