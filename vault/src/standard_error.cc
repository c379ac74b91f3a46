// set_apart_standard_error: a duplicate above 2 for our line, something mute in its place.
#include "standard_error.h"

#include <fcntl.h>
#include <unistd.h>

namespace tamrix::vault {
namespace {

// A descriptor whose writes go nowhere and never block: the null device, or else the writing
// end of a pipe whose reading end is closed at once (a write fails with EPIPE). -1 when neither
// can be had.
int open_sink() {
  int sink = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (sink >= 0) return sink;
  // A plain pipe with the flag set after, since this runs before any thread or child exists;
  // pipe2 is not on every platform the program builds for.
  int ends[2];
  if (pipe(ends) != 0) return -1;
  close(ends[0]);
  fcntl(ends[1], F_SETFD, FD_CLOEXEC);
  return ends[1];
}

}  // namespace

int set_apart_standard_error() {
  // From 3 up, so that the copy can never take the place of a closed descriptor 0 or 1.
  int own = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  int sink = open_sink();
  if (sink >= 0 && sink != STDERR_FILENO) {
    dup2(sink, STDERR_FILENO);
    close(sink);
  }
  // A program the library starts (a bus launcher) gets the mute descriptor 2 as well; dup2
  // leaves it inheritable, a sink that landed on 2 by itself is not yet.
  if (sink == STDERR_FILENO) fcntl(STDERR_FILENO, F_SETFD, 0);
  return own;
}

}  // namespace tamrix::vault
