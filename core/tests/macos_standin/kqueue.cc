// The kqueue stand-in: an epoll set per queue, a pidfd per watched process.
#include <errno.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/event.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <mutex>

namespace {

struct Watch {
  int pidfd = -1;
  uint16_t flags = 0;
  uint32_t fflags = 0;
  void* udata = nullptr;
};

// A queue's epoll set holds, besides the pidfds, a marker: an eventfd that never turns readable,
// by which a descriptor number is told to be this queue still and not a later descriptor that
// reused the number after the queue was closed.
struct Queue {
  int marker = -1;
  std::map<pid_t, Watch> watches;
};

void release(Queue& queue) {
  for (auto& [pid, watch] : queue.watches) ::close(watch.pidfd);
  ::close(queue.marker);
}

// The kernel's table of queues, which is process-wide, hence one table here too. Queues closed
// with close() stay listed, with their pidfds, until their number is looked up again.
struct Registry {
  std::mutex mutex;
  std::map<int, Queue> queues;
};

Registry& registry() {
  static Registry* const instance = new Registry;
  return *instance;
}

// The live queue numbered `fd`, or null (and any stale entry dropped). Called with the lock held.
Queue* find_queue(Registry& table, int fd) {
  const auto found = table.queues.find(fd);
  if (found == table.queues.end()) return nullptr;
  epoll_event probe{};
  if (::epoll_ctl(fd, EPOLL_CTL_ADD, found->second.marker, &probe) != 0 && errno == EEXIST) {
    return &found->second;
  }
  // The number is no longer our epoll set: a new one would have taken the marker, so take it
  // back out of that set; a closed or other kind of descriptor refused it.
  ::epoll_ctl(fd, EPOLL_CTL_DEL, found->second.marker, nullptr);
  release(found->second);
  table.queues.erase(found);
  return nullptr;
}

// Applies one change; 0 or the errno value.
int apply(int fd, Queue& queue, const struct kevent& change) {
  if (change.filter != EVFILT_PROC) return EINVAL;
  constexpr uint16_t kServedFlags = EV_ADD | EV_DELETE | EV_ONESHOT | EV_CLEAR;
  constexpr uint32_t kServedNotes = NOTE_EXIT | NOTE_EXITSTATUS;
  if ((change.flags & ~kServedFlags) != 0 || (change.fflags & ~kServedNotes) != 0) return EINVAL;
  const auto pid = static_cast<pid_t>(change.ident);
  const auto found = queue.watches.find(pid);
  if ((change.flags & EV_DELETE) != 0) {
    if (found == queue.watches.end()) return ENOENT;
    ::epoll_ctl(fd, EPOLL_CTL_DEL, found->second.pidfd, nullptr);
    ::close(found->second.pidfd);
    queue.watches.erase(found);
    return 0;
  }
  if ((change.flags & EV_ADD) == 0) return found == queue.watches.end() ? ENOENT : EINVAL;
  if ((change.fflags & NOTE_EXIT) == 0) return EINVAL;
  if (found != queue.watches.end()) {
    found->second.flags = change.flags;
    found->second.fflags = change.fflags;
    found->second.udata = change.udata;
    return 0;
  }
  // A process that has ended is gone for the queue even before it is reaped: it cannot be
  // watched (ESRCH), and a watch catches only an exit that comes after it.
  const long pidfd = ::syscall(SYS_pidfd_open, pid, 0);
  if (pidfd < 0) return errno;
  pollfd ended{static_cast<int>(pidfd), POLLIN, 0};
  if (::poll(&ended, 1, 0) != 0) {
    ::close(static_cast<int>(pidfd));
    return ESRCH;
  }
  epoll_event ready{};
  ready.events = EPOLLIN;
  ready.data.u64 = static_cast<uint64_t>(pid);
  if (::epoll_ctl(fd, EPOLL_CTL_ADD, static_cast<int>(pidfd), &ready) != 0) {
    const int error = errno;
    ::close(static_cast<int>(pidfd));
    return error;
  }
  queue.watches[pid] = Watch{static_cast<int>(pidfd), change.flags, change.fflags, change.udata};
  return 0;
}

// The wait status of `pid`, which has ended, as waitpid would give it, leaving it unreaped; 0
// when it is not a child of this process.
intptr_t wait_status(pid_t pid) {
  siginfo_t info{};
  if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return 0;
  switch (info.si_code) {
    case CLD_EXITED:
      return (info.si_status & 0xff) << 8;
    case CLD_KILLED:
      return info.si_status;
    case CLD_DUMPED:
      return info.si_status | 0x80;
    default:
      return 0;
  }
}

int milliseconds(const timespec* timeout) {
  if (timeout == nullptr) return -1;
  const long long total =
      static_cast<long long>(timeout->tv_sec) * 1000 + (timeout->tv_nsec + 999999) / 1000000;
  return static_cast<int>(std::min<long long>(total, 1 << 30));
}

}  // namespace

