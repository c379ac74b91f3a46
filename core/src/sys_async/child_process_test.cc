// ChildProcess: how a child's end is reported, and that every child is reaped.
#include "sys_async/child_process.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <exception>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fakes/emulation.h"
#include "fakes/run_to_end.h"

namespace tamrix::sys {
namespace {

Result<ChildExit, int> wait_for(ChildProcess& child) {
  asio::io_context io;
  return fakes::run_to_end(io, child.wait(), Result<ChildExit, int>(unexpected(-1)));
}

TEST(ChildProcess, ReportsTheExitStatusOrTheSignal) {
  const struct {
    const char* script;
    bool signaled;
    int code;
  } cases[] = {
      {"exit 0", false, 0},
      {"exit 4", false, 4},
      {"exit 255", false, 255},
      {"kill -KILL $$", true, SIGKILL},
      // SIGPIPE is at its default in the child even though the test ignores it.
      {"kill -PIPE $$", true, SIGPIPE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    auto child = ChildProcess::spawn("sh", {"-c", c.script});
    ASSERT_TRUE(child.has_value()) << child.error();
    child->input().reset();
    const Result<ChildExit, int> ended = wait_for(*child);
    ASSERT_TRUE(ended.has_value()) << ended.error();
    EXPECT_EQ(ended->signaled, c.signaled);
    EXPECT_EQ(ended->code, c.code);
  }
}

// Children that end before, while and after their wait is queued, awaited together from a pool
// of threads: each wait ends once, with its own child's status, and every child is reaped.
TEST(ChildProcess, ConcurrentWaitsEachGetTheirOwnChild) {
  constexpr int kChildren = 48;
  constexpr int kThreads = 4;
  asio::io_context io(kThreads);
  std::vector<ChildProcess> children;
  children.reserve(kChildren);
  for (int i = 0; i < kChildren; ++i) {
    // A third end at once, a third after a short pause, a third after reading their input.
    const std::string script = i % 3 == 0   ? "exit " + std::to_string(i)
                               : i % 3 == 1 ? "sleep 0.05; exit " + std::to_string(i)
                                            : "read line; exit " + std::to_string(i);
    auto child = ChildProcess::spawn("sh", {"-c", script});
    ASSERT_TRUE(child.has_value()) << child.error();
    children.push_back(std::move(*child));
  }
  std::vector<pid_t> pids;
  pids.reserve(children.size());
  for (ChildProcess& child : children) pids.push_back(child.pid());
  std::vector<std::optional<Result<ChildExit, int>>> ended(kChildren);
  for (int i = 0; i < kChildren; ++i) {
    asio::co_spawn(
        io,
        [&child = children[static_cast<std::size_t>(i)],
         &slot = ended[static_cast<std::size_t>(i)]]() -> asio::awaitable<void> {
          Result<ChildExit, int> value = co_await child.wait();
          slot.emplace(value);
        },
        [](const std::exception_ptr& error) { EXPECT_FALSE(error); });
  }
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) threads.emplace_back([&io] { io.run(); });
  // The readers end once their input does, while their waits are queued or being queued.
  for (ChildProcess& child : children) child.input().reset();
  for (std::thread& thread : threads) thread.join();
  for (int i = 0; i < kChildren; ++i) {
    SCOPED_TRACE(i);
    const auto& slot = ended[static_cast<std::size_t>(i)];
    ASSERT_TRUE(slot.has_value());
    ASSERT_TRUE(slot->has_value()) << slot->error();
    EXPECT_FALSE((*slot)->signaled);
    EXPECT_EQ((*slot)->code, i);
    EXPECT_EQ(::waitpid(pids[static_cast<std::size_t>(i)], nullptr, WNOHANG), -1);
  }
}

// A descriptor of this process that is not close-on-exec, as a library may leave one, stays out
// of the child, which gets its three standard streams only.
TEST(ChildProcess, ChildGetsOnlyTheStandardDescriptors) {
  // The shell's redirections name descriptors 0 to 9 only; the first one free here is used.
  int loose = -1;
  for (int fd = 3; fd <= 9 && loose < 0; ++fd) {
    if (::fcntl(fd, F_GETFD) == -1) loose = fd;
  }
  if (loose < 0) GTEST_SKIP() << "descriptors 3 to 9 are all open in the test";
  const int opened = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(opened, 0);
  if (opened != loose) {
    ASSERT_EQ(::dup2(opened, loose), loose);
    ::close(opened);
  }
  auto child = ChildProcess::spawn(
      "sh", {"-c",
             "for fd in 0 1 2 3 4 5 6 7 8 9; do { true >&$fd; } 2>/dev/null && echo $fd; done; "
             "exit 0"});
  ::close(loose);
  ASSERT_TRUE(child.has_value()) << child.error();
  child->input().reset();
  std::string listed;
  char buffer[256];
  for (;;) {
    const ssize_t got = ::read(child->output().get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    listed.append(buffer, static_cast<std::size_t>(got));
  }
  const Result<ChildExit, int> ended = wait_for(*child);
  ASSERT_TRUE(ended.has_value()) << ended.error();
  EXPECT_EQ(ended->code, 0);
  EXPECT_EQ(listed, "0\n1\n2\n");
}

TEST(ChildProcess, ProgramThatCannotStartIsAnError) {
  if (tamrix::testing::kEmulated) GTEST_SKIP() << tamrix::testing::kNoStartFailure;
  const struct {
    const char* program;
    int error;
  } cases[] = {
      {"", ENOENT},
      {"tamrix-no-such-program", ENOENT},
      {"/nonexistent/program", ENOENT},
      {"/", EACCES},
  };
  // The search path is the test's own: an entry of the caller's that this user may not search
  // would turn "not found" into EACCES. A folder that does not exist, and one without the name.
  const char* caller_path = std::getenv("PATH");
  const std::optional<std::string> saved =
      caller_path != nullptr ? std::optional<std::string>(caller_path) : std::nullopt;
  ::setenv("PATH", "/tamrix-no-such-folder:/", 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    auto child = ChildProcess::spawn(c.program, {});
    EXPECT_FALSE(child.has_value());
    if (!child.has_value()) {
      EXPECT_EQ(child.error(), c.error);
    }
  }
  if (saved) {
    ::setenv("PATH", saved->c_str(), 1);
  } else {
    ::unsetenv("PATH");
  }
}

TEST(ChildProcess, ChildNotWaitedForIsKilledAndReaped) {
  pid_t pid = -1;
  {
    auto child = ChildProcess::spawn("sleep", {"1000"});
    ASSERT_TRUE(child.has_value()) << child.error();
    pid = child->pid();
  }
  EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

}  // namespace
}  // namespace tamrix::sys
