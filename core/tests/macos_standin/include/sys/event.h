// A stand-in for the part of macOS's kernel event queue that ChildProcess uses, so that its
// macOS code builds and runs on Linux. Test use only; declarations written here from the
// documented interface, with the system's names so that the same source compiles against either.
//
// Only EVFILT_PROC with NOTE_EXIT (and NOTE_EXITSTATUS) is served, over a pidfd per watched
// process in an epoll set, which is the kqueue descriptor: it turns readable while an event is
// pending, as a kqueue does. Other filters and flags fail with EINVAL.
#pragma once

#include <stdint.h>
#include <time.h>

struct kevent {
  uintptr_t ident;  // The process id, for EVFILT_PROC.
  int16_t filter;
  uint16_t flags;
  uint32_t fflags;
  intptr_t data;
  void* udata;
};

enum : int16_t { EVFILT_PROC = -5 };

enum : uint16_t {
  EV_ADD = 0x0001,
  EV_DELETE = 0x0002,
  EV_ONESHOT = 0x0010,
  EV_CLEAR = 0x0020,
  EV_ERROR = 0x4000,
  EV_EOF = 0x8000,
};

enum : uint32_t {
  NOTE_EXIT = 0x80000000u,
  // With NOTE_EXIT on a child: the event's data holds the child's wait status.
  NOTE_EXITSTATUS = 0x04000000u,
};

// A new, empty queue; -1 with errno on failure.
int kqueue();

// Applies `changes` in order, then waits up to `timeout` (forever when null) for at most
// `event_room` events. A change that fails is reported as an event with EV_ERROR and the errno
// value in data while there is room, else the call fails with that errno. EBADF when `queue` is
// not a queue made by kqueue(). A process that has ended, reaped or not, cannot be watched
// (ESRCH). An exit event ends its watch.
int kevent(int queue, const struct kevent* changes, int change_count, struct kevent* events,
           int event_room, const struct timespec* timeout);

inline void EV_SET(struct kevent* event, uintptr_t ident, int16_t filter, uint16_t flags,
                   uint32_t fflags, intptr_t data, void* udata) {
  *event = {ident, filter, flags, fflags, data, udata};
}
