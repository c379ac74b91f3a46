// run_program over posix_spawn, with a poll loop that drains both output pipes.
#include "program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

// Starts a child with its three standard streams redirected and gathers its output, its exit and
// how much input it took. prepare_input readies the input before posix_spawnp runs, or for a
// delayed one leaves the pipe's writing end to a thread. A single loop then enforces the timeout,
// reads both output pipes and reaps the child. Measuring the input comes after that loop, because
// consumed drains the same pipe the child reads from.
extern char** environ;

namespace tamrix::vault::test {
namespace {

struct Pipe {
  int read = -1;
  int write = -1;
  bool open() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    read = fds[0];
    write = fds[1];
    return true;
  }
};

void close_fd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// A write may be partial: if 4 of 10 bytes go through, the next round starts at offset 4 with 6
// left.
bool write_everything(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t count = write(fd, bytes.data() + done, bytes.size() - done);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    done += static_cast<std::size_t>(count);
  }
  return true;
}

// The input, either in a pipe filled up front (so nothing has to be written while the child
// runs) or in an unlinked temporary file; the child shares our open file description, so the
// offset afterwards tells how much it read.
struct InputSource {
  int child_end = -1;
  int probe = -1;  // our descriptor for measuring what was consumed
  bool is_file = false;
  int late_writer = -1;  // the pipe's writing end, kept for a delayed input
};

bool prepare_input(const Invocation& invocation, InputSource& source) {
  if (invocation.input_kind == InputKind::kFile) {
    char name[] = "/tmp/tamrix-vault-input.XXXXXX";
    int fd = mkostemp(name, O_CLOEXEC);
    if (fd < 0) return false;
    unlink(name);
    // Writing moved the offset to the end, and the child shares that offset, so without the seek
    // it would read nothing.
    if (!write_everything(fd, invocation.input) || lseek(fd, 0, SEEK_SET) != 0) {
      close(fd);
      return false;
    }
    source.child_end = fd;
    source.probe = fd;
    source.is_file = true;
    return true;
  }
  Pipe pipe;
  if (!pipe.open()) return false;
  if (invocation.input_delay.count() > 0) {
    source.child_end = pipe.read;
    // The probe also keeps a reading end open, so the late writer gets no SIGPIPE when the child
    // quits without reading.
    source.probe = dup(pipe.read);
    fcntl(source.probe, F_SETFD, FD_CLOEXEC);
    source.late_writer = pipe.write;
    return true;
  }
  // Room for the whole input, so that filling the pipe never waits for the child.
  fcntl(pipe.write, F_SETPIPE_SZ, 1 << 20);
  // The resize can be refused, so the real capacity is checked first: nobody reads yet, and
  // writing beyond it would block. With a capacity of 1048576, an input of 1048577 bytes fails
  // here.
  bool filled = fcntl(pipe.write, F_GETPIPE_SZ) >= static_cast<int>(invocation.input.size()) &&
                write_everything(pipe.write, invocation.input);
  close_fd(pipe.write);
  if (!filled) {
    close_fd(pipe.read);
    return false;
  }
  source.child_end = pipe.read;
  source.probe = dup(pipe.read);
  fcntl(source.probe, F_SETFD, FD_CLOEXEC);
  return true;
}

std::size_t consumed(const Invocation& invocation, const InputSource& source) {
  if (source.is_file) {
    off_t offset = lseek(source.probe, 0, SEEK_CUR);
    return offset < 0 ? 0 : static_cast<std::size_t>(offset);
  }
  // What the child left is drained and subtracted: 10 bytes given and 4 left means 6 consumed. The
  // mode belongs to the description shared with the child, so it is not set before the loop in
  // run_program is over.
  fcntl(source.probe, F_SETFL, O_NONBLOCK);
  std::size_t left = 0;
  char chunk[4096];
  ssize_t count;
  while ((count = read(source.probe, chunk, sizeof chunk)) > 0) {
    left += static_cast<std::size_t>(count);
  }
  return invocation.input.size() - left;
}

}  // namespace

