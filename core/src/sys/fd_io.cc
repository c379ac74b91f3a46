// read_some and write_all: the retry loops around read(2) and write(2).
#include "sys/fd_io.h"

#include <errno.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tamrix::sys {
namespace {

// Waits until `fd` is ready for `events`. A poll failure other than an interruption is left for
// the next read or write to report, so the caller sees one errno from one place.
void wait_ready(int fd, short events) {
  pollfd entry{fd, events, 0};
  while (::poll(&entry, 1, -1) < 0 && errno == EINTR) {
  }
}

bool would_block(int error_number) { return error_number == EAGAIN || error_number == EWOULDBLOCK; }

}  // namespace

Result<std::size_t, int> read_some(int fd, char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t got = ::read(fd, buffer, size);
    if (got >= 0) {
      return static_cast<std::size_t>(got);
    }
    if (errno == EINTR) {
      continue;
    }
    if (would_block(errno)) {
      wait_ready(fd, POLLIN);
      continue;
    }
    return unexpected(errno);
  }
}

Result<std::size_t, int> read_if_polled_ready(int fd, char* buffer, std::size_t size) {
  pollfd entry{fd, POLLIN, 0};
  int ready;
  do {
    ready = ::poll(&entry, 1, 0);
  } while (ready < 0 && errno == EINTR);
  // A poll failure is left for the read to report.
  if (ready == 0) return unexpected(EAGAIN);
  for (;;) {
    const ssize_t got = ::read(fd, buffer, size);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return unexpected(would_block(errno) ? EAGAIN : errno);
  }
}

bool reads_never_wait(int fd) {
  struct stat status {};
  return ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
}

Result<std::size_t, int> write_without_waiting(int fd, std::string_view bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t put = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (put >= 0) {
      written += static_cast<std::size_t>(put);
      continue;
    }
    if (errno == EINTR) {
      continue;
    }
    if (would_block(errno)) {
      break;
    }
    return unexpected(errno);
  }
  return written;
}

Result<void, int> set_non_blocking(int fd) {
  int on = 1;
  if (::ioctl(fd, FIONBIO, &on) != 0) return unexpected(errno);
  return {};
}

Result<void, int> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put >= 0) {
      bytes.remove_prefix(static_cast<std::size_t>(put));
      continue;
    }
    if (errno == EINTR) {
      continue;
    }
    if (would_block(errno)) {
      wait_ready(fd, POLLOUT);
      continue;
    }
    return unexpected(errno);
  }
  return {};
}

}  // namespace tamrix::sys
