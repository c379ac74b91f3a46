// ChildProcess: posix_spawnp with a clean descriptor table and signal state, and an exit awaited
// through the platform's exit watch (sys_async/exit_watch.h).
#include "sys_async/child_process.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <asio/async_result.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <chrono>
#include <memory>
#include <optional>

#include "sys/pipe.h"
#include "sys_async/exit_watch.h"
#include "sys_async/spawn_descriptors.h"

extern char** environ;

namespace tamrix::sys {
namespace {

constexpr auto kAsTuple = asio::experimental::as_tuple(asio::use_awaitable);

// Without an exit watch (a Linux kernel before 5.3 has no pidfd) the child's state is checked
// after these pauses, growing from a millisecond to a second.
constexpr std::chrono::milliseconds kFirstRecheck{1};
constexpr std::chrono::milliseconds kLastRecheck{1000};

// posix_spawn's attribute and file-action objects, destroyed on every path.
class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attributes_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  ~SpawnSetup() {
    posix_spawnattr_destroy(&attributes_);
    posix_spawn_file_actions_destroy(&actions_);
  }

  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
};

ChildExit exit_of(int raw) {
  if (WIFSIGNALED(raw)) return ChildExit{true, WTERMSIG(raw)};
  return ChildExit{false, WEXITSTATUS(raw)};
}

// True once `pid` has ended, without reaping it.
bool has_ended(pid_t pid) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid != 0;
}

// Waits until `watch`, the exit watch of `pid`, turns readable: the child has ended. Asio registers
// descriptors edge-triggered and keeps no readiness for plain waits, so an exit before the wait
// is queued would never be seen; the state is checked once more after queueing, and a child
// found ended cancels the wait, which then completes at once. Once the wait is queued, it may
// complete on another thread and resume the caller, which frees this initiation and its captures
// while the check still runs: the check uses copies on its own stack, and its share of `watch`
// keeps the descriptor alive through the cancel whatever the caller does meanwhile.
asio::awaitable<std::tuple<asio::error_code>> wait_for_end(
    std::shared_ptr<asio::posix::stream_descriptor> watch, pid_t pid) {
  auto token = kAsTuple;
  return asio::async_initiate<decltype(token), void(asio::error_code)>(
      [watch = std::move(watch), pid](auto handler) {
        // NOLINTNEXTLINE(performance-unnecessary-copy-initialization): outlives the lambda.
        const std::shared_ptr<asio::posix::stream_descriptor> held = watch;
        const pid_t child = pid;
        held->async_wait(asio::posix::descriptor_base::wait_read, std::move(handler));
        if (has_ended(child)) held->cancel();
      },
      token);
}

}  // namespace

Result<ChildProcess, int> ChildProcess::spawn(const std::string& program,
                                              const std::vector<std::string>& args) {
  auto input = make_pipe();
  if (!input) return unexpected(input.error());
  auto output = make_pipe();
  if (!output) return unexpected(output.error());

  SpawnSetup setup;
  int failed = posix_spawn_file_actions_adddup2(&setup.actions_, input->read_end.get(), 0);
  if (failed == 0) {
    failed = posix_spawn_file_actions_adddup2(&setup.actions_, output->write_end.get(), 1);
  }
  if (failed == 0) {
    failed = posix_spawn_file_actions_addopen(&setup.actions_, 2, "/dev/null", O_WRONLY, 0);
  }
  // The child gets its three standard streams and nothing else.
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (failed == 0) failed = keep_only_standard_descriptors(setup.actions_, flags);

  // tamrix-core ignores SIGPIPE, and ignored signals survive exec: without the reset the helper
  // would see failed writes where it expects to be ended by the signal.
  sigset_t none;
  sigemptyset(&none);
  sigset_t all;
  sigfillset(&all);
  if (failed == 0) failed = posix_spawnattr_setsigmask(&setup.attributes_, &none);
  if (failed == 0) failed = posix_spawnattr_setsigdefault(&setup.attributes_, &all);
  if (failed == 0) failed = posix_spawnattr_setflags(&setup.attributes_, flags);
  if (failed != 0) return unexpected(failed);

  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  pid_t pid = -1;
  failed = posix_spawnp(&pid, program.c_str(), &setup.actions_, &setup.attributes_, argv.data(),
                        environ);
  if (failed != 0) return unexpected(failed);

  // The child's ends close here, so that only the child holds them: its output reaches its end
  // when the child closes it, and writes to its input fail once the child has gone.
  return ChildProcess(pid, std::move(input->write_end), std::move(output->read_end));
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      input_(std::move(other.input_)),
      output_(std::move(other.output_)) {}

ChildProcess::~ChildProcess() {
  if (pid_ <= 0) return;
  // Only a task torn down before it awaited its child gets here; the child's work is no longer
  // wanted, and killing it makes the wait short.
  ::kill(pid_, SIGKILL);
  while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
}

asio::awaitable<Result<ChildExit, int>> ChildProcess::wait() {
  const auto executor = co_await asio::this_coro::executor;
  std::shared_ptr<asio::posix::stream_descriptor> watch;
  bool watch_tried = false;
  std::optional<asio::steady_timer> pause;
  std::chrono::milliseconds recheck = kFirstRecheck;
  for (;;) {
    int status = 0;
    const pid_t ended = ::waitpid(pid_, &status, WNOHANG);
    if (ended == pid_) {
      pid_ = -1;
      co_return exit_of(status);
    }
    if (ended < 0 && errno != EINTR) {
      const int error = errno;
      // ECHILD: the child is gone already, and there is nothing left to reap or to kill.
      if (error == ECHILD) pid_ = -1;
      co_return unexpected(error);
    }
    // A child whose output has reached its end has mostly ended by now: the watch is only
    // opened, and registered with the reactor, when the first check finds it still running. A
    // pid is not reused before it is reaped, so watching it this late still names our child.
    if (!watch_tried) {
      watch_tried = true;
      Result<UniqueFd, int> opened = open_exit_watch(pid_);
      if (opened) {
        watch = std::make_shared<asio::posix::stream_descriptor>(executor, opened->release());
      } else if (opened.error() == ESRCH) {
        // It ended between the check and the watch: the next check reaps it. Were it somehow
        // still running, the pauses would take over, as the watch is tried only once.
        continue;
      }
    }
    if (watch) {
      const auto [error] = co_await wait_for_end(watch, pid_);
      // A watch that cannot be waited on would spin this loop; the pauses take over.
      if (error && error != asio::error::operation_aborted) {
        watch.reset();
      } else if (!error) {
        drain_exit_watch(watch->native_handle());
      }
    } else {
      if (!pause) pause.emplace(executor);
      pause->expires_after(recheck);
      recheck = std::min(recheck * 2, kLastRecheck);
      const auto paused = co_await pause->async_wait(kAsTuple);
      static_cast<void>(paused);
    }
  }
}

}  // namespace tamrix::sys