Outcome run_program(const Invocation& invocation) {
  Outcome outcome;
  auto start = std::chrono::steady_clock::now();
  InputSource input;
  Pipe out;
  Pipe err;
  if (!prepare_input(invocation, input) || !out.open() || !err.open()) return outcome;
  // Closed before the child exists, so even its first write finds no reader; the loop below takes
  // the -1 as a finished stream.
  if (invocation.output_reader_gone) close_fd(out.read);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input.child_end, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out.write, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err.write, STDERR_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  // An ignored signal stays ignored across exec, so a test process that ignores SIGPIPE would
  // otherwise pass that on.
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGALRM);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  sigset_t blocked;
  sigemptyset(&blocked);
  for (int signal : invocation.blocked_signals) sigaddset(&blocked, signal);
  posix_spawnattr_setsigmask(&attributes, &blocked);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(invocation.program.c_str()));
  for (const auto& arg : invocation.args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& entry : invocation.env) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);

  pid_t pid = -1;
  int spawned = posix_spawnp(&pid, invocation.program.c_str(), &actions, &attributes, argv.data(),
                             envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (!input.is_file) close(input.child_end);
  // As long as we hold a writing end, the reads below cannot see end of file.
  close_fd(out.write);
  close_fd(err.write);
  if (spawned != 0) {
    close_fd(out.read);
    close_fd(err.read);
    close_fd(input.late_writer);
    close(input.probe);
    return outcome;
  }
  outcome.started = true;
  std::thread late_writer;
  if (input.late_writer >= 0) {
    // The thread uses the caller's invocation by reference, so it has to be joined before this
    // function returns.
    late_writer = std::thread([&invocation, fd = input.late_writer] {
      std::this_thread::sleep_for(invocation.input_delay);
      static_cast<void>(write_everything(fd, invocation.input));
      close(fd);
    });
  }

  auto deadline = start + invocation.timeout;
  int status = 0;
  bool reaped = false;
  while (out.read >= 0 || err.read >= 0 || !reaped) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // The loop ends once the child is reaped, so the pid still names it here. The flag limits this
    // to one kill.
    if (left.count() <= 0 && !outcome.timed_out) {
      outcome.timed_out = true;
      kill(pid, SIGKILL);
    }
    if (out.read < 0 && err.read < 0) {
      // Both pipes closed: only the exit is left to wait for.
      if (waitpid(pid, &status, outcome.timed_out ? 0 : WNOHANG) == pid) {
        reaped = true;
      } else {
        // Sleeping between non-blocking waits keeps the deadline check above running; after the
        // kill the wait may block instead.
        usleep(5000);
      }
      continue;
    }
    // poll skips a negative descriptor: standard output waits while the reader is slow.
    auto pause = std::chrono::duration_cast<std::chrono::milliseconds>(
        start + invocation.output_delay - std::chrono::steady_clock::now());
    // The timeout lifts the pause, so output written before the kill is still collected.
    bool paused = pause.count() > 0 && !outcome.timed_out;
    pollfd fds[2] = {{paused ? -1 : out.read, POLLIN, 0}, {err.read, POLLIN, 0}};
    int timeout_ms = outcome.timed_out ? 100 : static_cast<int>(left.count());
    // The pause was cut down to whole milliseconds, so one is added to wake after it: 250 left
    // gives a wait of 251.
    if (paused && pause.count() < timeout_ms) timeout_ms = static_cast<int>(pause.count()) + 1;
    if (poll(fds, 2, timeout_ms) < 0 && errno != EINTR) break;
    int* ends[2] = {&out.read, &err.read};
    std::string* sinks[2] = {&outcome.out, &outcome.err};
    for (int i = 0; i < 2; ++i) {
      if (*ends[i] < 0 || fds[i].revents == 0) continue;
      char chunk[65536];
      ssize_t count = read(*ends[i], chunk, sizeof chunk);
      if (count > 0) {
        sinks[i]->append(chunk, static_cast<std::size_t>(count));
      } else if (count == 0 || errno != EINTR) {
        close_fd(*ends[i]);
      }
    }
  }
  // Joined before consumed runs, since input not yet written would be counted as read.
  if (late_writer.joinable()) late_writer.join();
  close_fd(out.read);
  close_fd(err.read);
  outcome.elapsed = std::chrono::steady_clock::now() - start;
  outcome.input_read = consumed(invocation, input);
  close(input.probe);
  // An exit with 3 gives exited and status 3; the SIGKILL of the timeout gives status 9 with
  // exited false.
  if (WIFEXITED(status)) {
    outcome.exited = true;
    outcome.status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    outcome.status = WTERMSIG(status);
  }
  return outcome;
}

// run_program hands over only the environment it is given, so callers must add these entries
// themselves. Unset variables are left out.
std::vector<std::string> sanitizer_environment() {
  std::vector<std::string> env;
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"}) {
    if (const char* value = getenv(name)) env.push_back(std::string(name) + "=" + value);
  }
  return env;
}

}  // namespace tamrix::vault::test
