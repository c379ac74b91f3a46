// The kqueue stand-in: exit events of child processes, with the failures the real call reports.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/epoll.h>
#include <sys/event.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

extern char** environ;

namespace {

// A child `sh -c script` whose standard input is a pipe; closing `input` ends its input.
struct Child {
  pid_t pid = -1;
  int input = -1;
};

Child start(const std::string& script) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[0], 0);
  const char* argv[] = {"sh", "-c", script.c_str(), nullptr};
  pid_t pid = -1;
  const int failed = posix_spawnp(&pid, "sh", &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(ends[0]);
  if (failed != 0) {
    ::close(ends[1]);
    return {};
  }
  return {pid, ends[1]};
}

int reap(pid_t pid) {
  int status = -1;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// Waits until `pid` has ended, leaving it unreaped.
void wait_unreaped(pid_t pid) {
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
}

bool readable(int fd, int milliseconds) {
  pollfd watched{fd, POLLIN, 0};
  return ::poll(&watched, 1, milliseconds) == 1 && (watched.revents & POLLIN) != 0;
}

int register_exit(int queue, pid_t pid, uint32_t notes, struct kevent* events, int room) {
  struct kevent change {};
  EV_SET(&change, static_cast<uintptr_t>(pid), EVFILT_PROC, EV_ADD | EV_ONESHOT, notes, 0, &change);
  return kevent(queue, &change, 1, events, room, nullptr);
}

int take(int queue, struct kevent* event) {
  const timespec now{};
  return kevent(queue, nullptr, 0, event, 1, &now);
}

// A child that has ended is gone for the queue, whether reaped or not: its exit came before
// the watch, which would never see it.
TEST(KqueueStandin, WatchingAProcessThatHasEndedIsEsrch) {
  for (const bool reaped : {true, false}) {
    SCOPED_TRACE(reaped ? "reaped" : "not reaped yet");
    const Child gone = start("exit 3");
    ASSERT_GT(gone.pid, 0);
    ::close(gone.input);
    if (reaped) {
      reap(gone.pid);
    } else {
      wait_unreaped(gone.pid);
    }
    const int queue = kqueue();
    ASSERT_GE(queue, 0);

    // Without room for events the call fails; with room the failure is an event of its own.
    errno = 0;
    EXPECT_EQ(register_exit(queue, gone.pid, NOTE_EXIT | NOTE_EXITSTATUS, nullptr, 0), -1);
    EXPECT_EQ(errno, ESRCH);
    struct kevent event {};
    ASSERT_EQ(register_exit(queue, gone.pid, NOTE_EXIT | NOTE_EXITSTATUS, &event, 1), 1);
    EXPECT_EQ(event.ident, static_cast<uintptr_t>(gone.pid));
    EXPECT_EQ(event.filter, EVFILT_PROC);
    EXPECT_NE(event.flags & EV_ERROR, 0);
    EXPECT_EQ(event.data, ESRCH);
    EXPECT_FALSE(readable(queue, 0));
    EXPECT_EQ(take(queue, &event), 0);
    ::close(queue);
    // The failed watches left the child to its parent.
    if (!reaped) {
      const int status = reap(gone.pid);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status;
    }
  }
}

TEST(KqueueStandin, DescriptorThatIsNoQueueIsEbadf) {
  const int closed = kqueue();
  ASSERT_GE(closed, 0);
  ::close(closed);
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  const struct {
    const char* name;
    int fd;
  } cases[] = {{"a closed queue", closed}, {"a pipe", ends[0]}, {"-1", -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    struct kevent event {};
    errno = 0;
    EXPECT_EQ(take(c.fd, &event), -1);
    EXPECT_EQ(errno, EBADF);
  }
  ::close(ends[0]);
  ::close(ends[1]);

  // The closed queue's number, taken by an epoll set that is no queue.
  const int reused = kqueue();
  ASSERT_GE(reused, 0);
  ::close(reused);
  const int other = ::epoll_create1(EPOLL_CLOEXEC);
  ASSERT_GE(other, 0);
  if (other == reused) {
    struct kevent event {};
    errno = 0;
    EXPECT_EQ(take(other, &event), -1);
    EXPECT_EQ(errno, EBADF);
  }
  ::close(other);
}

// The queue turns readable only once the child ends; the event names it, carries the wait
// status when NOTE_EXITSTATUS asked for it, leaves the child to be reaped, and is taken once.
TEST(KqueueStandin, ExitEventCarriesTheWaitStatus) {
  const struct {
    const char* ending;
    uint32_t notes;
    bool exited;
    int code;
  } cases[] = {
      {"exit 0", NOTE_EXIT | NOTE_EXITSTATUS, true, 0},
      {"exit 7", NOTE_EXIT | NOTE_EXITSTATUS, true, 7},
      {"kill -TERM $$", NOTE_EXIT | NOTE_EXITSTATUS, false, SIGTERM},
      {"kill -KILL $$", NOTE_EXIT | NOTE_EXITSTATUS, false, SIGKILL},
      // Without NOTE_EXITSTATUS the data holds nothing.
      {"exit 7", NOTE_EXIT, true, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.ending) + (c.notes & NOTE_EXITSTATUS ? " with status" : ""));
    const Child child = start(std::string("read line; ") + c.ending);
    ASSERT_GT(child.pid, 0);
    const int queue = kqueue();
    ASSERT_GE(queue, 0);
    struct kevent change {};
    int marker = 0;
    EV_SET(&change, static_cast<uintptr_t>(child.pid), EVFILT_PROC, EV_ADD | EV_ONESHOT, c.notes, 0,
           &marker);
    ASSERT_EQ(kevent(queue, &change, 1, nullptr, 0, nullptr), 0);
    EXPECT_FALSE(readable(queue, 50));
    struct kevent event {};
    EXPECT_EQ(take(queue, &event), 0);

    ::close(child.input);
    EXPECT_TRUE(readable(queue, 20000));
    // A wait with no time limit returns the pending event.
    ASSERT_EQ(kevent(queue, nullptr, 0, &event, 1, nullptr), 1);
    EXPECT_EQ(event.ident, static_cast<uintptr_t>(child.pid));
    EXPECT_EQ(event.filter, EVFILT_PROC);
    EXPECT_EQ(event.flags & EV_ERROR, 0);
    EXPECT_EQ(event.fflags & NOTE_EXIT, NOTE_EXIT);
    EXPECT_EQ(event.udata, &marker);
    const int status = reap(child.pid);
    if (c.code < 0) {
      EXPECT_EQ(event.data, 0);
    } else {
      EXPECT_EQ(event.data, status);
      const int data = static_cast<int>(event.data);
      EXPECT_EQ(WIFEXITED(data), c.exited);
      EXPECT_EQ(c.exited ? WEXITSTATUS(data) : WTERMSIG(data), c.code);
    }
    EXPECT_FALSE(readable(queue, 0));
    EXPECT_EQ(take(queue, &event), 0);
    ::close(queue);
  }
}

TEST(KqueueStandin, DeletedWatchReportsNothing) {
  const Child child = start("read line");
  ASSERT_GT(child.pid, 0);
  const int queue = kqueue();
  ASSERT_GE(queue, 0);
  ASSERT_EQ(register_exit(queue, child.pid, NOTE_EXIT, nullptr, 0), 0);
  struct kevent change {};
  EV_SET(&change, static_cast<uintptr_t>(child.pid), EVFILT_PROC, EV_DELETE, 0, 0, nullptr);
  ASSERT_EQ(kevent(queue, &change, 1, nullptr, 0, nullptr), 0);
  ::close(child.input);
  wait_unreaped(child.pid);
  EXPECT_FALSE(readable(queue, 50));
  struct kevent event {};
  EXPECT_EQ(take(queue, &event), 0);
  errno = 0;
  EXPECT_EQ(kevent(queue, &change, 1, nullptr, 0, nullptr), -1);
  EXPECT_EQ(errno, ENOENT);
  reap(child.pid);
  ::close(queue);
}

}  // namespace