int kqueue() {
  const int fd = ::epoll_create1(EPOLL_CLOEXEC);
  if (fd < 0) return -1;
  const int marker = ::eventfd(0, EFD_CLOEXEC);
  epoll_event never{};
  if (marker < 0 || ::epoll_ctl(fd, EPOLL_CTL_ADD, marker, &never) != 0) {
    const int error = errno;
    if (marker >= 0) ::close(marker);
    ::close(fd);
    errno = error;
    return -1;
  }
  Registry& table = registry();
  const std::lock_guard lock(table.mutex);
  // A queue listed under this number was closed, since the number was free.
  if (const auto stale = table.queues.find(fd); stale != table.queues.end()) {
    release(stale->second);
    table.queues.erase(stale);
  }
  table.queues[fd].marker = marker;
  return fd;
}

int kevent(int queue, const struct kevent* changes, int change_count, struct kevent* events,
           int event_room, const struct timespec* timeout) {
  Registry& table = registry();
  int placed = 0;
  {
    const std::lock_guard lock(table.mutex);
    Queue* const found = find_queue(table, queue);
    if (found == nullptr) {
      errno = EBADF;
      return -1;
    }
    for (int i = 0; i < change_count; ++i) {
      const int error = apply(queue, *found, changes[i]);
      if (error == 0) continue;
      if (placed >= event_room) {
        errno = error;
        return -1;
      }
      events[placed] = changes[i];
      events[placed].flags = EV_ERROR;
      events[placed].data = error;
      ++placed;
    }
  }
  // Errors placed as events are the answer, without waiting.
  if (placed > 0 || event_room <= 0) return placed;
  constexpr int kMostAtOnce = 64;
  epoll_event ready[kMostAtOnce];
  for (;;) {
    const int count =
        ::epoll_wait(queue, ready, std::min(event_room, kMostAtOnce), milliseconds(timeout));
    if (count < 0) return -1;
    const std::lock_guard lock(table.mutex);
    Queue* const found = find_queue(table, queue);
    if (found == nullptr) {
      errno = EBADF;
      return -1;
    }
    for (int i = 0; i < count; ++i) {
      const auto pid = static_cast<pid_t>(ready[i].data.u64);
      const auto watched = found->watches.find(pid);
      // Another thread's call took it meanwhile.
      if (watched == found->watches.end()) continue;
      const Watch watch = watched->second;
      struct kevent& event = events[placed++];
      // The exit ends the watch, as the process is gone: EV_EOF and EV_ONESHOT, whatever the
      // registration asked.
      event = {static_cast<uintptr_t>(pid),
               EVFILT_PROC,
               static_cast<uint16_t>((watch.flags & EV_CLEAR) | EV_EOF | EV_ONESHOT),
               watch.fflags & (NOTE_EXIT | NOTE_EXITSTATUS),
               (watch.fflags & NOTE_EXITSTATUS) != 0 ? wait_status(pid) : 0,
               watch.udata};
      ::epoll_ctl(queue, EPOLL_CTL_DEL, watch.pidfd, nullptr);
      ::close(watch.pidfd);
      found->watches.erase(watched);
    }
    if (placed > 0 || timeout != nullptr) return placed;
  }
}
