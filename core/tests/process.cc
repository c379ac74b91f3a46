// Process: posix_spawn with pipes, and poll-driven, time-bounded reads and writes.
#include "process.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <thread>

// Runs a child program for tests with its standard streams on pipes, and keeps a stuck child from
// hanging the test. Starting it makes the pipes, spawns, and keeps only the parent's ends.
// Writing, reading lines and waiting share one poll step that moves output and error into string
// buffers, from which callers are served; an output descriptor of -1 means that stream is
// finished. The child's status is stored once it is reaped, and both later waits and the
// destructor rely on it. The free helpers run a program from start to end, split text and read
// memory figures.
extern char** environ;

namespace tamrix::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Rounds down and never goes negative, so it can go straight to poll, where a negative timeout
// would mean waiting forever. With 0.4 ms left it gives 0.
int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() <= 0 ? 0 : static_cast<int>(left.count());
}

// Setting the variable to -1 makes a second close harmless; otherwise it could hit an unrelated
// file that had since been given the same number.
void close_fd(int& fd) {
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
  }
}

// Reads what is there into `out`; false at end of file or on an error.
bool drain(int fd, std::string& out) {
  char buffer[65536];
  const ssize_t got = ::read(fd, buffer, sizeof buffer);
  if (got > 0) {
    out.append(buffer, static_cast<std::size_t>(got));
    return true;
  }
  // An interrupted or empty read is not the end: the caller must keep the descriptor open.
  return got < 0 && (errno == EINTR || errno == EAGAIN);
}

// Inherited variables that `extra` also names are left out, so the child sees one value for each.
// The TAMRIX_ filter applies only to inherited entries: a TAMRIX_ name in `extra` is still passed
// on.
std::vector<std::string> child_environment(const std::map<std::string, std::string>& extra) {
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::string_view name = text.substr(0, text.find('='));
    if (name.starts_with("TAMRIX_") || extra.count(std::string(name)) != 0) {
      continue;
    }
    env.emplace_back(text);
  }
  for (const auto& [name, value] : extra) {
    env.push_back(name);
    env.back().append("=").append(value);
  }
  return env;
}

ExitStatus status_of(int raw) {
  ExitStatus status;
  if (WIFEXITED(raw)) {
    status.exited = true;
    status.code = WEXITSTATUS(raw);
  } else if (WIFSIGNALED(raw)) {
    status.signal = WTERMSIG(raw);
  }
  return status;
}

}  // namespace

std::string ExitStatus::describe() const {
  if (timed_out) {
    return "timed out and was killed";
  }
  if (exited) {
    return "exited with status " + std::to_string(code);
  }
  return "ended by signal " + std::to_string(signal);
}

