// make_pipe on Linux: pipe2 with close-on-exec set atomically.
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "sys/pipe.h"

namespace tamrix::sys {

Result<Pipe, int> make_pipe() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return unexpected(errno);
  return Pipe{UniqueFd(ends[0]), UniqueFd(ends[1])};
}

}  // namespace tamrix::sys
