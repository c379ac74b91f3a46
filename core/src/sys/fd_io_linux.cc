// read_without_waiting on Linux: one preadv2 that declines to wait.
#include <errno.h>
#include <sys/uio.h>

#include "sys/fd_io.h"

namespace tamrix::sys {

Result<std::size_t, int> read_without_waiting(int fd, char* buffer, std::size_t size) {
  iovec piece{buffer, size};
  for (;;) {
    // Offset -1: at the descriptor's own position, as read(2) reads.
    const ssize_t got = ::preadv2(fd, &piece, 1, -1, RWF_NOWAIT);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return unexpected(EAGAIN);
    // Kernels and files without RWF_NOWAIT (older kernels' pipes, terminals, some devices) or
    // without preadv2 at all say so before they read anything.
    if (errno == EOPNOTSUPP || errno == EINVAL || errno == ENOSYS) {
      return read_if_polled_ready(fd, buffer, size);
    }
    return unexpected(errno);
  }
}

}  // namespace tamrix::sys
