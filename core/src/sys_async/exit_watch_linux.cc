// Exit watch on Linux: a pidfd, which turns readable when its process ends.
#include <errno.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "sys_async/exit_watch.h"

namespace tamrix::sys {

Result<UniqueFd, int> open_exit_watch(pid_t pid) {
  // glibc 2.36 has a wrapper, but older systems only the system call; kernels before 5.3 have
  // neither (ENOSYS), and then the caller checks at pauses. A pidfd is close-on-exec always.
  const long fd = ::syscall(SYS_pidfd_open, pid, 0);
  if (fd < 0) return unexpected(errno);
  return UniqueFd(static_cast<int>(fd));
}

// A pidfd stays readable once its process has ended; there is nothing to take.
void drain_exit_watch(int /*watch*/) {}

}  // namespace tamrix::sys
