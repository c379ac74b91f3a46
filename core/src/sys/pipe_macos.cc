// make_pipe on macOS: a plain pipe, then close-on-exec on each end. widen_pipe: no such setting.
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "sys/pipe.h"

namespace tamrix::sys {
namespace {

bool set_close_on_exec(int fd) {
  const int flags = ::fcntl(fd, F_GETFD);
  return flags >= 0 && ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC) == 0;
}

}  // namespace

// macOS has no pipe2, so the ends are open without close-on-exec for a moment. That is safe
// because this process starts programs only with posix_spawn and POSIX_SPAWN_CLOEXEC_DEFAULT
// (ChildProcess): a spawn on another thread in that moment passes on only the descriptors its
// file actions name, never these ends. Nothing here forks and execs, which would leak them.
Result<Pipe, int> make_pipe() {
  int ends[2];
  if (::pipe(ends) != 0) return unexpected(errno);
  Pipe made{UniqueFd(ends[0]), UniqueFd(ends[1])};
  if (!set_close_on_exec(ends[0]) || !set_close_on_exec(ends[1])) return unexpected(errno);
  return made;
}

// macOS pipes widen their buffers on their own as writes fill them, and have no call to do it.
std::optional<std::size_t> widen_pipe(int /*fd*/, std::size_t /*bytes*/) { return std::nullopt; }

}  // namespace tamrix::sys
