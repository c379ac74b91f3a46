// make_pipe on Linux: pipe2 with close-on-exec set atomically; widen_pipe: F_SETPIPE_SZ.
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <climits>

#include "sys/pipe.h"

namespace tamrix::sys {

Result<Pipe, int> make_pipe() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return unexpected(errno);
  return Pipe{UniqueFd(ends[0]), UniqueFd(ends[1])};
}

std::optional<std::size_t> widen_pipe(int fd, std::size_t bytes) {
  // F_GETPIPE_SZ fails on anything but a pipe.
  const int size = ::fcntl(fd, F_GETPIPE_SZ);
  if (size < 0) return std::nullopt;
  if (static_cast<std::size_t>(size) >= bytes || bytes > static_cast<std::size_t>(INT_MAX)) {
    return static_cast<std::size_t>(size);
  }
  // The kernel rounds the size up to a power of two pages, and reports what it set.
  const int widened = ::fcntl(fd, F_SETPIPE_SZ, static_cast<int>(bytes));
  return static_cast<std::size_t>(widened < 0 ? size : widened);
}

}  // namespace tamrix::sys
