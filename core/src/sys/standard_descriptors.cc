// open_closed_standard_descriptors: fcntl to find the closed ones, open to fill them.
#include "sys/standard_descriptors.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace tamrix::sys {

Result<void, int> open_closed_standard_descriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) {
      continue;
    }
    // The lower descriptors are open by now, so open() returns the lowest free one: this one.
    // Read and write, so that any use of the stream meets the null device and not an error.
    // Inherited on purpose: a child started later finds its standard streams as we do.
    const int opened = open("/dev/null", O_RDWR);
    if (opened < 0) {
      return unexpected(errno);
    }
    if (opened != fd) {
      const int placed = dup2(opened, fd);
      const int error = errno;
      close(opened);
      if (placed < 0) {
        return unexpected(error);
      }
    }
  }
  return {};
}

}  // namespace tamrix::sys
