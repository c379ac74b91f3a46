// UniqueFd: closing on destruction and on move assignment.
#include "sys/unique_fd.h"

#include <unistd.h>

namespace tamrix::sys {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    reset();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

void UniqueFd::reset() {
  if (fd_ >= 0) {
    // close() is not retried on EINTR: on Linux and macOS the descriptor is gone either way, and
    // a retry could close a descriptor another thread has just been given.
    ::close(fd_);
    fd_ = -1;
  }
}

}  // namespace tamrix::sys
