// Exit watch on macOS: a kqueue holding one EVFILT_PROC event for the child's NOTE_EXIT.
#include <errno.h>
#include <sys/event.h>
#include <sys/time.h>
#include <unistd.h>

#include "sys_async/exit_watch.h"

namespace tamrix::sys {

// A kqueue is not inherited by children, so it needs no close-on-exec of its own. A child that
// has ended but is not reaped yet may either fail the registration with ESRCH or have its event
// pending at once; the caller reaps on the first and sees the watch readable on the second.
Result<UniqueFd, int> open_exit_watch(pid_t pid) {
  UniqueFd queue(::kqueue());
  if (!queue.valid()) return unexpected(errno);
  struct kevent change {};
  EV_SET(&change, static_cast<uintptr_t>(pid), EVFILT_PROC, EV_ADD | EV_ONESHOT, NOTE_EXIT, 0,
         nullptr);
  // With no room for events, a failed registration is reported by the call itself.
  while (::kevent(queue.get(), &change, 1, nullptr, 0, nullptr) < 0) {
    if (errno != EINTR) return unexpected(errno);
  }
  return queue;
}

// The event is taken so that the kqueue no longer reads as ready; the exit status it may carry
// is left to waitpid, which reaps the child as well.
void drain_exit_watch(int watch) {
  struct kevent event {};
  const timespec now{};
  while (::kevent(watch, nullptr, 0, &event, 1, &now) < 0 && errno == EINTR) {
  }
}

}  // namespace tamrix::sys
