// read_without_waiting on macOS, which has no read that declines to wait: a poll first.
#include "sys/fd_io.h"

namespace tamrix::sys {

Result<std::size_t, int> read_without_waiting(int fd, char* buffer, std::size_t size) {
  return read_if_polled_ready(fd, buffer, size);
}

}  // namespace tamrix::sys
