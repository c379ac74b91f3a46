// ChildProcess: a program started with piped standard input and output, awaited and reaped.
#pragma once

#include <sys/types.h>

#include <asio/awaitable.hpp>
#include <string>
#include <vector>

#include "base/result.h"
#include "sys/unique_fd.h"

namespace tamrix::sys {

// How a child ended: with an exit status, or killed by a signal.
struct ChildExit {
  bool signaled = false;
  // The exit status, or the number of the signal when `signaled`.
  int code = 0;
};

// One running child and the parent's ends of its standard input and output. Move-only. The child
// is reaped on every path: by wait(), or, when the owner lets it go without waiting, by the
// destructor, which kills it first (that only happens when a task is torn down unfinished).
class ChildProcess {
 public:
  // Starts `program` with `args` after the program name; the argument vector's first entry is
  // `program` itself. A program without "/" is looked up along PATH as execvp does, one with "/"
  // is used as it is. The child gets a pipe as standard input, a pipe as standard output and the
  // null device as standard error, and no other descriptor of this process; it starts with no
  // signal blocked and every signal at its default action (whatever this process ignores, such
  // as SIGPIPE), with this process's environment and working directory. Failures (including a
  // program that cannot be found or executed) are the errno value.
  static Result<ChildProcess, int> spawn(const std::string& program,
                                         const std::vector<std::string>& args);

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&&) = delete;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  // The write end of the child's standard input and the read end of its standard output, to be
  // taken over (or closed) by the caller.
  UniqueFd& input() { return input_; }
  UniqueFd& output() { return output_; }
  pid_t pid() const { return pid_; }

  // Waits for the child to end, without holding a thread, and reaps it; no time limit. Must be
  // awaited at once by the owner and at most once. Failures are the errno value of the wait.
  asio::awaitable<Result<ChildExit, int>> wait();

 private:
  ChildProcess(pid_t pid, UniqueFd input, UniqueFd output)
      : pid_(pid), input_(std::move(input)), output_(std::move(output)) {}

  // -1 once reaped.
  pid_t pid_;
  UniqueFd input_;
  UniqueFd output_;
};

}  // namespace tamrix::sys
