// make_pipe: pipe2 with close-on-exec set atomically.
#include "sys/pipe.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

namespace tamrix::sys {

Result<Pipe, int> make_pipe() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return unexpected(errno);
  return Pipe{UniqueFd(ends[0]), UniqueFd(ends[1])};
}

}  // namespace tamrix::sys