Process Process::start(const std::string& program, const ProcessOptions& options) {
  // A child that stops reading must show up as a failed write here, not kill the test binary.
  ::signal(SIGPIPE, SIG_IGN);
  Process process;
  int in[2] = {-1, -1};
  int out[2] = {-1, -1};
  int err[2] = {-1, -1};
  // Close-on-exec keeps the pipe ends held here out of the child; the copies that dup2 makes at 0,
  // 1 and 2 do not carry the flag. With a stdin file, `in` stays at -1 and there is nothing to
  // write to.
  if ((!options.stdin_file && ::pipe2(in, O_CLOEXEC) != 0) || ::pipe2(out, O_CLOEXEC) != 0 ||
      ::pipe2(err, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    process.status_ = ExitStatus{};
    return process;
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (options.stdin_file) {
    posix_spawn_file_actions_addopen(&actions, 0, options.stdin_file->c_str(), O_RDONLY, 0);
  } else {
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  }
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);

  std::vector<std::string> args{program};
  args.insert(args.end(), options.args.begin(), options.args.end());
  // argv and envp hold pointers into the strings of `args` and `env`, so each is filled only after
  // its strings are complete, and those must live until posix_spawn returns.
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (std::string& arg : args) {
    argv.push_back(arg.data());
  }
  argv.push_back(nullptr);
  std::vector<std::string> env = child_environment(options.env);
  std::vector<char*> envp;
  envp.reserve(env.size() + 1);
  for (std::string& entry : env) {
    envp.push_back(entry.data());
  }
  envp.push_back(nullptr);

  const int spawned =
      posix_spawn(&process.pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The child's ends must be closed here: while this process held a write end, reading the output
  // would never reach end of file.
  close_fd(in[0]);
  close_fd(out[1]);
  close_fd(err[1]);
  // Only our end is made non-blocking; the child's end is a separate open file and keeps its mode.
  if (in[1] >= 0) {
    ::fcntl(in[1], F_SETFL, O_NONBLOCK);
  }
  process.stdin_fd_ = in[1];
  process.stdout_fd_ = out[0];
  process.stderr_fd_ = err[0];
  if (spawned != 0) {
    ADD_FAILURE() << "posix_spawn " << program << ": " << std::strerror(spawned);
    // With the status set, wait() returns at once and the destructor has nothing to kill.
    process.pid_ = -1;
    process.status_ = ExitStatus{};
  }
  return process;
}

// The source is left with -1 everywhere, so its destructor neither closes the descriptors nor
// kills the child that now belong to this object.
Process::Process(Process&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      stdin_fd_(std::exchange(other.stdin_fd_, -1)),
      stdout_fd_(std::exchange(other.stdout_fd_, -1)),
      stderr_fd_(std::exchange(other.stderr_fd_, -1)),
      stdout_(std::move(other.stdout_)),
      searched_(std::exchange(other.searched_, 0)),
      stderr_(std::move(other.stderr_)),
      status_(other.status_) {}

Process::~Process() {
  close_fd(stdin_fd_);
  close_fd(stdout_fd_);
  close_fd(stderr_fd_);
  // A pid of -1 must not reach kill, which would take it as every process it may signal. Once a
  // status is stored the child has been reaped and its number may belong to another process.
  if (pid_ > 0 && !status_) {
    ::kill(pid_, SIGKILL);
    int raw = 0;
    ::waitpid(pid_, &raw, 0);
  }
}

bool Process::write(std::string_view bytes, std::chrono::milliseconds timeout) {
  return write_bytes(bytes, timeout, true);
}

bool Process::write_without_reading(std::string_view bytes, std::chrono::milliseconds timeout) {
  return write_bytes(bytes, timeout, false);
}

bool Process::write_bytes(std::string_view bytes, std::chrono::milliseconds timeout, bool drain) {
  const auto deadline = Clock::now() + timeout;
  while (!bytes.empty()) {
    if (stdin_fd_ < 0) {
      return false;
    }
    pollfd entry{stdin_fd_, POLLOUT, 0};
    // In short steps, draining the child's output in between: a child that stops reading
    // until its own replies are read would otherwise wait on us as we wait on it.
    const int ready = ::poll(&entry, 1, std::min(remaining_ms(deadline), 10));
    if (ready == 0) {
      if (remaining_ms(deadline) == 0) {
        return false;
      }
      if (drain) pump(0ms);
      continue;
    }
    if (ready < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    const ssize_t put = ::write(stdin_fd_, bytes.data(), bytes.size());
    if (put < 0) {
      if (errno == EINTR || errno == EAGAIN) {
        continue;
      }
      // This is where a closed pipe ends up: poll reports the descriptor ready, and the write
      // fails with EPIPE because start() ignores SIGPIPE.
      return false;
    }
    // The pipe is non-blocking and may take only part of the bytes; the rest goes in the next
    // round.
    bytes.remove_prefix(static_cast<std::size_t>(put));
    // Keep standard output and error moving, so a child that answers as it reads never blocks.
    if (drain) pump(0ms);
  }
  return true;
}

void Process::close_stdin() { close_fd(stdin_fd_); }

void Process::close_stdout() { close_fd(stdout_fd_); }

bool Process::pump(std::chrono::milliseconds timeout) {
  pollfd entries[2];
  nfds_t count = 0;
  if (stdout_fd_ >= 0) {
    entries[count++] = pollfd{stdout_fd_, POLLIN, 0};
  }
  if (stderr_fd_ >= 0) {
    entries[count++] = pollfd{stderr_fd_, POLLIN, 0};
  }
  if (count == 0) {
    return false;
  }
  const int ready = ::poll(entries, count, static_cast<int>(timeout.count()));
  if (ready <= 0) {
    // Nothing arrived in time or poll was interrupted; the answer depends only on whether output
    // is still open.
    return stdout_fd_ >= 0;
  }
  for (nfds_t i = 0; i < count; ++i) {
    // A hang-up sets revents as well, so the read below sees end of file and the descriptor is
    // closed.
    if (entries[i].revents == 0) {
      continue;
    }
    if (entries[i].fd == stdout_fd_ && !drain(stdout_fd_, stdout_)) {
      close_fd(stdout_fd_);
    } else if (entries[i].fd == stderr_fd_ && !drain(stderr_fd_, stderr_)) {
      close_fd(stderr_fd_);
    }
  }
  return stdout_fd_ >= 0;
}

std::optional<std::string> Process::read_line(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    // If "abc" was searched, `searched_` is 3; when "d\nef" arrives the search starts there, finds
    // 4 and returns "abcd". "ef" stays, and `searched_` returns to 0 because the buffer now starts
    // elsewhere.
    const std::size_t end = stdout_.find('\n', searched_);
    if (end != std::string::npos) {
      std::string line = stdout_.substr(0, end);
      stdout_.erase(0, end + 1);
      searched_ = 0;
      return line;
    }
    searched_ = stdout_.size();
    // Checked after the search, so a line already buffered is returned even with a timeout of
    // zero. An unfinished last line stays in the buffer for read_rest().
    if (stdout_fd_ < 0 || Clock::now() >= deadline) {
      return std::nullopt;
    }
    pump(std::chrono::milliseconds(remaining_ms(deadline)));
  }
}

std::string Process::read_rest(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (stdout_fd_ >= 0 && Clock::now() < deadline) {
    pump(std::chrono::milliseconds(remaining_ms(deadline)));
  }
  searched_ = 0;
  // On a timeout this is what came so far.
  return std::exchange(stdout_, {});
}

ExitStatus Process::wait(std::chrono::milliseconds timeout) {
  // A child can be reaped only once, so later calls get the stored result.
  if (status_) {
    return *status_;
  }
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    int raw = 0;
    const pid_t done = ::waitpid(pid_, &raw, WNOHANG);
    if (done == pid_) {
      status_ = status_of(raw);
      break;
    }
    // Comes after the waitpid, so a child that has already ended gets its real status even when no
    // time is left.
    if (Clock::now() >= deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &raw, 0);
      status_ = ExitStatus{};
      status_->timed_out = true;
      break;
    }
    // Standard error is drained while waiting: a child blocked on a full pipe would never end.
    if (stdout_fd_ < 0 && stderr_fd_ < 0) {
      // With both pipes closed pump() would return at once and this loop would spin.
      std::this_thread::sleep_for(5ms);
    } else {
      pump(5ms);
    }
  }
  // The child has ended: whatever it wrote is in the pipes now, unless a grandchild holds them.
  while (stderr_fd_ >= 0 && drain(stderr_fd_, stderr_)) {
  }
  close_fd(stderr_fd_);
  return *status_;
}

RunResult run(const std::string& program, std::string_view input, const ProcessOptions& options,
              std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  Process process = Process::start(program, options);
  // Standard input is closed before reading, since a child that reads to end of input might
  // otherwise never finish. The result of write() is not checked: a program may exit without
  // reading its input.
  if (!options.stdin_file) {
    process.write(input, timeout);
    process.close_stdin();
  }
  RunResult result;
  result.out = process.read_rest(std::chrono::milliseconds(remaining_ms(deadline)));
  // Gets only what is left of the shared deadline; at 0, a child still running is killed on the
  // first pass. Standard error is taken afterwards, because wait() collects the rest of it.
  result.status = process.wait(std::chrono::milliseconds(remaining_ms(deadline)));
  result.err = process.stderr_text();
  return result;
}

// "a\n\nb" gives "a", "" and "b"; "a\n" gives just "a", and empty text gives no lines.
std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) {
      lines.emplace_back(text);
      break;
    }
    lines.emplace_back(text.substr(0, end));
    text.remove_prefix(end + 1);
  }
  return lines;
}

long status_kib(pid_t pid, std::string_view field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  const std::string prefix = std::string(field) + ":";
  std::string line;
  while (std::getline(status, line)) {
    // For "VmRSS:   1234 kB", stol skips the blanks and stops before the unit, giving 1234. The
    // field must hold a number, or stol throws.
    if (line.starts_with(prefix)) return std::stol(line.substr(prefix.size()));
  }
  return 0;
}

}  // namespace tamrix::testing
