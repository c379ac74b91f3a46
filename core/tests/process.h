// Process: runs a program under test with piped standard streams, for end-to-end tests.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamrix::testing {

using std::chrono_literals::operator""ms;
using std::chrono_literals::operator""s;

// How a program is started.
struct ProcessOptions {
  // Arguments after the program name.
  std::vector<std::string> args = {};
  // Variables set for the child on top of the test's own environment, from which every
  // TAMRIX_* variable is removed first so that a developer's settings never leak into a test.
  std::map<std::string, std::string> env = {};
  // Standard input from this file instead of a pipe that the test writes to.
  std::optional<std::string> stdin_file = {};
};

// How a process ended. timed_out means the test gave up waiting and killed it.
struct ExitStatus {
  bool exited = false;
  int code = -1;
  int signal = 0;
  bool timed_out = false;

  // True for a normal exit with `expected`; otherwise describes what happened instead.
  bool is(int expected) const { return exited && code == expected; }
  std::string describe() const;
};

// A running child with standard output and standard error on pipes. Every wait is bounded;
// a child still running when the Process is destroyed is killed and reaped.
class Process {
 public:
  // Starts `program`; a failure to start is reported as a test failure and leaves a Process
  // that has already ended.
  static Process start(const std::string& program, const ProcessOptions& options = {});

  Process(Process&& other) noexcept;
  Process& operator=(Process&&) = delete;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process();

  // Writes all of `bytes` to the child's standard input, within `timeout`; false when the
  // child stopped reading (the pipe filled up for that long, or was closed).
  bool write(std::string_view bytes, std::chrono::milliseconds timeout = 20s);
  // As write(), but reads nothing of the child's output meanwhile: a client that sends all its
  // requests before it looks at any reply. Standard error stays unread too.
  bool write_without_reading(std::string_view bytes, std::chrono::milliseconds timeout = 20s);
  // The child's process id, or -1 when it could not be started.
  pid_t pid() const { return pid_; }
  // Closes our end of the child's standard input: the child sees end of input.
  void close_stdin();
  // Closes our end of the child's standard output: the child's writes fail from now on.
  void close_stdout();

  // The next line of standard output without its "\n", or nothing if none came within
  // `timeout` or the output ended first.
  std::optional<std::string> read_line(std::chrono::milliseconds timeout = 20s);
  // Everything left on standard output, until the child closes it (bounded by `timeout`).
  std::string read_rest(std::chrono::milliseconds timeout = 20s);
  // Waits for the child to end, killing it after `timeout`. Collects the rest of standard error.
  ExitStatus wait(std::chrono::milliseconds timeout = 20s);
  // Standard error as collected so far (all of it once wait() has returned).
  const std::string& stderr_text() const { return stderr_; }

 private:
  Process() = default;
  // Moves whatever the pipes hold into the buffers, waiting up to `timeout` for something.
  // False when there is nothing more to come on standard output.
  bool pump(std::chrono::milliseconds timeout);
  // write() and write_without_reading(): `drain` says whether output is read in between.
  bool write_bytes(std::string_view bytes, std::chrono::milliseconds timeout, bool drain);

  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  int stdout_fd_ = -1;
  int stderr_fd_ = -1;
  std::string stdout_;
  // How far from the start stdout_ is known to hold no "\n", so that a long line arriving in
  // many pieces is searched once rather than from its start at every piece.
  std::size_t searched_ = 0;
  std::string stderr_;
  std::optional<ExitStatus> status_;
};

// What a whole run produced.
struct RunResult {
  std::string out;
  std::string err;
  ExitStatus status;
};

// Runs `program` with `input` on standard input (unless options name a file), reads standard
// output and error to their end, and waits for it, all within `timeout`.
RunResult run(const std::string& program, std::string_view input,
              const ProcessOptions& options = {}, std::chrono::milliseconds timeout = 30s);

// `text` cut at "\n"; a last piece without "\n" is kept as a line too.
std::vector<std::string> lines_of(std::string_view text);

// A memory figure of process `pid` from /proc/PID/status ("VmRSS", "VmHWM"...), in kibibytes;
// 0 when unreadable.
long status_kib(pid_t pid, std::string_view field);

}  // namespace tamrix::testing
